/*
 * Checks the layout of one line of text: how it is split into font runs and where glyphs, carets,
 * bearings and sub-elements fall. An element is made with a font and a direction and filled by
 * Insert; the tests then read back its runs, glyphs and measures. Positions in the text count from
 * 1, glyph indexes from 0, and a caret index is the number of characters before it. Expected
 * values come from GDI itself, by glyph look-up and text extents, or from sums over the glyphs.
 */
#include "winTextElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "kxUTF8.h"
#include "winFontUtils.h"

namespace {

TFontParams FaceAndSize(const char16_t* face, float size) {
  TFontParams params;
  params.Face = face;
  params.Size = size;
  return params;
}

// The glyphs GDI gives the characters in the font, one each.
std::vector<uint16_t> OwnGlyphs(const TFontParams& params, const WideString& text) {
  TScreenDC dc;
  TSelectedFont font(dc.Get(), CreateFontFromParams(params.Face, 96, params.Style, params.Size));
  std::vector<WORD> glyphs(text.size());
  // Flag 0 leaves a character the font lacks as the font's default glyph instead of marking it
  // 0xFFFF.
  GetGlyphIndicesW(dc.Get(), reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()), glyphs.data(), 0);
  return {glyphs.begin(), glyphs.end()};
}

// Copies the glyphs out in index order, which is visual order, so right-to-left text shows up
// reversed.
struct TLine {
  std::vector<TGlyphInfo> Glyphs;
  explicit TLine(TWinTextElement& element) {
    for (int32_t i = 0; i < element.GetGlyphCount(); ++i) {
      TGlyphInfo info;
      element.GetGlyph(i, info);
      Glyphs.push_back(info);
    }
  }
  // The range excludes to and stops at the end of the line, so a line with too few glyphs gives a
  // short list and a failed comparison, not a read past the vector.
  std::vector<uint16_t> Ids(size_t from, size_t to) const {
    std::vector<uint16_t> ids;
    for (size_t i = from; i < to && i < Glyphs.size(); ++i) ids.push_back(Glyphs[i].ID.Glyph);
    return ids;
  }
};

TOwned<TWinTextElement> Element(const TFontParams& font, const WideString& text, uint8_t direction = 0) {
  TOwned<TWinTextElement> element = MakeOwned<TWinTextElement>(font, direction);
  element->Insert(1, text, 1, static_cast<int32_t>(text.size()));
  return element;
}

TEST(TWinTextElement, ALatinLineIsOneRunWithPensAtTheSumOfAdvances) {
  const WideString text = u"Hello";
  TOwned<TWinTextElement> element = Element(FaceAndSize(u"Liberation Sans", 20), text);
  ASSERT_EQ(element->Runs().size(), 1u);
  const TLine line(*element);
  ASSERT_EQ(line.Glyphs.size(), 5u);
  EXPECT_EQ(line.Ids(0, 5), OwnGlyphs(FaceAndSize(u"Liberation Sans", 20), text));
  // Running pen: each glyph must start where the advances before it end, and after the loop x is
  // the whole line's advance.
  int32_t x = 0;
  for (const TGlyphInfo& g : line.Glyphs) {
    EXPECT_EQ(g.ID.FontDesc, u"Liberation Sans:");
    EXPECT_EQ(g.ID.Size, 20);
    EXPECT_EQ(g.X, x);
    EXPECT_EQ(g.Advance, g.A + g.B + g.C);
    EXPECT_GT(g.Ascent, 0);
    EXPECT_EQ(g.Height, g.Ascent + g.Descent);
    x += g.Advance;
  }
  TTextBounds bounds;
  element->GetBounds(bounds);
  EXPECT_EQ(bounds.Advance, x);
  EXPECT_EQ(bounds.InkWidth, bounds.Advance - bounds.LeftBearing - bounds.RightBearing);
  // The bearings: leftmost ink from the origin, rightmost ink to the line's end.
  int32_t left = INT32_MAX, right = INT32_MAX;
  for (const TGlyphInfo& g : line.Glyphs) {
    left = std::min(left, g.X + g.A);
    // Ink ends at X + A + B. With x at 50, a pen at 40, A 1 and B 8, 1 is left to the line's end;
    // overhanging ink makes this negative.
    right = std::min(right, x - g.X - g.A - g.B);
  }
  EXPECT_EQ(bounds.LeftBearing, left);
  EXPECT_EQ(bounds.RightBearing, right);
  EXPECT_EQ(element->GetCaretX(0), 0);
  EXPECT_EQ(element->GetCaretX(5), x);
  EXPECT_EQ(element->GetCaretX(99), x);
  EXPECT_EQ(element->GetCaretX(2), line.Glyphs[0].Advance + line.Glyphs[1].Advance);
  EXPECT_EQ(element->MeasureRange(1, 5), x);
  EXPECT_FALSE(element->IsInsideCluster(2));
  EXPECT_GT(element->GetUnderlineSize(), 0);
  TTextMetricsRec metrics;
  element->GetTextMetrics(metrics);
  EXPECT_EQ(metrics.Height, metrics.Ascent + metrics.Descent);
}

