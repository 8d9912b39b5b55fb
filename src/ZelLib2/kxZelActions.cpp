#include "kxZelActions.h"

#include <algorithm>
#include <array>
#include <limits>

#include "kxParser.h"
#include "kxSaturate.h"
#include "kxZelEngine.h"
#include "kxZelSource2.h"
#include "qpStringUtils.h"
#include "qpSysInfo.h"

std::atomic<bool> ChildProcessRunning{false};

namespace {

// --- Action texts -------------------------------------------------------------------

struct TWordAction {
  std::u16string_view Word;
  uint8_t Kind;
};

// Texts that are the whole command.
constexpr std::array<TWordAction, 11> PlainWords = {{
    {u"exit", akExit},
    {u"prevslide", akPrevSlide},
    {u"nextslide", akNextSlide},
    {u"help", akHelp},
    {u"pause", akPause},
    {u"print", akPrint},
    {u"gotofirstslide", akGotoSlide},
    {u"stop", akStop},
    {u"closedialog", akCloseDialog},
    {u"saveslide", akSaveSlide},
    {u"changeprinter", akChangePrinter},
}};

// Texts whose argument is quoted: one character is skipped after the opening
// parenthesis, and the one before the closing parenthesis.
constexpr std::array<TWordAction, 7> QuotedWords = {{
    {u"openwebsite(", akOpenWebSite},
    {u"writeemail(", akWriteEmail},
    {u"runapp(", akRunApp},
    {u"runappandexit(", akRunAppAndExit},
    {u"runpresentation(", akRunPresentation},
    {u"runpresentationandreturn(", akRunPresentationAndReturn},
    {u"opendialog(", akOpenDialog},
}};

constexpr std::u16string_view GotoSlideWord = u"gotoslide(";

WideChar LowerAscii(WideChar c) { return c >= u'A' && c <= u'Z' ? static_cast<WideChar>(c + (u'a' - u'A')) : c; }

WideString LowerAsciiCopy(std::u16string_view text) {
  WideString lower(text);
  for (WideChar& c : lower) c = LowerAscii(c);
  return lower;
}

// The characters of text from first up to count before its end; false when the
// text is too short to hold both cuts.
bool CutArgument(std::u16string_view text, size_t first, size_t fromEnd, WideString& argument) {
  if (text.size() < first + fromEnd) return false;
  argument.assign(text.substr(first, text.size() - first - fromEnd));
  return true;
}

// A decimal integer: an optional sign, then decimal digits only.
bool ParseDecimal(std::u16string_view text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
  uint64_t digits = 0;
  if (!ParseDigits(text.substr(i), false, limit, digits)) return false;
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits));
  return true;
}

}  // namespace

bool ParseActionCommand(std::u16string_view command, uint8_t& kind, int32_t& number, WideString& text) {
  kind = akNone;
  number = 0;
  text.clear();
  const WideString lower = LowerAsciiCopy(command);
  const std::u16string_view view(lower);
  for (const TWordAction& word : PlainWords)
    if (view == word.Word) {
      kind = word.Kind;
      return true;
    }
  if (view.starts_with(GotoSlideWord)) {
    WideString argument;
    if (!CutArgument(command, GotoSlideWord.size(), 1, argument)) return false;
    int32_t slide = -1;
    if (!ParseDecimal(argument, slide)) slide = -1;
    // Slide N is position N - 1, which this one does not have.
    if (slide == std::numeric_limits<int32_t>::min()) return false;
    kind = akGotoSlide;
    number = slide;
    text = std::move(argument);
    return true;
  }
  for (const TWordAction& word : QuotedWords)
    if (view.starts_with(word.Word)) {
      if (!CutArgument(command, word.Word.size() + 1, 2, text)) return false;
      kind = word.Kind;
      return true;
    }
  return false;
}

TZelActionInfo ActionFromCommand(const WideString& command) {
  uint8_t kind = akNone;
  int32_t number = 0;
  WideString text;
  ParseActionCommand(command, kind, number, text);
  return MakeActionInfo(kind, number, text);
}

// --- Navigation targets ---------------------------------------------------------------

