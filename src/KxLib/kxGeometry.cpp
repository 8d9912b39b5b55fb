/*
 * Builds and combines 2-D and 3-D points and vectors, and converts them between global space and
 * frames with arbitrary axes. InitFrame2D and InitFrame3D store the origin and axes together with
 * the reciprocal of the axes' determinant, and the ToLocal functions multiply by that stored value
 * instead of dividing. Changing an axis afterwards without initialising the frame again leaves the
 * reciprocal stale. One threshold, applied through IsNonZeroF, decides both when a vector is too
 * short to normalise and when axes are degenerate.
 */
#include "kxGeometry.h"

#include <cmath>

namespace {

// Products and sums run in extended precision.
using Wide = long double;

// About 2.94e-39. The reciprocal of a value beyond it stays below 3.4e38 and so still fits a
// single.
constexpr double NonZeroThreshold = 1.0 / 3.4e38;

inline float Single(Wide x) { return static_cast<float>(x); }

// The determinant of the 3×3 matrix with rows a, b, c.
Wide Determinant3(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  // Expands along row a. One factor of each product is widened first, so nothing is rounded to
  // single before the subtractions.
  return Wide(a.X) * (Wide(b.Y) * c.Z - Wide(b.Z) * c.Y) - Wide(a.Y) * (Wide(b.X) * c.Z - Wide(b.Z) * c.X) +
         Wide(a.Z) * (Wide(b.X) * c.Y - Wide(b.Y) * c.X);
}

// The local coordinates of d (already relative to the origin) by Cramer's rule.
TPointF Solve2D(const TFrame2D& frame, const TPointF& d) {
  // With axes (2, 0) and (0, 4) the determinant is 8 and InvDet 0.125; d = (6, 8) gives (6·4 -
  // 8·0)·0.125 = 3 and (8·2 - 6·0)·0.125 = 2. A degenerate frame has InvDet 0, so finite input
  // gives zeros.
  const TPointF& x = frame.XAxis;
  const TPointF& y = frame.YAxis;
  return {Single((Wide(d.X) * y.Y - Wide(d.Y) * y.X) * frame.InvDet),
          Single((Wide(d.Y) * x.X - Wide(d.X) * x.Y) * frame.InvDet)};
}

}  // namespace

// The arguments are reordered to match the fields: RectF(1, 10, 2, 20) has Top 2 and Right 10.
TRectF RectF(float left, float right, float top, float bottom) { return {left, top, right, bottom}; }
TSizeF SizeF(float width, float height) { return {width, height}; }
// A NaN makes the comparison false, so MaxF(NaN, 1) is 1 but MaxF(1, NaN) is NaN.
float MaxF(float a, float b) { return a > b ? a : b; }

TPointF PointF(float x, float y) { return {x, y}; }
TPointF VectorF(float x, float y) { return {x, y}; }
TPoint3F Point3F(float x, float y, float z) { return {x, y, z}; }
TPoint3F Vector3F(float x, float y, float z) { return {x, y, z}; }
TPoint3F Point3FromPointF(const TPointF& point, float z) { return {point.X, point.Y, z}; }
TPoint3F Vector3FromVectorF(const TPointF& vector, float z) { return {vector.X, vector.Y, z}; }

