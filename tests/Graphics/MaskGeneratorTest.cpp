/*
 * Tests the names of generated masks, the check of their parameters and the grey pictures made
 * from them. A parameter record can be written as a name and read back, and the generator turns it
 * into a 24-bit picture with equal channels, or null if the record is out of range. Expected greys
 * come from one easing curve between an inner and an outer radius, which is also tested alone. The
 * last tests cover the progress callback, which can end a band early, and use of one generator
 * from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "MaskGenerator.h"
#include "SysBitmap.h"

namespace {

// The shape comes first here, while a name starts with width and height: Mask(0, 64, 48, 2.5f,
// 100) is written as "64:48:0:2.5:100".
TMaskParams Mask(uint8_t shape, int32_t w, int32_t h, float softEdge, float cornerRadius) {
  TMaskParams p;
  p.ShapeType = shape;
  p.Width = w;
  p.Height = h;
  p.SoftEdge = softEdge;
  p.CornerRadius = cornerRadius;
  return p;
}

// The callers don't release this bitmap, and each keeps its image alive while reading from it.
TSysBitmap* Level0(TImage* image) { return static_cast<TSysBitmap*>(image->Store()->GetBitmap(0)); }

// The grey of a pixel; all three channels must agree.
int32_t GreyAt(TSysBitmap* b, int32_t x, int32_t y) {
  // Three bytes to a pixel, as the format is R8G8B8. A channel mismatch is reported without ending
  // the test, and the first channel is returned either way.
  const uint8_t* p = b->ScanLine(y) + x * 3;
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
  return p[0];
}

// Frees the generator however the test ends.
struct TGenerator {
  TOwned<TMaskGenerator> G{New<TMaskGenerator>()};
  TMaskGenerator* operator->() { return G.Get(); }
};

}  // namespace

TEST(MaskName, FormatsAndReadsBackEveryField) {
  struct TCase {
    TMaskParams Params;
    const char16_t* Name;
  };
  const TCase cases[] = {
      {Mask(1, 200, 100, 0, 0), u"PresetedMask: 200:100:1:0:0"},
      {Mask(0, 100, 100, 10, 20), u"PresetedMask: 100:100:0:10:20"},
      {Mask(0, 64, 48, 2.5f, 100), u"PresetedMask: 64:48:0:2.5:100"},
      // A single written with 16 decimals reads back as the same single.
      {Mask(0, 1, 1, 100.0f / 3, 0.1f), u"PresetedMask: 1:1:0:33.3333320617675781:0.1000000014901161"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FormatMaskName(c.Params), c.Name);
    // Compares all fields at once, so the soft edge and radius must survive as exact singles, not
    // just nearly.
    EXPECT_EQ(ParseMaskName(c.Name), c.Params) << std::u16string(c.Name).size();
  }
}

TEST(MaskName, AFieldThatIsNoNumberGivesZero) {
  struct TCase {
    const char16_t* Name;
    TMaskParams Params;
  };
  // A bad field becomes 0 and leaves its neighbours alone. Parsing never refuses a name, not even
  // "Pr"; whether the result can be drawn is decided later by MaskParamsAllowed.
  const TCase cases[] = {
      {u"PresetedMask: x:100:1:5:5", Mask(1, 0, 100, 5, 5)},
      {u"PresetedMask: 10:x:1:5:5", Mask(1, 10, 0, 5, 5)},
      {u"PresetedMask: 10:20:x:5:5", Mask(0, 10, 20, 5, 5)},
      {u"PresetedMask: 10:20:1:x:5", Mask(1, 10, 20, 0, 5)},
      {u"PresetedMask: 10:20:1:5:x", Mask(1, 10, 20, 5, 0)},
      {u"PresetedMask: 10:20", Mask(0, 10, 20, 0, 0)},
      {u"PresetedMask: 10:20:1:5:6:more:fields", Mask(1, 10, 20, 5, 6)},
      {u"PresetedMask: 99999999999:20:1:1e999:1e300", Mask(1, 0, 20, 0, 0)},  // beyond int32, double, single
      {u"PresetedMask: 10:20:300:5:5", Mask(255, 10, 20, 5, 5)},              // a byte saturates
      {u"Pr", Mask(0, 0, 0, 0, 0)},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseMaskName(c.Name), c.Params) << std::u16string(c.Name).size();
}

TEST(MaskGenerator, EllipseWithAHardEdgeIsWhiteWithinTheScaledRadius) {
  TGenerator g;
  TOwned<TImage> image(g->MakeMask(Mask(mstEllipse, 200, 100, 0, 0)));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().FileName, u"PresetedMask: 200:100:1:0:0");
  TSysBitmap* b = Level0(image.Get());
  ASSERT_EQ(b->Format(), R8G8B8);
  ASSERT_EQ(b->Size(), (TSize{200, 100}));
  int32_t white = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      // The vertical distance counts twice: the ellipse is a circle of radius 99.5 stretched.
      const double d = std::sqrt((x - 99.5) * (x - 99.5) + 4 * (y - 49.5) * (y - 49.5));
      // The distance is measured from the middle between the two centre pixels, (99.5, 49.5),
      // which keeps the picture symmetric for even sizes.
      const int32_t grey = GreyAt(b, x, y);
      ASSERT_EQ(grey, d < 99.5 ? 255 : 0) << x << "," << y;
      white += grey == 255;
    }
  // The half axes are 99.5 and 49.75, so the area is about pi * 99.5 * 49.75 = 15551 pixels.
  EXPECT_GT(white, 15000);  // about pi / 4 of the 20000 pixels
  EXPECT_LT(white, 16000);
}

TEST(MaskGenerator, EllipseSoftEdgeEasesOverItsPercentOfTheRadius) {
  TGenerator g;
  // 20 x 20, soft edge 50 %: the grey eases from 255 at distance 4.5 to 0 at 9.5.
  TOwned<TImage> image(g->MakeMask(Mask(mstEllipse, 20, 20, 50, 0)));
  TSysBitmap* b = Level0(image.Get());
  // Pixel (2, 9) lies 7.5 and 0.5 from the centre, a distance of 7.52. That is t = 3.02 / 5 = 0.60
  // of the way out, and in the outer half the grey is 255 * 2 * (1 - t)^2, about 80.
  const struct {
    int32_t X, Y, Grey;
  } pixels[] = {{0, 9, 0}, {2, 9, 80}, {4, 9, 234}, {5, 9, 255}, {9, 9, 255}, {9, 1, 20}, {9, 18, 20}};
  for (const auto& p : pixels) EXPECT_EQ(GreyAt(b, p.X, p.Y), p.Grey) << p.X << "," << p.Y;
}

TEST(MaskGenerator, RoundedRectangleHasCornerArcsAndASoftPixel) {
  TGenerator g;
  // Radius 20 % of 50: corner arcs of radius 10 about (10, 10), (89, 10), (10, 89)
  // and (89, 89); the soft width is one pixel, so the outermost rows and columns are black.
  TOwned<TImage> image(g->MakeMask(Mask(mstRoundedRect, 100, 100, 0, 20)));
  TSysBitmap* b = Level0(image.Get());
  // Pixel (5, 2) is 5 and 8 away from the arc centre (10, 10), a distance of 9.43. With the soft
  // pixel from 9 to 10, t is 0.43 and the grey 255 - round(255 * 2 * t^2) = 159.
  const struct {
    int32_t X, Y, Grey;
  } pixels[] = {{0, 0, 0},    {3, 3, 5},    {5, 2, 159},   {2, 5, 159},  {96, 4, 230}, {4, 96, 230}, {96, 96, 5},
                {9, 3, 255},  {10, 0, 0},   {50, 0, 0},    {50, 1, 255}, {0, 50, 0},   {1, 50, 255}, {99, 50, 0},
                {98, 50, 255}, {50, 99, 0}, {50, 98, 255}, {50, 50, 255}, {10, 10, 255}};
  for (const auto& p : pixels) EXPECT_EQ(GreyAt(b, p.X, p.Y), p.Grey) << p.X << "," << p.Y;
  // The picture is symmetric about both centre lines.
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      ASSERT_EQ(GreyAt(b, x, y), GreyAt(b, 99 - x, y)) << x << "," << y;
      ASSERT_EQ(GreyAt(b, x, y), GreyAt(b, x, 99 - y)) << x << "," << y;
    }
}

TEST(MaskGenerator, RoundedRectangleWithRadiusZeroIsAllWhite) {
  TGenerator g;
  // With no radius there is no soft border either, so the soft edge of 50 has no effect. The sizes
  // include single rows and columns, where opposite edges fall together.
  for (TSize size : {TSize{7, 5}, TSize{1, 1}, TSize{1, 9}, TSize{300, 2}}) {
    TOwned<TImage> image(g->MakeMask(Mask(mstRoundedRect, size.Width, size.Height, 50, 0)));
    ASSERT_TRUE(image);
    TSysBitmap* b = Level0(image.Get());
    for (int32_t y = 0; y < size.Height; ++y)
      for (int32_t x = 0; x < size.Width; ++x) ASSERT_EQ(GreyAt(b, x, y), 255) << size.Width << ": " << x << "," << y;
  }
}

TEST(MaskGenerator, ParametersOutsideTheirRangesGiveNoPicture) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct TCase {
    TMaskParams Params;
    bool Allowed;
  };
  // The radius must lie within 0 to 100 for a rounded rectangle, while the soft edge need only be
  // finite: -40 and 1e30 are both accepted.
  const TCase cases[] = {
      {Mask(0, 10, 10, 0, 500), false},   {Mask(0, 10, 10, 0, -50), false},  {Mask(0, 10, 10, 0, nan), false},
      {Mask(0, 10, 10, nan, 10), false},  {Mask(1, 10, 10, inf, 0), false},  {Mask(1, 10, 10, -inf, 0), false},
      {Mask(2, 10, 10, 0, 0), false},     {Mask(255, 10, 10, 0, 0), false},  {Mask(0, 0, 10, 0, 0), false},
      {Mask(0, 10, -1, 0, 0), false},     {Mask(1, 2147483647, 2147483647, 0, 0), false},
      {Mask(1, 65536, 65536, 0, 0), false},  // 2^32 pixels: beyond the bound
      {Mask(0, 10, 10, 0, 100), true},    {Mask(0, 10, 10, 0, 0), true},     {Mask(1, 3, 2, -40, 0), true},
      {Mask(0, 3, 2, 1e30f, 100), true},
  };
  TGenerator g;
  for (const TCase& c : cases) {
    EXPECT_EQ(MaskParamsAllowed(c.Params), c.Allowed) << FormatMaskName(c.Params).size();
    // The generator must agree with the check: null exactly where the parameters are refused.
    TOwned<TImage> image(g->MakeMask(c.Params));
    EXPECT_EQ(image.Get() != nullptr, c.Allowed);
  }
}

TEST(MaskGenerator, FullRadiusAndHugeSoftEdgesStayInsideTheGreyRange) {
  TGenerator g;
  // Radius 100 makes the corners meet at the middle of the shorter side; soft
  // edges below 0 or far above 100 still give greys, never a wrapped byte.
  for (float softEdge : {-1000.0f, -100.0f, 0.0f, 100.0f, 1e30f}) {
    // Half of the shorter side is 2, so the arcs take up the full height of 4 and leave no
    // straight part at the left and right.
    TOwned<TImage> image(g->MakeMask(Mask(mstRoundedRect, 9, 4, softEdge, 100)));
    ASSERT_TRUE(image);
    TSysBitmap* b = Level0(image.Get());
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(GreyAt(b, x, y), GreyAt(b, 8 - x, y));
  }
}

TEST(SoftEdgeGrey, EasesInAndOutBetweenTheInnerAndTheOuterRadius) {
  // The arguments are soft width, outer radius and distance, so the inner radius is 10 - 2 = 8. Up
  // to there the grey is 255, and from the outer radius on it is 0.
  EXPECT_EQ(SoftEdgeGrey(2, 10, 7.9), 255);
  EXPECT_EQ(SoftEdgeGrey(2, 10, 8), 255);   // t = 0
  EXPECT_EQ(SoftEdgeGrey(2, 10, 8.5), 223);  // t = 0.25: 255 - round(31.875)
  EXPECT_EQ(SoftEdgeGrey(2, 10, 9), 127);    // t = 0.5: 255 - round(127.5)
  EXPECT_EQ(SoftEdgeGrey(2, 10, 10), 0);
  EXPECT_EQ(SoftEdgeGrey(2, 10, 10.1), 0);
  EXPECT_EQ(SoftEdgeGrey(0, 10, 9.99), 255);  // a hard edge
  EXPECT_EQ(SoftEdgeGrey(0, 10, 10), 0);
}

TEST(MaskGenerator, AStopEndsTheBandAndTheRestStaysBlack) {
  TGenerator g;
  int32_t rows = 0;
  // The callback is asked after a row is made, so a stop at the third call leaves rows 0 to 2 in
  // the picture.
  g->SetOnProgress([&](TCommonObject* sender, bool& stop) {
    EXPECT_EQ(sender, g.G.Get());
    stop = ++rows == 3;
  });
  TOwned<TImage> ellipse(g->MakeMask(Mask(mstEllipse, 10, 10, 0, 0)));
  EXPECT_EQ(rows, 3);
  TSysBitmap* b = Level0(ellipse.Get());
  EXPECT_EQ(GreyAt(b, 5, 2), 255) << "the rows made are kept";
  EXPECT_EQ(GreyAt(b, 5, 5), 0) << "the centre was never made";

  // A rounded rectangle goes on with its next band: top (rows 0-1), bottom
  // (8-9), middle (2-7). Each band is stopped after its first row.
  rows = 0;
  g->SetOnProgress([&](TCommonObject*, bool& stop) {
    ++rows;
    stop = true;
  });
  TOwned<TImage> rect(g->MakeMask(Mask(mstRoundedRect, 10, 10, 0, 40)));
  // One call for each band: a stop ends only the current band, so setting it each time still lets
  // the next band begin.
  EXPECT_EQ(rows, 3);
  b = Level0(rect.Get());
  EXPECT_EQ(GreyAt(b, 5, 1), 0) << "the top band's second row was never made";
  EXPECT_EQ(GreyAt(b, 5, 8), 255) << "the bottom band's first row";
  EXPECT_EQ(GreyAt(b, 5, 2), 255) << "the middle band's first row";
  EXPECT_EQ(GreyAt(b, 5, 3), 0) << "never made";
  // The callback stays set between masks, so it has to be removed before a whole picture can be
  // made.
  g->SetOnProgress(nullptr);
  TOwned<TImage> whole(g->MakeMask(Mask(mstRoundedRect, 10, 10, 0, 40)));
  EXPECT_EQ(GreyAt(Level0(whole.Get()), 5, 1), 255);
  EXPECT_EQ(GreyAt(Level0(whole.Get()), 5, 3), 255);
}

TEST(MaskGenerator, ServesSeveralThreadsAtOnce) {
  TGenerator g;
  std::atomic<int32_t> asked{0};
  std::vector<std::thread> threads;
  // Odd threads make ellipses and even ones rounded rectangles, so both kinds of drawing run on
  // the one generator at the same time.
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 20; ++i) {
        // The callback is replaced while other threads may be drawing. Each one adds to the same
        // atomic counter, so it doesn't matter whose callback a drawing ends up calling.
        g->SetOnProgress([&](TCommonObject*, bool&) { ++asked; });
        TOwned<TImage> image(g->MakeMask(Mask(static_cast<uint8_t>(t % 2), 16 + t, 8 + i, 10, 30)));
        ASSERT_TRUE(image);
        // The height differs in each round, so a picture mixed up with that of another round would
        // show.
        EXPECT_EQ(Level0(image.Get())->Height(), 8 + i);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(asked, 0);
}
