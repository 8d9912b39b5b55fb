/*
 * Checks string comparison, case conversion, trimming, message formatting, number parsing and
 * bounded copies of C strings, mostly by tables of input and expected result. Positions in strings
 * count from 1, and ranges outside a string are clamped rather than refused. The parsers come in
 * families that report failure differently: by exception, by a default value, by a bool, or by a
 * number that is 0 on success. IntCases is shared, so a new row there is tried against the 32-bit
 * parsers for both string types and against the 64-bit parser.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <type_traits>

#include "qpStringUtils.h"

namespace {

// The order is that of a dictionary, not of character codes: "a" sorts before "B" and before "A",
// although both capitals have smaller codes. The result is exactly -1, 0 or 1.
TEST(CompareStrW, OrdersInTheUserLocale) {
  const struct {
    const char16_t* A;
    const char16_t* B;
    bool IgnoreCase;
    int32_t Result;
  } cases[] = {
      {u"", u"a", false, -1},     {u"", u"", false, 0},         {u"a", u"", true, 1},
      {u"a", u"b", false, -1},    {u"b", u"a", false, 1},       {u"a", u"B", false, -1},
      {u"a", u"A", false, -1},    {u"abc", u"ABC", true, 0},    {u"Abc", u"abd", true, -1},
      {u"abc", u"ab", false, 1},  {u"caf\u00E9", u"CAF\u00C9", true, 0},
  };
  for (const auto& c : cases) {
    std::string what = testing::PrintToString(std::u16string(c.A)) + " vs " + testing::PrintToString(std::u16string(c.B));
    EXPECT_EQ(CompareStrW(c.A, c.B, c.IgnoreCase), c.Result) << what;
    // Swapping the operands must turn the sign around, so each row tests both directions.
    EXPECT_EQ(CompareStrW(c.B, c.A, c.IgnoreCase), -c.Result) << what;
  }
}

// Each string has its own start, and the count applies to both. A start below 1 becomes 1, a start
// past the end gives an empty part, and a count of 0 makes two different strings equal.
TEST(CompareStrW, ComparesPartsFromClampedStarts) {
  // Compares "abc", from position 3 of the first string, with "ABC" without regard to case.
  EXPECT_EQ(CompareStrW(u"xxabc", 3, u"ABCyy", 1, 3, true), 0);
  EXPECT_EQ(CompareStrW(u"abc", -5, u"abc", 0, 3, false), 0);
  EXPECT_EQ(CompareStrW(u"abc", 2, u"bcd", 1, 10, false), -1);  // "bc" against "bcd"
  EXPECT_EQ(CompareStrW(u"abc", 4, u"", 1, 5, false), 0);
  EXPECT_EQ(CompareStrW(u"abc", 4, u"a", 1, 1, false), -1);
  EXPECT_EQ(CompareStrW(u"abc", 1, u"abd", 1, 0, false), 0);
}

TEST(CompareStrA, ComparesByteStrings) {
  EXPECT_EQ(CompareStrA("abc", "ABC", true), 0);
  EXPECT_EQ(CompareStrA("a", "b", false), -1);
  EXPECT_EQ(CompareStrA("b", "a", true), 1);
  EXPECT_EQ(CompareStrA("", "a", false), -1);
}

TEST(CaseConversion, ConvertsTheRangeAsACopy) {
  EXPECT_EQ(UpperCaseW(u"abcXYZ09_"), u"ABCXYZ09_");
  EXPECT_EQ(LowerCaseW(u"abcXYZ09_"), u"abcxyz09_");
  EXPECT_EQ(UpperCaseW(u"ab\u00E9cd"), u"AB\u00C9CD");  // the system converts from the first non-ASCII character on
  EXPECT_EQ(LowerCaseW(u"AB\u00C9CD\u0410"), u"ab\u00E9cd\u0430");
  EXPECT_EQ(UpperCaseW(u""), u"");
  // Counts beyond the end are cut to the text, so 99 on "abc" converts three characters.
  EXPECT_EQ(UpperCaseLeftW(u"abcdef", 3), u"ABC");
  EXPECT_EQ(UpperCaseLeftW(u"abc", 99), u"ABC");
  EXPECT_EQ(UpperCaseCopyW(u"abcdef", 2, 3), u"BCD");
  EXPECT_EQ(UpperCaseCopyW(u"abc", 2, 99), u"BC");
  // A start of 0 is moved to 1 without shortening the count: two characters come back, not one.
  EXPECT_EQ(UpperCaseCopyW(u"abc", 0, 2), u"AB");
  EXPECT_EQ(UpperCaseCopyW(u"abc", 4, 2), u"");
  EXPECT_EQ(UpperCaseCopyW(u"abc", 1, -1), u"");
  EXPECT_EQ(LowerCaseCopyW(u"ABCDEF", 4, 2), u"de");
}

TEST(WideToAnsiCopy, CopiesAPart) {
  EXPECT_EQ(WideToAnsiCopy(u"hello", 2, 3), "ell");
  EXPECT_EQ(WideToAnsiCopy(u"hello", 1, 5), "hello");
  EXPECT_EQ(WideToAnsiCopy(u"hello", 6, 1), "");
}

// The two functions differ in what they strip. TrimW takes blanks from both ends and keeps tabs,
// while TrimRightW works on the end alone and removes control characters as well.
TEST(Trim, RemovesOnlyWhatItShould) {
  EXPECT_EQ(TrimW(u"  a b  "), u"a b");
  EXPECT_EQ(TrimW(u"\ta "), u"\ta");  // a tab is no blank here
  EXPECT_EQ(TrimW(u"   "), u"");
  EXPECT_EQ(TrimW(u""), u"");
  EXPECT_EQ(TrimRightW(u"a\t"), u"a");
  EXPECT_EQ(TrimRightW(u"a \r\n\x01"), u"a");
  EXPECT_EQ(TrimRightW(u" a"), u" a");
  EXPECT_EQ(TrimRightW(u" \t"), u"");
}

// The set comes first, then the text and a position in it. Position 2 of "a,b" is the comma.
// Positions before 1 or past the end give false instead of reading outside the text.
TEST(CharInSetW, LooksAtOneCharacter) {
  EXPECT_TRUE(CharInSetW(u",;", u"a,b", 2));
  EXPECT_FALSE(CharInSetW(u",;", u"a,b", 1));
  EXPECT_FALSE(CharInSetW(u",;", u"a,b", 0));
  EXPECT_FALSE(CharInSetW(u",;", u"a,b", 4));
  EXPECT_FALSE(CharInSetW(u",;", u"a,b", -1));
}

// A placeholder is a percent sign with a whole decimal number: "%10" means argument 10 and not
// argument 1 followed by "0". A number without an argument is dropped, even one too long for an
// integer, and a percent sign before another character vanishes while that character stays.
TEST(FormatMsgW, ReplacesNumberedPlaceholders) {
  const struct {
    const char* Format;
    std::vector<AnsiString> Args;
    const char16_t* Result;
  } cases[] = {
      {"%1 and %2", {"x"}, u"x and "},
      {"\"%1\" is not a valid integer value", {"abc"}, u"\"abc\" is not a valid integer value"},
      {"%2%1", {"a", "b"}, u"ba"},
      {"%1%1", {"ab"}, u"abab"},
      {"%1", {"%2"}, u"%2"},  // inserted text is not examined
      {"100%%", {}, u"100%"},
      {"a%b", {}, u"ab"},
      {"%", {}, u""},
      {"%0x", {"A"}, u"x"},
      {"%10", {"a"}, u""},
      {"%1x%3yz", {"A"}, u"Axyz"},
      {"%3%1", {"A"}, u"%1"},  // the two characters after a dropped "%3" stay unexamined
      {"%123456789012345678901234567890 tail", {"a"}, u" tail"},
      {"%99999999999999999999%1", {"a"}, u"%1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMsgW(c.Format, c.Args), c.Result) << c.Format;
}

// One text with the outcome expected from the 32-bit parsers. Value is 0 for texts that are
// refused and is not compared then.
struct IntCase {
  const char* Text;
  bool Valid;
  int32_t Value;
};

// Hexadecimal digits describe the 32 bits themselves, so "$FFFFFFFF" is -1, while decimal text
// must lie in the signed range and 2147483648 is refused. The prefixes "$", "x", "X" and "0x" are
// accepted but "0X" is not, and leading blanks pass where trailing ones do not.
const IntCase IntCases[] = {
    {"0", true, 0},
    {"123", true, 123},
    {"-12", true, -12},
    {"+12", true, 12},
    {"  42", true, 42},
    {"$1F", true, 31},
    {"x1f", true, 31},
    {"X10", true, 16},
    {"0x10", true, 16},
    {"-$10", true, -16},
    {"$FFFFFFFF", true, -1},
    {"$80000000", true, INT32_MIN},
    {"2147483647", true, INT32_MAX},
    {"-2147483648", true, INT32_MIN},
    {"000000000000000000000000012", true, 12},
    {"", false, 0},
    {" ", false, 0},
    {"abc", false, 0},
    {"12 ", false, 0},
    {"1 2", false, 0},
    {"12\r\n", false, 0},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999999999999", false, 0},
    {"$100000000", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"0X10", false, 0},
    {"-", false, 0},
    {"+", false, 0},
    {"--1", false, 0},
    {"1e3", false, 0},
    {"$G", false, 0},
};

// The message of the EConvertError that call raises, "(none)" when it raises none.
template <class F>
std::string ConvertErrorOf(F call) {
  // Catches EConvertError alone; any other exception goes on to the test framework and fails the
  // test.
  try {
    call();
  } catch (const EConvertError& e) {
    return e.Message;
  }
  return "(none)";
}

WideString Widen(const char* text) {
  WideString wide;
  // The step through uint8_t keeps a byte of 0x80 or more from being sign-extended: 0xE9 becomes
  // U+00E9 and not U+FFE9.
  for (const char* p = text; *p; ++p) wide += static_cast<WideChar>(static_cast<uint8_t>(*p));
  return wide;
}

TEST(StrToInt, ParsesTheWholeText) {
  for (const IntCase& c : IntCases) {
    if (c.Valid) {
      EXPECT_EQ(StrToIntW(Widen(c.Text)), c.Value) << c.Text;
      EXPECT_EQ(StrToIntA(c.Text), c.Value) << c.Text;
      EXPECT_EQ(StrToIntDefW(Widen(c.Text), 7), c.Value) << c.Text;
    } else {
      EXPECT_THROW(StrToIntW(Widen(c.Text)), EConvertError) << c.Text;
      EXPECT_THROW(StrToIntA(c.Text), EConvertError) << c.Text;
      // The default of 7 appears nowhere in the table as a value, so a returned 7 can only be the
      // default.
      EXPECT_EQ(StrToIntDefW(Widen(c.Text), 7), 7) << c.Text;
    }
  }
}

TEST(TryStrToInt64W, ParsesSixtyFourBits) {
  // The 32-bit syntax holds; only the range is wider.
  for (const IntCase& c : IntCases) {
    // These rows have results that depend on the width: "$FFFFFFFF" is -1 in 32 bits but
    // 4294967295 in 64.
    if (std::string_view(c.Text) == "$FFFFFFFF" || std::string_view(c.Text) == "$80000000" ||
        std::string_view(c.Text) == "$100000000" || std::string_view(c.Text) == "2147483648" ||
        std::string_view(c.Text) == "-2147483649")
      continue;  // in range with 64 bits, below
    int64_t value = 7;
    EXPECT_EQ(TryStrToInt64W(Widen(c.Text), value), c.Valid) << c.Text;
    // A refused text leaves the variable untouched, so it still holds the 7 set before the call.
    EXPECT_EQ(value, c.Valid ? c.Value : 7) << c.Text;
  }
  struct {
    const char16_t* Text;
    bool Valid;
    int64_t Value;
  } const cases[] = {
      {u"2147483648", true, 2147483648LL},
      {u"-2147483649", true, -2147483649LL},
      {u"$FFFFFFFF", true, 0xFFFFFFFFLL},
      {u"9223372036854775807", true, INT64_MAX},
      {u"-9223372036854775808", true, INT64_MIN},
      {u"$FFFFFFFFFFFFFFFF", true, -1},
      {u"0x8000000000000000", true, INT64_MIN},
      {u"9223372036854775808", false, 0},
      {u"-9223372036854775809", false, 0},
      {u"18446744073709551616", false, 0},
      {u"$10000000000000000", false, 0},
  };
  for (const auto& c : cases) {
    int64_t value = 7;
    EXPECT_EQ(TryStrToInt64W(c.Text, value), c.Valid) << testing::PrintToString(std::u16string(c.Text));
    EXPECT_EQ(value, c.Valid ? c.Value : 7) << testing::PrintToString(std::u16string(c.Text));
  }
}

TEST(IntToStrW, WritesDecimalTextThatParsesBack) {
  // Zero, a negative number, one just beyond 32 bits and both ends of the range. INT64_MIN matters
  // because its positive counterpart does not fit in 64 bits.
  for (int64_t value : {int64_t(0), int64_t(-12), int64_t(2147483648LL), INT64_MAX, INT64_MIN}) {
    int64_t back = 0;
    EXPECT_TRUE(TryStrToInt64W(IntToStrW(value), back)) << value;
    EXPECT_EQ(back, value);
  }
  EXPECT_EQ(IntToStrW(-12), u"-12");
  EXPECT_EQ(IntToStrW(INT64_MIN), u"-9223372036854775808");
}

TEST(StrToInt, ErrorQuotesTheText) {
  EXPECT_EQ(ConvertErrorOf([] { StrToIntW(u"abc"); }), "\"abc\" is not a valid integer value");
  // The percent sign in the refused text must come through as it is and not be taken for a
  // placeholder of the message.
  EXPECT_EQ(ConvertErrorOf([] { StrToIntA("1%1"); }), "\"1%1\" is not a valid integer value");
  EXPECT_EQ(ConvertErrorOf([] { StrToFloatW(u"x"); }), "\"x\" is not a valid integer value");
  // Handlers written for TCommonException catch conversion errors too; this is checked when the
  // test is compiled.
  static_assert(std::is_base_of_v<TCommonException, EConvertError>);
}

// Overflow and underflow are treated differently: 1e400 is refused, while 1e-400 becomes 0.
// Exponents too long for an integer follow the same rule, and with a zero mantissa even a huge
// exponent gives 0.
TEST(StrToFloat, ParsesTheWholeText) {
  const struct {
    const char* Text;
    bool Valid;
    double Value;
  } cases[] = {
      {"1.5", true, 1.5},
      {"-2.25e2", true, -225},
      {"+3", true, 3},
      {"  .5", true, 0.5},
      {"5.", true, 5},
      {"1E3", true, 1000},
      {"1e-3", true, 0.001},
      {"1e+3", true, 1000},
      {"0", true, 0},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1e-400", true, 0},  // too small: 0
      {"1e-99999999999999999999", true, 0},
      {"0e99999999999999999999", true, 0},
      {"", false, 0},
      {".", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.5 ", false, 0},
      {"1,5", false, 0},
      {"1..2", false, 0},
      {"1e400", false, 0},  // too large for a double
      {"-1e400", false, 0},
      {"1.8e308", false, 0},
      {"1e99999999999999999999", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    if (c.Valid) {
      // Compared for exact equality, so the parser has to return the nearest double, not one close
      // to it.
      EXPECT_EQ(StrToFloatW(Widen(c.Text)), c.Value) << c.Text;
      EXPECT_EQ(StrToFloatA(c.Text), c.Value) << c.Text;
    } else {
      EXPECT_THROW(StrToFloatW(Widen(c.Text)), EConvertError) << c.Text;
      EXPECT_THROW(StrToFloatA(c.Text), EConvertError) << c.Text;
    }
  }
  // Since -0.0 equals 0.0, the comparison above could not tell whether the sign survives
  // underflow; signbit can.
  EXPECT_TRUE(std::signbit(StrToFloatA("-1e-400")));
}

// The result is a code, and 0 means success. The rows give 1 when no number starts the text, 2 for
// a foreign character after digits, 3 for a trailing blank, 10 for a number too large and 11 for
// one too small. A trailing line break is accepted, unlike in StrToIntW, but leading blanks, "+"
// and "$" are not.
TEST(TryStrToIntW, IsStrict) {
  const struct {
    const char16_t* Text;
    int32_t Result;
    int32_t Value;
  } cases[] = {
      {u"-12", 0, -12},
      {u"12\r\n", 0, 12},
      {u"0", 0, 0},
      {u"-0", 0, 0},
      {u"2147483647", 0, INT32_MAX},
      {u"-2147483648", 0, INT32_MIN},
      {u"0000000000000000000000042", 0, 42},
      {u"", 1, 0},
      {u"\r\n", 1, 0},
      {u" 12", 1, 0},
      {u"12 ", 3, 0},
      {u"+12", 1, 0},
      {u"-", 1, 0},
      {u"-a", 1, 0},
      {u"- 1", 1, 0},
      {u"1a", 2, 0},
      {u"1\t2", 2, 0},
      {u"$1F", 1, 0},
      {u"2147483648", 10, 0},
      {u"-2147483649", 11, 0},
      {u"99999999999999999999", 10, 0},
  };
  for (const auto& c : cases) {
    // A value of 99 before the call shows that failure stores 0, whereas TryStrToInt64W leaves its
    // variable alone.
    int32_t value = 99;
    EXPECT_EQ(TryStrToIntW(c.Text, value), c.Result) << testing::PrintToString(std::u16string(c.Text));
    EXPECT_EQ(value, c.Value) << testing::PrintToString(std::u16string(c.Text));
  }
}

// The result is 0 on success, otherwise the position, from 1, where reading stopped: 4 for the "x"
// in "1.5x", and 3 for "1e", one past its end. A number out of range is reported at its first
// character, so two leading blanks move 1e400 from 1 to 3.
TEST(TryStrToFloatW, ReportsWhereReadingStopped) {
  const struct {
    const char16_t* Text;
    int32_t Result;
    double Value;
  } cases[] = {
      {u" 1.5", 0, 1.5}, {u"-0.25", 0, -0.25}, {u"1.5x", 4, 0}, {u"", 1, 0},      {u"1e400", 1, 0},
      {u"  1e400", 3, 0}, {u"-", 2, 0},        {u"1e", 3, 0},   {u"1.5\r\n", 4, 0}, {u"1.5\u00B2", 4, 0},
  };
  for (const auto& c : cases) {
    double value = 99;
    EXPECT_EQ(TryStrToFloatW(c.Text, value), c.Result) << testing::PrintToString(std::u16string(c.Text));
    EXPECT_EQ(value, c.Value) << testing::PrintToString(std::u16string(c.Text));
  }
}

TEST(NullTerminated, CopiesWithinTheDestination) {
  EXPECT_EQ(StrLenA(nullptr), 0u);
  EXPECT_EQ(StrLenA("abc"), 3u);
  char buffer[8];
  EXPECT_EQ(StrCopyA(buffer, sizeof(buffer), "abc"), buffer);
  EXPECT_STREQ(buffer, "abc");
  // The size includes the terminator, so 3 leaves room for "ab".
  StrCopyA(buffer, 3, "abcdef");
  EXPECT_STREQ(buffer, "ab");
  // StrECopyA returns the address of the terminator it wrote, which lets the next call append
  // without searching for the end.
  char* end = StrECopyA(buffer, sizeof(buffer), "ab");
  EXPECT_EQ(end, buffer + 2);
  // Six bytes remain from buffer + 2, enough for "cdefg" and the terminator; the rest of the
  // source is dropped.
  end = StrECopyA(end, sizeof(buffer) - static_cast<size_t>(end - buffer), "cdefghij");
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(end, buffer + 7);
  buffer[0] = 'x';
  // A size of 0 leaves no room even for a terminator, so the buffer must stay as it is.
  EXPECT_EQ(StrECopyA(buffer, 0, "abc"), buffer);
  EXPECT_EQ(buffer[0], 'x');
  StrCopyA(buffer, sizeof(buffer), nullptr);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
