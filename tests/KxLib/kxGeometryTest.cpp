/*
 * Checks float points, vectors and rectangles, and the 2D and 3D frames that turn global
 * coordinates into local ones. A frame is filled by its Init function from an origin and axes, and
 * the mapping functions then work from the stored fields, InvDet among them. The frame tests build
 * a global point from known local coordinates and expect the mapping to give those coordinates
 * back, within a small tolerance for float rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kxGeometry.h"

namespace {

void ExpectNear(const TPointF& actual, const TPointF& expected, float tolerance) {
  EXPECT_NEAR(actual.X, expected.X, tolerance);
  EXPECT_NEAR(actual.Y, expected.Y, tolerance);
}

void ExpectNear(const TPoint3F& actual, const TPoint3F& expected, float tolerance) {
  EXPECT_NEAR(actual.X, expected.X, tolerance);
  EXPECT_NEAR(actual.Y, expected.Y, tolerance);
  EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

TEST(Geometry, ConstructorsTakeTheirArgumentsInOrder) {
  // RectF takes both horizontal edges before the vertical ones: left 1, right 3, top 2, bottom 4.
  TRectF r = RectF(1, 3, 2, 4);
  EXPECT_EQ(r.Left, 1);
  EXPECT_EQ(r.Top, 2);
  EXPECT_EQ(r.Right, 3);
  EXPECT_EQ(r.Bottom, 4);
  TSizeF s = SizeF(5, 6);
  EXPECT_EQ(s.Width, 5);
  EXPECT_EQ(s.Height, 6);
  TPoint3F p = Point3FromPointF(PointF(1, 2), 3);
  EXPECT_EQ(p.Z, 3);
  TPointF v = VectorFBetween(Point3F(1, 2, 9), PointF(4, 6));
  EXPECT_TRUE(SamePointF(v, VectorF(3, 4)));
  EXPECT_FALSE(SamePointF(v, VectorF(3, 5)));
}

TEST(Geometry, MaxFReturnsTheSecondOfEqualValues) {
  EXPECT_EQ(MaxF(2, 1), 2);
  EXPECT_EQ(MaxF(1, 2), 2);
  // 0.0f and -0.0f compare equal, so only the sign bit tells which argument came back.
  EXPECT_TRUE(std::signbit(MaxF(0.0f, -0.0f)));
  EXPECT_FALSE(std::signbit(MaxF(-0.0f, 0.0f)));
  // A comparison with NaN is false, so a NaN in first place yields the second argument.
  EXPECT_EQ(MaxF(std::nanf(""), 1), 1);
}

TEST(Geometry, VectorArithmetic) {
  TPoint3F a = Point3F(1, 2, 3), b = Point3F(4, 6, 3);
  TPoint3F d = Vector3FBetween(a, b);
  EXPECT_EQ(d.X, 3);
  EXPECT_EQ(d.Y, 4);
  EXPECT_EQ(d.Z, 0);
  EXPECT_EQ(Distance3F(a, b), 5);
  EXPECT_EQ(Vector3FLength(Vector3F(2, 3, 6)), 7);
  TPoint3F m = MovePoint3F(a, d);
  EXPECT_EQ(m.X, 4);
  EXPECT_EQ(m.Y, 6);
  TPointF o = OffsetPointF(PointF(1, 1), 2, -3);
  EXPECT_TRUE(SamePointF(o, PointF(3, -2)));
  EXPECT_TRUE(SamePointF(MovePointF(o, VectorF(1, 1)), PointF(4, -1)));
  EXPECT_TRUE(SamePointF(ScaleVectorF(VectorF(1, -2), 3), VectorF(3, -6)));
  ExpectNear(CombineVectors3F(Vector3F(1, 0, 0), Vector3F(0, 1, 0), 2, 3), Vector3F(2, 3, 0), 0);
  ExpectNear(CombineThreeVectors3F(Vector3F(1, 0, 0), Vector3F(0, 1, 0), Vector3F(0, 0, 1), 2, 3, 4), Vector3F(2, 3, 4),
             0);
}

TEST(Geometry, IsNonZeroFAndNormalize) {
  // The limit lies between 2.9e-39 and 3e-39 and applies to the magnitude, so -3e-39 counts as
  // non-zero. NaN counts as zero, infinity does not.
  const struct {
    float X;
    bool NonZero;
  } cases[] = {{0.0f, false},  {3e-39f, true}, {-3e-39f, true},          {2.9e-39f, false},
               {1e-40f, false}, {1.0f, true},  {std::nanf(""), false}, {std::numeric_limits<float>::infinity(), true}};
  for (const auto& c : cases) EXPECT_EQ(IsNonZeroF(c.X), c.NonZero) << c.X;

  TPoint3F zero = NormalizeVector3F(Vector3F(0, 0, 0));
  EXPECT_EQ(zero.X, 0);
  EXPECT_EQ(zero.Y, 0);
  EXPECT_EQ(zero.Z, 0);
  TPoint3F unit = NormalizeVector3F(Vector3F(3, 0, 4));
  EXPECT_FLOAT_EQ(unit.X, 0.6f);
  EXPECT_EQ(unit.Y, 0);
  EXPECT_FLOAT_EQ(unit.Z, 0.8f);
  TPoint3F tiny = NormalizeVector3F(Vector3F(1e-39f, 0, 0));  // a length too small to divide by
  EXPECT_EQ(tiny.X, 1e-39f);
}

TEST(Frame2D, MapsPointsToLocalCoordinatesAndBack) {
  const struct {
    TPointF Origin, XAxis, YAxis;
  } frames[] = {
      {{0, 0}, {1, 0}, {0, 1}},
      {{10, -5}, {2, 0}, {0, 3}},
      {{3, 4}, {0.8f, 0.6f}, {-0.6f, 0.8f}},  // turned
      {{-1, 2}, {1, 0.5f}, {0.25f, 1}},       // sheared
  };
  const TPointF locals[] = {{0, 0}, {1, 0}, {0, 1}, {2.5f, -1.5f}, {-7, 11}};
  for (const auto& f : frames) {
    TFrame2D frame;
    ASSERT_TRUE(InitFrame2D(frame, f.Origin, f.XAxis, f.YAxis));
    for (const TPointF& l : locals) {
      // The definition of local coordinates: origin plus each axis times its coordinate. In the
      // second frame, local (1, 0) is (10 + 2, -5) = (12, -5).
      TPointF global = {f.Origin.X + l.X * f.XAxis.X + l.Y * f.YAxis.X, f.Origin.Y + l.X * f.XAxis.Y + l.Y * f.YAxis.Y};
      ExpectNear(Frame2DToLocal(frame, global), l, 1e-4f);
      // A vector has no position, so the origin is taken off here and must not be subtracted again
      // by the mapping.
      TPointF vector = {global.X - f.Origin.X, global.Y - f.Origin.Y};
      ExpectNear(Frame2DVectorToLocal(frame, vector), l, 1e-4f);
    }
  }
}

TEST(Frame2D, ParallelAxesAreDegenerate) {
  TFrame2D frame;
  // The second axis is twice the first, so the determinant 1 * 4 - 2 * 2 is 0. The frame stays
  // usable: with InvDet 0, each point maps to (0, 0).
  EXPECT_FALSE(InitFrame2D(frame, PointF(1, 1), VectorF(1, 2), VectorF(2, 4)));
  EXPECT_EQ(frame.InvDet, 0);
  TPointF local = Frame2DToLocal(frame, PointF(5, 7));
  EXPECT_EQ(local.X, 0);
  EXPECT_EQ(local.Y, 0);
}

TEST(Frame3D, MapsPointsToLocalCoordinatesAndBack) {
  const struct {
    TPoint3F Origin, XAxis, YAxis, ZAxis;
  } frames[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{1, 2, 3}, {2, 0, 0}, {0, 0, 3}, {0, -1, 0}},
      {{-4, 0, 9}, {0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0.1f, 0.2f, 1}},
  };
  const TPoint3F locals[] = {{0, 0, 0}, {1, 2, 3}, {-0.5f, 4, -2}};
  for (const auto& f : frames) {
    TFrame3D frame;
    ASSERT_TRUE(InitFrame3D(frame, f.Origin, f.XAxis, f.YAxis, f.ZAxis));
    for (const TPoint3F& l : locals) ExpectNear(Frame3DToLocal(frame, Frame3DToGlobal(frame, l)), l, 1e-4f);
  }
  TFrame3D frame;
  // The axes are 1, 2 and 4 long at right angles, so the determinant is 8. Local (1, 1, 1) lands
  // at (1 + 1, 2 + 2, 3 + 4) = (2, 4, 7).
  InitFrame3D(frame, Point3F(1, 2, 3), Vector3F(1, 0, 0), Vector3F(0, 2, 0), Vector3F(0, 0, 4));
  TPoint3F global = Frame3DToGlobal(frame, Point3F(1, 1, 1));
  EXPECT_EQ(global.X, 2);
  EXPECT_EQ(global.Y, 4);
  EXPECT_EQ(global.Z, 7);
  EXPECT_DOUBLE_EQ(frame.InvDet, 1.0 / 8);
}

TEST(Frame3D, DegenerateAxesKeepTheDeterminant) {
  TFrame3D frame;
  EXPECT_FALSE(InitFrame3D(frame, Point3F(0, 0, 0), Vector3F(1, 0, 0), Vector3F(2, 0, 0), Vector3F(0, 0, 1)));
  EXPECT_EQ(frame.InvDet, 0);
  // The determinant 1e-20 * 1e-20 * 1 = 1e-40 is not zero, yet too small to invert. After such a
  // failure InvDet holds the determinant itself, not its inverse.
  EXPECT_FALSE(InitFrame3D(frame, Point3F(0, 0, 0), Vector3F(1e-20f, 0, 0), Vector3F(0, 1e-20f, 0), Vector3F(0, 0, 1)));
  EXPECT_NEAR(frame.InvDet, 1e-40, 1e-45);
}

TEST(Frame3D, SameFrameIgnoresTheDeterminant) {
  TFrame3D a, b;
  InitFrame3D(a, Point3F(1, 2, 3), Vector3F(1, 0, 0), Vector3F(0, 1, 0), Vector3F(0, 0, 1));
  b = a;
  b.InvDet = 42;
  EXPECT_TRUE(SameFrame3D(a, b));
  b.ZAxis.Z = 2;
  EXPECT_FALSE(SameFrame3D(a, b));
  b = a;
  b.Origin.X = 0;
  EXPECT_FALSE(SameFrame3D(a, b));
}

}  // namespace
