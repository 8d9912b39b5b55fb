#include "kxSplines.h"

#include <algorithm>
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
int32_t PieceHull(const TCurveFlattener& f, const TPointF& from, const TPointF& to, float t0, float t1, TVec* hull) {
  const double h = static_cast<double>(t1) - t0;
  hull[0] = {from.X, from.Y};
  if (Cubic) {
    const TVec d0 = CubicDerivative(t0, f), d1 = CubicDerivative(t1, f);
    hull[1] = {from.X + d0.X * h / 3.0, from.Y + d0.Y * h / 3.0};
    hull[2] = {to.X - d1.X * h / 3.0, to.Y - d1.Y * h / 3.0};
    hull[3] = {to.X, to.Y};
    return 4;
  }
  const TVec d0 = QuadraticDerivative(t0, f);
  hull[1] = {from.X + d0.X * h / 2.0, from.Y + d0.Y * h / 2.0};
  hull[2] = {to.X, to.Y};
  return 3;
}

TPointF ToPoint(const TVec& v) { return {static_cast<float>(v.X), static_cast<float>(v.Y)}; }

// A piece is flat when its chord passes the flattener's test and its control
// points lie close to the chord: a loop or a bulge whose ends are close is
// split further.
bool PieceIsFlat(const TCurveFlattener& f, const TVec* hull, int32_t n) {
  const TPointF from = ToPoint(hull[0]), to = ToPoint(hull[n - 1]);
  if (!f.IsFlat(f.IsFlatData, to.X - from.X, to.Y - from.Y)) return false;
  for (int32_t i = 1; i < n - 1; ++i)
    if (!(DistanceFromChord(from, to, ToPoint(hull[i])) <= MaxControlDeviation)) return false;
  return true;
}

template <bool Cubic>
void Flatten(const TCurveFlattener& f, const TPointF& from, const TPointF& to, float t0, float t1, int32_t depth) {
  bool flat = !(t1 - t0 > 0) || depth >= MaxFlattenDepth;
  if (!flat) {
    TVec hull[4];
    flat = PieceIsFlat(f, hull, PieceHull<Cubic>(f, from, to, t0, t1, hull));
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

// --- Splitting to the reach ---------------------------------------------------------

enum class TReachSide { Beyond, Inside, Across };

// Where a control polygon lies: wholly beyond one border (the piece's shape
// does not matter there: beyond the left or right border it projects onto
// that border as its chord does, beyond the top or bottom onto nothing),
// wholly inside, or across a border.
TReachSide SideOfReach(const TRectF& r, const TVec* hull, int32_t n) {
  bool left = true, right = true, above = true, below = true, inside = true;
  for (int32_t i = 0; i < n; ++i) {
    const TVec& p = hull[i];
    left = left && p.X < r.Left;
    right = right && p.X > r.Right;
    above = above && p.Y < r.Top;
    below = below && p.Y > r.Bottom;
    inside = inside && p.X >= r.Left && p.X <= r.Right && p.Y >= r.Top && p.Y <= r.Bottom;
  }
  if (left || right || above || below) return TReachSide::Beyond;
  return inside ? TReachSide::Inside : TReachSide::Across;
}

// Below a 16th of a pixel both ways a piece is its chord to the rasteriser.
bool IsTiny(const TVec* hull, int32_t n) {
  double minX = hull[0].X, maxX = minX, minY = hull[0].Y, maxY = minY;
  for (int32_t i = 1; i < n; ++i) {
    minX = std::min(minX, hull[i].X);
    maxX = std::max(maxX, hull[i].X);
    minY = std::min(minY, hull[i].Y);
    maxY = std::max(maxY, hull[i].Y);
  }
  return maxX - minX < 1.0 / 16 && maxY - minY < 1.0 / 16;
}

TVec Middle(const TVec& a, const TVec& b) { return {(a.X + b.X) * 0.5, (a.Y + b.Y) * 0.5}; }

// The two halves of a control polygon of n points (de Casteljau at 1/2).
void Halve(const TVec* p, int32_t n, TVec* first, TVec* second) {
  TVec work[4];
  std::copy(p, p + n, work);
  for (int32_t level = 0; level < n; ++level) {
    first[level] = work[0];
    second[n - 1 - level] = work[n - 1 - level];
    for (int32_t i = 0; i < n - 1 - level; ++i) work[i] = Middle(work[i], work[i + 1]);
  }
}

template <bool Cubic>
void SplitToReach(const TCurveFlattener& f, const TVec* piece, int32_t depth, int32_t& splits) {
  constexpr int32_t n = Cubic ? 4 : 3;
  const TReachSide side = SideOfReach(*f.Reach, piece, n);
  if (side == TReachSide::Beyond ||
      (side == TReachSide::Across && (depth >= MaxReachSplitDepth || splits >= MaxReachSplits || IsTiny(piece, n)))) {
    f.LineTo(f.LineToData, ToPoint(piece[n - 1]));
    return;
  }
  if (side == TReachSide::Inside) {
    TCurveFlattener own = f;
    own.P0 = ToPoint(piece[0]);
    own.P1 = ToPoint(piece[1]);
    own.P2 = ToPoint(piece[2]);
    if (Cubic) own.P3 = ToPoint(piece[3]);
    Flatten<Cubic>(own, own.P0, ToPoint(piece[n - 1]), 0.0f, 1.0f, 0);
    return;
  }
  TVec first[4], second[4];
  Halve(piece, n, first, second);
  ++splits;
  SplitToReach<Cubic>(f, first, depth + 1, splits);
  SplitToReach<Cubic>(f, second, depth + 1, splits);
}

template <bool Cubic>
void FlattenInReach(const TCurveFlattener& f, const TPointF& from, const TPointF& to, float t0, float t1) {
  if (f.Reach != nullptr && t1 - t0 > 0) {
    TVec hull[4];
    const int32_t n = PieceHull<Cubic>(f, from, to, t0, t1, hull);
    if (SideOfReach(*f.Reach, hull, n) != TReachSide::Inside) {
      int32_t splits = 0;
      SplitToReach<Cubic>(f, hull, 0, splits);
      return;
    }
  }
  Flatten<Cubic>(f, from, to, t0, t1, 0);
}

}  // namespace

void FlattenQuadratic(const TCurveFlattener& flattener, const TPointF& from, const TPointF& to, float t0, float t1) {
  FlattenInReach<false>(flattener, from, to, t0, t1);
}

void FlattenCubic(const TCurveFlattener& flattener, const TPointF& from, const TPointF& to, float t0, float t1) {
  FlattenInReach<true>(flattener, from, to, t0, t1);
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
