/*
 * Checks how a text is cut into runs by the fonts that cover its characters, and how font heights
 * are kept in bounds. A splitter offers each run through its OnRun event to a TRunLog, which
 * accepts or refuses it, and the accepted runs are compared with a table. The log only adds to its
 * list, so a case needs a fresh one. The size tests need no splitter: they pass plain numbers, or
 * a linear font that counts how often it is measured.
 */
#include "kxFontRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kxFakeText.h"

namespace {

struct TRun {
  int32_t Start, Count;
  bool Covered;
  std::u16string Face;
  float Size;
  bool operator==(const TRun&) const = default;
};

// Lets a failed comparison print the runs. The face is narrowed character by character, which
// suits the ASCII names used here.
std::ostream& operator<<(std::ostream& os, const TRun& r) {
  return os << "{" << r.Start << ", " << r.Count << ", " << r.Covered << ", "
            << std::string(r.Face.begin(), r.Face.end()) << ", " << r.Size << "}";
}

// Collects the runs; faces in Reject are refused when covered.
class TRunLog {
public:
  void OnRun(const WideString& text, int32_t start, bool& accept, bool covered, const TFontParams& font,
             int32_t count) {
    // A run offered as uncovered is accepted even in a rejected face, because it is the last offer
    // for that text. With Reject empty, no named face is refused.
    accept = !covered || Reject != font.Face;
    // Refused offers leave no entry, so the expected lists hold just the final choice for each
    // span.
    if (accept) Runs.push_back({start, count, covered, font.Face, font.Size});
  }
  std::u16string Reject;
  std::vector<TRun> Runs;
};

const std::u16string Latin = u"abcdefghijklmnopqrstuvwxyz ";
const std::u16string Greek = u"\u03b1\u03b2\u03b3";
const std::u16string Arabic = u"\u0627\u0644\u0639";

TEST(SplitRange, RunsGoToTheFontsThatCoverThem) {
  TFakeRunFont sans("Sans", Latin + u"\u0301");
  // Mono covers Greek and stands first among the fallbacks, but has the other pitch. A splitter
  // that ignored pitch would give alpha to Mono at size 99 instead of Greek at 12.
  TFakeRunFont mono("Mono", Latin + Greek, 1, 99);
  TFakeRunFont greek("Greek", Greek, 0, 12);
  // Arabic covers Greek letters as well, so that alpha still has a font to go to when the face
  // Greek is refused.
  TFakeRunFont arabic("Arabic", Arabic + Greek, 0, 14);
  struct TCase {
    const char* Name;
    std::u16string Text;
    uint8_t Style;
    std::u16string Reject;
    std::vector<TRun> Expected;
  } cases[] = {
      {"covered Latin is one run in the requested font", u"abc de", 0, u"", {{1, 6, true, u"Sans", 10}}},
      {"an uncovered span goes to the first fallback of the same pitch",
       u"ab\u03b1\u03b2c", 0, u"", {{1, 2, true, u"Sans", 10}, {3, 2, true, u"Greek", 12}, {5, 1, true, u"Sans", 10}}},
      {"a rejected run goes to the next fallback", u"a\u03b1", 0, u"Greek",
       {{1, 1, true, u"Sans", 10}, {2, 1, true, u"Arabic", 14}}},
      {"what no font covers goes out uncovered in the requested font", u"a\u4e00\u4e01b", 0, u"",
       {{1, 1, true, u"Sans", 10}, {2, 2, false, u"Sans", 10}, {4, 1, true, u"Sans", 10}}},
      // Sans has the acute but not alpha: alpha and its mark stay together.
      {"a mark stays with its base", u"a\u03b1\u0301b", 0, u"",
       {{1, 1, true, u"Sans", 10}, {2, 2, false, u"Sans", 10}, {4, 1, true, u"Sans", 10}}},
      {"a mark at the end of the text stays with its base", u"a\u03b1\u0301", 0, u"",
       {{1, 1, true, u"Sans", 10}, {2, 2, false, u"Sans", 10}}},
      {"a mark at the start of a range is a cluster of its own", u"\u0301a", 0, u"", {{1, 2, true, u"Sans", 10}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunLog log;
    log.Reject = c.Reject;
    TRunSplitter splitter;
    splitter.Fallbacks = {&mono, &greek, &arabic};
    splitter.OnRun = TRunEvent::Of<&TRunLog::OnRun>(&log);
    TFontParams requested;
    requested.Face = u"Sans";
    requested.Size = 10;
    requested.Style = c.Style;
    // Positions count from 1: in the second case the two Greek letters follow "ab", so their run
    // is start 3, count 2.
    splitter.SplitRange(c.Text, 1, requested, sans, static_cast<int32_t>(c.Text.size()));
    EXPECT_EQ(log.Runs, c.Expected);
  }
}

TEST(SplitRange, CoverageIsReadPerStyle) {
  TFakeRunFont sans("Sans", Latin + Greek);
  sans.Covered[1] = Latin;  // no bold Greek
  TFakeRunFont greek("Greek", Greek, 0, 12);
  const std::u16string text = u"a\u03b1";
  // Italic and underline must go on using the plain coverage, so both characters stay in Sans.
  // Bold alone switches to the set without Greek, which splits the text in two.
  for (uint8_t style : {uint8_t{0}, uint8_t{FontStyleItalic | FontStyleUnderline}, uint8_t{FontStyleBold}}) {
    SCOPED_TRACE(style);
    TRunLog log;
    TRunSplitter splitter;
    splitter.Fallbacks = {&greek};
    splitter.OnRun = TRunEvent::Of<&TRunLog::OnRun>(&log);
    TFontParams requested;
    requested.Face = u"Sans";
    requested.Size = 10;
    requested.Style = style;
    splitter.SplitRange(text, 1, requested, sans, 2);
    if (style == FontStyleBold)
      EXPECT_EQ(log.Runs, (std::vector<TRun>{{1, 1, true, u"Sans", 10}, {2, 1, true, u"Greek", 12}}));
    else
      EXPECT_EQ(log.Runs, (std::vector<TRun>{{1, 2, true, u"Sans", 10}}));
  }
}

// The index passed in is the fallback tried last, with -1 to begin, and -1 comes back when none is
// left. Mono's walk is thus 1, 3, -1. The fonts cover nothing, so pitch alone decides.
TEST(SplitRange, NextFallbackKeepsThePitchClass) {
  TFakeRunFont a("A", u""), mono("Mono", u"", 1), b("B", u""), mono2("Mono2", u"", 1);
  TRunSplitter splitter;
  splitter.Fallbacks = {&a, &mono, &b, &mono2};
  EXPECT_EQ(splitter.NextFallback(-1, a), 0);
  EXPECT_EQ(splitter.NextFallback(0, a), 2);
  EXPECT_EQ(splitter.NextFallback(2, a), -1);
  EXPECT_EQ(splitter.NextFallback(-1, mono), 1);
  EXPECT_EQ(splitter.NextFallback(1, mono), 3);
  EXPECT_EQ(splitter.NextFallback(3, mono), -1);
}

// Heights are negative pixels: 10 points at 96 dpi are 13.3 pixels, hence -13. Zero, negative and
// non-finite sizes all give -11, and 5000 ends at the same -2667 as 2000.
TEST(FontSizes, SizesAreBoundedBeforeRounding) {
  struct {
    float Size;
    int32_t Height;  // at 96 dpi
  } cases[] = {{10, -13}, {12, -16}, {0, -11}, {-3, -11}, {NAN, -11}, {INFINITY, -11}, {5000, -2667}, {2000, -2667}};
  for (auto c : cases) EXPECT_EQ(FontPixelHeight(96, c.Size), c.Height) << c.Size;
}

// A font whose ascent is 80 % of its pixel height.
class TLinearFont {
public:
  // Heights arrive negative and the division truncates: -21 gives 84 / 5 = 16, -22 gives 88 / 5 =
  // 17, and -1 gives 0.
  int32_t AscentOf(int32_t height) {
    ++Calls;
    return -height * 4 / 5;
  }
  int32_t Calls = 0;
};

TEST(FontSizes, MatchPixelHeightFollowsTheAscentRule) {
  struct {
    int32_t Target, Start, Height;
  } cases[] = {
      {16, -30, -22},     // shrinks to -21 (ascent 16); -22 (ascent 17) is the last measured
      {16, -10, -22},     // grows from below
      {0, -5, -2},        // -1 still has ascent 0
      {1000, -10, -256},  // bounded growth
      {320, -420, -401},  // a start beyond the growth bound is shrunk from there
      {400, -420, -420},  // and kept when it fits
  };
  for (auto c : cases) {
    TLinearFont font;
    EXPECT_EQ(MatchPixelHeight(c.Target, c.Start, TAscentOfHeight::Of<&TLinearFont::AscentOf>(&font)), c.Height)
        << c.Target << " from " << c.Start;
    // An ascent of 1000 would need a height of -1250, so this also shows that the search gives up
    // instead of measuring on towards it.
    EXPECT_LE(font.Calls, 512);
  }
}

}  // namespace