TEST(TWinTextElement, LatinThenArabicAreTwoRunsInVisualOrder) {
  const WideString latin = u"abc ", arabic = u"\u0627\u0644\u0639";
  TOwned<TWinTextElement> element = Element(FaceAndSize(u"Liberation Sans", 20), latin + arabic);
  ASSERT_EQ(element->Runs().size(), 2u);
  EXPECT_EQ(element->Runs()[0].Font.Face, u"Liberation Sans");
  EXPECT_EQ(element->Runs()[1].Font.Face, u"Microsoft Sans Serif");
  const TLine line(*element);
  ASSERT_EQ(line.Glyphs.size(), 7u);
  EXPECT_EQ(line.Ids(0, 4), OwnGlyphs(FaceAndSize(u"Liberation Sans", 20), latin));
  // Right to left: the last character's glyph stands first.
  const std::vector<uint16_t> own = OwnGlyphs(element->Runs()[1].Font, arabic);
  // The glyphs are looked up in the run's own font, as glyph indexes mean nothing in another face.
  EXPECT_EQ(line.Ids(4, 7), (std::vector<uint16_t>{own[2], own[1], own[0]}));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(line.Glyphs[i].ID.FontDesc, u"Liberation Sans:");
  for (size_t i = 4; i < 7; ++i) EXPECT_EQ(line.Glyphs[i].ID.FontDesc, u"Microsoft Sans Serif:");
  for (size_t i = 1; i < 7; ++i) EXPECT_GE(line.Glyphs[i].X, line.Glyphs[i - 1].X);
  EXPECT_EQ(line.Glyphs[4].X, element->Runs()[0].Width);
}

// The direction overrides the characters' own: Latin letters, which would run left to right, come
// out last first.
TEST(TWinTextElement, DirectionOneReversesTheLine) {
  const WideString text = u"abc";
  TOwned<TWinTextElement> element = Element(FaceAndSize(u"Liberation Sans", 20), text, TTextElement::DirectionRightToLeft);
  const TLine line(*element);
  const std::vector<uint16_t> own = OwnGlyphs(FaceAndSize(u"Liberation Sans", 20), text);
  EXPECT_EQ(line.Ids(0, 3), (std::vector<uint16_t>{own[2], own[1], own[0]}));
}

TEST(TWinTextElement, UncoveredCharactersAreWingdingsL) {
  TOwned<TWinTextElement> element = Element(FaceAndSize(u"Liberation Sans", 20), u"a\u4E00");
  ASSERT_EQ(element->Runs().size(), 2u);
  // The run keeps its uncovered mark; only its glyph is taken from another font, the one Wingdings
  // has for L, at the size asked for.
  EXPECT_FALSE(element->Runs()[1].Covered);
  const TLine line(*element);
  ASSERT_EQ(line.Glyphs.size(), 2u);
  EXPECT_EQ(line.Glyphs[1].ID.FontDesc, u"Wingdings:");
  EXPECT_EQ(line.Glyphs[1].ID.Size, 20);
  EXPECT_EQ(line.Glyphs[1].ID.Glyph, OwnGlyphs(FaceAndSize(u"Wingdings", 20), u"L")[0]);
}

TEST(TWinTextElement, InsertClampsAndLaysOutAgain) {
  TOwned<TWinTextElement> element = MakeOwned<TWinTextElement>(FaceAndSize(u"Liberation Sans", 0), 0);
  EXPECT_EQ(element->Font().Size, 8);
  element->Insert(0, u"xyz", 1, 3);
  EXPECT_EQ(element->Text(), u"xyz");
  // Position 9 is held to the end of the text. Ten characters from the third of "0123" are asked
  // for, and only 2 and 3 exist.
  element->Insert(9, u"0123", 3, 10);
  EXPECT_EQ(element->Text(), u"xyz23");
  // A source start of -5 is raised to 1 and the count is kept, so exactly the a goes in.
  element->Insert(1, u"ab", -5, 1);
  EXPECT_EQ(element->Text(), u"axyz23");
  const int32_t advance = element->GetAdvance();
  // A negative count inserts nothing, so length, glyphs and advance must stay as they were.
  element->Insert(2, u"ab", 1, -1);
  EXPECT_EQ(element->Text(), u"axyz23");
  EXPECT_EQ(element->Length(), 6);
  EXPECT_EQ(element->GetGlyphCount(), 6);
  EXPECT_EQ(element->GetAdvance(), advance);
}

