/*
 * Converts, compares, trims and formats UTF-16 and byte strings, leaving what depends on the
 * system's language to qpStringUtilsOS. Number parsing is written once as templates over the
 * character type, and the public functions differ in how they report failure: by exception,
 * default value, bool or error position. The case functions share ChangeCase, whose tables are
 * filled by qpStringUtilsInitialize, so that must run before any of them. Positions taken and
 * returned are 1-based, and PartOf clamps a range instead of failing.
 */
#include "qpStringUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <string>
#include <type_traits>
#include <cstring>

namespace {

// ASCII case tables, and whether the system's case functions take byte strings.
WideChar UpperTable[128];
// Both tables hold zeros until qpStringUtilsInitialize has run; ASCII text converted before that
// would come out as zero characters.
WideChar LowerTable[128];
bool UseAnsiCaseFunctions = false;

constexpr const char* SInvalidInteger = "\"%1\" is not a valid integer value";

// Lengths go to the system functions as 32-bit values, so longer ones are capped instead of
// turning negative.
int32_t ClampToInt32(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// The part of text from the 1-based index for count characters, both clamped.
template <class Char>
std::basic_string_view<Char> PartOf(std::basic_string_view<Char> text, int32_t index, int32_t count) {
  // From "hello", index 4 and count 10 give "lo", since substr cuts at the end. The result is a
  // view and lives no longer than the text behind it.
  size_t start = index < 1 ? 0 : static_cast<size_t>(index) - 1;
  if (start >= text.size() || count <= 0) return {};
  return text.substr(start, static_cast<size_t>(count));
}

WideString ChangeCase(std::u16string_view text, int32_t index, int32_t count, bool upper) {
  WideString result(PartOf(text, index, count));
  const WideChar* table = upper ? UpperTable : LowerTable;
  size_t i = 0;
  // Pure ASCII text is finished by this loop without a system call. In "abécd" the table handles
  // "ab" and the system gets "écd".
  for (; i < result.size() && result[i] < 0x80; ++i) result[i] = table[result[i]];
  if (i == result.size()) return result;
  // The rest, from the first character outside ASCII, is the system's business.
  int32_t rest = ClampToInt32(result.size() - i);
  if (UseAnsiCaseFunctions) {
    AnsiString bytes = qpStringUtilsOS::WideToAnsi(std::u16string_view(result).substr(i));
    int32_t done = qpStringUtilsOS::ChangeCaseAnsi(bytes.data(), ClampToInt32(bytes.size()), upper);
    // The system's count decides how much is kept, and the converted tail replaces the old one as
    // a whole because its length may differ after the trip through bytes.
    bytes.resize(static_cast<size_t>(done));
    result.resize(i);
    result += qpStringUtilsOS::AnsiToWide(bytes);
  } else {
    int32_t done = qpStringUtilsOS::ChangeCaseWide(result.data() + i, rest, upper);
    result.resize(i + static_cast<size_t>(done));
  }
  return result;
}

// --- Numbers ---------------------------------------------------------------------

template <class Char>
int DecimalDigit(Char c) {
  return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
}

// Skips spaces only; a tab stays and makes the number invalid.
template <class Char>
size_t SkipBlanks(std::basic_string_view<Char> s, size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// The digit loop of every integer reader (see ParseDigits). Every digit is
// checked against the limit before it is added, so no length of digits
// overflows.
template <class Char>
bool DigitsValue(std::basic_string_view<Char> digits, bool hex, uint64_t limit, uint64_t& value) {
  if (digits.empty()) return false;
  const uint64_t base = hex ? 16 : 10;
  uint64_t v = 0;
  for (Char c : digits) {
    const int d = hex ? HexDigitValue(c) : DecimalDigit(c);
    // Tests v * base + d <= limit without computing it. With limit 2147483647 and v 214748364,
    // digit 7 passes because (limit - 7) / 10 is 214748364, while digit 8 gives 214748363 and
    // fails.
    if (d < 0 || v > (limit - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  // Written only after the last digit was accepted, so a failure leaves the caller's value alone.
  value = v;
  return true;
}

// The integer syntax of StrToIntW over the whole text, for 32- or 64-bit
// results.
template <class Int, class Char>
bool ParseInteger(std::basic_string_view<Char> s, Int& value) {
  using Bits = std::make_unsigned_t<Int>;
  // Reads blanks, a sign, a hexadecimal prefix and then digits up to the very end, so "12 " with
  // its trailing blank is rejected.
  size_t i = SkipBlanks(s, 0);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && s[i + 1] == 'x') {
    hex = true;
    i += 2;
  }
  // Hexadecimal digits give the bits of the value; decimal ones its magnitude.
  constexpr Bits highest = std::numeric_limits<Bits>::max();
  constexpr Bits magnitude = static_cast<Bits>(std::numeric_limits<Int>::max());
  // Negative decimals reach one further, so "-2147483648" is valid where "2147483648" is not.
  // Hexadecimal may use all bits: "$FFFFFFFF" gives -1 as a 32-bit result.
  const Bits limit = hex ? highest : negative ? magnitude + 1 : magnitude;
  uint64_t digits = 0;
  if (!DigitsValue(s.substr(i), hex, limit, digits)) return false;
  const auto v = static_cast<Bits>(digits);
  // Negated in the unsigned type, where the magnitude of the lowest value wraps properly; negating
  // it as a signed number would overflow.
  value = static_cast<Int>(negative ? Bits(0) - v : v);
  return true;
}

// The floating syntax over the whole text: 0, or the 1-based position where
// reading stopped.
template <class Char>
int32_t ParseFloat(std::basic_string_view<Char> s, double& value) {
  value = 0;
  auto stop = [](size_t i) { return ClampToInt32(i + 1); };
  const size_t start = SkipBlanks(s, 0);
  size_t i = start;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Roughly the decimal order of magnitude of the first significant digit: its
  // sign tells an overflow from an underflow when the value is out of range.
  int64_t magnitude = 0;
  bool significant = false;
  size_t digits = 0;
  for (; i < s.size() && DecimalDigit(s[i]) >= 0; ++i, ++digits) {
    significant = significant || s[i] != '0';
    // "123.4" ends with magnitude 3 and "0.001" with -3, since each fractional digit up to the
    // first significant one counts down.
    if (significant) ++magnitude;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && DecimalDigit(s[i]) >= 0; ++i, ++digits) {
      if (!significant) --magnitude;
      significant = significant || s[i] != '0';
    }
  }
  // A sign or a point without a digit on either side is no number.
  if (digits == 0) return stop(i);
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    size_t first = i;
    // Further digits are still consumed once the exponent is huge but no longer added, so it stays
    // far below the 64-bit limit.
    for (; i < s.size() && DecimalDigit(s[i]) >= 0; ++i)
      if (exponent < 1000000000) exponent = exponent * 10 + DecimalDigit(s[i]);
    if (i == first) return stop(i);
    if (negativeExponent) exponent = -exponent;
  }
  // Anything left over is an error, a trailing blank included: "1.5 " returns 4.
  if (i != s.size()) return stop(i);

  // The text is plain ASCII now; from_chars reads it whatever the locale.
  std::string ascii;
  ascii.reserve(s.size() - start);
  // Plus signs are dropped because from_chars does not accept a leading one, and in an exponent it
  // changes nothing: "+1.5e+3" becomes "1.5e3".
  for (size_t k = start; k < s.size(); ++k)
    if (s[k] != '+') ascii += static_cast<char>(s[k]);
  double v = 0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // "1e400" gives 1 + 400 and is an error; "1e-400" gives 1 - 400 and becomes a zero that keeps
    // its sign.
    if (magnitude + exponent > 0) return stop(start);  // too large for a double
    v = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) {
    return stop(start);
  }
  value = v;
  return 0;
}

[[noreturn]] void RaiseConvertError(std::string_view text) {
  throw EConvertError(qpStringUtilsOS::WideToAnsi(FormatMsgW(SInvalidInteger, {AnsiString(text)})));
}

}  // namespace

bool ParseDigits(std::u16string_view digits, bool hex, uint64_t limit, uint64_t& value) {
  return DigitsValue(digits, hex, limit, value);
}

void qpStringUtilsInitialize() {
  for (int c = 0; c < 128; ++c) {
    UpperTable[c] = static_cast<WideChar>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    LowerTable[c] = static_cast<WideChar>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  UseAnsiCaseFunctions = qpStringUtilsOS::RunsOnWin9x();
}

// --- Comparison and case ------------------------------------------------------------

int32_t CompareStrW(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  return CompareStrW(a, 1, b, 1, INT32_MAX, ignoreCase);
}

int32_t CompareStrW(std::u16string_view a, int32_t startA, std::u16string_view b, int32_t startB, int32_t count,
                    bool ignoreCase) {
  std::u16string_view partA = PartOf(a, startA, count);
  std::u16string_view partB = PartOf(b, startB, count);
  // Empty parts are settled here without the system: an empty one sorts before any other, and two
  // are equal.
  if (partA.empty() || partB.empty()) return partA.size() < partB.size() ? -1 : partA.size() == partB.size() ? 0 : 1;
  int32_t result = qpStringUtilsOS::CompareWide(partA.data(), ClampToInt32(partA.size()), partB.data(),
                                                ClampToInt32(partB.size()), ignoreCase);
  // The system answers 1, 2 or 3 for less, equal or greater, so 0 can only mean that the call
  // failed.
  if (result == 0) {
    // Windows 9x: compare the byte-string forms.
    return CompareStrA(qpStringUtilsOS::WideToAnsi(partA), qpStringUtilsOS::WideToAnsi(partB), ignoreCase);
  }
  // Turns 1, 2, 3 into -1, 0, 1.
  return result - 2;
}

int32_t CompareStrA(std::string_view a, std::string_view b, bool ignoreCase) {
  return qpStringUtilsOS::CompareAnsi(a.data(), ClampToInt32(a.size()), b.data(), ClampToInt32(b.size()), ignoreCase) -
         2;
}

WideString UpperCaseW(std::u16string_view text) { return ChangeCase(text, 1, INT32_MAX, true); }
// Only as many characters as the prefix has are converted, however long the text is. An empty
// prefix matches any text.
bool StartsTextW(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && UpperCaseW(text.substr(0, prefix.size())) == UpperCaseW(prefix);
}
WideString UpperCaseLeftW(std::u16string_view text, int32_t count) { return ChangeCase(text, 1, count, true); }
WideString UpperCaseCopyW(std::u16string_view text, int32_t index, int32_t count) {
  return ChangeCase(text, index, count, true);
}
WideString LowerCaseW(std::u16string_view text) { return ChangeCase(text, 1, INT32_MAX, false); }
WideString LowerCaseCopyW(std::u16string_view text, int32_t index, int32_t count) {
  return ChangeCase(text, index, count, false);
}

AnsiString WideToAnsiCopy(std::u16string_view text, int32_t index, int32_t count) {
  return qpStringUtilsOS::WideToAnsi(PartOf(text, index, count));
}

// --- String helpers -------------------------------------------------------------------

WideString TrimW(std::u16string_view text) {
  // Removes spaces alone, so tabs and line breaks at the ends stay; TrimRightW also removes every
  // character below the space.
  size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  return WideString(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

WideString TrimRightW(std::u16string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] <= u' ') --n;
  return WideString(text.substr(0, n));
}

bool CharInSetW(std::u16string_view chars, std::u16string_view text, int32_t index) {
  // An index outside the text is simply not in the set, so callers may probe past the end.
  if (index < 1 || static_cast<size_t>(index) > text.size()) return false;
  return chars.find(text[static_cast<size_t>(index) - 1]) != std::u16string_view::npos;
}

// Replaces %1, %2 and so on by the arguments. Inserted text is not scanned again, so a percent
// sign within an argument stays as it is. All digits after the sign belong to the number: with two
// arguments "%12" is not "%1" followed by "2".
WideString FormatMsgW(std::string_view format, const std::vector<AnsiString>& args) {
  WideString text = qpStringUtilsOS::AnsiToWide(format);
  WideString result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      result += text[i++];
      continue;
    }
    // The number stops growing once it is past the arguments, so any run of
    // digits reads without overflow.
    size_t end = i + 1;
    uint64_t n = 0;
    for (; end < text.size() && DecimalDigit(text[end]) >= 0; ++end)
      if (n <= args.size()) n = n * 10 + static_cast<uint64_t>(DecimalDigit(text[end]));
    if (n >= 1 && n <= args.size()) {
      result += qpStringUtilsOS::AnsiToWide(args[n - 1]);
      i = end;
    } else {
      // For "%%1" the number is empty and one character is kept, so the second percent sign is
      // copied and the "1" follows as plain text.
      size_t kept = std::min(end - i, text.size() - end);  // taken over unexamined
      result.append(text, end, kept);
      i = end + kept;
    }
  }
  return result;
}

