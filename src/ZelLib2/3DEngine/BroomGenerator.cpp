/*
 * Sweeps a front around a pivot and emits the full turn as a fan of triangles, with z 0 behind the
 * front, 255 ahead of it and an S-curve between. Each derived constructor places the pivot, the
 * soft angle and the front's start and end angles, which Sweep and ZAt then only read. Angles run
 * clockwise from straight up.
 */
#include "BroomGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kxSCurve.h"
#include "kxSaturate.h"

namespace {

constexpr float AngleStep = 0.0062831854f;  // 2 pi / 1000
constexpr int32_t RimSteps = 1000;

// arctan(1 / x), pi / 2 for 0.
float ArcCot(float x) { return x == 0 ? Pi / 2 : std::atan(1 / x); }

// The angle the soft width subtends at distance d: 2 arccot(2 d / s).
// No soft width gives a hard front.
float SoftAngleAt(float distance, float softWidth) {
  // A width of 100 at distance 50 gives 2 arccot(1), a quarter turn; distance 0 gives a half turn.
  return softWidth > 0 ? 2 * ArcCot(2 * distance / softWidth) : 0.0f;
}

// arctan(y / x) for x >= 0, 0 when both are 0 (an empty rectangle).
float ArcTanOf(float y, float x) { return std::atan2(y, x); }

}  // namespace

TBroom::TBroom(const TSweepRect& rect, float offset, TMeshSink sink)
    : FTop(rect.Top), FHeight(rect.Height), FLeft(rect.Left), FWidth(rect.Width), FOffset(offset), FSink(std::move(sink)) {}

// Moves the first half turn past 2 pi, so a front that runs across straight up meets steadily
// growing angles.
float TBroom::Unwrapped(float phi) const { return FUnwrap && phi < Pi ? phi + 2 * Pi : phi; }

float TBroom::ZAt(float phi, float front) const {
  if (phi < front) return 0;
  // With front 1 and soft angle 0.5, phi 1.1 reads entry 51. A soft angle of 0 never reaches this
  // division, since phi >= front then fails the test.
  if (phi < front + FSoftAngle) return static_cast<float>(SCurveAt(RoundToInt32((phi - front) * 255.0 / FSoftAngle)));
  return 255;
}

void TBroom::Sweep(float front) {
  const float radius = FWidth + FHeight + FOffset;
  float z[RimSteps + 1];
  for (int32_t i = 0; i <= RimSteps; ++i) z[i] = ZAt(Unwrapped(static_cast<float>(i) * AngleStep), front);
  const auto rim = [&](int32_t k) {
    const float a = static_cast<float>(k) * AngleStep;
    return Point3F(FPivotX + radius * std::sin(a), FPivotY - radius * std::cos(a), z[k]);
  };
  int32_t i = 0;
  while (i < RimSteps) {
    // Single steps while the soft zone is near, judged on the unwrapped angle
    // that the z values use.
    const float phi = Unwrapped(static_cast<float>(i) * AngleStep);
    // A wedge of ten steps is taken only if it ends before the front or starts beyond the soft
    // zone. Front 1.0 with soft angle 0.1 gives single steps from 150 to 176, then tens up to 996,
    // and the min cuts the last wedge at 1000.
    const bool near = phi + 10 * AngleStep >= front && phi <= front + FSoftAngle;
    const int32_t j = std::min(i + (near ? 1 : 10), RimSteps);
    // The pivot gets its own z in each triangle, so wedges of constant z stay flat.
    FSink(Point3F(FPivotX, FPivotY, (z[i] + z[j]) / 2), rim(j), rim(i));
    i = j;
  }
}

TBroomUp::TBroomUp(const TSweepRect& r, float s, float b, TMeshSink sink) : TBroom(r, b, std::move(sink)) {
  FPivotX = r.Left + r.Width / 2;
  FPivotY = r.Top - b;
  FSoftAngle = SoftAngleAt(b + r.Height / 2, s);
  // At the start the soft zone's far edge touches the top right corner, so the picture is all 255;
  // at the end the front reaches the top left one. Width 200 and b 100 put these corners at 3 pi /
  // 4 and 5 pi / 4.
  FStart = Pi / 2 - FSoftAngle + ArcTanOf(2 * b, r.Width);
  FEnd = 3 * Pi / 2 - ArcTanOf(2 * b, r.Width);
}

