/*
 * Checks how a TRoller3 cuts a 160 x 100 page into strips, shades them and bends points around a
 * cylinder. MakeRoller sets up a roller whose sink appends each emitted triangle to the caller's
 * vector, and SetPosition then moves the roll line and fills that vector. StripEnds turns the
 * triangles back into the boundaries between strips, which are compared with the golden tables or
 * with short expected lists. The vector is never emptied between positions, so a test that
 * inspects triangles uses a fresh vector and a single SetPosition. Positions mostly come from
 * GetRange, because the range differs by direction and may run downwards.
 */
#include "RollTriangles3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

// One triangle as the sink received it. X and Y are page pixels and Z carries the shade, which is
// how the golden test can read shades from corner points.
struct TStripTriangle {
  TPoint3F A, B, C;
  bool Back;
};

// A flat roller over 160 x 100 with radius 15, fine step 8 and half a turn.
TOwned<TRoller3> MakeRoller(int32_t direction, std::vector<TStripTriangle>& out, bool threeD = false) {
  TOwned<TRoller3> r(New<TRoller3>(direction, 0.0f, 0.0f, 160.0f, 100.0f, threeD, 0.125f));
  r->SetRadius(15);
  r->SetShades(255, 50);
  r->SetFineStep(8);
  // Half a turn at radius 15 uses up 15 * pi = 47.12 pixels of page. Past that distance from the
  // roll line the golden shade is back at the full 255.
  r->SetMaxAngle(3.14159265f);
  // The lambda holds a reference to out, so the vector must outlive the roller. The sink passes
  // the back flag before the third point, while the struct keeps it last, hence the reordering.
  r->SetSink([&out](const TPoint3F& a, const TPoint3F& b, bool back, const TPoint3F& c) { out.push_back({a, b, c, back}); });
  return r;
}

// A boundary between two strips, as its two end points and the one shade they share. The curl's
// shades fit 50 + 205 * |cos(angle)|, with the angle being the distance past the roll line divided
// by 15. For direction 1 the line is at 55, so x = 58 gives 3 / 15 = 0.2 and 50 + 205 * 0.9801 =
// 250.91.
struct TEnd {
  float X0, Y0, X1, Y1, Shade;
};
// The expected strips of one direction. Ends holds one entry more than Backs has characters, since
// n strips have n + 1 boundaries.
struct TGolden {
  // Directions 1 to 4 start at the left, right, bottom and top edge. Directions 5 to 8 start at
  // the corners (0, 0), (0, 100), (160, 0) and (160, 100), so their first and last ends shrink to
  // a single point. They also have a boundary wherever the roll passes one of the other two
  // corners, such as (0, 100) to (100, 0) in direction 5.
  int32_t Direction;
  // One character per strip, '1' where the back shows. The change from '0' to '1' falls at the
  // quarter turn: for direction 1 at 55 + 15 * pi / 2 = 78.5619, the sixth end.
  const char* Backs;
  std::vector<TEnd> Ends;
};

