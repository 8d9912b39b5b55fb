/*
 * Checks how a text is split into runs by the characters each font has, and how the fonts behind
 * that choice are prepared and sized. The splitting tests give SplitRuns a handler bound to a run
 * log and compare the logged runs whole; positions in the text count from 1. The item tests read
 * the coverage kept for each style and the size matched to another font. The retry test makes its
 * own replacer because it swaps the coverage hook; the others share the global FontReplacer.
 */
#include "winFontSubstitute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winFontUtils.h"
#include "winTextAPI.h"

namespace {

struct TRun {
  int32_t Start, Count;
  bool Covered;
  std::u16string Face;
  bool operator==(const TRun&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TRun& r) {
  return os << "{" << r.Start << ", " << r.Count << ", " << r.Covered << ", "
            << std::string(r.Face.begin(), r.Face.end()) << "}";
}

class TRunLog {
public:
  void OnRun(const WideString&, int32_t start, bool& accept, bool covered, const TFontParams& font, int32_t count) {
    accept = true;
    Runs.push_back({start, count, covered, font.Face});
    Sizes.push_back(font.Size);
  }
  std::vector<TRun> Runs;
  std::vector<float> Sizes;
};

TFontParams Font(const char16_t* face, float size, uint8_t style = 0) {
  TFontParams params;
  params.Face = face;
  params.Size = size;
  params.Style = style;
  return params;
}

// Measures the font's real ascent at a pixel height. params.Size is ignored, since the size is
// worked out from pixelHeight at 96 dpi, so callers may pass any size.
int32_t AscentAt(const TFontParams& params, int32_t pixelHeight) {
  TScreenDC dc;
  TSelectedFont font(dc.Get(), CreateFontFromParams(params.Face, 96, params.Style,
                                                    static_cast<float>(PixelHeightToSize(pixelHeight, 96))));
  TTextMetricsRec metrics;
  GetTextMetricsRec(dc.Get(), metrics);
  return metrics.Ascent;
}

TEST(FontReplacer, RegistersTheFallbackFacesInOrder) {
  ASSERT_NE(FontReplacer, nullptr);
  const std::vector<std::u16string> expected{
      u"Kartika", u"Vrinda", u"Mv Boli", u"Gautami", u"Tunga", u"Shruti", u"Raavi", u"Sylfaen",
      u"Estrangelo Edessa", u"Arial", u"Latha", u"Mangal", u"Microsoft Sans Serif", u"Ms Gothic"};
  std::vector<std::u16string> faces;
  for (TFontItem* item : FontReplacer->Fallbacks()) faces.push_back(item->Params.Face);
  EXPECT_EQ(faces, expected);
  // Every fallback is measured and its coverage read once, when the unit starts.
  for (TFontItem* item : FontReplacer->Fallbacks()) EXPECT_TRUE(item->Ready()) << std::string(item->Params.Face.begin(), item->Params.Face.end());
}

TEST(FontReplacer, LatinInLiberationSansIsOneCoveredRun) {
  TRunLog log;
  const WideString text = u"Hello, world";
  FontReplacer->SplitRuns(text, 1, TRunEvent::Of<&TRunLog::OnRun>(&log), Font(u"Liberation Sans", 12), 12);
  EXPECT_EQ(log.Runs, (std::vector<TRun>{{1, 12, true, u"Liberation Sans"}}));
  EXPECT_EQ(log.Sizes, std::vector<float>{12});
}

TEST(FontReplacer, ArabicGoesToTheFirstFallbackThatHasIt) {
  TRunLog log;
  // Four characters up to and including the space, then seven Arabic letters: 11 in all, so the
  // second run starts at 5.
  const WideString text = u"abc \u0627\u0644\u0639\u0631\u0628\u064A\u0629";
  FontReplacer->SplitRuns(text, 1, TRunEvent::Of<&TRunLog::OnRun>(&log), Font(u"Liberation Sans", 20), 11);
  EXPECT_EQ(log.Runs, (std::vector<TRun>{{1, 4, true, u"Liberation Sans"}, {5, 7, true, u"Microsoft Sans Serif"}}));
  ASSERT_EQ(log.Sizes.size(), 2u);
  EXPECT_EQ(log.Sizes[0], 20);
  // The substitute's ascent matches the requested font's: its pixel height is
  // the first whose ascent passes the target, one smaller fits.
  const int32_t target = AscentAt(Font(u"Liberation Sans", 20), FontPixelHeight(96, 20));
  const int32_t height = FontPixelHeight(96, log.Sizes[1]);
  // Both checks can hold only with negative heights, the way LOGFONT asks for a character height:
  // if height is -27, height + 1 is -26, the font one pixel smaller.
  EXPECT_GT(AscentAt(Font(u"Microsoft Sans Serif", 10), height), target);
  EXPECT_LE(AscentAt(Font(u"Microsoft Sans Serif", 10), height + 1), target);
}

TEST(FontReplacer, WhatNoFontHasIsReportedUncovered) {
  TRunLog log;
  const WideString text = u"a\u4E00\u4E01b";
  FontReplacer->SplitRuns(text, 1, TRunEvent::Of<&TRunLog::OnRun>(&log), Font(u"Liberation Sans", 10), 4);
  // The two ideographs join in a single run, which keeps the requested face though that face lacks
  // them.
  EXPECT_EQ(log.Runs, (std::vector<TRun>{{1, 1, true, u"Liberation Sans"}, {2, 2, false, u"Liberation Sans"},
                                         {4, 1, true, u"Liberation Sans"}}));
}

// Three empty ranges: no text with a count of 4, a count of 0, and a start of 5 in three
// characters. The handler must not be called for these.
TEST(FontReplacer, NothingForAnEmptyRange) {
  TRunLog log;
  FontReplacer->SplitRuns(u"", 1, TRunEvent::Of<&TRunLog::OnRun>(&log), Font(u"Liberation Sans", 10), 4);
  FontReplacer->SplitRuns(u"abc", 2, TRunEvent::Of<&TRunLog::OnRun>(&log), Font(u"Liberation Sans", 10), 0);
  FontReplacer->SplitRuns(u"abc", 5, TRunEvent::Of<&TRunLog::OnRun>(&log), Font(u"Liberation Sans", 10), 3);
  EXPECT_TRUE(log.Runs.empty());
}

TEST(FontItem, CoverageOfLiberationSansPerStyle) {
  TFontItem* item = FontReplacer->GetItem(Font(u"Liberation Sans", 10), false);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->Ready());
  const WideString text = u"A\u03B1\u0416\u0627";
  for (int32_t style = 0; style < 4; ++style) {
    EXPECT_TRUE(item->HasCoverage(style));
    // The arguments after the text are the count and then the 1-based start. Counting stops at the
    // first character the style lacks: four from 1 gives 3, and one from the Arabic letter at 4
    // gives 0.
    EXPECT_EQ(item->CoveredCount(style, text, 3, 1), 3) << style;
    EXPECT_EQ(item->CoveredCount(style, text, 4, 1), 3) << style;  // no Arabic
    EXPECT_EQ(item->CoveredCount(style, text, 1, 4), 0) << style;
  }
  EXPECT_EQ(item->CoveredCount(0, text, 2, 4), 0);   // past the text's end
  EXPECT_EQ(item->CoveredCount(0, text, 1, 0), 0);   // before its start
}

// A coverage hook that fails for bold until told otherwise, counting its calls.
struct TFlakyCoverage {
  static inline bool FailBold = true;
  static inline int32_t Calls[4] = {};
  static bool Fill(const TFontParams& params, TBitSet& coverage) {
    // Counted before the failure check, so a failed read counts too; the mask keeps the index
    // within the four styles.
    ++Calls[params.Style & 3];
    if (FailBold && (params.Style & FontStyleBold)) return false;
    return GetFontCoverage(params, coverage);
  }
};

TEST(FontItem, APreparationRetriedLoadsOnlyWhatIsMissing) {
  // A replacer of its own keeps the failing hook away from the shared one. The hook must be set
  // before GetItem, which already reads the coverage.
  TOwned<TFontReplacer> replacer = MakeOwned<TFontReplacer>();
  replacer->CoverageHook = TFlakyCoverage::Fill;
  TFontItem* item = replacer->GetItem(Font(u"Liberation Sans", 10), false);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->Ready());
  // What the item holds while its preparation is incomplete; DefaultChar must change once the
  // retry succeeds.
  EXPECT_EQ(item->DefaultChar, 63);
  EXPECT_EQ(item->DefaultGlyph, 3);
  EXPECT_TRUE(item->HasCoverage(0));
  EXPECT_TRUE(item->HasCoverage(2));
  EXPECT_FALSE(item->HasCoverage(1));
  TFlakyCoverage::FailBold = false;
  // Asking again triggers the retry. The face differs only in case, so the same item must come
  // back instead of a second one.
  EXPECT_TRUE(replacer->GetItem(Font(u"liberation sans", 10), false) == item);  // the face is found again
  EXPECT_TRUE(item->Ready());
  EXPECT_EQ(TFlakyCoverage::Calls[0], 1);  // no style and italic were not read again
  EXPECT_EQ(TFlakyCoverage::Calls[2], 1);
  EXPECT_EQ(TFlakyCoverage::Calls[1], 2);
  EXPECT_NE(item->DefaultChar, 63);
}

TEST(FontItem, MatchSizeIsKeptForTheSameTarget) {
  TFontItem* item = FontReplacer->GetItem(Font(u"Microsoft Sans Serif", 10), false);
  ASSERT_NE(item, nullptr);
  const double a = item->MatchSize(Font(u"Liberation Sans", 30));
  // Exact comparison of doubles: the same target must give the identical value, and a target of
  // another size a different one.
  EXPECT_EQ(item->MatchSize(Font(u"Liberation Sans", 30)), a);
  EXPECT_NE(item->MatchSize(Font(u"Liberation Sans", 12)), a);
  EXPECT_GT(a, 0);
}

}  // namespace