namespace {

int32_t WholeMs(double time) { return RoundToInt32(time); }

TSlideTiming TimingOf(const TZelSource& source, int32_t position) {
  TSlideTiming timing;
  source.GetSlideTiming(position, timing);
  return timing;
}

// The time a position is shown whole: its start and its incoming transition.
int32_t FullyShownTime(const TZelSource& source, int32_t position) {
  const TSlideTiming timing = TimingOf(source, position);
  return WholeMs(timing.Start + timing.TransitionIn);
}

bool Repeats(const TZelSource& source) { return source.RepeatMode() == rmRepeat; }

}  // namespace

bool IsStopAtEnd(const TZelSource& source, int32_t position) {
  return !Repeats(source) && position == source.SlideCount();
}

int32_t SlideStartTarget(const TZelSource& source, int32_t position) {
  position = std::max(position, 0);
  const TSlideTiming timing = TimingOf(source, position);
  const bool inside = timing.TransitionIn == 0 && !IsStopAtEnd(source, position);
  return SaturatedSum(WholeMs(timing.Start), inside ? 1 : 0);
}

int32_t NextSlideTarget(const TZelSource& source, int32_t time, bool paused) {
  const int32_t last = Repeats(source) ? MaxPlayingPosition : source.SlideCount() - 1;
  int32_t i = std::min(source.FindSlideAt(time), last);
  TSlideTiming timing;
  int32_t start = 0;
  do {
    ++i;
    timing = TimingOf(source, i);
    start = WholeMs(timing.Start);
  } while (start <= time && i < last);
  if (timing.TransitionIn == 0 && !IsStopAtEnd(source, i)) return SaturatedSum(start, 1);
  return paused ? SaturatedSum(start, WholeMs(timing.TransitionIn)) : start;
}

int32_t PrevSlideTarget(const TZelSource& source, int32_t time) {
  const int32_t k = source.FindSlideAt(time);
  if (k < 0) return 0;  // before the first slide
  // At the end of slide k the next slide is being entered: k is the previous one.
  const bool atEnd = time >= TimingOf(source, k).End;
  if (!atEnd && k <= 1) return 0;
  const int32_t j = atEnd ? k : k - 1;
  const int32_t shown = FullyShownTime(source, j);
  if (static_cast<int64_t>(time) - shown >= 500) return shown;
  // Slide j became whole only just now: one slide further back, and there is
  // none before the first.
  return j - 1 <= 0 ? 0 : FullyShownTime(source, j - 1);
}

int32_t FindSlideById(const TZelSource& source, const WideString& id) {
  const TSlideInfoList& slides = source.Timeline();
  for (size_t i = 0; i < slides.size(); ++i)
    if (slides[i].Id == id) return static_cast<int32_t>(i);
  return -1;
}

int32_t CurrentSlidePosition(const TZelSource* source, int32_t time) { return source ? source->FindSlideAt(time) : 0; }

// --- Command texts --------------------------------------------------------------------