// The strips of every direction with the roll line 40 % of the way through
// its range: the end pairs (near end first) and each strip's back flag. Drawn
// once and checked by eye: the flat part before the roll line in 50-pixel
// strips, the curl in 8-pixel strips with a boundary at the quarter turn
// (shade 50), the back beyond it, lines across the roll direction.
const TGolden Goldens[] = {
    {1,
     "0000011111",
     {{0.0000f, 0.0000f, 0.0000f, 100.0000f, 255.0000f},
      {50.0000f, 0.0000f, 50.0000f, 100.0000f, 255.0000f},
      {58.0000f, 0.0000f, 58.0000f, 100.0000f, 250.9137f},
      {66.0000f, 0.0000f, 66.0000f, 100.0000f, 202.3042f},
      {74.0000f, 0.0000f, 74.0000f, 100.0000f, 111.3899f},
      {78.5619f, 0.0000f, 78.5619f, 100.0000f, 50.0000f},
      {86.5619f, 0.0000f, 86.5619f, 100.0000f, 154.2233f},
      {94.5619f, 0.0000f, 94.5619f, 100.0000f, 229.4970f},
      {102.5619f, 0.0000f, 102.5619f, 100.0000f, 255.0000f},
      {152.5620f, 0.0000f, 152.5620f, 100.0000f, 255.0000f},
      {160.0000f, 0.0000f, 160.0000f, 100.0000f, 255.0000f}}},
    {2,
     "0000011111",
     {{160.0000f, 0.0000f, 160.0000f, 100.0000f, 255.0000f},
      {110.0000f, 0.0000f, 110.0000f, 100.0000f, 255.0000f},
      {102.0000f, 0.0000f, 102.0000f, 100.0000f, 250.9137f},
      {94.0000f, 0.0000f, 94.0000f, 100.0000f, 202.3042f},
      {86.0000f, 0.0000f, 86.0000f, 100.0000f, 111.3899f},
      {81.4381f, 0.0000f, 81.4381f, 100.0000f, 50.0000f},
      {73.4381f, 0.0000f, 73.4381f, 100.0000f, 154.2233f},
      {65.4381f, 0.0000f, 65.4381f, 100.0000f, 229.4970f},
      {57.4381f, 0.0000f, 57.4381f, 100.0000f, 255.0000f},
      {7.4381f, 0.0000f, 7.4381f, 100.0000f, 255.0000f},
      {0.0000f, 0.0000f, 0.0000f, 100.0000f, 255.0000f}}},
    {3,
     "00000001111",
     {{0.0000f, 100.0000f, 160.0000f, 100.0000f, 255.0000f},
      {0.0000f, 92.0000f, 160.0000f, 92.0000f, 255.0000f},
      {0.0000f, 84.0000f, 160.0000f, 84.0000f, 255.0000f},
      {0.0000f, 76.0000f, 160.0000f, 76.0000f, 255.0000f},
      {0.0000f, 68.0000f, 160.0000f, 68.0000f, 254.5446f},
      {0.0000f, 60.0000f, 160.0000f, 60.0000f, 219.1938f},
      {0.0000f, 52.0000f, 160.0000f, 52.0000f, 136.8468f},
      {0.0000f, 45.4381f, 160.0000f, 45.4381f, 50.0000f},
      {0.0000f, 37.4381f, 160.0000f, 37.4381f, 154.2233f},
      {0.0000f, 29.4381f, 160.0000f, 29.4381f, 229.4970f},
      {0.0000f, 21.4381f, 160.0000f, 21.4381f, 255.0000f},
      {0.0000f, 0.0000f, 160.0000f, 0.0000f, 255.0000f}}},
    {4,
     "00000001111",
     {{0.0000f, 0.0000f, 160.0000f, 0.0000f, 255.0000f},
      {0.0000f, 8.0000f, 160.0000f, 8.0000f, 255.0000f},
      {0.0000f, 16.0000f, 160.0000f, 16.0000f, 255.0000f},
      {0.0000f, 24.0000f, 160.0000f, 24.0000f, 255.0000f},
      {0.0000f, 32.0000f, 160.0000f, 32.0000f, 254.5446f},
      {0.0000f, 40.0000f, 160.0000f, 40.0000f, 219.1938f},
      {0.0000f, 48.0000f, 160.0000f, 48.0000f, 136.8468f},
      {0.0000f, 54.5619f, 160.0000f, 54.5619f, 50.0000f},
      {0.0000f, 62.5619f, 160.0000f, 62.5619f, 154.2233f},
      {0.0000f, 70.5619f, 160.0000f, 70.5619f, 229.4970f},
      {0.0000f, 78.5619f, 160.0000f, 78.5619f, 255.0000f},
      {0.0000f, 100.0000f, 160.0000f, 100.0000f, 255.0000f}}},
    {5,
     "0000000001111",
     {{0.0000f, 0.0000f, 0.0000f, 0.0000f, 255.0000f},
      {0.0000f, 16.0000f, 16.0000f, 0.0000f, 255.0000f},
      {0.0000f, 32.0000f, 32.0000f, 0.0000f, 255.0000f},
      {0.0000f, 48.0000f, 48.0000f, 0.0000f, 255.0000f},
      {0.0000f, 64.0000f, 64.0000f, 0.0000f, 255.0000f},
      {0.0000f, 80.0000f, 80.0000f, 0.0000f, 255.0000f},
      {0.0000f, 96.0000f, 96.0000f, 0.0000f, 249.9295f},
      {0.0000f, 100.0000f, 100.0000f, 0.0000f, 237.8921f},
      {16.0000f, 100.0000f, 116.0000f, 0.0000f, 130.7947f},
      {24.5937f, 100.0000f, 124.5937f, 0.0000f, 50.0000f},
      {40.5937f, 100.0000f, 140.5937f, 0.0000f, 190.3718f},
      {56.5937f, 100.0000f, 156.5937f, 0.0000f, 254.6023f},
      {60.0000f, 100.0000f, 160.0000f, 0.0000f, 255.0000f},
      {160.0000f, 100.0000f, 160.0000f, 100.0000f, 255.0000f}}},
    {6,
     "0000000001111",
     {{0.0000f, 100.0000f, 0.0000f, 100.0000f, 255.0000f},
      {0.0000f, 84.0000f, 16.0000f, 100.0000f, 255.0000f},
      {0.0000f, 68.0000f, 32.0000f, 100.0000f, 255.0000f},
      {0.0000f, 52.0000f, 48.0000f, 100.0000f, 255.0000f},
      {0.0000f, 36.0000f, 64.0000f, 100.0000f, 255.0000f},
      {0.0000f, 20.0000f, 80.0000f, 100.0000f, 255.0000f},
      {0.0000f, 4.0000f, 96.0000f, 100.0000f, 249.9295f},
      {0.0000f, 0.0000f, 100.0000f, 100.0000f, 237.8921f},
      {16.0000f, 0.0000f, 116.0000f, 100.0000f, 130.7947f},
      {24.5937f, 0.0000f, 124.5937f, 100.0000f, 50.0000f},
      {40.5937f, 0.0000f, 140.5937f, 100.0000f, 190.3718f},
      {56.5937f, 0.0000f, 156.5937f, 100.0000f, 254.6023f},
      {60.0000f, 0.0000f, 160.0000f, 100.0000f, 255.0000f},
      {160.0000f, 0.0000f, 160.0000f, 0.0000f, 255.0000f}}},
    {7,
     "0000000001111",
     {{160.0000f, 0.0000f, 160.0000f, 0.0000f, 255.0000f},
      {160.0000f, 16.0000f, 144.0000f, 0.0000f, 255.0000f},
      {160.0000f, 32.0000f, 128.0000f, 0.0000f, 255.0000f},
      {160.0000f, 48.0000f, 112.0000f, 0.0000f, 255.0000f},
      {160.0000f, 64.0000f, 96.0000f, 0.0000f, 255.0000f},
      {160.0000f, 80.0000f, 80.0000f, 0.0000f, 255.0000f},
      {160.0000f, 96.0000f, 64.0000f, 0.0000f, 249.9295f},
      {160.0000f, 100.0000f, 60.0000f, 0.0000f, 237.8921f},
      {144.0000f, 100.0000f, 44.0000f, 0.0000f, 130.7949f},
      {135.4063f, 100.0000f, 35.4063f, 0.0000f, 50.0000f},
      {119.4063f, 100.0000f, 19.4063f, 0.0000f, 190.3718f},
      {103.4063f, 100.0000f, 3.4063f, 0.0000f, 254.6023f},
      {100.0000f, 100.0000f, 0.0000f, 0.0000f, 255.0000f},
      {0.0000f, 100.0000f, 0.0000f, 100.0000f, 255.0000f}}},
    {8,
     "0000000001111",
     {{160.0000f, 100.0000f, 160.0000f, 100.0000f, 255.0000f},
      {160.0000f, 84.0000f, 144.0000f, 100.0000f, 255.0000f},
      {160.0000f, 68.0000f, 128.0000f, 100.0000f, 255.0000f},
      {160.0000f, 52.0000f, 112.0000f, 100.0000f, 255.0000f},
      {160.0000f, 36.0000f, 96.0000f, 100.0000f, 255.0000f},
      {160.0000f, 20.0000f, 80.0000f, 100.0000f, 255.0000f},
      {160.0000f, 4.0000f, 64.0000f, 100.0000f, 249.9295f},
      {160.0000f, 0.0000f, 60.0000f, 100.0000f, 237.8921f},
      {144.0000f, 0.0000f, 44.0000f, 100.0000f, 130.7949f},
      {135.4063f, 0.0000f, 35.4063f, 100.0000f, 50.0000f},
      {119.4063f, 0.0000f, 19.4063f, 100.0000f, 190.3718f},
      {103.4063f, 0.0000f, 3.4063f, 100.0000f, 254.6023f},
      {100.0000f, 0.0000f, 0.0000f, 100.0000f, 255.0000f},
      {0.0000f, 0.0000f, 0.0000f, 0.0000f, 255.0000f}}},
};