TPointF OffsetPointF(const TPointF& point, float dx, float dy) { return {point.X + dx, point.Y + dy}; }
TPointF AddPointsF(const TPointF& a, const TPointF& b) { return {a.X + b.X, a.Y + b.Y}; }
TPointF AddVectorsF(const TPointF& a, const TPointF& b) { return AddPointsF(a, b); }
TPointF SubtractPointsF(const TPointF& a, const TPointF& b) { return {a.X - b.X, a.Y - b.Y}; }
TPointF MovePointF(const TPointF& point, const TPointF& vector) { return AddPointsF(point, vector); }
TPoint3F AddVectors3F(const TPoint3F& a, const TPoint3F& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TPoint3F MovePoint3F(const TPoint3F& point, const TPoint3F& vector) { return AddVectors3F(point, vector); }
bool SamePointF(const TPointF& a, const TPointF& b) { return a.X == b.X && a.Y == b.Y; }

TPointF VectorFBetween(const TPoint3F& a, const TPointF& b) { return {b.X - a.X, b.Y - a.Y}; }
TPoint3F Vector3FBetween(const TPoint3F& a, const TPoint3F& b) { return {b.X - a.X, b.Y - a.Y, b.Z - a.Z}; }
float Distance3F(const TPoint3F& a, const TPoint3F& b) { return Vector3FLength(Vector3FBetween(a, b)); }

float Vector3FLength(const TPoint3F& v) {
  // The square of a single such as 1e30 exceeds the single range; widening before multiplying
  // keeps the sum finite, and only the root is narrowed.
  return Single(std::sqrt(Wide(v.X) * v.X + Wide(v.Y) * v.Y + Wide(v.Z) * v.Z));
}

bool IsNonZeroF(float x) { return x < -NonZeroThreshold || x > NonZeroThreshold; }

TPoint3F NormalizeVector3F(const TPoint3F& vector) {
  float length = Vector3FLength(vector);
  // (3, 0, 4) has length 5 and is scaled by 0.2 to (0.6, 0, 0.8). A zero vector comes back as zero
  // instead of NaN, so callers cannot count on unit length.
  if (!IsNonZeroF(length)) return vector;
  return ScaleVector3F(vector, 1.0f / length);
}

TPointF ScaleVectorF(const TPointF& vector, float factor) { return {vector.X * factor, vector.Y * factor}; }
TPoint3F ScaleVector3F(const TPoint3F& vector, float factor) {
  return {vector.X * factor, vector.Y * factor, vector.Z * factor};
}

TPoint3F CombineVectors3F(const TPoint3F& a, const TPoint3F& b, float weightA, float weightB) {
  // The weights need not add up to 1. Each component is rounded once, after the sum, so 3e38·2 +
  // (-3e38)·2 gives 0 although either product alone exceeds a single.
  return {Single(Wide(a.X) * weightA + Wide(b.X) * weightB), Single(Wide(a.Y) * weightA + Wide(b.Y) * weightB),
          Single(Wide(a.Z) * weightA + Wide(b.Z) * weightB)};
}

TPoint3F CombineThreeVectors3F(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c, float weightA, float weightB,
                               float weightC) {
  return {Single(Wide(a.X) * weightA + Wide(b.X) * weightB + Wide(c.X) * weightC),
          Single(Wide(a.Y) * weightA + Wide(b.Y) * weightB + Wide(c.Y) * weightC),
          Single(Wide(a.Z) * weightA + Wide(b.Z) * weightB + Wide(c.Z) * weightC)};
}

bool InitFrame2D(TFrame2D& frame, const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis) {
  frame.Origin = origin;
  frame.XAxis = xAxis;
  frame.YAxis = yAxis;
  double det = static_cast<double>(Wide(xAxis.X) * yAxis.Y - Wide(yAxis.X) * xAxis.Y);
  // The test depends on the scale of the axes as well as on their angle: perpendicular axes of
  // length 1e-20 have a determinant of 1e-40 and count as degenerate. The frame is filled in even
  // then.
  bool regular = IsNonZeroF(static_cast<float>(det));
  frame.InvDet = regular ? 1.0 / det : 0.0;
  return regular;
}

bool InitFrame3D(TFrame3D& frame, const TPoint3F& origin, const TPoint3F& xAxis, const TPoint3F& yAxis,
                 const TPoint3F& zAxis) {
  frame.Origin = origin;
  frame.XAxis = xAxis;
  frame.YAxis = yAxis;
  frame.ZAxis = zAxis;
  double det = static_cast<double>(Determinant3(xAxis, yAxis, zAxis));
  bool regular = IsNonZeroF(static_cast<float>(det));
  // Frame3DToLocal multiplies by this value without a check, so callers need the returned flag to
  // tell a degenerate frame; unlike in InitFrame2D, a NaN determinant is kept.
  frame.InvDet = regular ? 1.0 / det : det;
  return regular;
}

bool SameFrame3D(const TFrame3D& a, const TFrame3D& b) {
  auto same = [](const TPoint3F& p, const TPoint3F& q) { return p.X == q.X && p.Y == q.Y && p.Z == q.Z; };
  return same(a.Origin, b.Origin) && same(a.XAxis, b.XAxis) && same(a.YAxis, b.YAxis) && same(a.ZAxis, b.ZAxis);
}

TPoint3F Frame3DToGlobal(const TFrame3D& frame, const TPoint3F& local) {
  const TFrame3D& f = frame;
  // For a regular frame this undoes Frame3DToLocal, up to rounding.
  return {Single(f.Origin.X + Wide(f.XAxis.X) * local.X + Wide(f.YAxis.X) * local.Y + Wide(f.ZAxis.X) * local.Z),
          Single(f.Origin.Y + Wide(f.XAxis.Y) * local.X + Wide(f.YAxis.Y) * local.Y + Wide(f.ZAxis.Y) * local.Z),
          Single(f.Origin.Z + Wide(f.XAxis.Z) * local.X + Wide(f.YAxis.Z) * local.Y + Wide(f.ZAxis.Z) * local.Z)};
}

TPointF Frame2DToLocal(const TFrame2D& frame, const TPointF& point) {
  return Solve2D(frame, {point.X - frame.Origin.X, point.Y - frame.Origin.Y});
}

TPointF Frame2DVectorToLocal(const TFrame2D& frame, const TPointF& vector) { return Solve2D(frame, vector); }

TPoint3F Frame3DToLocal(const TFrame3D& frame, const TPoint3F& point) {
  const TPoint3F d = Vector3FBetween(frame.Origin, point);
  // Cramer's rule again: d replaces one axis at a time. The axes may stand as rows because
  // transposing a matrix leaves its determinant unchanged. With axes (2, 0, 0), (0, 4, 0), (0, 0,
  // 5) the determinant is 40, and d = (6, 8, 10) gives 120/40 = 3, 80/40 = 2 and 80/40 = 2.
  return {Single(Determinant3(d, frame.YAxis, frame.ZAxis) * frame.InvDet),
          Single(Determinant3(frame.XAxis, d, frame.ZAxis) * frame.InvDet),
          Single(Determinant3(frame.XAxis, frame.YAxis, d) * frame.InvDet)};
}