int32_t StrToIntW(std::u16string_view text) {
  int32_t value = 0;
  if (!ParseInteger(text, value)) RaiseConvertError(qpStringUtilsOS::WideToAnsi(text));
  return value;
}

int32_t StrToIntA(std::string_view text) {
  int32_t value = 0;
  if (!ParseInteger(text, value)) RaiseConvertError(text);
  return value;
}

int32_t StrToIntDefW(std::u16string_view text, int32_t defaultValue) {
  int32_t value = 0;
  // Overflow counts as invalid, so it gives the default as well.
  return ParseInteger(text, value) ? value : defaultValue;
}

bool TryStrToInt64W(std::u16string_view text, int64_t& value) {
  int64_t parsed = 0;
  if (!ParseInteger(text, parsed)) return false;
  // Reached only on success; a failed parse leaves the caller's value untouched, whereas
  // TryStrToIntW sets it to 0 first.
  value = parsed;
  return true;
}

WideString IntToStrW(int64_t value) {
  const std::string digits = std::to_string(value);
  // The digits and the minus sign are ASCII, so widening them one by one gives valid UTF-16.
  return WideString(digits.begin(), digits.end());
}

double StrToFloatW(std::u16string_view text) {
  double value = 0;
  if (ParseFloat(text, value) != 0) RaiseConvertError(qpStringUtilsOS::WideToAnsi(text));
  return value;
}

