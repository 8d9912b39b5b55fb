// Action texts as a show writes them. The first byte picks a word of the
// action table (its letters in a case the byte's high bits choose) or none;
// the rest is the text after it (bytes, or UTF-16 pairs after a 0xFF byte).
// The parser's answer is compared with a model written from the table of the
// rules alone. Then the text runs as a command list through a recording shell:
// no file the shell is given may be a prohibited program, whatever folders,
// quotes, extension or letter case dress it in.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kxZelActions.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

enum TForm { fWhole, fNumber, fQuoted };

struct TRule {
  const char16_t* Word;
  uint8_t Kind;
  TForm Form;
};

// The table of the rules, in its own words.
const TRule Rules[] = {
    {u"exit", 1, fWhole},
    {u"prevslide", 2, fWhole},
    {u"nextslide", 3, fWhole},
    {u"help", 4, fWhole},
    {u"pause", 5, fWhole},
    {u"print", 6, fWhole},
    {u"gotofirstslide", 7, fWhole},
    {u"gotoslide(", 7, fNumber},
    {u"openwebsite(", 8, fQuoted},
    {u"writeemail(", 9, fQuoted},
    {u"runapp(", 10, fQuoted},
    {u"runappandexit(", 11, fQuoted},
    {u"runpresentation(", 12, fQuoted},
    {u"stop", 13, fWhole},
    {u"runpresentationandreturn(", 14, fQuoted},
    {u"opendialog(", 15, fQuoted},
    {u"closedialog", 16, fWhole},
    {u"saveslide", 17, fWhole},
    {u"changeprinter", 18, fWhole},
};

const char* const Prohibited[] = {">",      "at",      "attrib", "call",     "cmd",      "command", "copy",
                                  "del",    "deltree", "erase",  "for",      "format",   "fdisk",   "runonce",
                                  "move",   "net",     "runas",  "net1",     "ren",      "rename",  "replace",
                                  "rmdir",  "rd",      "recover", "regedit", "rundll",   "qstart",  "start",
                                  "sys",    "type",    "xcopy",  "regsrv",   "regedt32", "regsvr32", "rcp",
                                  "ftp",    "tftp"};

char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsLower(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Lower(text[i]) != word[i]) return false;
  return true;
}

struct TModelAction {
  bool Valid = false;
  uint8_t Kind = 0;
  int32_t Number = 0;
  std::u16string Text;
};

// "-?+?digits" in 32 bits, as a 64-bit sum of digit values.
bool ModelNumber(const std::u16string& text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > (int64_t(1) << 31)) return false;
  }
  if (negative) value = -value;
  return value >= INT32_MIN && value <= INT32_MAX;
}

TModelAction Model(const std::u16string& text) {
  TModelAction result;
  for (const TRule& rule : Rules) {
    const std::u16string_view word(rule.Word);
    if (rule.Form == fWhole) {
      if (EqualsLower(text, word)) result = {true, rule.Kind, 0, u""};
      continue;
    }
    if (text.size() < word.size() || !EqualsLower(std::u16string_view(text).substr(0, word.size()), word)) continue;
    const size_t skip = rule.Form == fQuoted ? 1 : 0;
    const size_t tail = rule.Form == fQuoted ? 2 : 1;
    if (text.size() < word.size() + skip + tail) return {};  // malformed
    std::u16string argument = text.substr(word.size() + skip, text.size() - word.size() - skip - tail);
    int32_t number = 0;
    if (rule.Form == fNumber) {
      int64_t value = 0;
      number = ModelNumber(argument, value) ? static_cast<int32_t>(value) : -1;
      if (value == INT32_MIN && ModelNumber(argument, value)) return {};
    }
    return {true, rule.Kind, number, argument};
  }
  return result;
}

// The program a shell file names: without folders and quotes, lower-cased,
// before its first dot, compared as the list spells it (rundll also with digits).
bool ModelProhibitedFile(const std::u16string& file) {
  std::string base;
  for (char16_t c : file) {
    if (c == '"') continue;
    if (c == '\\' || c == '/') {
      base.clear();
      continue;
    }
    base.push_back(c < 128 ? static_cast<char>(Lower(c)) : '?');
  }
  base = base.substr(0, base.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* word : Prohibited)
    if (base == word) return true;
  // rundll with any digits; every other word as the list spells it.
  std::string stem = base;
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
  return stem != base && stem == "rundll";
}

class TShell : public ICommandShell {
public:
  std::vector<std::u16string> Files;
  bool Reported = false;
  intptr_t Open(const WideString& file, const WideString&, const WideString&) override {
    Files.push_back(file);
    return 2;  // never found: every retry is tried
  }
  void ReportProhibited() override { Reported = true; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::u16string text;
  const size_t ruleCount = sizeof(Rules) / sizeof(Rules[0]);
  const uint8_t pick = data[0];
  if ((pick & 31) < ruleCount) {
    const std::u16string_view word(Rules[pick & 31].Word);
    for (size_t i = 0; i < word.size(); ++i) {
      const bool upper = (pick >> (5 + i % 3)) & 1;
      text.push_back(upper && word[i] >= 'a' && word[i] <= 'z' ? static_cast<char16_t>(word[i] - 32) : word[i]);
    }
  }
  if (size > 1 && data[1] == 0xFF) {
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  } else {
    for (size_t i = 1; i < size; ++i) text.push_back(data[i]);
  }

  const TZelActionInfo action = ActionFromCommand(text);
  const TModelAction model = Model(text);
  Check(action.Kind == (model.Valid ? model.Kind : 0));
  Check(action.Number == (model.Valid ? model.Number : 0));
  Check(action.Text == (model.Valid ? model.Text : u""));

  // Nothing prohibited reaches the shell, and a refused list runs nothing.
  TShell shell;
  RunCommandList(text, u"C:\\Show\\", shell);
  Check(!shell.Reported || shell.Files.empty());
  for (const std::u16string& file : shell.Files) Check(!ModelProhibitedFile(file));
  if (text.find(u'>') != std::u16string::npos) Check(shell.Files.empty());
  TShell addressShell;
  RunAddress(WebAddress(text), addressShell);
  Check(addressShell.Files.size() <= 1);
  for (const std::u16string& file : addressShell.Files) Check(!ModelProhibitedFile(file));
  return 0;
}
