#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "kxRasterizerUtils.h"
#include "kxSplines.h"

namespace {

TPath MakePath(std::vector<TPathPoint> points) {
  TPath path;
  path.Count = static_cast<int32_t>(points.size());
  path.Points = std::move(points);
  return path;
}

TPath Square(float l, float t, float r, float b) { return MakePath({{l, t, 0}, {r, t, 1}, {r, b, 1}, {l, b, 1}}); }

TColorARGB Pixel(TDirectBitmap* b, int32_t x, int32_t y) { return reinterpret_cast<TColorARGB*>(b->Row(y))[x]; }

std::vector<TColorARGB> Pixels(TDirectBitmap* b) {
  std::vector<TColorARGB> all;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) all.push_back(Pixel(b, x, y));
  return all;
}

// Paints one path on a black w x h bitmap in white; the result and the pixels.
struct TPainted {
  bool Result;
  std::vector<TColorARGB> Pixels;
};

TPainted Paint(const TPath& path, int32_t w = 8, int32_t h = 8, bool evenOdd = false) {
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  helper->BeginPaint(w, h, 0xFF000000);
  const bool result = helper->FillPath(path, evenOdd);
  TOwned<TDirectBitmap> bitmap(helper->EndPaint());
  return {result, Pixels(bitmap.Get())};
}

TEST(TRasterHelper, FillsInItsColour) {
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  EXPECT_EQ(helper->Color, 0xFFFFFFFFu);
  helper->BeginPaint(4, 2, 0xFF000000);
  helper->Color = 0xFF2040FF;
  EXPECT_TRUE(helper->FillPath(Square(0.5f, 0, 2, 2), false));
  TOwned<TDirectBitmap> b(helper->EndPaint());
  EXPECT_EQ(b->Format(), A8R8G8B8);
  EXPECT_EQ(Pixel(b.Get(), 1, 0), 0xFF2040FFu);  // full coverage: the colour itself
  EXPECT_EQ(Pixel(b.Get(), 0, 1), 0xFF0F1F7Eu);  // half coverage (alpha 127) over black
  EXPECT_EQ(Pixel(b.Get(), 2, 0), 0xFF000000u);  // untouched background
}

TEST(TRasterHelper, TransparentPaintKeepsTheTextColourAtTheEdges) {
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  helper->Color = 0xFF336699;
  helper->BeginPaintTransparent(2, 1);
  EXPECT_EQ(helper->Color, 0x00336699u);
  helper->Color = 0xFF336699;
  helper->FillPath(Square(0, 0, 1.5f, 1), false);
  TOwned<TDirectBitmap> b(helper->EndPaint());
  EXPECT_EQ(Pixel(b.Get(), 0, 0), 0xFF336699u);
  EXPECT_EQ(Pixel(b.Get(), 1, 0), 0x7F336699u);  // alpha from the coverage, colour unchanged
}