double StrToFloatA(std::string_view text) {
  double value = 0;
  if (ParseFloat(text, value) != 0) RaiseConvertError(text);
  return value;
}

// Stricter than ParseInteger: leading blanks, a plus sign and hexadecimal are refused. Returns 0
// or the position of the offending character. Trailing control characters such as a line break are
// ignored, but a trailing space is not: "12 " returns 3.
int32_t TryStrToIntW(std::u16string_view text, int32_t& value) {
  value = 0;
  size_t n = text.size();
  while (n > 0 && text[n - 1] < u' ') --n;
  if (n == 0) return 1;
  size_t i = 0;
  // A minus counts as a sign only before a digit, so "-" alone fails at position 1.
  bool negative = text[0] == u'-' && n > 1 && DecimalDigit(text[1]) >= 0;
  if (negative) i = 1;
  const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t v = 0;
  for (; i < n; ++i) {
    int d = DecimalDigit(text[i]);
    if (d < 0) return ClampToInt32(i + 1);
    v = v * 10 + static_cast<uint64_t>(d);
    // Checked after every digit, so v never grows far beyond 32 bits. "2147483648" returns 10, the
    // place of the digit that went too far.
    if (v > limit) return ClampToInt32(i + 1);
  }
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  return 0;
}

int32_t TryStrToFloatW(std::u16string_view text, double& value) { return ParseFloat(text, value); }

// --- Null-terminated byte strings -------------------------------------------------------

size_t StrLenA(const char* text) { return text ? std::strlen(text) : 0; }

// Same copy as StrECopyA, but returns the start of dest instead of its end.
char* StrCopyA(char* dest, size_t destSize, const char* source) {
  StrECopyA(dest, destSize, source);
  return dest;
}

char* StrECopyA(char* dest, size_t destSize, const char* source) {
  // With no room at all, not even the terminator is written.
  if (destSize == 0) return dest;
  // One byte is reserved for the terminator: "hello" into 4 bytes becomes "hel", and the result
  // points at the zero after it, where a further copy can go on.
  size_t n = std::min(StrLenA(source), destSize - 1);
  // A null source has length 0 and must not reach memcpy.
  if (n > 0) std::memcpy(dest, source, n);
  dest[n] = '\0';
  return dest + n;
}
