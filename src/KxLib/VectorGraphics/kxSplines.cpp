#include "kxSplines.h"

#include <cmath>

// The curves are evaluated in double precision: the weights sum to 1, so a
// point of finite control points is finite, and each result is stored as a single.
TPointF QuadraticBezierPoint(float t, const TPointF& p0, const TPointF& p1, const TPointF& p2) {
  const double s = 1.0 - t, a = s * s, b = 2.0 * t * s, c = static_cast<double>(t) * t;
  return {static_cast<float>(a * p0.X + b * p1.X + c * p2.X), static_cast<float>(a * p0.Y + b * p1.Y + c * p2.Y)};
}

TPointF CubicBezierPoint(float t, const TPointF& p0, const TPointF& p1, const TPointF& p2, const TPointF& p3) {
  const double s = 1.0 - t, a = s * s * s, b = 3.0 * t * s * s, c = 3.0 * t * t * s,
               d = static_cast<double>(t) * t * t;
  return {static_cast<float>(a * p0.X + b * p1.X + c * p2.X + d * p3.X),
          static_cast<float>(a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y)};
}

namespace {

struct TVec {
  double X, Y;
};

// The derivatives at t, per coordinate.
TVec QuadraticDerivative(double t, const TCurveFlattener& f) {
  return {2.0 * ((1.0 - t) * (f.P1.X - f.P0.X) + t * (f.P2.X - f.P1.X)),
          2.0 * ((1.0 - t) * (f.P1.Y - f.P0.Y) + t * (f.P2.Y - f.P1.Y))};
}

TVec CubicDerivative(double t, const TCurveFlattener& f) {
  const double s = 1.0 - t, a = 3.0 * s * s, b = 6.0 * s * t, c = 3.0 * t * t;
  return {a * (f.P1.X - f.P0.X) + b * (f.P2.X - f.P1.X) + c * (f.P3.X - f.P2.X),
          a * (f.P1.Y - f.P0.Y) + b * (f.P2.Y - f.P1.Y) + c * (f.P3.Y - f.P2.Y)};
}

// The distance of point c from the line through from and to (from itself when
// they coincide).
double DistanceFromChord(const TPointF& from, const TPointF& to, const TPointF& c) {
  const double dx = static_cast<double>(to.X) - from.X, dy = static_cast<double>(to.Y) - from.Y;
  const double cx = static_cast<double>(c.X) - from.X, cy = static_cast<double>(c.Y) - from.Y;
  const double length = std::hypot(dx, dy);
  if (length == 0) return std::hypot(cx, cy);
  return std::fabs(cx * dy - cy * dx) / length;
}

// The control polygon of the piece of the curve between t0 and t1 (from and to
// being its points there), from the derivatives at its ends; returns its size.
template <bool Cubic>
int32_t PieceHull(const TCurveFlattener& f, const TPointF& from, const TPointF& to, float t0, float t1, TPointF* hull) {
  const double h = static_cast<double>(t1) - t0;
  hull[0] = from;
  if (Cubic) {
    const TVec d0 = CubicDerivative(t0, f), d1 = CubicDerivative(t1, f);
    hull[1] = {static_cast<float>(from.X + d0.X * h / 3.0), static_cast<float>(from.Y + d0.Y * h / 3.0)};
    hull[2] = {static_cast<float>(to.X - d1.X * h / 3.0), static_cast<float>(to.Y - d1.Y * h / 3.0)};
    hull[3] = to;
    return 4;
  }
  const TVec d0 = QuadraticDerivative(t0, f);
  hull[1] = {static_cast<float>(from.X + d0.X * h / 2.0), static_cast<float>(from.Y + d0.Y * h / 2.0)};
  hull[2] = to;
  return 3;
}

// A piece is flat when its chord passes the flattener's test and its control
// points lie close to the chord: a loop or a bulge whose ends are close is
// split further.
bool PieceIsFlat(const TCurveFlattener& f, const TPointF* hull, int32_t n) {
  const TPointF& from = hull[0];
  const TPointF& to = hull[n - 1];
  if (!f.IsFlat(f.IsFlatData, to.X - from.X, to.Y - from.Y)) return false;
  for (int32_t i = 1; i < n - 1; ++i)
    if (!(DistanceFromChord(from, to, hull[i]) <= MaxControlDeviation)) return false;
  return true;
}

template <bool Cubic>
void Flatten(const TCurveFlattener& f, const TPointF& from, const TPointF& to, float t0, float t1, int32_t depth) {
  bool flat = !(t1 - t0 > 0) || depth >= MaxFlattenDepth;
  if (!flat) {
    TPointF hull[4];
    const int32_t n = PieceHull<Cubic>(f, from, to, t0, t1, hull);
    flat = (f.IsOutside != nullptr && f.IsOutside(f.IsOutsideData, hull, n)) || PieceIsFlat(f, hull, n);
  }
  if (flat) {
    f.LineTo(f.LineToData, to);
    return;
  }
  const float t = (t0 + t1) * 0.5f;
  const TPointF m = Cubic ? CubicBezierPoint(t, f.P0, f.P1, f.P2, f.P3) : QuadraticBezierPoint(t, f.P0, f.P1, f.P2);
  Flatten<Cubic>(f, from, m, t0, t, depth + 1);
  Flatten<Cubic>(f, m, to, t, t1, depth + 1);
}

}  // namespace

void FlattenQuadratic(const TCurveFlattener& flattener, const TPointF& from, const TPointF& to, float t0, float t1) {
  Flatten<false>(flattener, from, to, t0, t1, 0);
}

void FlattenCubic(const TCurveFlattener& flattener, const TPointF& from, const TPointF& to, float t0, float t1) {
  Flatten<true>(flattener, from, to, t0, t1, 0);
}

// --- Speed profile ----------------------------------------------------------------

float EaseInSquare(float x) { return x * x; }
float EaseOutSquare(float x) { return 1.0f - (1.0f - x) * (1.0f - x); }

void TSmoother::Setup(float t1, float t2, float t3, float start, float finish) {
  RampInEnd = t1;
  LinearEnd = t1 + t2;
  TotalTime = LinearEnd + t3;
  // The ramps at half speed and the middle at full speed cover the change:
  // t1 m + t2 2m + t3 m = finish - start. Without a positive time to spread it
  // over (TotalTime, and the divisor TotalTime + t2) there is no speed at all.
  const float divisor = TotalTime + t2;
  const float m = TotalTime > 0 && divisor > 0 ? (finish - start) / divisor : 0.0f;
  StartValue = start;
  EndValue = finish;
  InvRampIn = t1 > 0 ? 1.0f / t1 : 0.0f;
  RampInAmount = t1 * m;
  RampInValue = t1 * m + start;
  Speed = 2.0f * m;
  LinearEndValue = (LinearEnd + t2) * m + start;
  InvRampOut = t3 > 0 ? 1.0f / t3 : 0.0f;
  RampOutAmount = t3 * m;
}

float TSmoother::ValueAt(float t) const {
  if (!(t > 0)) return StartValue;
  if (t < RampInEnd) return StartValue + EaseInSquare(t * InvRampIn) * RampInAmount;
  if (t <= LinearEnd) return (t - RampInEnd) * Speed + RampInValue;
  if (t >= TotalTime) return EndValue;
  return LinearEndValue + EaseOutSquare((t - LinearEnd) * InvRampOut) * RampOutAmount;
}
