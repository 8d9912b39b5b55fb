/*
 * Runs figures through TOutline and TRasterizer and compares the coverage of each pixel, where 256
 * is full and 0 is none. The Rasterize helper builds the outline, ties its OnSpan event to a
 * TCoverageRecorder and returns that recorder, whose rows the tests then read. Other tests look at
 * TOutline alone: how points become edges in sixteenths of a pixel, when a figure is closed and
 * how edges are sorted. The last test covers the conversion to that fixed-point form.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kxRasterizer.h"

namespace {

// Records every row the rasteriser reports and checks the span contract on the
// way: a row is reported once, within the size, and only MinX..MaxX carry coverage.
class TCoverageRecorder {
public:
  TCoverageRecorder(int32_t width, int32_t height) : FWidth(width), FHeight(height) {}

  void OnSpan(TOutline*, int32_t y, int32_t minX, int32_t maxX, std::span<const uint16_t> coverage) {
    EXPECT_GE(y, 0);
    EXPECT_LT(y, FHeight);
    EXPECT_EQ(Rows.count(y), 0u) << "row " << y << " reported twice";
    EXPECT_LE(0, minX);
    EXPECT_LE(minX, maxX);
    EXPECT_LT(maxX, FWidth);
    // The span must cover the full bitmap width, not just minX..maxX. On a mismatch the handler
    // returns here, before the loop could read past the end, and the row is not stored.
    ASSERT_EQ(coverage.size(), static_cast<size_t>(FWidth));
    for (int32_t x = 0; x < FWidth; ++x) {
      EXPECT_LE(coverage[x], 256);
      if (x < minX || x > maxX) {
        EXPECT_EQ(coverage[x], 0) << "column " << x << " outside " << minX << ".." << maxX;
      }
    }
    // A span owns nothing, so the values are copied to stay readable after rasterizing has ended.
    Rows[y].assign(coverage.begin(), coverage.end());
  }

  // The coverage row of y; zeros for a row not reported.
  std::vector<uint16_t> Row(int32_t y) const {
    // Looks up without inserting, so asking for a row never makes it count as reported in Rows.
    auto it = Rows.find(y);
    return it == Rows.end() ? std::vector<uint16_t>(static_cast<size_t>(FWidth)) : it->second;
  }

  // Keyed by y; a missing key means the row was not reported, which the tests tell apart from a
  // row of zeros.
  std::map<int32_t, std::vector<uint16_t>> Rows;

private:
  int32_t FWidth, FHeight;
};

struct TFigure {
  std::vector<TPointF> Points;
};

// Each figure needs at least one point, as the first becomes the move. The outline is handed over
// without a call to Close, so the last figure's closing edge, such as the left side of a Box, is
// not added here. The event holds the address of the local recorder, so spans may arrive only
// during the Rasterize call.
TCoverageRecorder Rasterize(const std::vector<TFigure>& figures, bool evenOdd, int32_t w, int32_t h) {
  TCoverageRecorder recorder(w, h);
  TOwned<TOutline> outline(New<TOutline>());
  TOwned<TRasterizer> rasterizer(New<TRasterizer>());
  outline->EvenOdd = evenOdd;
  outline->OnSpan = TSpanEvent::Of<&TCoverageRecorder::OnSpan>(&recorder);
  for (const TFigure& f : figures) {
    outline->MoveTo(f.Points[0]);
    for (size_t i = 1; i < f.Points.size(); ++i) outline->AddPoint(f.Points[i]);
  }
  rasterizer->Rasterize(outline.Get(), w, h);
  return recorder;
}

// With y pointing down, the clockwise order runs down the right side and up the left. The other
// order reverses both, so overlapping boxes of opposite direction cancel in the winding count.
TFigure Box(float l, float t, float r, float b, bool clockwise = true) {
  if (clockwise) return {{{l, t}, {r, t}, {r, b}, {l, b}}};
  return {{{l, t}, {l, b}, {r, b}, {r, t}}};
}

using Row = std::vector<uint16_t>;

// Coverage is area times 256: an edge at x = 0.5 leaves half of column 0, giving 128, and the
// triangle's diagonal halves the pixels it crosses. Where the boxes 0..2 and 1..3 overlap, column
// 1 has winding 2 for equal directions, which is filled under non-zero but empty under even-odd.
// For opposite directions the winding is 0 and both rules leave it empty.
TEST(TRasterizer, CoverageOfSimpleShapes) {
  struct {
    const char* Name;
    std::vector<TFigure> Figures;
    bool EvenOdd;
    int32_t W, H;
    std::vector<Row> Expected;  // rows 0..H-1
  } const cases[] = {
      {"2 x 2 square", {Box(0, 0, 2, 2)}, false, 4, 4, {{256, 256, 0, 0}, {256, 256, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"edge at x = 0.5", {Box(0.5f, 0, 2, 1)}, false, 3, 1, {{128, 256, 0}}},
      {"half a row", {Box(1, 0.5f, 3, 1)}, false, 3, 1, {{0, 128, 128}}},
      {"clipped on both sides and below", {Box(-2.5f, -1, 4.75f, 1.5f)}, false, 4, 2,
       {{256, 256, 256, 256}, {128, 128, 128, 128}}},
      {"clipped at the right only", {Box(2, 0, 9, 1)}, false, 3, 1, {{0, 0, 256}}},
      {"same direction, non-zero", {Box(0, 0, 2, 1), Box(1, 0, 3, 1)}, false, 4, 1, {{256, 256, 256, 0}}},
      {"same direction, even-odd", {Box(0, 0, 2, 1), Box(1, 0, 3, 1)}, true, 4, 1, {{256, 0, 256, 0}}},
      {"opposite directions, non-zero", {Box(0, 0, 2, 1), Box(1, 0, 3, 1, false)}, false, 4, 1, {{256, 0, 256, 0}}},
      {"opposite directions, even-odd", {Box(0, 0, 2, 1), Box(1, 0, 3, 1, false)}, true, 4, 1, {{256, 0, 256, 0}}},
      {"a hole drawn backwards", {Box(0, 0, 4, 1), Box(1, 0, 3, 1, false)}, false, 4, 1, {{256, 0, 0, 256}}},
      {"triangle", {{{{0, 0}, {2, 2}, {0, 2}}}}, false, 2, 2, {{128, 0}, {256, 128}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCoverageRecorder r = Rasterize(c.Figures, c.EvenOdd, c.W, c.H);
    for (int32_t y = 0; y < c.H; ++y) EXPECT_EQ(r.Row(y), c.Expected[static_cast<size_t>(y)]) << "row " << y;
    // Row gives zeros for a missing row too, so the comparison above would not notice a blank row
    // being reported. This loop does.
    for (const auto& [y, row] : r.Rows) EXPECT_NE(row, Row(static_cast<size_t>(c.W))) << "empty row " << y << " reported";
  }
}

// The dot and the stem of an "i", with a gap and half rows between them.
TEST(TRasterizer, SeparatedPartsReportEachRowOnce) {
  TCoverageRecorder r = Rasterize({Box(1, 0.5f, 2, 1.5f), Box(1, 3.5f, 2, 7)}, false, 3, 8);
  // Rows 0 and 1 come from the dot, 3 to 6 from the stem. Row 2 lies in the gap, and the stem ends
  // exactly at 7, so row 7 is not touched.
  EXPECT_EQ(r.Rows.size(), 6u);
  EXPECT_EQ(r.Row(0), (Row{0, 128, 0}));
  EXPECT_EQ(r.Row(1), (Row{0, 128, 0}));
  EXPECT_EQ(r.Rows.count(2), 0u);
  EXPECT_EQ(r.Row(3), (Row{0, 128, 0}));
  for (int32_t y = 4; y < 7; ++y) EXPECT_EQ(r.Row(y), (Row{0, 256, 0})) << y;
  EXPECT_EQ(r.Rows.count(7), 0u);
}

// The boxes below and to the right start exactly at 4, the bitmap's size, so they also check that
// the far borders are exclusive.
TEST(TRasterizer, ShapesOutsideTheBitmapReportNothing) {
  EXPECT_TRUE(Rasterize({Box(0, -5, 2, -1)}, false, 4, 4).Rows.empty());  // above
  EXPECT_TRUE(Rasterize({Box(0, 4, 2, 9)}, false, 4, 4).Rows.empty());    // below
  EXPECT_TRUE(Rasterize({Box(-9, 0, -1, 4)}, false, 4, 4).Rows.empty());  // left
  EXPECT_TRUE(Rasterize({Box(4, 0, 9, 4)}, false, 4, 4).Rows.empty());    // right
}

TEST(TRasterizer, MoveAloneHasNoEdges) {
  TOwned<TOutline> outline(New<TOutline>());
  // Closing a figure of one point would join the point to itself, which has no height and so
  // yields no edge.
  outline->MoveTo({1, 1});
  outline->Close();
  EXPECT_EQ(outline->Count(), 0);
  EXPECT_TRUE(Rasterize({{{{1, 1}}}}, false, 4, 4).Rows.empty());
}

// Coordinates clamped to the 28.4 range: the differences of edge ends pass 32
// bits and are kept in 64 (the sanitizers of the native build watch this).
TEST(TRasterizer, ExtremeCoordinatesStayBounded) {
  const float b = 1e30f;
  // The ends saturate at plus and minus 2147483647, so their difference is 4294967294. The
  // triangle lies below the line x = y, which makes pixels with x < y full and those with x > y
  // empty.
  TCoverageRecorder r = Rasterize({{{{-b, -b}, {b, b}, {-b, b}}}}, false, 4, 4);
  ASSERT_EQ(r.Rows.size(), 4u);
  for (int32_t y = 0; y < 4; ++y) {
    const Row row = r.Row(y);
    for (int32_t x = 0; x < 4; ++x) {
      if (x < y) {
        EXPECT_EQ(row[x], 256) << x << "," << y;
      } else if (x > y) {
        EXPECT_EQ(row[x], 0) << x << "," << y;
      } else {
        EXPECT_NEAR(row[x], 128, 24) << x << "," << y;  // the diagonal
      }
    }
  }
}

TEST(TOutline, EdgesAreOrientedAndFixedPoint) {
  TOwned<TOutline> outline(New<TOutline>());
  outline->MoveTo({1, 1});
  outline->AddPoint({3, 1});     // horizontal: dropped
  outline->AddPoint({3, 2.5f});  // down
  outline->AddPoint({1, 1});     // up
  ASSERT_EQ(outline->Count(), 2);
  // In sixteenths of a pixel, x = 3 gives 48, y = 1 gives 16 and the height of 1.5 gives 24.
  const TOutlineEdge& down = outline->Edge(0);
  EXPECT_EQ(down.XTop, 48);
  EXPECT_EQ(down.YTop, 16);
  EXPECT_EQ(down.Height, 24);
  EXPECT_EQ(down.Slope, 0.0f);
  EXPECT_EQ(down.Dir, 1);
  // Edges are stored from their upper end whichever way they were drawn; Dir alone keeps the
  // direction. This one therefore starts at (1, 1) and moves 32 units in x over 24 in y.
  const TOutlineEdge& up = outline->Edge(1);
  EXPECT_EQ(up.XTop, 16);
  EXPECT_EQ(up.YTop, 16);
  EXPECT_EQ(up.Height, 24);
  EXPECT_FLOAT_EQ(up.Slope, 32.0f / 24.0f);
  EXPECT_EQ(up.Dir, -1);
  // Returning to the start point does not close the figure by itself; that takes a call to Close.
  EXPECT_FALSE(outline->Closed());
  outline->Close();  // the closing edge from (1, 1) to the start has no length
  EXPECT_EQ(outline->Count(), 2);
  EXPECT_TRUE(outline->Closed());
}

TEST(TOutline, CloseSortsByTop) {
  TOwned<TOutline> outline(New<TOutline>());
  outline->MoveTo({0, 5});
  outline->AddPoint({1, 3});
  outline->AddPoint({2, 0});
  outline->AddPoint({3, 4});
  outline->Close();
  // Three edges come from the points and the fourth from Close. SortedEdge maps a rank to an edge
  // index. The tops are 3, 0, 0 and 4 pixels, so two edges tie and neighbours may be equal.
  ASSERT_EQ(outline->Count(), 4);
  for (int32_t k = 1; k < 4; ++k)
    EXPECT_LE(outline->Edge(outline->SortedEdge(k - 1)).YTop, outline->Edge(outline->SortedEdge(k)).YTop);
}

TEST(TOutline, MoveClosesTheOpenFigure) {
  TOwned<TOutline> outline(New<TOutline>());
  outline->MoveTo({0, 0});
  outline->AddPoint({0, 2});
  outline->MoveTo({5, 5});  // adds (0, 2) -> (0, 0)
  EXPECT_EQ(outline->Count(), 2);
  EXPECT_EQ(outline->Edge(1).Dir, -1);
}

TEST(TOutline, AddPointNeedsAnOpenFigure) {
  TOwned<TOutline> outline(New<TOutline>());
  try {
    outline->AddPoint({1, 1});
    // Reached only if AddPoint did not throw, so a missing check cannot pass unnoticed.
    FAIL() << "no assertion";
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("TOutline.AddPoint Error: No Start Point or Closed Outline"), std::string::npos);
  }
}

// 1/32 and 3/32 scale to 0.5 and 1.5, ties that go to the even 0 and 2. The lower limit is
// -2147483647, the mirror of the upper one. As a float, 134217727.9 is 134217728, which times 16
// is 2^31, one more than an int32_t holds, so it must saturate.
TEST(ToFixed28_4, RoundsToEvenAndSaturates) {
  struct {
    float In;
    int32_t Out;
  } const cases[] = {{0.5f, 8}, {1.0f / 32, 0}, {3.0f / 32, 2}, {-1.0f / 32, 0}, {-3.0f / 32, -2},
                     {1e20f, 2147483647}, {-1e20f, -2147483647}, {134217727.9f, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(ToFixed28_4(c.In), c.Out) << c.In;
}

}  // namespace
