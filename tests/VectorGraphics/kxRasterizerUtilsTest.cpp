#include <gtest/gtest.h>

#include <cmath>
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
