#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ArrowGenerator.h"
#include "BroomGenerator.h"
#include "kxMeshCoverage.h"
#include "kxSCurve.h"

namespace {

// The S-curve as written: i * i shr 7 for the first half, mirrored.
int32_t ModelSCurve(int32_t i) { return i < 128 ? (i * i) >> 7 : 255 - (((255 - i) * (255 - i)) >> 7); }

TEST(SCurveTable, MatchesTheModel) {
  for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(SCurveTable[static_cast<size_t>(i)], ModelSCurve(i)) << i;
  const struct {
    int32_t I, V;
  } rows[] = {{0, 0}, {64, 32}, {127, 126}, {128, 129}, {191, 223}, {255, 255}};
  for (const auto& r : rows) EXPECT_EQ(SCurveAt(r.I), r.V) << r.I;
  // Indexes past either end read the end values.
  EXPECT_EQ(SCurveAt(-8), 0);
  EXPECT_EQ(SCurveAt(263), 255);
  EXPECT_EQ(SCurveAt(INT32_MIN), 0);
}

struct TCollected {
  std::vector<TRecordedTriangle> Triangles;
  TMeshSink Sink() {
    return [this](const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
      TRecordedTriangle t;
      t.Destination = {a, b, c};
      Triangles.push_back(t);
    };
  }
};

const TSweepRect ArrowRect{0, 150, 0, 200};  // top, height, left, width

TEST(TArrow, SweptOverTheWholeTurnStaysInRange) {
  for (float soft : {0.0f, 0.5f, 50.0f}) {
    TCollected out;
    TOwned<TArrow> arrow(New<TArrow>(ArrowRect, 100.0f, 75.0f, soft, out.Sink()));
    for (int32_t step = 0; step <= 720; ++step) {
      const float theta = 2 * Pi * static_cast<float>(step) / 720;
      out.Triangles.clear();
      arrow->Sweep(theta);
      for (const TRecordedTriangle& t : out.Triangles)
        for (const TPoint3F& p : t.Destination) {
          ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y)) << theta;
          ASSERT_GE(p.Z, 0) << theta;
          ASSERT_LE(p.Z, 255) << theta;
        }
      // Far outside both bands the table is read at its ends.
      for (const TPointF& q : {PointF(-1e6f, 0), PointF(1e6f, 1e6f), PointF(100, 75), PointF(100, -1e5f)}) {
        const float z = arrow->ShadeAt(q);
        ASSERT_GE(z, 0);
        ASSERT_LE(z, 255);
      }
    }
  }
}

TEST(TArrow, EndsOfTheTurn) {
  TCollected out;
  TOwned<TArrow> arrow(New<TArrow>(ArrowRect, 100.0f, 75.0f, 10.0f, out.Sink()));
  arrow->Sweep(0);
  EXPECT_TRUE(out.Triangles.empty());
  arrow->Sweep(2 * Pi);
  ASSERT_EQ(out.Triangles.size(), 2u);
  for (double v : Coverage(out.Triangles, 200, 150)) ASSERT_EQ(v, 0);
  arrow->Sweep(Pi);
  EXPECT_EQ(arrow->Theta(), 3.1415915f);
}

// The hand at 3 o'clock: the upper right quarter about the centre is
// uncovered, the rest not, with soft edges along the 12 o'clock line and the hand.
TEST(TArrow, AQuarterTurnUncoversTheUpperRightQuarter) {
  TCollected out;
  TOwned<TArrow> arrow(New<TArrow>(ArrowRect, 100.0f, 75.0f, 10.0f, out.Sink()));
  arrow->Sweep(Pi / 2);
  const std::vector<double> g = Coverage(out.Triangles, 200, 150);
  const auto at = [&](int32_t x, int32_t y) { return g[static_cast<size_t>(y * 200 + x)]; };
  EXPECT_NEAR(at(150, 20), 0, 1e-3);
  EXPECT_NEAR(at(190, 5), 0, 1e-3);
  EXPECT_NEAR(at(50, 20), 255, 1e-3);
  EXPECT_NEAR(at(50, 120), 255, 1e-3);
  EXPECT_NEAR(at(150, 120), 255, 1e-3);
  // Across the 12 o'clock line above the centre, and across the hand: eased ramps.
  EXPECT_GT(at(100, 20), 50);
  EXPECT_LT(at(100, 20), 205);
  EXPECT_GT(at(150, 75), 50);
  EXPECT_LT(at(150, 75), 205);
}

const TSweepRect BroomRect{0, 24, 0, 32};

