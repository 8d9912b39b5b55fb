// The transition meshes against geometry worked out independently of them: the
// clock and broom meshes tile their picture exactly once and uncover the
// sector the hand has passed; the masks are opaque inside their inner front and
// empty beyond their outer one, by each mask's own distance; the rolled 3-D
// page keeps its lengths (a page rolled onto a cylinder is not stretched).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "RollTriangles3.h"
#include "kxDrawFilter.h"
#include "kxDrawFilter2.h"
#include "kxMeshCoverage.h"
#include "kxRecordingTiles.h"

namespace {

constexpr int32_t GeometryW = 96, GeometryH = 64;
const TRect GeometryRect{0, 0, GeometryW, GeometryH};

// The filter over the rectangle (also its view) at t, drawn into a 3 x 2 grid.
std::vector<TRecordedTriangle> MeshAt(TDrawFilter& filter, float t, float softEdge) {
  TOwned<TRecordingController> grid(TRecordingController::Uniform(GeometryW, GeometryH, 3, 2));
  filter.Init(GeometryRect, 1000, softEdge);
  filter.SetViewRect(GeometryRect);
  filter.SetPosition(t * 1000);
  filter.BuildMesh(grid.Get());
  return grid->Triangles();
}

double TotalArea(const std::vector<TRecordedTriangle>& triangles) {
  double area = 0;
  for (const TRecordedTriangle& t : triangles) area += TriangleArea(t.Destination);
  return area;
}

// The clockwise angle of (x, y) about (cx, cy) from straight up, 0..2 pi.
double ClockAngle(double x, double y, double cx, double cy) {
  const double a = std::atan2(x - cx, cy - y);
  return a < 0 ? a + 2 * std::numbers::pi : a;
}

// The distance of (x, y) from the whole line through (cx, cy) at the clock angle a.
double LineDistance(double x, double y, double cx, double cy, double a) {
  return std::fabs((x - cx) * std::cos(a) + (y - cy) * std::sin(a));
}

TEST(ClockMesh, TilesThePictureOnceAndUncoversThePassedSector) {
  const double cx = GeometryW / 2, cy = GeometryH / 2;
  for (const float soft : {0.0f, 0.5f, 6.0f}) {
    TOwned<TClockEffect> clock(New<TClockEffect>(false, 0.5f, 0.5f));
    for (int32_t step = 1; step < 64; ++step) {
      const float t = static_cast<float>(step) / 64;
      const std::vector<TRecordedTriangle> mesh = MeshAt(*clock, t, soft);
      const double theta = static_cast<double>(t) * 2 * std::numbers::pi;
      ASSERT_NEAR(TotalArea(mesh), GeometryW * GeometryH, GeometryW * GeometryH * 1e-3) << "soft " << soft << " theta " << theta;
      const std::vector<double> alpha = Coverage(mesh, GeometryW, GeometryH);
      const double margin = std::max(2.0, 1.5 * soft);
      for (int32_t y = 0; y < GeometryH; ++y)
        for (int32_t x = 0; x < GeometryW; ++x) {
          const double px = x + 0.5, py = y + 0.5;
          if (std::fabs(px - cx) < margin || LineDistance(px, py, cx, cy, theta) < margin) continue;
          const bool passed = ClockAngle(px, py, cx, cy) < theta;
          ASSERT_NEAR(alpha[static_cast<size_t>(y * GeometryW + x)], passed ? 255 : 0, 0.5)
              << "soft " << soft << " theta " << theta << " at " << x << ", " << y;
        }
    }
  }
}

// The angle of (x, y) seen from the pivot as the broom measures it: the rim
// point (px + r sin phi, py - r cos phi).
double BroomAngle(double x, double y, double px, double py, bool unwrap) {
  double a = std::atan2(x - px, py - y);
  if (a < 0) a += 2 * std::numbers::pi;
  return unwrap && a < std::numbers::pi ? a + 2 * std::numbers::pi : a;
}

TEST(BroomMesh, TilesThePictureAndUncoversWhatTheFrontPassed) {
  for (int32_t variant = 1; variant <= 8; ++variant)
    for (const float soft : {0.0f, 8.0f}) {
      TOwned<TBroomEffect> effect(New<TBroomEffect>(variant, 40.0f));
      // The broom the effect sweeps, made alike for its pivot and range.
      const TSweepRect r{0, GeometryH, 0, GeometryW};
      TOwned<TBroom> broom;
      const TMeshSink none = [](const TPoint3F&, const TPoint3F&, const TPoint3F&) {};
      switch (variant) {
        case 1: broom.Reset(New<TBroomUp>(r, soft, 40.0f, none)); break;
        case 2: broom.Reset(New<TBroomRight>(r, soft, 40.0f, none)); break;
        case 3: broom.Reset(New<TBroomDown>(r, soft, 40.0f, none)); break;
        case 4: broom.Reset(New<TBroomLeft>(r, soft, 40.0f, none)); break;
        case 5: broom.Reset(New<TBroomUpRight>(r, soft, 40.0f, none)); break;
        case 6: broom.Reset(New<TBroomDownRight>(r, soft, 40.0f, none)); break;
        case 7: broom.Reset(New<TBroomDownLeft>(r, soft, 40.0f, none)); break;
        default: broom.Reset(New<TBroomUpLeft>(r, soft, 40.0f, none)); break;
      }
      float start = 0, end = 0;
      broom->GetRange(start, end);
      const double px = broom->PivotXFraction() * GeometryW, py = broom->PivotYFraction() * GeometryH;
      for (int32_t step = 0; step <= 16; ++step) {
        const float t = static_cast<float>(step) / 16;
        const std::vector<TRecordedTriangle> mesh = MeshAt(*effect, t, soft);
        ASSERT_NEAR(TotalArea(mesh), GeometryW * GeometryH, GeometryW * GeometryH * 1e-3) << "variant " << variant << " t " << t;
        const double front = start + (end - start) * static_cast<double>(t);
        const std::vector<double> alpha = Coverage(mesh, GeometryW, GeometryH);
        for (int32_t y = 0; y < GeometryH; ++y)
          for (int32_t x = 0; x < GeometryW; ++x) {
            const double phi = BroomAngle(x + 0.5, y + 0.5, px, py, broom->Unwrap());
            // Two rim steps of 0.36 degrees either side are the fan's own resolution.
            const double resolution = 2 * 0.0062831854;
            const double a = alpha[static_cast<size_t>(y * GeometryW + x)];
            const bool passed = phi < front - resolution;
            if (!passed && phi <= front + broom->SoftAngle() + resolution) continue;  // the soft zone
            ASSERT_NEAR(a, passed ? 255 : 0, 0.5) << "variant " << variant << " t " << t << " at " << x << ", " << y;
          }
      }
    }
}

// A mask's own distance of a point from its centre: where its front has passed
// at that distance the new slide shows.
struct TDistanceCase {
  const char* Name;
  TCommonFilter* (*Make)();
  double (*Distance)(double dx, double dy);
};

const TDistanceCase DistanceCases[] = {
    {"circle", [] { return static_cast<TCommonFilter*>(New<TCircleFilter>(false, 0.3f, 0.6f)); },
     [](double dx, double dy) { return std::hypot(dx, dy); }},
    {"hlines", [] { return static_cast<TCommonFilter*>(New<THLines>(0.3f, 0.6f)); },
     [](double dx, double) { return std::fabs(dx); }},
    {"vlines", [] { return static_cast<TCommonFilter*>(New<TVLines>(0.3f, 0.6f)); },
     [](double, double dy) { return std::fabs(dy); }},
    {"rhomb", [] { return static_cast<TCommonFilter*>(New<TRhombFilter>(0.3f, 0.6f)); },
     [](double dx, double dy) { return std::fabs(dx) + std::fabs(dy); }},
    {"square", [] { return static_cast<TCommonFilter*>(New<TSquareFilter>(0.3f, 0.6f)); },
     [](double dx, double dy) { return std::max(std::fabs(dx), std::fabs(dy) * GeometryW / GeometryH); }},
};

TEST(MaskMesh, OpaqueInsideTheInnerFrontAndEmptyBeyondTheOuter) {
  for (const TDistanceCase& mask : DistanceCases)
    for (const float soft : {0.0f, 10.0f}) {
      TOwned<TCommonFilter> filter(mask.Make());
      for (int32_t step = 1; step < 32; ++step) {
        const float t = static_cast<float>(step) / 32;
        const std::vector<TRecordedTriangle> mesh = MeshAt(*filter, t, soft);
        const double outer = static_cast<double>(t) * filter->Radius(), inner = outer - soft;
        // The circle is a polygon of 128 sides: its chords lie inside the circle.
        const double chord = 1 - std::cos(std::numbers::pi / 128);
        const std::vector<double> alpha = Coverage(mesh, GeometryW, GeometryH);
        double previousArea = 0;
        for (int32_t y = 0; y < GeometryH; ++y)
          for (int32_t x = 0; x < GeometryW; ++x) {
            const double d = mask.Distance(x + 0.5 - filter->Centre().X, y + 0.5 - filter->Centre().Y);
            const double a = alpha[static_cast<size_t>(y * GeometryW + x)];
            if (d < inner * (1 - chord) - 0.5) {
              ASSERT_NEAR(a, 255, 0.5) << mask.Name << " t " << t << " at " << x << ", " << y;
            } else if (d > outer + 0.5) {
              ASSERT_LT(a, 0.5) << mask.Name << " t " << t << " at " << x << ", " << y;
            } else if (d > inner + 0.5 && d < outer * (1 - chord) - 0.5) {
              ASSERT_TRUE(a > 0 && a < 255) << mask.Name << " t " << t << " at " << x << ", " << y << ": " << a;
            }
          }
        // No two triangles overlap: what they cover of the picture is at most the picture.
        double area = 0;
        for (const TRecordedTriangle& tri : mesh) area += TriangleArea(tri.Destination);
        ASSERT_LE(area, GeometryW * GeometryH * (1 + 1e-4)) << mask.Name << " t " << t;
        ASSERT_GE(area + 1e-6, previousArea);
        previousArea = area;
      }
    }
}

// How far past the line the page rolls from a point lies, in pixels: the roll
// line, or the near edge while the roll line has not reached it. Beyond the
// maximum angle the page goes on along the tangent in the screen plane.
double RolledDistance(const TRoller3& roller, double position, double x, double y) {
  const double dx = roller.Dx(), dy = roller.Dy();
  const double left = 10, top = 20, right = 170, bottom = 120;
  const double nearX = dx >= 0 ? left : right, nearY = dy >= 0 ? top : bottom;
  if (dx == 0 || dy == 0) {
    const double d = dx == 0 ? dy : dx, nearEdge = dx == 0 ? nearY : nearX, v = dx == 0 ? y : x;
    const double base = (nearEdge - position) * d > 0 ? nearEdge : position;
    return (v - base) * d;
  }
  const double sx = dx > 0 ? 1 : -1, farX = dx >= 0 ? right : left, farY = dy >= 0 ? bottom : top;
  const double u = farX - sx * (std::fabs(x - farX) + std::fabs(y - farY)) / 2;
  const double nearPos = nearX - sx * ((bottom - top) - (right - left)) / 2;
  const double base = (nearPos - position) / dx > 0 ? nearPos : position;
  return (u - base) / dx;
}

// Rolled onto the cylinder (depth factor 1) the page keeps its lengths: points
// a small step apart across the roll line stay that far apart in 3-D, wherever
// the roll line is, also while the page turns about its near edge.
TEST(RolledPage, KeepsItsLengthsInThreeDimensions) {
  std::mt19937 random(55);
  std::uniform_real_distribution<double> unit(0, 1);
  constexpr float Radius = 15, MaxAngle = 4.712389f;
  int32_t checked = 0;
  for (int32_t direction = 1; direction <= 8; ++direction) {
    TOwned<TRoller3> roller(New<TRoller3>(direction, 10.0f, 20.0f, 170.0f, 120.0f, true, 1.0f));
    roller->SetRadius(Radius);
    roller->SetMaxAngle(MaxAngle);
    roller->SetFineStep(8);
    roller->SetSink([](const TPoint3F&, const TPoint3F&, bool, const TPoint3F&) {});
    float start = 0, end = 0;
    roller->GetRange(start, end);
    const double dx = roller->Dx(), dy = roller->Dy();
    for (int32_t k = 0; k <= 20; ++k) {
      const float position = start + (end - start) * static_cast<float>(k) / 20;
      roller->SetPosition(position);
      for (int32_t n = 0; n < 200; ++n) {
        const double x = 11 + 158 * unit(random), y = 21 + 98 * unit(random);  // both points on the page
        constexpr double h = 0.25;  // along the roll direction
        const double g = RolledDistance(*roller, position, x, y);
        if (g + h > Radius * (MaxAngle - 0.01)) continue;
        const TPoint3F a = roller->Project(Point3F(static_cast<float>(x), static_cast<float>(y), 0));
        const TPoint3F b = roller->Project(Point3F(static_cast<float>(x + h * dx), static_cast<float>(y + h * dy), 0));
        const double length = std::sqrt(std::pow(b.X - a.X, 2) + std::pow(b.Y - a.Y, 2) + std::pow(b.Z - a.Z, 2));
        ASSERT_NEAR(length, h, 0.01) << "direction " << direction << " position " << position << " at " << x << ", "
                                     << y << " (" << g << " past the line)";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 8 * 21 * 100);
}

}  // namespace
