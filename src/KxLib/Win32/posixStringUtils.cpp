// Native stand-ins of the text services of qpStringUtils: Windows-1252 as the
// ANSI code page, simple case rules (ASCII, Latin-1, basic Greek and Cyrillic)
// and a comparison that orders by those rules, lower case first.
#include "qpStringUtils.h"

namespace qpStringUtilsOS {

namespace {

// Windows-1252 at 0x80..0x9F; the five unused bytes map to the C1 controls, as
// Windows maps them.
const WideChar Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

WideChar ByteToWide(uint8_t b) { return b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : b; }

char WideToByte(WideChar c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (Cp1252High[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

bool IsUpper(WideChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
         (c >= 0x410 && c <= 0x42F);
}

bool IsLower(WideChar c) {
  return (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
         (c >= 0x430 && c <= 0x44F);
}

// Each of these blocks keeps its lower case 0x20 code points above its upper case.
WideChar ToUpper(WideChar c) { return IsLower(c) ? static_cast<WideChar>(c - 0x20) : c; }
WideChar ToLower(WideChar c) { return IsUpper(c) ? static_cast<WideChar>(c + 0x20) : c; }

}  // namespace

int32_t CompareWide(const WideChar* a, int32_t countA, const WideChar* b, int32_t countB, bool ignoreCase) {
  int32_t n = countA < countB ? countA : countB;
  for (int32_t i = 0; i < n; ++i) {
    WideChar x = ToLower(a[i]), y = ToLower(b[i]);
    if (x != y) return x < y ? 1 : 3;
  }
  if (countA != countB) return countA < countB ? 1 : 3;
  if (!ignoreCase) {
    for (int32_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return IsLower(a[i]) ? 1 : 3;
  }
  return 2;
}

int32_t CompareAnsi(const char* a, int32_t countA, const char* b, int32_t countB, bool ignoreCase) {
  WideString wa = AnsiToWide(std::string_view(a, static_cast<size_t>(countA)));
  WideString wb = AnsiToWide(std::string_view(b, static_cast<size_t>(countB)));
  return CompareWide(wa.data(), countA, wb.data(), countB, ignoreCase);
}

int32_t ChangeCaseWide(WideChar* text, int32_t count, bool upper) {
  for (int32_t i = 0; i < count; ++i) text[i] = upper ? ToUpper(text[i]) : ToLower(text[i]);
  return count;
}

int32_t ChangeCaseAnsi(char* text, int32_t count, bool upper) {
  for (int32_t i = 0; i < count; ++i) {
    WideChar c = ByteToWide(static_cast<uint8_t>(text[i]));
    text[i] = WideToByte(upper ? ToUpper(c) : ToLower(c));
  }
  return count;
}

AnsiString WideToAnsi(std::u16string_view text) {
  AnsiString result(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) result[i] = WideToByte(text[i]);
  return result;
}

WideString AnsiToWide(std::string_view text) {
  WideString result(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) result[i] = ByteToWide(static_cast<uint8_t>(text[i]));
  return result;
}

bool RunsOnWin9x() { return false; }

}  // namespace qpStringUtilsOS
