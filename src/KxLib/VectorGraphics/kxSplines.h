// Bezier curves, their flattening into line segments, and TSmoother, an
// ease-in / linear / ease-out speed profile (the key point lists of the show
// model time their motion with it; it has nothing to do with drawing).
#pragma once

#include <cstdint>

#include "kxGeometry.h"
#include "qpTypes.h"

// (1-t)^2 P0 + 2t(1-t) P1 + t^2 P2, per coordinate.
TPointF QuadraticBezierPoint(float t, const TPointF& p0, const TPointF& p1, const TPointF& p2);
// (1-t)^3 P0 + 3t(1-t)^2 P1 + 3t^2(1-t) P2 + t^3 P3, per coordinate.
TPointF CubicBezierPoint(float t, const TPointF& p0, const TPointF& p1, const TPointF& p2, const TPointF& p3);

// The state of one curve being flattened.
struct TCurveFlattener {
  using TLineTo = void (*)(void* data, const TPointF& to);
  using TIsFlat = bool (*)(void* data, float dx, float dy);

  TLineTo LineTo = nullptr;  // receives the end of every segment
  void* LineToData = nullptr;
  TIsFlat IsFlat = nullptr;  // true when a chord of that extent is short enough
  void* IsFlatData = nullptr;
  // Where the curve's shape matters (the bitmap and a margin), or null for
  // everywhere. A curve reaching beyond it is first split where it crosses
  // the reach's borders (halved until each piece's control polygon lies
  // wholly inside, or wholly beyond one border): a piece beyond is one
  // segment, a piece inside is flattened as a curve of its own. So the
  // segments are spent where the curve is seen, however far away its control
  // points lie.
  const TRectF* Reach = nullptr;
  TPointF P0, P1, P2, P3;  // P0 the start point; P3 for cubics only
};

// A curve is split at most this deep, so one curve (or one piece of it inside
// the reach) gives at most 1024 segments whatever its coordinates.
constexpr int32_t MaxFlattenDepth = 10;
// A curve is halved at most this deep, and at most this often, when it is
// split to the reach: pieces across a border that are still wider than a
// sub-pixel then are one segment. A curve seen where it crosses the reach
// needs a few halvings per level; only control points so far away that the
// doubles lose the curve's shape (beyond about 2^50 pixels) come to either
// bound.
constexpr int32_t MaxReachSplitDepth = 64;
constexpr int32_t MaxReachSplits = 1024;
// A piece of a curve is flat when its chord passes IsFlat and its own control
// points lie within this distance (pixels) of the chord.
constexpr float MaxControlDeviation = 0.5f;

// Emits the segments of the piece of the curve between parameters t0 and t1,
// whose points are from and to.
void FlattenQuadratic(const TCurveFlattener& flattener, const TPointF& from, const TPointF& to, float t0, float t1);
void FlattenCubic(const TCurveFlattener& flattener, const TPointF& from, const TPointF& to, float t0, float t1);

// x^2 and 1 - (1 - x)^2, rounded to single precision.
float EaseInSquare(float x);
float EaseOutSquare(float x);

class TSmoother : public TCommonObject {
public:
  // A ramp-in of t1, a linear part of t2 and a ramp-out of t3 from start to
  // finish. The ramps run at half the linear speed. A zero or negative total
  // time (t1 + t2 + t3, and that plus t2) is refused as a time to spread the
  // change over: the speed is 0, so the value stays at start and becomes
  // finish at the total time.
  void Setup(float t1, float t2, float t3, float start, float finish);
  float ValueAt(float t) const;

  float RampInEnd = 0;  // T1
  float LinearEnd = 0;  // T1 + T2
  float TotalTime = 0;  // T1 + T2 + T3
  float StartValue = 0;
  float RampInValue = 0;
  float LinearEndValue = 0;
  float RampInAmount = 0;
  float Speed = 0;  // value change per time unit in the linear part
  float RampOutAmount = 0;
  float InvRampIn = 0;
  float InvRampOut = 0;
  float EndValue = 0;
};
