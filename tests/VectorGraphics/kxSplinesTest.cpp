#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kxSplines.h"

namespace {

TEST(Bezier, PointsOfTheCurves) {
  const TPointF q = QuadraticBezierPoint(0.5f, {0, 0}, {2, 4}, {4, 0});
  EXPECT_FLOAT_EQ(q.X, 2.0f);
  EXPECT_FLOAT_EQ(q.Y, 2.0f);
  const TPointF c = CubicBezierPoint(0.5f, {0, 0}, {0, 8}, {8, 8}, {8, 0});
  EXPECT_FLOAT_EQ(c.X, 4.0f);
  EXPECT_FLOAT_EQ(c.Y, 6.0f);
  const TPointF end = CubicBezierPoint(1.0f, {0, 0}, {0, 8}, {8, 8}, {8, 0});
  EXPECT_FLOAT_EQ(end.X, 8.0f);
  EXPECT_FLOAT_EQ(end.Y, 0.0f);
}

struct TSegments {
  std::vector<TPointF> Ends;
  static void LineTo(void* self, const TPointF& p) { static_cast<TSegments*>(self)->Ends.push_back(p); }
  static bool IsFlat(void*, float dx, float dy) { return std::fabs(dx) < 2 && std::fabs(dy) < 2; }
};

TCurveFlattener Flattener(TSegments& s, TPointF p0, TPointF p1, TPointF p2, TPointF p3 = {}) {
  TCurveFlattener f;
  f.LineTo = TSegments::LineTo;
  f.LineToData = &s;
  f.IsFlat = TSegments::IsFlat;
  f.P0 = p0;
  f.P1 = p1;
  f.P2 = p2;
  f.P3 = p3;
  return f;
}

TEST(FlattenCubic, SegmentsAreShortAndEndAtTheEnd) {
  TSegments s;
  const TCurveFlattener f = Flattener(s, {0, 0}, {0, 30}, {30, 30}, {30, 0});
  FlattenCubic(f, f.P0, f.P3, 0, 1);
  ASSERT_GT(s.Ends.size(), 16u);
  TPointF prev = f.P0;
  for (const TPointF& p : s.Ends) {
    EXPECT_LT(std::fabs(p.X - prev.X), 2.0f);
    EXPECT_LT(std::fabs(p.Y - prev.Y), 2.0f);
    prev = p;
  }
  EXPECT_EQ(s.Ends.back().X, 30.0f);
  EXPECT_EQ(s.Ends.back().Y, 0.0f);
}

// A loop whose ends coincide, and a thin bulge whose ends are close: the chord
// alone is short, the control points are far from it.
TEST(Flatten, LoopsAndBulgesWithCloseEndsAreCurves) {
  TSegments loop;
  const TCurveFlattener f = Flattener(loop, {5, 5}, {25, 25}, {-15, 25}, {5, 5});
  FlattenCubic(f, f.P0, f.P3, 0, 1);
  EXPECT_GT(loop.Ends.size(), 16u);
  float lowest = 0;
  for (const TPointF& p : loop.Ends) lowest = std::max(lowest, p.Y);
  EXPECT_GT(lowest, 18.0f);  // the loop reaches y = 20

  TSegments bulge;
  const TCurveFlattener q = Flattener(bulge, {0, 0}, {0.5f, 20}, {1, 0});
  FlattenQuadratic(q, q.P0, q.P2, 0, 1);
  EXPECT_GT(bulge.Ends.size(), 8u);
}

TEST(Flatten, DepthIsBounded) {
  TSegments s;
  const TCurveFlattener f = Flattener(s, {0, 0}, {3e38f, -3e38f}, {-3e38f, 3e38f}, {1, 1});
  FlattenCubic(f, f.P0, f.P3, 0, 1);
  EXPECT_EQ(s.Ends.size(), 1024u);
  for (const TPointF& p : s.Ends) EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
}

// Pieces whose control polygon lies wholly left of x = 0 are one segment; the
// rest of the curve is split as usual.
TEST(Flatten, PiecesOutsideAreOneSegment) {
  const TRectF rightOfZero{0, -1e30f, 1e30f, 1e30f};
  TSegments outside;
  TCurveFlattener f = Flattener(outside, {-10, 0}, {-1e6f, 50}, {-1e6f, 100}, {-10, 150});
  f.Reach = &rightOfZero;
  FlattenCubic(f, f.P0, f.P3, 0, 1);
  EXPECT_EQ(outside.Ends.size(), 1u);

  TSegments crossing;
  TCurveFlattener g = Flattener(crossing, {-40, 0}, {40, 0}, {40, 40});
  g.Reach = &rightOfZero;
  FlattenQuadratic(g, g.P0, g.P2, 0, 1);
  TSegments plain;
  const TCurveFlattener h = Flattener(plain, {-40, 0}, {40, 0}, {40, 40});
  FlattenQuadratic(h, h.P0, h.P2, 0, 1);
  EXPECT_LT(crossing.Ends.size(), plain.Ends.size());
  EXPECT_GT(crossing.Ends.size(), 16u);
}

// A curve seen only in a sliver of its parameter (its control point twelve
// million pixels away): inside the reach it is split as finely as any
// curve, every point on it, ending at the end.
TEST(Flatten, CurvesAreSplitToTheReachBeforeFlattening) {
  const TRectF reach{-1, -1, 33, 33};
  const TPointF p0{16 - 12288, 20 - 12582912}, p1{16, 20 + 12582912}, p2{16 + 12288, 20 - 12582912};
  TSegments s;
  TCurveFlattener f = Flattener(s, p0, p1, p2);
  f.Reach = &reach;
  FlattenQuadratic(f, p0, p2, 0, 1);
  ASSERT_FALSE(s.Ends.empty());
  EXPECT_EQ(s.Ends.back().X, p2.X);
  EXPECT_EQ(s.Ends.back().Y, p2.Y);
  auto within = [&](const TPointF& p) { return p.X >= reach.Left && p.X <= reach.Right && p.Y >= reach.Top && p.Y <= reach.Bottom; };
  int32_t inside = 0;
  TPointF previous = p0;
  for (const TPointF& p : s.Ends) {
    if (within(p)) {
      ++inside;
      // On y = 20 - (x - 16)^2 / 12, up to the rounding of the pieces' ends.
      EXPECT_NEAR(p.Y, 20 - (p.X - 16) * (p.X - 16) / 12, 0.01) << p.X;
      if (within(previous)) {
        EXPECT_LT(std::fabs(p.X - previous.X), 2.0f);
        EXPECT_LT(std::fabs(p.Y - previous.Y), 2.0f);
      }
    }
    previous = p;
  }
  EXPECT_GT(inside, 12) << "about 32 pixels of the curve lie in the reach";
  EXPECT_LT(s.Ends.size(), 1000u);
}

TEST(Flatten, EmptyParameterRangeIsOneLine) {
  TSegments s;
  const TCurveFlattener f = Flattener(s, {0, 0}, {0, 50}, {50, 50});
  FlattenQuadratic(f, {0, 0}, {50, 50}, 0.5f, 0.5f);
  ASSERT_EQ(s.Ends.size(), 1u);
  EXPECT_EQ(s.Ends[0].X, 50.0f);
}

TEST(TSmoother, ValueTable) {
  struct {
    float T1, T2, T3, Start, End;
    std::vector<std::pair<float, float>> Values;  // time, value
  } const cases[] = {
      // Ramps of 2 at half speed around a linear part of 4.
      {2, 4, 2, 0, 120, {{-1, 0}, {0, 0}, {1, 5}, {2, 20}, {4, 60}, {6, 100}, {7, 115}, {8, 120}, {9, 120}}},
      // T1 = T3 = 0: a linear ramp.
      {0, 10, 0, 10, 30, {{0, 10}, {2.5f, 15}, {5, 20}, {10, 30}, {11, 30}}},
      // All zero: the end value for every t > 0.
      {0, 0, 0, 3, 7, {{-1, 3}, {0, 3}, {0.001f, 7}, {100, 7}}},
      // A negative linear time whose divisor TotalTime + T2 is 0: no speed, no division.
      {1, -1, 1, 0, 50, {{0.5f, 0}, {1, 50}, {2, 50}}},
      // A negative total time.
      {-2, 0, 0, 0, 50, {{-3, 0}, {1, 50}}},
  };
  for (const auto& c : cases) {
    TOwned<TSmoother> s(New<TSmoother>());
    s->Setup(c.T1, c.T2, c.T3, c.Start, c.End);
    for (const auto& [t, v] : c.Values) {
      const float value = s->ValueAt(t);
      EXPECT_TRUE(std::isfinite(value));
      EXPECT_NEAR(value, v, 1e-4) << c.T1 << "/" << c.T2 << "/" << c.T3 << " at " << t;
    }
  }
}

TEST(Ease, Squares) {
  EXPECT_EQ(EaseInSquare(0.5f), 0.25f);
  EXPECT_EQ(EaseOutSquare(0.5f), 0.75f);
  EXPECT_EQ(EaseOutSquare(1.0f), 1.0f);
}

}  // namespace