namespace {

constexpr std::array<std::u16string_view, 37> ProhibitedWords = {
    u">",       u"at",     u"attrib", u"call",    u"cmd",    u"command",  u"copy",     u"del",
    u"deltree", u"erase",  u"for",    u"format",  u"fdisk",  u"runonce",  u"move",     u"net",
    u"runas",   u"net1",   u"ren",    u"rename",  u"replace", u"rmdir",   u"rd",       u"recover",
    u"regedit", u"rundll", u"qstart", u"start",   u"sys",    u"type",     u"xcopy",    u"regsrv",
    u"regedt32", u"regsvr32", u"rcp", u"ftp",     u"tftp"};


// A file name as the system finds the program: without double quotes and its
// folders, letters A-Z lower-cased, cut before its first "." and without the
// blanks the file system drops from the end of a name.
WideString ProgramWord(std::u16string_view name) {
  WideString word;
  for (WideChar c : name)
    if (c != u'"') word.push_back(LowerAscii(c));
  const size_t slash = word.find_last_of(u'\\');
  if (slash != WideString::npos) word.erase(0, slash + 1);
  const size_t forward = word.find_last_of(u'/');
  if (forward != WideString::npos) word.erase(0, forward + 1);
  const size_t dot = word.find(u'.');
  if (dot != WideString::npos) word.erase(dot);
  while (!word.empty() && word.back() == u' ') word.pop_back();
  return word;
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

// One pair of enclosing double quotes taken off a text longer than 5 characters.
WideString WithoutEnclosingQuotes(const WideString& text) {
  if (text.size() > 5 && text.front() == u'"' && text.back() == u'"') return text.substr(1, text.size() - 2);
  return text;
}

// Parameters lose their enclosing quotes only when they are one quoted
// argument: taking them off several would join the arguments.
WideString WithoutEnclosingParameterQuotes(const WideString& parameters) {
  const WideString inner = WithoutEnclosingQuotes(parameters);
  return inner.size() != parameters.size() && inner.find(u'"') == WideString::npos ? inner : parameters;
}

// The program the shell runs for a "file:" address is the path it decodes from
// it, its %-escapes undone ("file:///C:/Windows/System32/cm%64.exe" runs cmd);
// other names are taken as written. Escapes of characters above 127 stay: no
// prohibited word holds one.
WideString ShellProgramName(const WideString& program) {
  WideString name;
  for (WideChar c : program)
    if (c != u'"') name.push_back(c);
  if (LowerAsciiCopy(std::u16string_view(name).substr(0, 5)) != u"file:") return name;
  WideString decoded;
  for (size_t i = 0; i < name.size(); ++i) {
    const int32_t high = name[i] == u'%' && i + 2 < name.size() ? HexDigitValue(name[i + 1]) : -1;
    const int32_t low = high >= 0 ? HexDigitValue(name[i + 2]) : -1;
    if (low >= 0 && high < 8) {
      decoded.push_back(static_cast<WideChar>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(name[i]);
    }
  }
  return decoded;
}

bool IsProhibitedProgram(const WideString& program) {
  return IsProhibitedWord(ProgramWord(ShellProgramName(program)));
}

bool IsNotFound(intptr_t result) { return result == 2 || result == 3; }

WideString FolderWithoutSlash(const WideString& folder) {
  if (folder.size() > 3 && folder.back() == u'\\') return folder.substr(0, folder.size() - 1);
  return folder;
}

WideString FileNameOf(const WideString& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == WideString::npos ? path : path.substr(slash + 1);
}

void RunShellCommand(const TShellCommand& command, const WideString& defaultFolder, ICommandShell& shell) {
  if (command.Program.empty()) return;
  if (!IsNotFound(shell.Open(command.Program, command.Parameters, u""))) return;
  if (command.Parameters.empty()) {
    const WideString program = WithoutEnclosingQuotes(command.Program);
    if (!IsNotFound(shell.Open(FileNameOf(program), u"", defaultFolder))) return;
    shell.Open(FolderWithoutSlash(defaultFolder) + u"\\" + program, u"", u"");
    return;
  }
  shell.Open(WithoutEnclosingQuotes(command.Program), WithoutEnclosingParameterQuotes(command.Parameters), u"");
}

}  // namespace

WideString CommandWord(std::u16string_view text) {
  if (text.find(u'>') != std::u16string_view::npos) return u">";
  WideString copy;
  copy.reserve(text.size());
  bool quoted = false;
  for (WideChar c : text) {
    if (c == u'"') {
      quoted = !quoted;
      continue;
    }
    if (c == u'@' || c == u'|') continue;
    copy.push_back(quoted && IsBlankChar(c) ? u'_' : c);
  }
  size_t begin = 0;
  while (begin < copy.size() && IsBlankChar(copy[begin])) ++begin;
  size_t end = begin;
  while (end < copy.size() && !IsBlankChar(copy[end])) ++end;
  return ProgramWord(std::u16string_view(copy).substr(begin, end - begin));
}

bool IsProhibitedWord(const WideString& word) {
  for (std::u16string_view prohibited : ProhibitedWords)
    if (word == prohibited) return true;
  // The system runs rundll as rundll32 (and rundll32 runs any library's
  // entry): every digit form of it is refused. The other words are refused
  // as the list spells them ("net1" and "regsvr32" are on it, "net2" is not).
  std::u16string_view stem(word);
  while (!stem.empty() && stem.back() >= u'0' && stem.back() <= u'9') stem.remove_suffix(1);
  return stem.size() < word.size() && stem == u"rundll";
}

std::vector<WideString> SplitCommands(const WideString& text) {
  std::vector<WideString> commands;
  if (text.find(u',') == WideString::npos) {
    commands.push_back(text);
    return commands;
  }
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == u'"') quoted = !quoted;
    if (i == text.size() || (text[i] == u',' && !quoted)) {
      commands.emplace_back(TrimBlanks(std::u16string_view(text).substr(start, i - start)));
      start = i + 1;
    }
  }
  return commands;
}

