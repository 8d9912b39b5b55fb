/*
 * Checks the conversions between UTF-16 text and UTF-8 bytes with tables of matching pairs.
 * Encoding works unit by unit, so a surrogate pair becomes two three-byte sequences, while
 * decoding takes both that form and the four-byte one. Malformed input has to raise EAbort, which
 * DecodeFailure turns into a string so that a table can compare messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "kxUTF8.h"

namespace {

// Both texts are looked for inside the raised message, so they must match the decoder's wording
// exactly.
constexpr const char* Invalid = "Invalid UTF8 Char";
constexpr const char* Range = "Illegal char range for surrogates";

// The assertion message a decode raises, empty when it succeeds.
std::string DecodeFailure(const std::string& bytes) {
  try {
    UTF8ToWide(bytes);
  } catch (const EAbort& e) {
    return e.Message;
  }
  return "";
}

// The rows sit on the length limits: U+007F takes one byte, U+0080 to U+07FF two, U+0800 and up
// three. U+00E9 splits into the bits 00011 and 101001, which gives C3 A9.
TEST(WideToUTF8, EncodesEachUnitOnItsOwn) {
  const struct {
    WideString Text;
    std::string Bytes;
  } cases[] = {
      {u"", ""},
      {WideString(1, u'\0'), std::string(1, '\0')},
      {u"A\u007F", "A\x7F"},
      {u"\u0080", "\xC2\x80"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // a surrogate pair gives two sequences
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUTF8(c.Text), c.Bytes);
}

// F0 9F 98 80 carries 0x1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D and lower
// ten 0x200 give the pair D83D DE00.
TEST(UTF8ToWide, DecodesWellFormedText) {
  const struct {
    std::string Bytes;
    WideString Text;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC2\x80", u"\u0080"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBB\xBF", u"\uFEFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},  // encoded surrogates decode as they are
      {"\xED\xB0\x80", u"\xDC00"},
      {"\xC0\x80", WideString(1, u'\0')},            // overlong 2- and 3-byte forms too
      {"\xC0\xAF", u"/"},
      {"\xC1\xBF", u"\u007F"},
      {"\xE0\x80\x80", WideString(1, u'\0')},
      {"\xE0\x9F\xBF", u"\u07FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8ToWide(c.Bytes), c.Text);
}

TEST(UTF8ToWide, RefusesMalformedSequences) {
  const struct {
    std::string Bytes;
    const char* Message;
  } cases[] = {
      {"\x80", Invalid},                   // a stray continuation byte
      {"a\xBF", Invalid},
      {"\xC3", Invalid},                   // cut short
      {"\xE2\x82", Invalid},
      {"\xF0\x9F\x98", Invalid},
      {"\xC3\x41", Invalid},               // not a continuation byte
      {"\xE2\x82\xC3", Invalid},
      {"\xF0\x80\x80\x80", Invalid},       // overlong 4-byte forms: one unit, counted as two
      {"\xF0\x8F\xBF\xBF", Invalid},
      {"\xF0\x80\x81\x81" "a", Invalid},
      {"\xF4\x90\x80\x80", Range},         // above U+10FFFF
      {"\xF5\x80\x80\x80", Range},
      {"\xF7\xBF\xBF\xBF", Range},
      {"\xF8\x88\x80\x80\x80", Invalid},   // no such lead bytes
      {"\xFE", Invalid},
      {"\xFF", Invalid},
  };
  for (const auto& c : cases) {
    std::string failure = DecodeFailure(c.Bytes);
    // The quotes are part of the search, so a longer message that merely contains the words does
    // not match. An empty failure, from a decode that succeeded, fails here too.
    EXPECT_NE(failure.find(std::string("'") + c.Message + "'"), std::string::npos)
        << testing::PrintToString(c.Bytes) << " gave " << failure;
  }
}

TEST(UTF8ToWide, EveryCodeUnitRoundTrips) {
  WideString all;
  // In this order DBFF is followed by DC00, a valid pair that must still come back as the same two
  // units.
  for (uint32_t c = 0; c < 0x10000; ++c) all += static_cast<WideChar>(c);
  EXPECT_EQ(UTF8ToWide(WideToUTF8(all)), all);
}

TEST(UTF8CharCount, CountsUnitsFromLeadBytes) {
  EXPECT_EQ(UTF8CharCount(""), 0u);
  // Two ASCII bytes, a two-byte and a three-byte sequence make 4 units.
  EXPECT_EQ(UTF8CharCount("ab\xC3\xA9\xE2\x82\xAC"), 4u);
  EXPECT_EQ(UTF8CharCount("\xF0\x9F\x98\x80"), 2u);
  EXPECT_THROW(UTF8CharCount("\x80"), EAbort);
  EXPECT_THROW(UTF8CharCount("\xE2\x82"), EAbort);
}

TEST(UTF8BytesToWide, DecodesARangeOfTheBytes) {
  TBytes bytes = {'x', 0xC3, 0xA9, 'y'};
  EXPECT_EQ(UTF8BytesToWide(bytes, 1, 2), u"\u00E9");
  // A start equal to the size is valid as long as the count is 0.
  EXPECT_EQ(UTF8BytesToWide(bytes, 4, 0), u"");
  EXPECT_THROW(UTF8BytesToWide(bytes, 1, 1), EAbort);  // cuts the sequence
  EXPECT_THROW(UTF8BytesToWide(bytes, 3, 2), EAbort);  // past the end
  EXPECT_THROW(UTF8BytesToWide(bytes, -1, 2), EAbort);
}

TEST(CodePointToSurrogates, CoversTheSupplementaryPlanesOnly) {
  WideChar high = 0, low = 0;
  CodePointToSurrogates(0x10000, high, low);
  EXPECT_EQ(high, 0xD800);
  EXPECT_EQ(low, 0xDC00);
  // 0x10FFFF less 0x10000 is 0xFFFFF, ten set bits for each half: D800 + 3FF and DC00 + 3FF.
  CodePointToSurrogates(0x10FFFF, high, low);
  EXPECT_EQ(high, 0xDBFF);
  EXPECT_EQ(low, 0xDFFF);
  EXPECT_THROW(CodePointToSurrogates(0x110000, high, low), EAbort);
  EXPECT_THROW(CodePointToSurrogates(0xFFFF, high, low), EAbort);
}

}  // namespace