template <class T>
TOwned<TBroom> MakeBroom(float soft, float offset, TCollected& out) {
  return TOwned<TBroom>(New<T>(BroomRect, soft, offset, out.Sink()));
}

using TBroomMaker = TOwned<TBroom> (*)(float, float, TCollected&);
const struct {
  const char* Name;
  TBroomMaker Make;
} Brooms[] = {{"up", MakeBroom<TBroomUp>},          {"right", MakeBroom<TBroomRight>},
              {"down", MakeBroom<TBroomDown>},      {"left", MakeBroom<TBroomLeft>},
              {"up right", MakeBroom<TBroomUpRight>}, {"down right", MakeBroom<TBroomDownRight>},
              {"down left", MakeBroom<TBroomDownLeft>}, {"up left", MakeBroom<TBroomUpLeft>}};

// Every broom covers the whole picture at its start angle and has uncovered it
// at its end angle, whatever the soft width; on the way z stays in range.
TEST(TBroom, EachDirectionSweepsThePictureFromCoveredToUncovered) {
  for (const auto& b : Brooms)
    for (float soft : {0.0f, 0.5f, 50.0f}) {
      SCOPED_TRACE(std::string(b.Name) + " soft " + std::to_string(soft));
      TCollected out;
      TOwned<TBroom> broom = b.Make(soft, 20, out);
      float start = 0, end = 0;
      broom->GetRange(start, end);
      EXPECT_LT(start, end);
      broom->Sweep(start);
      for (double v : Coverage(out.Triangles, 32, 24)) ASSERT_NEAR(v, 255, 1e-3);
      out.Triangles.clear();
      broom->Sweep(end);
      for (double v : Coverage(out.Triangles, 32, 24)) ASSERT_NEAR(v, 0, 1e-3);
      for (int32_t step = 0; step <= 64; ++step) {
        out.Triangles.clear();
        broom->Sweep(start + (end - start) * static_cast<float>(step) / 64);
        for (const TRecordedTriangle& t : out.Triangles)
          for (const TPoint3F& p : t.Destination) ASSERT_TRUE(p.Z >= 0 && p.Z <= 255 && std::isfinite(p.X));
      }
    }
}

TEST(TBroom, NoSoftWidthGivesAHardFront) {
  TCollected out;
  TOwned<TBroom> broom = MakeBroom<TBroomUp>(0, 20, out);
  EXPECT_EQ(broom->SoftAngle(), 0);
  broom->Sweep(Pi);
  for (const TRecordedTriangle& t : out.Triangles)
    for (size_t i = 1; i < 3; ++i) EXPECT_TRUE(t.Destination[i].Z == 0 || t.Destination[i].Z == 255);
}

// The downward broom runs past 2 pi: angles below pi count as past it, and
// its soft zone there is drawn in single steps like anywhere else.
TEST(TBroom, DownwardBroomUnwrapsAndStepsFinelyPastTwoPi) {
  TCollected out;
  TOwned<TBroom> down = MakeBroom<TBroomDown>(8, 20, out);
  EXPECT_TRUE(down->Unwrap());
  TCollected other;
  EXPECT_FALSE(MakeBroom<TBroomUp>(8, 20, other)->Unwrap());
  float start = 0, end = 0;
  down->GetRange(start, end);
  const float lean = std::atan(2.0f * 20 / 32);
  EXPECT_FLOAT_EQ(start, 3 * Pi / 2 - down->SoftAngle() + lean);
  EXPECT_FLOAT_EQ(end, 5 * Pi / 2 - lean);
  const float step = 2 * Pi / 1000;
  const int32_t softSteps = static_cast<int32_t>(down->SoftAngle() / step);
  ASSERT_GT(softSteps, 20);
  for (float front : {3 * Pi / 2 + 0.1f, 2 * Pi + 0.3f}) {
    out.Triangles.clear();
    down->Sweep(front);
    EXPECT_GE(static_cast<int32_t>(out.Triangles.size()), 100 + softSteps - 10) << front;
    // The rim values rise from 0 to 255 across the soft zone.
    int32_t eased = 0;
    for (const TRecordedTriangle& t : out.Triangles) eased += t.Destination[2].Z > 0 && t.Destination[2].Z < 255;
    EXPECT_GE(eased, softSteps - 4) << front;
  }
}

TEST(TBroom, PivotFractions) {
  TCollected out;
  TOwned<TBroom> up = MakeBroom<TBroomUp>(0, 12, out);
  EXPECT_FLOAT_EQ(up->PivotXFraction(), 0.5f);
  EXPECT_FLOAT_EQ(up->PivotYFraction(), -0.5f);
}

}  // namespace
