/*
 * Checks the names that describe a text in one string, and the way back from them. The lines are
 * encoded so that letter case survives a comparison that ignores it, joined with "^&" inside
 * quotes, and placed last, after fields parted by colons. A text name also carries scale, offsets,
 * alignment, spacing and colour; a vector text name keeps just face, style and lines, and can be
 * made from either a font or a text name. Fixed strings pin the format, random lines test the
 * round trip, and the last test builds a stream from a name.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "kxFakeText.h"
#include "kxGlyphCache.h"
#include "kxIniFile.h"
#include "kxTextParams.h"
#include "qpStringUtils.h"

namespace {

// Scale, offset X, alignment, spacing and colour differ from what the parser falls back to, so a
// field lost on the way shows. The fractions are exact in binary, which lets the tests compare
// them with EXPECT_EQ.
TTextParams SomeParams() {
  TTextParams p = DefaultTextParams;
  p.FontName = u"Tahoma";
  p.Style = FontStyleBold | FontStyleUnderline;
  p.Alignment = 2;
  p.LineSpacing = 150;
  // Four different bytes, so that swapped channels are noticed. The name lists them as blue,
  // green, red, alpha: 48:32:16:128.
  p.Color = 0x80102030;
  p.Scale = 1.5;
  p.OffsetX = 2.25f;
  p.OffsetY = -3;
  return p;
}

TEST(TextName, FormatWritesEveryFieldAndParseReadsThemBack) {
  const std::vector<WideString> lines{u"A:b", u"c::", u"Ab", u"ab"};
  const WideString name = FormatTextName(lines, SomeParams());
  EXPECT_EQ(name, u"Text: Tahoma:1.5:2.25:-3:Bold,Underline:2:150:48:32:16:128:\"<A>:b^&c::^&<A>b^&ab\"");
  std::vector<WideString> read;
  TTextParams p = DefaultTextParams;
  ParseTextName(name, read, p);
  EXPECT_EQ(read, lines);
  EXPECT_EQ(p.FontName, u"Tahoma");
  EXPECT_EQ(p.Style, FontStyleBold | FontStyleUnderline);
  EXPECT_EQ(p.Alignment, 2);
  EXPECT_EQ(p.LineSpacing, 150);
  EXPECT_EQ(p.Color, 0x80102030u);
  EXPECT_EQ(p.Scale, 1.5);
  EXPECT_EQ(p.OffsetX, 2.25f);
  EXPECT_EQ(p.OffsetY, -3.0f);
  // The offset can also be read from the name on its own, and must agree with the full parse.
  EXPECT_EQ(ParseTextNameOffset(name).X, 2.25f);
  EXPECT_EQ(ParseTextNameOffset(name).Y, -3.0f);
}

// Each field falls back by itself: in the first name scale, offsets, alignment, spacing and colour
// are unreadable, yet the line "t" is still read. A number can also be refused for its value, as
// the scales -2, 1e9 and nan are, while alignment 7 is kept as read.
TEST(TextName, FieldsThatDoNotParseGiveTheirDefaults) {
  struct TCase {
    const char16_t* Name;
    double Scale;
    uint8_t Alignment;
    int32_t Spacing;
    // An unreadable or missing channel gives 255, but a number out of range is brought to the
    // nearest end: blue 300 and green -1, with red and alpha 0, give 0x000000FF.
    TColorARGB Color;
    float OffsetX;
    // An empty or missing text gives one line holding a blank, not an empty list.
    std::vector<WideString> Lines;
  } cases[] = {
      {u"Text: Arial:x:y:z:Bold:centre:1.5:b:g:r:a:\"t\"", 1.0, 1, 0, 0xFFFFFFFF, 0, {u"t"}},
      {u"Text: Arial:-2:1:0::0:0:0:0:0:0:", 1.0, 0, 0, 0, 1, {u" "}},
      {u"Text: Arial:1e9:0:0::7:0:300:-1:0:0:\"\"", 1.0, 7, 0, 0x000000FF, 0, {u" "}},
      {u"Text: Arial:nan:inf:0::1:0:1:2:3:4:a", 1.0, 1, 0, 0x04030201, 0, {u"a"}},
      {u"Text: Arial", 1.0, 1, 0, 0xFFFFFFFF, 0, {u" "}},
      {u"Text: ", 1.0, 1, 0, 0xFFFFFFFF, 0, {u" "}},
      {u"", 1.0, 1, 0, 0xFFFFFFFF, 0, {u" "}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideToAnsiCopy(c.Name, 1, 200)));
    std::vector<WideString> lines;
    TTextParams p = DefaultTextParams;
    ParseTextName(c.Name, lines, p);
    EXPECT_EQ(p.Scale, c.Scale);
    EXPECT_EQ(p.Alignment, c.Alignment);
    EXPECT_EQ(p.LineSpacing, c.Spacing);
    EXPECT_EQ(p.Color, c.Color);
    EXPECT_EQ(p.OffsetX, c.OffsetX);
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST(TextName, TheVectorTextNameKeepsFaceStyleAndEncodedLines) {
  const WideString name = FormatTextName({u"Hello", u"a<b"}, SomeParams());
  // Scale, offsets, alignment, spacing and colour are dropped, so texts that differ only in those
  // share one vector text name.
  EXPECT_EQ(TextNameToVectTextName(name), u"VectTxt2: Tahoma:Bold,Underline:\"<H>ello^&a<<b\"");
  TFontParams font = DefaultFontParams;
  font.Face = u"Face<With>Brackets";
  font.Style = FontStyleItalic;
  // The empty second line shows as nothing between "^&" and the closing quote, and must come back
  // as a line of its own.
  const WideString vect = FormatVectTextName({u"X:y", u""}, font);
  EXPECT_EQ(vect, u"VectTxt2: Face<With>Brackets:Italic:\"<X>:y^&\"");
  std::vector<WideString> lines;
  TFontParams read = DefaultFontParams;
  ParseVectTextName(vect, lines, read);
  EXPECT_EQ(read.Face, u"Face<With>Brackets") << "the face is not case-encoded";
  EXPECT_EQ(read.Style, FontStyleItalic);
  // The name has no field for a size. The size read is 72, the same that TextParamsToFontParams
  // gives below for a text of scale 1.5.
  EXPECT_EQ(read.Size, 72.0f);
  EXPECT_EQ(lines, (std::vector<WideString>{u"X:y", u""}));

  const TFontParams fromText = TextParamsToFontParams(SomeParams());
  EXPECT_EQ(fromText.Face, u"Tahoma");
  EXPECT_EQ(fromText.Style, FontStyleBold | FontStyleUnderline);
  EXPECT_EQ(fromText.Size, 72.0f);
}

// A run of capitals goes between "<" and ">", and a bracket of the text itself is doubled. "A>"
// thus becomes "<A>" followed by ">>". Characters without case, such as digits and blanks, stay
// outside the runs.
TEST(CaseSensitiveForm, EncodesRunsAndBracketsAndDecodesThemBack) {
  const struct {
    const char16_t *Line, *Encoded;
  } cases[] = {
      {u"Ab", u"<A>b"},       {u"ab", u"ab"},       {u"a<b", u"a<<b"},  {u"A<", u"<A><<"},
      {u"A>", u"<A>>>"},     {u"ABC def G", u"<ABC> def <G>"},       {u"", u""},
      {u"<>", u"<<>>"},       {u"x1-2", u"x1-2"},    {u"\u00C9t\u00E9", u"<\u00C9>t\u00E9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeCaseSensitiveLine(c.Line), c.Encoded);
    EXPECT_EQ(DecodeCaseSensitive(c.Encoded), c.Line);
  }
  EXPECT_EQ(DecodeCaseSensitive(u"ab<"), u"ab<") << "a \"<\" at the very end stays";
  EXPECT_EQ(DecodeCaseSensitive(u"<AB"), u"AB") << "an unclosed run gives its characters";
  EXPECT_EQ(EncodeCaseSensitive({u"Ab", u"ab"}), (std::vector<WideString>{u"<A>b", u"ab"}));
}

TEST(CaseSensitiveForm, NoTwoTextsShareANameWhenCaseIsIgnored) {
  // Pairs that upper-casing alone would merge: letter case, and characters
  // whose upper case lower-cases to another one (final sigma, long s, dotless
  // i, micro sign; they change only where the system's tables know them).
  const std::vector<WideString> texts{u"Ab",     u"ab",     u"AB",     u"aB",     u"\u03C2", u"\u03C3",
                                      u"\u03A3", u"\u017F", u"s",      u"S",      u"\u0131", u"i",
                                      u"I",      u"\u00B5", u"\u03BC", u"\u039C", u"<>a",    u"a"};
  std::set<WideString> keys;
  for (const WideString& text : texts) {
    EXPECT_EQ(DecodeCaseSensitive(EncodeCaseSensitiveLine(text)), text);
    // Upper-casing makes "Ab", "ab", "AB" and "aB" into "<A>B", "AB", "<AB>" and "A<B>", still
    // four names. Marking capitals alone would not do for the two small sigmas, which share one
    // capital.
    keys.insert(UpperCaseW(FormatVectTextName({text}, DefaultFontParams)));
  }
  // The texts in the list must differ from one another, since a repeated one would lower the count
  // of keys.
  EXPECT_EQ(keys.size(), texts.size());
}

// Only the pair "^&" separates lines; either character alone is text. "^^^&^&&" is therefore "^^",
// a separator, an empty line, a separator and "&". One quote is taken off at each end where
// present, but a text that is a single quote keeps it.
TEST(JoinedLines, SplitAndJoin) {
  const struct {
    const char16_t* Joined;
    std::vector<WideString> Lines;
  } cases[] = {
      {u"\"a^&b\"", {u"a", u"b"}},
      {u"a^&^&b", {u"a", u"", u"b"}},
      {u"a^b^", {u"a^b^"}},
      {u"\"a^^&b\"", {u"a^", u"b"}},
      {u"^^^&^&&", {u"^^", u"", u"&"}},
      {u"\"^\"", {u"^"}},
      {u"\"\"", {u" "}},
      {u"", {u" "}},
      {u"\"", {u"\""}},
      {u"\"a", {u"a"}},
      {u"a\"", {u"a"}},
  };
  for (const auto& c : cases) {
    std::vector<WideString> lines;
    SplitTextLines(c.Joined, lines);
    EXPECT_EQ(lines, c.Lines) << WideToAnsiCopy(c.Joined, 1, 100);
  }
  EXPECT_EQ(JoinTextLines({u"A", u"B"}), u"\"A^&B\"");
  // An empty list does not survive the round trip: its two quotes are read back as one blank line,
  // as the table above shows.
  EXPECT_EQ(JoinTextLines({}), u"\"\"");
}

// Random lines of the characters that the joined and case-preserving forms
// and the name's fields give a meaning to, and some that change case. A line
// holding "^&" has no joined form and is not made; nor is the one empty line,
// which an empty text stands for (it reads back as one blank).
std::vector<WideString> RandomLines(std::mt19937& random) {
  static const char16_t Alphabet[] = u"^^^&&\"\":<>Aab \u00C9\u00E9\u03A3\u03C2\u0130";
  // The terminating zero is left out, so it is never drawn as a character.
  constexpr size_t Size = sizeof(Alphabet) / sizeof(Alphabet[0]) - 1;
  std::vector<WideString> lines(std::uniform_int_distribution<size_t>(1, 4)(random));
  for (WideString& line : lines) {
    const size_t length = std::uniform_int_distribution<size_t>(0, 6)(random);
    while (line.size() < length) {
      line += Alphabet[std::uniform_int_distribution<size_t>(0, Size - 1)(random)];
      // Taking back the "&" keeps the separator out of the line, which would otherwise be read as
      // two. The loop then draws again, so the line still reaches its length.
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"^&") == 0) line.pop_back();
    }
  }
  if (lines.size() == 1 && lines[0].empty()) lines[0] = u"x";
  return lines;
}

TEST(TextName, RandomLinesReadBackFromBothNames) {
  // The fixed seed lets a failing round come back when the same build runs again. The loop ends
  // after five failures to keep the report short.
  std::mt19937 random(42);
  int32_t wrong = 0;
  for (int32_t round = 0; round < 100000 && wrong < 5; ++round) {
    const std::vector<WideString> lines = RandomLines(random);
    std::vector<WideString> read, readVect, readFromText;
    TTextParams params = DefaultTextParams;
    const WideString name = FormatTextName(lines, SomeParams());
    ParseTextName(name, read, params);
    TFontParams font = DefaultFontParams;
    ParseVectTextName(FormatVectTextName(lines, TextParamsToFontParams(SomeParams())), readVect, font);
    // The third route goes through the text name, and must give the same lines as the vector text
    // name made directly from the font.
    ParseVectTextName(TextNameToVectTextName(name), readFromText, font);
    if (read != lines || readVect != lines || readFromText != lines) {
      ++wrong;
      std::string shown;
      for (const WideString& line : lines) shown += "[" + WideToAnsiCopy(line, 1, 100) + "]";
      ADD_FAILURE() << "lines " << shown << " read back as " << read.size() << ", " << readVect.size() << " and "
                    << readFromText.size() << " lines";
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(TextNameHelpers, StyleKeysColoursDigitsAndNumbers) {
  TOwned<TIniFile> ini(New<TIniFile>());
  TOwned<TStringStream> source(New<TStringStream>("[t]\nboth=Bold, Italic\nlower=bold\nall=StrikeOut,Underline,Italic,Bold,Bold\n"));
  ASSERT_TRUE(ini->LoadFromStream(source.Get()));
  const TCommonIniSection* section = ini->FindSection(u"t");
  // Style names may have a blank after the comma and come in any order or twice, but their case
  // counts: "bold" gives no style. A missing key or a null section gives none either.
  EXPECT_EQ(ReadFontStyle(section, u"both"), FontStyleBold | FontStyleItalic);
  EXPECT_EQ(ReadFontStyle(section, u"lower"), 0);
  EXPECT_EQ(ReadFontStyle(section, u"all"), FontStyleBold | FontStyleItalic | FontStyleUnderline | FontStyleStrikeOut);
  EXPECT_EQ(ReadFontStyle(section, u"missing"), 0);
  EXPECT_EQ(ReadFontStyle(nullptr, u"both"), 0);

  // Red is the lowest byte here, the opposite order to the text's own colour, where blue is
  // lowest.
  const TColorTriple t = SplitColorRef(0x00332211);
  EXPECT_EQ(t.R, 0x11);
  EXPECT_EQ(t.G, 0x22);
  EXPECT_EQ(t.B, 0x33);
  EXPECT_EQ(BoolToDigit(true), u"1");
  EXPECT_EQ(BoolToDigit(false), u"0");
  EXPECT_EQ(FloatToText6(1.5), u"1.5");
  // The seventh decimal is rounded away, here upwards. Whole numbers get no decimal point and no
  // trailing zeros.
  EXPECT_EQ(FloatToText6(0.1234567), u"0.123457");
  EXPECT_EQ(FloatToText6(-2), u"-2");
}

TEST(CreateVectTextStream, StoresTheLinesOfTheNameInTheInstalledFonts) {
  // Declared first, so the fake outlives the stream and the text made under it.
  TFakeVectorizerScope fake;
  TFontParams font = DefaultFontParams;
  font.Face = u"Stream";
  TOwned<TMemoryStream> stream(CreateVectTextStream(FormatVectTextName({u"Ab", u"c"}, font)));
  TOwned<TCachedVectorText> text(LoadCachedVectorText(*stream, {}));
  ASSERT_EQ(text->LineCount, 2);
  // The case marks are decoded before storing: "<A>b" in the name gives two pointers, one for each
  // letter, not four.
  EXPECT_EQ(text->Lines[0].Pointers.size(), 2u);
  EXPECT_EQ(text->Lines[1].Pointers.size(), 1u);
  EXPECT_EQ(text->Lines[0].Pointers[0].FontDesc, u"Stream:");
  EXPECT_EQ(text->Lines[0].Pointers[1].X, 10);
}

}  // namespace