TBroomRight::TBroomRight(const TSweepRect& r, float s, float b, TMeshSink sink) : TBroom(r, b, std::move(sink)) {
  FPivotX = r.Left + r.Width + b;
  FPivotY = r.Top + r.Height / 2;
  FSoftAngle = SoftAngleAt(b + r.Width / 2, s);
  FStart = Pi - FSoftAngle + ArcTanOf(2 * b, r.Height);
  FEnd = 2 * Pi - ArcTanOf(2 * b, r.Height);
}

TBroomDown::TBroomDown(const TSweepRect& r, float s, float b, TMeshSink sink) : TBroom(r, b, std::move(sink)) {
  // From below, the picture spans straight up, and FEnd can reach 5 pi / 2.
  SetUnwrap();
  FPivotX = r.Left + r.Width / 2;
  FPivotY = r.Top + r.Height + b;
  FSoftAngle = SoftAngleAt(b + r.Height / 2, s);
  FStart = 3 * Pi / 2 - FSoftAngle + ArcTanOf(2 * b, r.Width);
  FEnd = 5 * Pi / 2 - ArcTanOf(2 * b, r.Width);
}

TBroomLeft::TBroomLeft(const TSweepRect& r, float s, float b, TMeshSink sink) : TBroom(r, b, std::move(sink)) {
  FPivotX = r.Left - b;
  FPivotY = r.Top + r.Height / 2;
  FSoftAngle = SoftAngleAt(b + r.Width / 2, s);
  // This can be negative: with b 0 it is -FSoftAngle, and phi 0 already reads 255.
  FStart = ArcTanOf(2 * b, r.Height) - FSoftAngle;
  FEnd = Pi - ArcTanOf(2 * b, r.Height);
}

namespace {
// The pivot's distance from the picture's centre, for the corner brooms.
float CornerDistance(const TSweepRect& r, float b) { return std::hypot(b + r.Width / 2, b + r.Height / 2); }
}  // namespace

TBroomUpRight::TBroomUpRight(const TSweepRect& r, float s, float b, TMeshSink sink) : TBroom(r, b, std::move(sink)) {
  FPivotX = r.Left + r.Width + b;
  FPivotY = r.Top - b;
  FSoftAngle = SoftAngleAt(CornerDistance(r, b), s);
  // Seen from a corner pivot, the two neighbouring corners bound the picture: here bottom right
  // first, top left last.
  FStart = Pi - FSoftAngle + ArcTanOf(b, b + r.Height);
  FEnd = 3 * Pi / 2 - ArcTanOf(b, b + r.Width);
}

TBroomDownRight::TBroomDownRight(const TSweepRect& r, float s, float b, TMeshSink sink)
    : TBroom(r, b, std::move(sink)) {
  FPivotX = r.Left + r.Width + b;
  FPivotY = r.Top + r.Height + b;
  FSoftAngle = SoftAngleAt(CornerDistance(r, b), s);
  FStart = 3 * Pi / 2 - FSoftAngle + ArcTanOf(b, b + r.Width);
  // Stays within 2 pi for b >= 0, so no unwrapping is needed here.
  FEnd = 2 * Pi - ArcTanOf(b, b + r.Height);
}

TBroomDownLeft::TBroomDownLeft(const TSweepRect& r, float s, float b, TMeshSink sink) : TBroom(r, b, std::move(sink)) {
  FPivotX = r.Left - b;
  FPivotY = r.Top + r.Height + b;
  FSoftAngle = SoftAngleAt(CornerDistance(r, b), s);
  FStart = ArcTanOf(b, b + r.Height) - FSoftAngle;
  FEnd = Pi / 2 - ArcTanOf(b, b + r.Width);
}

TBroomUpLeft::TBroomUpLeft(const TSweepRect& r, float s, float b, TMeshSink sink) : TBroom(r, b, std::move(sink)) {
  FPivotX = r.Left - b;
  FPivotY = r.Top - b;
  FSoftAngle = SoftAngleAt(CornerDistance(r, b), s);
  FStart = Pi / 2 - FSoftAngle + ArcTanOf(b, b + r.Width);
  FEnd = Pi - ArcTanOf(b, b + r.Height);
}