TShellCommand SplitShellCommand(std::u16string_view command) {
  TShellCommand result;
  size_t programEnd = 0;
  size_t rest = 0;
  if (!command.empty() && command.front() == u'"') {
    result.QuotedProgram = true;
    const size_t close = command.find(u'"', 1);
    programEnd = close == std::u16string_view::npos ? command.size() : close;
    rest = std::min(programEnd + 1, command.size());
  } else {
    while (programEnd < command.size() && command[programEnd] != u' ' && !(programEnd > 0 && command[programEnd] == u'"'))
      ++programEnd;
    rest = programEnd;
  }
  WideString program;
  for (WideChar c : command.substr(0, programEnd))
    if (c != u'"') program.push_back(c);
  program = TrimW(program);
  result.Program = result.QuotedProgram ? u"\"" + program + u"\"" : program;
  result.Parameters = TrimW(command.substr(rest));
  return result;
}

bool IsAllowedCommand(std::u16string_view command) {
  // The program the shell is given: a word that CommandWord reads differently
  // (cmd"" /c ... reads as "cmdx" there) is what actually runs.
  const TShellCommand shell = SplitShellCommand(command);
  if (IsProhibitedWord(CommandWord(command)) || IsProhibitedProgram(shell.Program)) return false;
  if (command.find(u'%') == std::u16string_view::npos) return true;
  // The shell expands environment variables in the program it is given
  // ("%ComSpec% /c ..." runs cmd): the words are screened as they will run,
  // the program as cut from the command before its variables are expanded
  // (a value with blanks stays one program) and as the expanded text reads.
  const WideString expanded = ExpandEnvironmentW(WideString(command));
  const WideString program = ExpandEnvironmentW(shell.Program);
  if (expanded.empty() || program.empty()) return false;  // what would run is not known
  return !IsProhibitedWord(CommandWord(expanded)) && !IsProhibitedProgram(program) &&
         !IsProhibitedProgram(SplitShellCommand(expanded).Program);
}

void RunCommandList(const WideString& text, const WideString& defaultFolder, ICommandShell& shell) {
  if (text.empty()) return;
  const std::vector<WideString> commands = SplitCommands(text);
  for (const WideString& command : commands)
    if (!IsAllowedCommand(command)) {
      shell.ReportProhibited();
      return;
    }
  for (const WideString& command : commands) RunShellCommand(SplitShellCommand(command), defaultFolder, shell);
}

void RunAddress(const WideString& address, ICommandShell& shell) {
  if (address.empty()) return;
  // The shell is given the whole address: its last element is screened too.
  if (IsProhibitedWord(CommandWord(address)) || IsProhibitedWord(ProgramWord(address))) {
    shell.ReportProhibited();
    return;
  }
  shell.Open(address, u"", u"");
}

namespace {

bool StartsWithLower(const WideString& text, std::u16string_view prefix) {
  return LowerAsciiCopy(std::u16string_view(text).substr(0, prefix.size())) == prefix;
}

}  // namespace

WideString WebAddress(const WideString& address) {
  if (StartsWithLower(address, u"http://") || StartsWithLower(address, u"https://")) return address;
  return u"http://" + address;
}

WideString MailAddress(const WideString& address) {
  return StartsWithLower(address, u"mailto:") ? address : u"mailto:" + address;
}

void kxZelActionsInitialize() { ActionTextParser = ActionFromCommand; }

void kxZelActionsFinalize() {
  if (ActionTextParser == ActionFromCommand) ActionTextParser = nullptr;
}