TEST(TRasterHelper, TransformMapsThePoints) {
  struct TDouble {
    void Map(TRasterHelper*, const TPointF& s, TPointF& d) { d = {s.X * 2, s.Y * 2}; }
  } twice;
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  helper->OnTransform = TPointTransform::Of<&TDouble::Map>(&twice);
  helper->BeginPaint(4, 4, 0xFF000000);
  helper->FillPath(Square(0, 0, 1, 1), false);
  helper->ResetTransform();
  helper->FillPath(Square(3, 3, 4, 4), false);
  TOwned<TDirectBitmap> b(helper->EndPaint());
  EXPECT_EQ(Pixel(b.Get(), 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(b.Get(), 2, 2), 0xFF000000u);
  EXPECT_EQ(Pixel(b.Get(), 3, 3), 0xFFFFFFFFu);
}

TEST(TRasterHelper, MalformedPathsDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  TPath tooShort = Square(0, 0, 4, 4);
  tooShort.Count = 5;  // more than the points it has
  TPath negative = Square(0, 0, 4, 4);
  negative.Count = -1;
  struct {
    const char* Name;
    TPath Path;
    bool Result;
  } const cases[] = {
      {"first command 1", MakePath({{0, 0, 1}, {4, 0, 1}, {4, 4, 1}}), false},
      {"trailing 2", MakePath({{0, 0, 0}, {4, 0, 1}, {4, 4, 2}}), false},
      {"cubic short of a point", MakePath({{0, 0, 0}, {4, 0, 1}, {4, 4, 3}, {0, 4, 3}}), false},
      {"9 then a line", MakePath({{0, 0, 0}, {4, 0, 1}, {4, 4, 1}, {0, 0, 9}, {0, 4, 1}}), false},
      {"unknown command", MakePath({{0, 0, 0}, {4, 0, 1}, {4, 4, 5}, {0, 4, 1}}), false},
      {"count beyond the points", tooShort, false},
      {"negative count", negative, false},
      {"NaN", MakePath({{0, 0, 0}, {4, 0, 1}, {nan, 4, 1}}), false},
      {"infinite control point", MakePath({{0, 0, 0}, {inf, 0, 2}, {4, 4, 2}}), false},
      {"empty path", MakePath({}), true},
  };
  const std::vector<TColorARGB> black(64, 0xFF000000);
  for (const auto& c : cases) {
    TPainted p = Paint(c.Path);
    EXPECT_EQ(p.Result, c.Result) << c.Name;
    EXPECT_EQ(p.Pixels, black) << c.Name;
  }
}

TEST(TRasterHelper, EndOfFigureThenMoveStartsANewFigure) {
  TPainted p = Paint(MakePath({{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {9, 9, 9},
                               {2, 0, 0}, {3, 0, 1}, {3, 1, 1}, {2, 1, 1}}),
                     4, 1);
  EXPECT_TRUE(p.Result);
  EXPECT_EQ(p.Pixels, (std::vector<TColorARGB>{0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000}));
}

TEST(TRasterHelper, FiguresCloseThemselves) {
  // No closing point: the next move and the end of the path add the closing edges.
  TPainted open = Paint(MakePath({{0, 0, 0}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}}), 4, 4);
  TPainted closed = Paint(Square(0, 0, 2, 2), 4, 4);
  EXPECT_EQ(open.Pixels, closed.Pixels);
}

// Points far beyond the bitmap are projected onto its reach: the coverage is
// that of the same shape with its far corners moved to the border.
TEST(TRasterHelper, HugeCoordinatesAreClippedExactly) {
  struct {
    const char* Name;
    TPath Far, Near;
  } const cases[] = {
      {"box reaching far left and down", Square(-1e20f, 1, 3, 1e30f), Square(-1, 1, 3, 9)},
      {"diagonal from far away", MakePath({{-96, -96, 0}, {8, 8, 1}, {-96, 8, 1}}),
       MakePath({{-1, -1, 0}, {8, 8, 1}, {-1, 8, 1}})},
      {"curve bulging far to the left", MakePath({{-50, 0, 0}, {-1e6f, 10, 3}, {-1e6f, 20, 3}, {-50, 30, 3}, {4, 30, 1}, {4, 0, 1}}),
       Square(-1, 0, 4, 30)},
      {"slanted edge crossing the top", MakePath({{2, -30, 0}, {5, 7.5f, 1}, {0, 7.5f, 1}}),
       MakePath({{2.0f + 29.0f * 3 / 37.5f, -1, 0}, {5, 7.5f, 1}, {0, 7.5f, 1}, {2.0f * 8.5f / 37.5f, -1, 1}})},
  };
  for (const auto& c : cases) {
    TPainted far = Paint(c.Far), near = Paint(c.Near);
    EXPECT_TRUE(far.Result) << c.Name;
    EXPECT_EQ(far.Pixels, near.Pixels) << c.Name;
  }
}

TEST(TRasterHelper, CurvesOfHugeControlPointsAreBounded) {
  const float big = 3e38f;
  TPainted p = Paint(MakePath({{0, 0, 0}, {big, -big, 3}, {-big, big, 3}, {4, 4, 3}, {big, big, 2}, {0, 4, 2}}));
  EXPECT_TRUE(p.Result);
}

TEST(TRasterHelper, QuadraticFillsLikeItsFlattenedOutline) {
  // A bulge of two quadratics against the same bulge made of many short lines.
  // The flattened segments are shorter than 2 pixels: at this radius their
  // chords cut up to an eighth of a pixel off the rim.
  TPainted curve = Paint(MakePath({{0, 4, 0}, {0, 0, 2}, {4, 0, 2}, {8, 0, 2}, {8, 4, 2}}), 8, 4);
  std::vector<TPathPoint> lines{{0, 4, 0}};
  for (int i = 1; i <= 64; ++i) {
    const float t = i / 64.0f;
    TPointF p = t <= 0.5f ? QuadraticBezierPoint(t * 2, {0, 4}, {0, 0}, {4, 0})
                          : QuadraticBezierPoint(t * 2 - 1, {4, 0}, {8, 0}, {8, 4});
    lines.push_back({p.X, p.Y, 1});
  }
  TPainted reference = Paint(MakePath(lines), 8, 4);
  ASSERT_EQ(curve.Pixels.size(), reference.Pixels.size());
  int32_t curveArea = 0, referenceArea = 0;
  for (size_t i = 0; i < curve.Pixels.size(); ++i) {
    const int32_t a = curve.Pixels[i] & 0xFF, b = reference.Pixels[i] & 0xFF;
    EXPECT_NEAR(a, b, 36) << i;
    curveArea += a;
    referenceArea += b;
  }
  EXPECT_NEAR(curveArea, referenceArea, referenceArea / 25);
}

// The exact share of pixel (x, y) above the parabola y = vy - k (x - vx)^2:
// the integral over the pixel's columns of the part of its height above the
// curve, taken piecewise where it lies between 0 and 1 (Simpson's rule is
// exact for the quadratic pieces).
double ShareAboveParabola(double vx, double vy, double k, int32_t x, int32_t y) {
  auto height = [&](double u) { return std::clamp(vy - k * (u - vx) * (u - vx) - y, 0.0, 1.0); };
  std::vector<double> cuts{static_cast<double>(x), x + 1.0};
  for (double level : {static_cast<double>(y), y + 1.0})  // where the curve crosses the pixel's rows
    if (vy - level >= 0) {
      const double d = std::sqrt((vy - level) / k);
      for (double u : {vx - d, vx + d})
        if (u > x && u < x + 1) cuts.push_back(u);
    }
  if (vx > x && vx < x + 1) cuts.push_back(vx);
  std::sort(cuts.begin(), cuts.end());
  double share = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i], b = cuts[i + 1];
    share += (b - a) / 6 * (height(a) + 4 * height((a + b) / 2) + height(b));
  }
  return share;
}

