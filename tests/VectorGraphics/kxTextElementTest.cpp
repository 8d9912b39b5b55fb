#include <gtest/gtest.h>

#include <vector>

#include "kxFakeText.h"
#include "kxTextVectorizer.h"

namespace {

TEST(StyleWords, WritesInFixedOrder) {
  struct {
    uint8_t Style;
    const char16_t* Words;
  } const cases[] = {{0, u""},
                     {FontStyleBold, u"Bold"},
                     {FontStyleBold | FontStyleItalic, u"Bold,Italic"},
                     {FontStyleStrikeOut | FontStyleItalic, u"Italic,StrikeOut"},
                     {15, u"Bold,Italic,Underline,StrikeOut"}};
  for (const auto& c : cases) EXPECT_EQ(StyleBitsToWords(c.Style), c.Words) << int(c.Style);
}

TEST(StyleWords, ReadsWithBlanksExactCaseAndAtMostFourWords) {
  struct {
    const char16_t* Words;
    uint8_t Style;
  } const cases[] = {
      {u"", 0},
      {u"Bold,Italic", FontStyleBold | FontStyleItalic},
      {u"Bold, Italic", FontStyleBold | FontStyleItalic},   // a blank after the comma
      {u" \tUnderline", FontStyleUnderline},                // blanks and tabs before a word
      {u"bold,Italic", FontStyleItalic},                    // exact case: bold is ignored
      {u"Bold ,Italic", FontStyleItalic},                   // a blank after a word is part of it
      {u"Heavy,StrikeOut", FontStyleStrikeOut},             // unknown words are ignored
      {u"Bold,,Italic", FontStyleBold | FontStyleItalic},   // an empty word
      {u"x,x,x,x,Bold", 0},                                 // only four words are looked at
      {u"x,x,x,Bold", FontStyleBold},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StyleWordsToBits(c.Words), c.Style) << std::string(c.Words, c.Words + std::char_traits<char16_t>::length(c.Words));
  }
}

TEST(FontDescription, FaceColonStyleWords) {
  EXPECT_EQ(FontDescription(u"Arial", FontStyleBold | FontStyleItalic), u"Arial:Bold,Italic");
  EXPECT_EQ(FontDescription(u"Arial", 0), u"Arial:");
}

TEST(SetFontParams, PutsTheAlphaOnTheColour) {
  TFontParams p;
  SetFontParams(u"Tahoma", FontStyleItalic, 0x80, 12.5f, {1, 2, 3}, {0x10, 0x20, 0x30}, p);
  EXPECT_EQ(p.Face, u"Tahoma");
  EXPECT_EQ(p.Size, 12.5f);
  EXPECT_EQ(p.Style, FontStyleItalic);
  EXPECT_EQ(p.ExtraColor.B, 1);
  EXPECT_EQ(p.ExtraColor.R, 3);
  EXPECT_EQ(p.Color, 0x80302010u);
}

TFontParams Font(uint8_t style = 0, TColorARGB color = 0xFF000000) {
  TFontParams p;
  p.Face = u"Arial";
  p.Size = 12;
  p.Style = style;
  p.Color = color;
  return p;
}

TEST(TTextElement, RangeWidthAnswersFromTheCaches) {
  TOwned<TFakeTextElement> e(New<TFakeTextElement>(Font(), 10, 7));
  EXPECT_EQ(e->RangeWidth(1, 10), 70);  // the whole line: the bounds' advance
  EXPECT_EQ(e->MeasureCalls, 0);
  EXPECT_EQ(e->RangeWidth(1, 4), 28);   // prefix, measured
  EXPECT_EQ(e->RangeWidth(1, 4), 28);   // prefix, cached
  EXPECT_EQ(e->MeasureCalls, 1);
  EXPECT_EQ(e->RangeWidth(7, 4), 28);   // suffix (ends at the last character), measured
  EXPECT_EQ(e->RangeWidth(7, 4), 28);   // cached
  EXPECT_EQ(e->MeasureCalls, 2);
  EXPECT_EQ(e->RangeWidth(3, 4), 28);   // middle: measured every time
  EXPECT_EQ(e->RangeWidth(3, 4), 28);
  EXPECT_EQ(e->MeasureCalls, 4);
  // Counts the caches have no entry for are measured, never indexed.
  EXPECT_EQ(e->RangeWidth(1, 0), 0);
  EXPECT_EQ(e->RangeWidth(1, 12), 84);
  EXPECT_EQ(e->RangeWidth(11, 0), 0);
  EXPECT_EQ(e->MeasureCalls, 7);
}

TEST(TTextElement, ZeroWidthsAreNotCached) {
  TOwned<TFakeTextElement> e(New<TFakeTextElement>(Font(), 5, 0));
  e->RangeWidth(1, 2);
  e->RangeWidth(1, 2);
  EXPECT_EQ(e->MeasureCalls, 2);
}

// Breaks after spaces of "aaa bb cccc" (length 11): the shrink callback
// answers the longest count that ends before a space.
struct TBreaks {
  std::vector<int32_t> Calls;
  int32_t Shrink(TTextElement*, int32_t count) {
    Calls.push_back(count);
    if (count > 7) return 7;
    if (count > 4) return 4;
    return 0;
  }
};