// Compares position only and ignores Z, so points with different shades still count as the same
// corner. The tolerance absorbs the four-decimal rounding of the tables and is far below the
// narrowest strip, so neighbouring ends can't be confused.
bool Near(const TPoint3F& p, float x, float y) { return std::fabs(p.X - x) < 1e-3f && std::fabs(p.Y - y) < 1e-3f; }

// The end pairs of the strips the roller emitted (pairs of triangles): the
// points each strip shares with the next, and the others of the first and last.
std::vector<std::vector<TPoint3F>> StripEnds(const std::vector<TStripTriangle>& t) {
  std::vector<std::vector<TPoint3F>> strips;
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    std::vector<TPoint3F> v;
    // Two triangles name six corners, of which the diagonal's two are repeated. Dropping repeats
    // leaves four points, or three where the strip is a page corner.
    for (const TPoint3F& p : {t[i].A, t[i].B, t[i].C, t[i + 1].A, t[i + 1].B, t[i + 1].C}) {
      bool seen = false;
      for (const TPoint3F& q : v) seen = seen || Near(q, p.X, p.Y);
      if (!seen) v.push_back(p);
    }
    strips.push_back(v);
  }
  // Picks the points of a that also lie in b, or with in false those that don't. One call shape
  // thus serves both the inner boundaries and the two outer ends.
  const auto shared = [](const std::vector<TPoint3F>& a, const std::vector<TPoint3F>& b, bool in) {
    std::vector<TPoint3F> r;
    for (const TPoint3F& p : a) {
      bool found = false;
      for (const TPoint3F& q : b) found = found || Near(q, p.X, p.Y);
      if (found == in) r.push_back(p);
    }
    // The first strip of direction 5 has corners (0, 0), (0, 16) and (16, 0). Without the two
    // shared ones only (0, 0) is left, and doubling it keeps two points in the entry for callers
    // that read index 1.
    if (r.size() == 1) r.push_back(r[0]);  // both ends in a corner
    return r;
  };
  std::vector<std::vector<TPoint3F>> ends;
  for (size_t k = 1; k < strips.size(); ++k) ends.push_back(shared(strips[k - 1], strips[k], true));
  // The inner boundaries must exist first, since the outer end is whatever the first strip doesn't
  // share with the second.
  ends.insert(ends.begin(), shared(strips.front(), ends.front(), false));
  ends.push_back(shared(strips.back(), ends.back(), false));
  return ends;
}