// A parabola whose vertex lies in the picture and whose control point lies
// twelve million pixels away: all that is seen of it is a sliver of its
// parameter around one half, which an even split of the whole curve gives
// one chord. Drawn as a quadratic and as the same curve in cubic form (exact
// in singles), the region above it against its exact coverage.
TEST(TRasterHelper, CurvesOfFarControlPointsMatchTheirExactCoverage) {
  constexpr float vx = 16, vy = 20, a = 12288, b = 12582912;  // y = vy - (x - vx)^2 / 12
  const TPointF q0{vx - a, vy - b}, q1{vx, vy + b}, q2{vx + a, vy - b};
  const TPointF c1{q0.X + (q1.X - q0.X) * 2 / 3, q0.Y + (q1.Y - q0.Y) * 2 / 3};
  const TPointF c2{q2.X + (q1.X - q2.X) * 2 / 3, q2.Y + (q1.Y - q2.Y) * 2 / 3};
  const struct {
    const char* Name;
    TPath Path;
  } cases[] = {
      {"quadratic", MakePath({{q0.X, q0.Y, 0}, {q1.X, q1.Y, 2}, {q2.X, q2.Y, 2}})},
      {"cubic", MakePath({{q0.X, q0.Y, 0}, {c1.X, c1.Y, 3}, {c2.X, c2.Y, 3}, {q2.X, q2.Y, 3}})},
  };
  constexpr int32_t W = 32, H = 32;
  for (const auto& c : cases) {
    const TPainted p = Paint(c.Path, W, H);
    ASSERT_TRUE(p.Result) << c.Name;
    double area = 0, expectedArea = 0;
    int32_t worst = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const double share = ShareAboveParabola(vx, vy, static_cast<double>(b) / (static_cast<double>(a) * a), x, y);
        const int32_t got = static_cast<int32_t>(p.Pixels[static_cast<size_t>(y * W + x)] & 0xFF);
        worst = std::max(worst, std::abs(got - static_cast<int32_t>(std::lround(share * 255))));
        area += got / 255.0;
        expectedArea += share;
      }
    EXPECT_LE(worst, 36) << c.Name;
    EXPECT_NEAR(area, expectedArea, expectedArea / 100) << c.Name;
  }
}

TEST(TRasterHelper, PaintStateIsChecked) {
  TOwned<TRasterHelper> helper(New<TRasterHelper>());
  auto message = [](auto&& call) {
    try {
      call();
    } catch (const EAbort& e) {
      return std::string(e.what());
    }
    return std::string("no assertion");
  };
  EXPECT_NE(message([&] { helper->EndPaint(); }).find("No Previous Call of TRasterHelper.BeginPaint"), std::string::npos);
  EXPECT_NE(message([&] { helper->BeginPaint(0, 5, 0); }).find("TRasterHelper.BeginPaint: W or H = 0"), std::string::npos);
  EXPECT_EQ(helper->Bitmap(), nullptr);
  helper->BeginPaint(2, 2, 0);
  EXPECT_NE(message([&] { helper->BeginPaint(2, 2, 0); }).find("Previous TRasterHelper.BeginPaint not Closed"),
            std::string::npos);
  Free(helper->EndPaint());
}

}  // namespace
