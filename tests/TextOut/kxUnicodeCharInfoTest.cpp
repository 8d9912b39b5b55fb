/*
 * Checks the per-character data that CharInfo looks up, and the string functions that decompose
 * text, order its marks and fold face names for comparison. The expected values are those of
 * Unicode 3.0, so characters added later must come out as undefined and map to themselves. The
 * single-character tests cover the facts that the string tests then combine: decompositions,
 * combining classes and case mappings. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kxUnicodeCharInfo.h"
#include "kxUnicodeDecomposition.h"
#include "kxUnicodeInfoConst.h"

namespace {

// The braces pick the vector's iterator-range constructor, since iterators do not convert to
// uint16_t. Comparing code units makes a failure print numbers, which tell a precomposed letter
// from a base with a mark where the glyphs would look alike.
std::vector<uint16_t> Chars(const WideString& s) { return {s.begin(), s.end()}; }

// The sizes of the generated tables: 31 title-case letters, 14 one-way case
// pairs, 256 ranges of other letters, 14 of upper-case letters without a lower
// case, 100, 38, 7, 75 and 126 ranges of marks, numbers, separators,
// punctuation and symbols, and 178 combining class runs. The other characters
// (controls, format characters, surrogates and private use) of Unicode 3.0 lie
// in 10 runs, the surrogates and the private use area in one of 8,448 code
// points that a range record splits in two: 11 ranges.
TEST(UnicodeInfoConst, TableSizes) {
  EXPECT_EQ(UnicodeTitleLetters.size(), 31u);
  EXPECT_EQ(UnicodeLowerOnlyPairs.size(), 14u);
  EXPECT_EQ(UnicodeOtherLetterRanges.size(), 256u);
  EXPECT_EQ(UnicodeUpperOnlyRanges.size(), 14u);
  EXPECT_EQ(UnicodeMarkRanges.size(), 100u);
  EXPECT_EQ(UnicodeNumberRanges.size(), 38u);
  EXPECT_EQ(UnicodeSeparatorRanges.size(), 7u);
  EXPECT_EQ(UnicodeOtherRanges.size(), 11u);
  EXPECT_EQ(UnicodePunctuationRanges.size(), 75u);
  EXPECT_EQ(UnicodeSymbolRanges.size(), 126u);
  EXPECT_EQ(UnicodeCombiningClassRuns.size(), 178u);
  // The list ranges' counts must add up to the length of the decomposition list. An entry added to
  // one table without the other breaks this equality.
  EXPECT_EQ(UnicodeListDecompositions.size(), [] {
    size_t n = 0;
    for (const auto& r : UnicodeListRanges) n += r.Count;
    return n;
  }());
}

// Defined is false in exactly the rows whose category is CharUnassigned; a control such as 0x0000
// is CharOther and defined. Both ends of the ideographs and of the Hangul syllables are probed, so
// a range that is one too short or too long shows up: 0x9FA5 is a letter, 0x9FA6 is not assigned.
TEST(CharInfo, CategoriesAndClasses) {
  struct {
    uint16_t Code;
    uint8_t Category, Class;
    bool Defined;
  } const cases[] = {
      {0x0041, CharLetter, 0, true},      {0x0301, CharMark, 230, true},    {0x0323, CharMark, 220, true},
      {0x094D, CharMark, 9, true},        {0x0031, CharNumber, 0, true},    {0x0020, CharSeparator, 0, true},
      {0x0000, CharOther, 0, true},       {0xE000, CharOther, 0, true},     {0x0021, CharPunctuation, 0, true},
      {0x002B, CharSymbol, 0, true},      {0x4E00, CharLetter, 0, true},    {0x9FA5, CharLetter, 0, true},
      {0xAC00, CharLetter, 0, true},      {0xD7A3, CharLetter, 0, true},
      {0x9FA6, CharUnassigned, 0, false},  // after the ideographs of 3.0
      {0x0220, CharUnassigned, 0, false},  // added in 3.2
      {0x03F4, CharUnassigned, 0, false},  // added in 3.1
      {0xFFFF, CharUnassigned, 0, false},
  };
  for (const auto& c : cases) {
    const TWideCharInfo& info = CharInfo(c.Code);
    EXPECT_EQ(info.Category, c.Category) << std::hex << c.Code;
    EXPECT_EQ(info.CombiningClass, c.Class) << std::hex << c.Code;
    EXPECT_EQ(info.Defined, c.Defined) << std::hex << c.Code;
  }
}

TEST(CharInfo, SurrogatesAreOtherAndMapToThemselves) {
  for (uint32_t c = 0xD800; c <= 0xDFFF; ++c) {
    const TWideCharInfo& info = CharInfo(static_cast<WideChar>(c));
    // ASSERT stops at the first wrong code point instead of reporting up to 2,048 of them.
    ASSERT_EQ(info.Category, CharOther) << std::hex << c;
    ASSERT_EQ(info.UpperCase, c);
    ASSERT_EQ(info.LowerCase, c);
  }
}

// HasCasePair needs a mapping that returns to its start: 0x0041 goes to 0x0061 and back, while
// 0x0130 goes to 0x0069, whose upper case is 0x0049. IsUpper does not follow from the mappings:
// 0x2160 has a lower case and is not upper, 0x03D2 has none and is.
TEST(CharInfo, CaseMappings) {
  struct {
    uint16_t Code, Upper, Lower;
    bool IsUpper, IsTitle, HasCasePair;
  } const cases[] = {
      {0x0041, 0x0041, 0x0061, true, false, true},    {0x0061, 0x0041, 0x0061, false, false, true},
      {0x00C9, 0x00C9, 0x00E9, true, false, true},    {0x00E9, 0x00C9, 0x00E9, false, false, true},
      {0x0130, 0x0130, 0x0069, true, false, false},   // its lower case maps back to I
      {0x01C5, 0x01C4, 0x01C6, false, true, false},   // a title-case letter
      {0x01C6, 0x01C4, 0x01C6, false, false, true},
      {0x03C2, 0x03A3, 0x03C2, false, false, false},  // final sigma: the capital maps to another sigma
      {0x0131, 0x0049, 0x0131, false, false, false},
      {0x03D2, 0x03D2, 0x03D2, true, false, false},   // upper case without a lower case
      {0x2160, 0x2160, 0x2170, false, false, false},  // a number with a case mapping: not a letter
      {0x0345, 0x0345, 0x0345, false, false, false},  // a mark that composes maps to itself
      {0x0220, 0x0220, 0x0220, false, false, false},  // undefined in 3.0
  };
  for (const auto& c : cases) {
    const TWideCharInfo& info = CharInfo(c.Code);
    EXPECT_EQ(info.UpperCase, c.Upper) << std::hex << c.Code;
    EXPECT_EQ(info.LowerCase, c.Lower) << std::hex << c.Code;
    EXPECT_EQ(info.IsUpper, c.IsUpper) << std::hex << c.Code;
    EXPECT_EQ(info.IsTitle, c.IsTitle) << std::hex << c.Code;
    EXPECT_EQ(info.HasCasePair, c.HasCasePair) << std::hex << c.Code;
  }
}

TEST(CharInfo, DecompositionsAndCompositions) {
  EXPECT_EQ(Chars(WideString(CharInfo(0x00C5).Decomposition().begin(), CharInfo(0x00C5).Decomposition().end())),
            (std::vector<uint16_t>{0x0041, 0x030A}));
  struct {
    uint16_t Code, Base, Mark;
  } const cases[] = {{0x00E9, 0x0065, 0x0301}, {0x1E08, 0x00C7, 0x0301}, {0x304C, 0x304B, 0x3099},
                     {0x1F80, 0x1F00, 0x0345}, {0x1F88, 0x1F08, 0x0345}, {0x0344, 0x0308, 0x0301}};
  for (const auto& c : cases) {
    const auto d = CharInfo(c.Code).Decomposition();
    // The size has to be asserted before d[0] and d[1] are read. Each decomposition is a single
    // step: 0x1E08 gives 0x00C7 and 0x0301, although 0x00C7 can itself be split.
    ASSERT_EQ(d.size(), 2u) << std::hex << c.Code;
    EXPECT_EQ(d[0], c.Base) << std::hex << c.Code;
    EXPECT_EQ(d[1], c.Mark) << std::hex << c.Code;
  }
  EXPECT_TRUE(CharInfo(0x212B).Decomposition().empty());  // a one-character decomposition is not kept
  EXPECT_TRUE(CharInfo(0x0041).Decomposition().empty());
  // The base is followed through every step, from 0x1E08 over 0x00C7 to 0x0043. A character
  // without a decomposition is its own base.
  EXPECT_EQ(DecompositionBase(0x1E08), 0x0043);
  EXPECT_EQ(DecompositionBase(0x0041), 0x0041);

  const TWideCharInfo& ring = CharInfo(0x030A);
  EXPECT_TRUE(ring.Composes);
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (const TCompositionPair& p : ring.Compositions()) pairs.push_back({p.Base, p.Composed});
  // The order of the pairs is compared too, and it is not by code point: 0x0061 comes before
  // 0x0055.
  EXPECT_EQ(pairs, (std::vector<std::pair<uint16_t, uint16_t>>{
                       {0x0041, 0x00C5}, {0x0061, 0x00E5}, {0x0055, 0x016E}, {0x0075, 0x016F}, {0x0077, 0x1E98},
                       {0x0079, 0x1E99}}));
  // Composes belongs to the mark, not the base: 0x0041 is the base of a pair above and still has
  // it false.
  EXPECT_FALSE(CharInfo(0x0041).Composes);
}

// Characters are decomposed first, then the marks after a base are sorted by combining class:
// 0x00E9 0x0323 becomes 0x0065 0x0301 0x0323, and 220 then moves before 230. Marks of equal class
// are sorted by code point, unlike Unicode's canonical ordering, which keeps them as typed. A
// blocking mark splits the sort, so 0x0323 (220) stays before 0x094D (9).
TEST(DecomposeString, OrdersMarks) {
  struct {
    const char* Name;
    WideString In;
    std::vector<uint16_t> Out;
  } const cases[] = {
      {"letter and acute", u"A\u0301", {0x0041, 0x0301}},
      {"precomposed", u"\u00C5", {0x0041, 0x030A}},
      {"220 before 230", u"a\u0301\u0323", {0x0061, 0x0323, 0x0301}},
      {"230 and 230 by code point", u"a\u0308\u0301", {0x0061, 0x0301, 0x0308}},
      {"precomposed with a mark after", u"\u00E9\u0323", {0x0065, 0x0323, 0x0301}},
      {"marks of a precomposed base kept", u"\u1E08", {0x0043, 0x0327, 0x0301}},
      {"virama is never moved", u"\u0915\u0323\u094D", {0x0915, 0x0323, 0x094D}},
      {"nothing moves across a virama", u"\u0915\u094D\u0323\u0301", {0x0915, 0x094D, 0x0323, 0x0301}},
      {"a mark after a virama stays after it", u"\u0915\u0301\u094D\u0323", {0x0915, 0x0301, 0x094D, 0x0323}},
      {"a base stops the marks", u"a\u0301b\u0323", {0x0061, 0x0301, 0x0062, 0x0323}},
      {"a mark with a decomposition", u"a\u0344", {0x0061, 0x0301, 0x0308}},
  };
  for (const auto& c : cases) EXPECT_EQ(Chars(DecomposeString(c.In, 1, static_cast<int32_t>(c.In.size()))), c.Out) << c.Name;
}

// Start counts from 1, and the count is in characters of the source, not of the result: one
// character at 2 gives two. Raising a start of 0 to 1 does not shorten the count, so (0, 2) still
// takes both x and 0x00C5.
TEST(DecomposeString, RangeOfTheText) {
  const WideString s = u"x\u00C5y";
  EXPECT_EQ(Chars(DecomposeString(s, 2, 1)), (std::vector<uint16_t>{0x0041, 0x030A}));
  EXPECT_EQ(Chars(DecomposeString(s, 0, 2)), (std::vector<uint16_t>{0x0078, 0x0041, 0x030A}));  // start below 1
  EXPECT_EQ(Chars(DecomposeString(s, 3, 50)), (std::vector<uint16_t>{0x0079}));                 // count cut
  EXPECT_TRUE(DecomposeString(s, 9, 2).empty());
  EXPECT_TRUE(DecomposeString(s, 1, -1).empty());
}

// The mapped form is lower case and decomposed, so names that differ only in case or in
// precomposed accents compare equal. Marks are kept, which is why the cedilla still separates the
// last two.
TEST(MappedForm, FaceNames) {
  auto mapped = [](const WideString& s) { return MappedForm(s, 1, static_cast<int32_t>(s.size())); };
  EXPECT_EQ(mapped(u"Arial"), u"arial");
  EXPECT_EQ(mapped(u"ARIAL"), mapped(u"arial"));
  EXPECT_EQ(mapped(u"Times New Roman"), u"times new roman");
  EXPECT_EQ(Chars(mapped(u"\u00C5")), (std::vector<uint16_t>{0x0061, 0x030A}));
  EXPECT_EQ(mapped(u"Caf\u00E9"), mapped(u"CAF\u00C9"));
  EXPECT_EQ(mapped(u"Caf\u00E9"), mapped(u"Cafe\u0301"));
  EXPECT_NE(mapped(u"\u1E08"), mapped(u"\u0106"));  // C with cedilla and acute, C with acute
}

// Blocking is no simple threshold on the class: 9 and 27 block, but 10 between them does not.
// Class 0 blocks only for a mark; the letter 0x0041 has class 0 as well and does not block.
TEST(IsBlockingMark, ClassesNeverReordered) {
  struct {
    uint16_t Code;
    bool Blocking;
  } const cases[] = {{0x094D, true},  {0x05B0, false}, {0x0903, true},  // classes 9, 10 and 0
                     {0x064B, true},  {0x0301, false}, {0x0323, false}, {0x0041, false}};  // 27, 230, 220
  for (const auto& c : cases) EXPECT_EQ(IsBlockingMark(c.Code), c.Blocking) << std::hex << c.Code;
}

}  // namespace