TEST(TRoller3, StripsOfEveryDirectionMatchTheGoldenTables) {
  for (const TGolden& g : Goldens) {
    SCOPED_TRACE(g.Direction);
    std::vector<TStripTriangle> t;
    TOwned<TRoller3> r = MakeRoller(g.Direction, t);
    float start = 0, end = 0;
    r->GetRange(start, end);
    // Works for falling ranges too. Direction 1 gives -15 + 175 * 0.4 = 55, while direction 3 runs
    // from 115 to 0 and gives 69.
    r->SetPosition(start + (end - start) * 0.4f);
    const std::vector<std::vector<TPoint3F>> ends = StripEnds(t);
    // Both sizes are asserted, not just expected, because the loops below index the tables by
    // them.
    ASSERT_EQ(ends.size(), g.Ends.size());
    ASSERT_EQ(t.size(), 2 * std::string(g.Backs).size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].Back, g.Backs[i / 2] == '1') << i;
    for (size_t k = 0; k < ends.size(); ++k) {
      const TEnd& e = g.Ends[k];
      const bool direct = Near(ends[k][0], e.X0, e.Y0) && Near(ends[k][1], e.X1, e.Y1);
      // Which side of the page comes first depends on the order of the emitted corners, so either
      // order is accepted.
      const bool swapped = Near(ends[k][0], e.X1, e.Y1) && Near(ends[k][1], e.X0, e.Y0);
      EXPECT_TRUE(direct || swapped) << "end " << k << ": " << ends[k][0].X << "," << ends[k][0].Y << " "
                                     << ends[k][1].X << "," << ends[k][1].Y;
      EXPECT_NEAR(ends[k][0].Z, e.Shade, 1e-3) << "end " << k;
      EXPECT_NEAR(ends[k][1].Z, e.Shade, 1e-3) << "end " << k;
    }
  }
}