TEST(TWinTextElement, EmptyLinesAndGlyphsPastTheEnd) {
  TOwned<TWinTextElement> element = MakeOwned<TWinTextElement>(FaceAndSize(u"Liberation Sans", 12), 0);
  element->Insert(1, u"", 1, 0);
  TTextBounds bounds;
  element->GetBounds(bounds);
  EXPECT_EQ(bounds.Advance, 0);
  EXPECT_EQ(bounds.LeftBearing, 0);
  EXPECT_EQ(bounds.RightBearing, 0);
  EXPECT_EQ(element->GetGlyphCount(), 0);
  TRect rect;
  element->GetDrawRect({10, 10}, rect);
  EXPECT_LE(rect.Right - rect.Left, 3);
  element->Insert(1, u"ab", 1, 2);
  TGlyphInfo info;
  // An index past the end gives an empty glyph at the line's end, in the element's font, instead
  // of an error.
  element->GetGlyph(5, info);
  EXPECT_EQ(info.X, element->GetAdvance());
  EXPECT_EQ(info.Advance, 0);
  EXPECT_EQ(info.ID.FontDesc, u"Liberation Sans:");
}

TEST(TWinTextElement, SubElementsKeepFontAndPart) {
  TOwned<TWinTextElement> element = Element(FaceAndSize(u"Liberation Sans", 12), u"Hello world");
  // Character 7 is the w of world. The sub-element must measure as wide as the same part does
  // within the line.
  TOwned<TTextElement> sub(element->CreateSubElement(7, 5));
  EXPECT_EQ(sub->Length(), 5);
  EXPECT_EQ(sub->Font().Face, u"Liberation Sans");
  EXPECT_EQ(sub->GetAdvance(), element->MeasureRange(7, 5));
}

// The layout's pens against GDI's own measurement of the same text: for random
// lines of Latin, Greek and Cyrillic in several fonts and sizes, the caret after
// every prefix stands where GetTextExtentPoint32W ends that prefix, and the
// line's advance is the whole line's extent.
TEST(TWinTextElement, CaretsAndAdvanceAreGdisExtentsOfTheSameText) {
  const WideString pool = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?'-()"
                          u"\u00E9\u00DF\u00F1\u00FC\u00C5\u03B1\u03B2\u03A9\u03BB\u0416\u044E\u044F";
  const char16_t* faces[] = {u"Liberation Sans", u"Liberation Serif", u"DejaVu Sans", u"DejaVu Serif"};
  const float sizes[] = {7, 9.75f, 12, 13.5f, 20, 36, 72};
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 random(42);
  int32_t lines = 0;
  for (const char16_t* face : faces)
    for (const float size : sizes)
      for (int n = 0; n < 12; ++n) {
        WideString text;
        const size_t length = 1 + random() % 40;
        for (size_t i = 0; i < length; ++i) text += pool[random() % pool.size()];
        SCOPED_TRACE(testing::Message() << WideToUTF8(face) << " " << size << " \"" << WideToUTF8(text) << "\"");
        TOwned<TWinTextElement> element = Element(FaceAndSize(face, size), text);
        // A second run would mean a substitute font, whose widths the single font selected below
        // could not reproduce.
        ASSERT_EQ(element->Runs().size(), 1u);
        TScreenDC dc;
        TSelectedFont font(dc.Get(), CreateFontFromParams(face, 96, 0, size));
        for (size_t k = 1; k <= text.size(); ++k) {
          SIZE extent{0, 0};
          ASSERT_TRUE(GetTextExtentPoint32W(dc.Get(), reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(k), &extent));
          // Compared in whole pixels without tolerance, and after each character, so rounding
          // cannot add up unseen along the line.
          ASSERT_EQ(element->GetCaretX(static_cast<int32_t>(k)), extent.cx) << k;
          if (k == text.size()) {
            EXPECT_EQ(element->GetAdvance(), extent.cx);
          }
        }
        ++lines;
      }
  EXPECT_EQ(lines, 4 * 7 * 12);
}

}  // namespace