TEST(TTextElement, FitCountShrinksUntilTheRangeFits) {
  struct {
    int32_t Start, MaxWidth, Expected;
    std::vector<int32_t> Calls;
  } const cases[] = {
      {1, 110, 11, {}},          // the whole line fits: no measuring
      {1, 75, 7, {11}},
      {1, 45, 4, {11, 7}},
      {1, 0, 0, {11, 7, 4}},     // nothing fits: down to 0
      {5, 70, 7, {}},            // from the fifth character 7 remain and fit
      {-3, 45, 4, {11, 7}},      // start clamped to 1
      {40, 100, 1, {}},          // start clamped to the last character
  };
  for (const auto& c : cases) {
    TOwned<TFakeTextElement> e(New<TFakeTextElement>(Font(), 11, 10));
    TBreaks breaks;
    EXPECT_EQ(e->FitCount(c.Start, c.MaxWidth, TShrinkCallback::Of<&TBreaks::Shrink>(&breaks)), c.Expected)
        << c.Start << "/" << c.MaxWidth;
    EXPECT_EQ(breaks.Calls, c.Calls) << c.Start << "/" << c.MaxWidth;
  }
}

TEST(TTextElement, FitCountEndsWhateverTheCallbackAnswers) {
  struct TStubborn {
    int32_t Shrink(TTextElement*, int32_t count) { return count + 5; }  // never smaller
  } stubborn;
  TOwned<TFakeTextElement> e(New<TFakeTextElement>(Font(), 6, 10));
  EXPECT_EQ(e->FitCount(1, 35, TShrinkCallback::Of<&TStubborn::Shrink>(&stubborn)), 3);
  TOwned<TFakeTextElement> empty(New<TFakeTextElement>(Font(), 0, 10));
  EXPECT_EQ(empty->FitCount(1, 35, TShrinkCallback::Of<&TStubborn::Shrink>(&stubborn)), 0);
}

TEST(TTextElement, DrawRect) {
  // Metrics: ascent 16, descent 4, height 20; underline at -2, 1 thick.
  struct {
    const char* Name;
    uint8_t Style;
    TColorARGB Color;
    TTextBounds Bounds;
    TRect Expected;
  } const cases[] = {
      {"opaque colour: the ink only", 0, 0xFF000000, {3, 40, 5, 48}, {103, 50, 144, 70}},
      {"transparent colour: ink and advance", 0, 0x00000000, {3, 40, 5, 48}, {100, 50, 149, 70}},
      {"ink left of the origin", 0, 0x00000000, {-4, 40, 12, 48}, {96, 50, 149, 70}},
      {"ink beyond the advance", 0, 0x00000000, {3, 40, -6, 37}, {100, 50, 144, 70}},
      {"strike-out takes the advance", FontStyleStrikeOut, 0xFF000000, {3, 40, 5, 48}, {100, 50, 149, 70}},
      // Underline bottom: 50 + 16 - (-2) + 1 = 69, within the cell.
      {"underline", FontStyleUnderline, 0xFF000000, {3, 40, 5, 48}, {100, 50, 149, 70}},
  };
  for (const auto& c : cases) {
    TOwned<TFakeTextElement> e(New<TFakeTextElement>(Font(c.Style, c.Color), 4, 12));
    e->Bounds = c.Bounds;
    TRect r;
    e->GetDrawRect({100, 50}, r);
    EXPECT_EQ(r, c.Expected) << c.Name;
  }
  // An underline below the cell extends the rectangle.
  TOwned<TFakeTextElement> low(New<TFakeTextElement>(Font(FontStyleUnderline), 4, 12));
  low->UnderlinePosition = -6;
  low->UnderlineSize = 2;
  TRect r;
  low->GetDrawRect({0, 0}, r);
  EXPECT_EQ(r.Bottom, 24);  // 0 + 16 + 6 + 2
}

TEST(TTextElement, CellRect) {
  TOwned<TFakeTextElement> e(New<TFakeTextElement>(Font(), 4, 12));
  TRect r;
  e->GetCellRect({7, -3}, r);
  EXPECT_EQ(r, (TRect{7, -3, 55, 17}));
}

TEST(CreateVectorizer, AnswersNullUntilAVectorizerIsInstalled) {
  const TCreateVectorizerFunc installed = CreateVectorizer;
  ASSERT_NE(installed, nullptr);
#ifndef _WIN32
  EXPECT_EQ(CreateVectorizer(), nullptr);  // natively no unit installs one
#endif
  {
    TFakeVectorizerScope fake;
    TOwned<TVectorizer> v(CreateVectorizer());
    ASSERT_NE(v.Get(), nullptr);
    TOwned<TTextElementEx> e(v->CreateTextElement(Font(), u"Hello", 1, 5));
    EXPECT_EQ(e->GetGlyphCount(), 5);
    TGlyphInfo g;
    e->GetGlyph(2, g);
    EXPECT_EQ(g.ID.FontDesc, u"Arial:");
    EXPECT_EQ(g.X, 20);
  }
  EXPECT_EQ(CreateVectorizer, installed);
}

}  // namespace