TEST(TRoller3, RangesOfTheUnrolling) {
  std::vector<TStripTriangle> t;
  float start = 0, end = 0;
  MakeRoller(1, t)->GetRange(start, end);
  EXPECT_FLOAT_EQ(start, -15);
  EXPECT_FLOAT_EQ(end, 160);
  MakeRoller(3, t, true)->GetRange(start, end);
  // The 3D range starts a quarter turn of arc outside the edge, 100 + 23.56, where the flat one
  // for direction 1 starts only one radius outside. Start is larger than end because direction 3
  // rolls upwards.
  EXPECT_FLOAT_EQ(start, 100 + Pi / 2 * 15);
  EXPECT_FLOAT_EQ(end, 0);
  MakeRoller(5, t)->GetRange(start, end);
  // On a diagonal the start depends on the page's shape: -(-30 + 10.61) = 19.39. In the golden
  // table for direction 5, position p stands for the line x + y = 2p - 60, so this start is 15
  // pixels, measured square to the line, outside the corner (0, 0).
  EXPECT_FLOAT_EQ(start, -((100.0f - 160) / 2 + 15 / 1.41421356f));
  EXPECT_FLOAT_EQ(end, 160);
}

TEST(TRoller3, BeyondTheFarEdgeThePageIsFlat) {
  for (int32_t direction = 1; direction <= 8; ++direction) {
    SCOPED_TRACE(direction);
    std::vector<TStripTriangle> t;
    TOwned<TRoller3> r = MakeRoller(direction, t);
    float start = 0, end = 0;
    r->GetRange(start, end);
    // Adding the signed length overshoots in the rolling sense: 160 + 175 = 335 for direction 1,
    // and 0 - 115 = -115 for direction 3.
    r->SetPosition(end + (end - start));  // well past the far edge
    for (const TStripTriangle& s : t) EXPECT_FALSE(s.Back);
    for (float x : {0.0f, 33.0f, 160.0f})
      for (float y : {0.0f, 50.0f, 100.0f}) {
        // The input Z of 255 must come back as 0, which shows that Project writes Z itself instead
        // of passing it through.
        const TPoint3F p = r->Project(Point3F(x, y, 255));
        EXPECT_FLOAT_EQ(p.X, x);
        EXPECT_FLOAT_EQ(p.Y, y);
        EXPECT_EQ(p.Z, 0);
      }
  }
  // Along an axis: 50-pixel strips, the last one shorter.
  std::vector<TStripTriangle> t;
  MakeRoller(1, t)->SetPosition(500);
  const std::vector<std::vector<TPoint3F>> ends = StripEnds(t);
  const float expected[] = {0, 50, 100, 150, 160};
  ASSERT_EQ(ends.size(), 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(ends[k][0].X, expected[k]);
}

TEST(TRoller3, BeforeTheNearEdgeThe3DPageShowsOnlyItsBack) {
  for (int32_t direction = 1; direction <= 8; ++direction) {
    SCOPED_TRACE(direction);
    std::vector<TStripTriangle> t;
    TOwned<TRoller3> r = MakeRoller(direction, t, true);
    float start = 0, end = 0;
    r->GetRange(start, end);
    r->SetPosition(start);
    // Keeps the loop below from succeeding on an empty list.
    ASSERT_FALSE(t.empty());
    for (const TStripTriangle& s : t) EXPECT_TRUE(s.Back);
    // Every point is rolled out of the screen plane.
    for (float x : {1.0f, 80.0f, 159.0f})
      for (float y : {1.0f, 50.0f, 99.0f}) {
        const TPoint3F p = r->Project(Point3F(x, y, 0));
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
        EXPECT_NE(p.Z, 0);
      }
  }
}

TEST(TRoller3, FlatProjectionRollsOntoTheCylinder) {
  std::vector<TStripTriangle> t;
  TOwned<TRoller3> r = MakeRoller(1, t);
  r->SetPosition(40);
  // The point is 15 pixels past the line, an angle of 1 radian, so it lands at 40 + 15 * sin(1) =
  // 52.62.
  EXPECT_NEAR(r->Project(Point3F(55, 10, 0)).X, 40 + 15 * std::sin(1.0f), 1e-4);  // one radius past the line
  EXPECT_NEAR(r->Project(Point3F(40 + Pi * 15, 10, 0)).X, 40, 1e-4);            // half a turn: back on the line
  EXPECT_EQ(r->Project(Point3F(30, 10, 0)).X, 30);                               // not rolled yet
  EXPECT_EQ(r->Project(Point3F(55, 10, 0)).Y, 10);
  // Downward: the same along y.
  TOwned<TRoller3> down = MakeRoller(4, t);
  down->SetPosition(40);
  EXPECT_NEAR(down->Project(Point3F(10, 55, 0)).Y, 40 + 15 * std::sin(1.0f), 1e-4);
  // A diagonal roll keeps the point on its line across the roll.
  TOwned<TRoller3> diag = MakeRoller(5, t);
  diag->SetPosition(60);
  // Position 60 puts the line at x + y = 60. Points move only square to that line, so x - y must
  // stay at 60 however far (150, 90) is rolled.
  const TPoint3F p = diag->Project(Point3F(150, 90, 0));
  EXPECT_NEAR((p.X - p.Y) - (150 - 90), 0, 1e-3);
}

TEST(TRoller3, MaximumAngleAndSwitchPoint) {
  std::vector<TStripTriangle> t;
  TOwned<TRoller3> r = MakeRoller(1, t);
  r->SetMaxAngle(2 * Pi);
  r->SetPosition(37);
  // A request for a full turn is expected back as three quarters of a turn, 3 * pi / 2.
  EXPECT_FLOAT_EQ(r->MaxAngle(), 4.712389f);
  // A strip boundary lies exactly at the quarter turn, where the back begins.
  const float switchPoint = 37 + 15 * Pi / 2;
  bool found = false;
  for (size_t i = 0; i < t.size(); i += 2)  // the first triangle of each strip starts at its near end
    if (t[i].Back && (i < 2 || !t[i - 2].Back)) {
      found = true;
      EXPECT_FLOAT_EQ(t[i].A.X, switchPoint);
    }
  EXPECT_TRUE(found);
}

TEST(TRoller3, VisibleAngle) {
  EXPECT_FLOAT_EQ(VisibleAngle(0, 1, 1), Pi / 2);  // no solution
  EXPECT_FLOAT_EQ(VisibleAngle(0, 0, 1), 0);
  EXPECT_FLOAT_EQ(VisibleAngle(1, 1, 1), 3 * Pi / 2);
}

TEST(TRoller3, CellOrderFollowsTheRoll) {
  std::vector<TStripTriangle> t;
  std::vector<std::pair<int32_t, int32_t>> order;
  const auto record = [&order](int32_t c, int32_t r) { order.emplace_back(c, r); };
  // Cells are visited in the order the roll reaches them, with the first index changing slowest.
  // Direction 8 starts at the opposite corner, so both indexes count down.
  MakeRoller(1, t)->ForEachCell(2, 2, record);
  EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  order.clear();
  MakeRoller(8, t)->ForEachCell(2, 2, record);
  EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 0}, {0, 1}, {0, 0}}));
}

TEST(TRoller3, DirectionOutsideTheTableRollsNothing) {
  std::vector<TStripTriangle> t;
  TOwned<TRoller3> r = MakeRoller(9, t);
  r->SetPosition(50);
  EXPECT_TRUE(t.empty());
  // X = 70 lies past the position of 50, so direction 1 would move it to 50 + 15 * sin(20 / 15) =
  // 64.58. Staying at 70 shows that direction 9 leaves points alone.
  EXPECT_EQ(r->Project(Point3F(70, 20, 0)).X, 70);
}

}  // namespace
