// Single-precision points, vectors, sizes and rectangles, and 2-D and 3-D frames
// (an origin and axes) with their mappings to and from local coordinates.
//
// The vector between A and B is B minus A. Differences are rounded to single
// precision before they enter products; products and sums run in extended
// precision and every result is stored as a single.
#pragma once

#include <cstdint>
#include <numbers>

// Angles are in radians, in single precision as everything here.
inline constexpr float Pi = std::numbers::pi_v<float>;

// Points and vectors share these types.
struct TPointF {
  float X = 0, Y = 0;
};
struct TPoint3F {
  float X = 0, Y = 0, Z = 0;
};
struct TSizeF {
  float Width = 0, Height = 0;
};
struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TFrame2D {
  TPointF Origin, XAxis, YAxis;
  double InvDet = 0;  // 1 / the determinant of the axes; 0 when they are degenerate
};

struct TFrame3D {
  TPoint3F Origin, XAxis, YAxis, ZAxis;
  double InvDet = 0;  // 1 / the determinant of the axes; the determinant itself when degenerate
};

// Note the order of the arguments: left, right, top, bottom.
TRectF RectF(float left, float right, float top, float bottom);
TSizeF SizeF(float width, float height);
// a when a > b, else b (so the second of two equal values).
float MaxF(float a, float b);

TPointF PointF(float x, float y);
TPointF VectorF(float x, float y);
TPoint3F Point3F(float x, float y, float z);
TPoint3F Vector3F(float x, float y, float z);
TPoint3F Point3FromPointF(const TPointF& point, float z);
TPoint3F Vector3FromVectorF(const TPointF& vector, float z);

TPointF OffsetPointF(const TPointF& point, float dx, float dy);
TPointF AddPointsF(const TPointF& a, const TPointF& b);
TPointF AddVectorsF(const TPointF& a, const TPointF& b);
// a - b, component by component.
TPointF SubtractPointsF(const TPointF& a, const TPointF& b);
TPointF MovePointF(const TPointF& point, const TPointF& vector);
TPoint3F AddVectors3F(const TPoint3F& a, const TPoint3F& b);
TPoint3F MovePoint3F(const TPoint3F& point, const TPoint3F& vector);
// Exact equality of both components.
bool SamePointF(const TPointF& a, const TPointF& b);

// (B.x - A.x, B.y - A.y): the 2-D vector from a 3-D point to a 2-D one.
TPointF VectorFBetween(const TPoint3F& a, const TPointF& b);
TPoint3F Vector3FBetween(const TPoint3F& a, const TPoint3F& b);
float Distance3F(const TPoint3F& a, const TPoint3F& b);
float Vector3FLength(const TPoint3F& vector);

// True when x lies outside [-T, T], T = 1 / 3.4e38; false for NaN.
bool IsNonZeroF(float x);
// The vector times the single-precision reciprocal of its length; unchanged when
// the length is (near) zero.
TPoint3F NormalizeVector3F(const TPoint3F& vector);
TPointF ScaleVectorF(const TPointF& vector, float factor);
TPoint3F ScaleVector3F(const TPoint3F& vector, float factor);
TPoint3F CombineVectors3F(const TPoint3F& a, const TPoint3F& b, float weightA, float weightB);
TPoint3F CombineThreeVectors3F(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c, float weightA, float weightB,
                               float weightC);

// Fill the frame; false when the axes are degenerate.
bool InitFrame2D(TFrame2D& frame, const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis);
bool InitFrame3D(TFrame3D& frame, const TPoint3F& origin, const TPoint3F& xAxis, const TPoint3F& yAxis,
                 const TPoint3F& zAxis);
// Exact equality of the origins and the axes (the determinants are not compared).
bool SameFrame3D(const TFrame3D& a, const TFrame3D& b);

// Origin + XAxis·local.X + YAxis·local.Y + ZAxis·local.Z.
TPoint3F Frame3DToGlobal(const TFrame3D& frame, const TPoint3F& local);
// The local coordinates (a, b) of a point: Origin + a·XAxis + b·YAxis = point.
TPointF Frame2DToLocal(const TFrame2D& frame, const TPointF& point);
// A vector in the frame's axes (the origin does not enter).
TPointF Frame2DVectorToLocal(const TFrame2D& frame, const TPointF& vector);
TPoint3F Frame3DToLocal(const TFrame3D& frame, const TPoint3F& point);
