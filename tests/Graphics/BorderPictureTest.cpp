/*
 * Checks how a parameter set for a cropped, fitted and bordered picture travels: to a name text
 * and back, to the rectangle of the source that stays visible, to the canvas size with the band
 * added, and at last to a new image. Small builders fill in one group of parameters and leave the
 * rest at their defaults, so a case shows just the values that matter. The render tests use a
 * source whose pixel values encode their own coordinates, which lets a copied pixel prove where it
 * came from. Damaged names, NaN, infinities and huge numbers are tested next to ordinary input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "BorderPicture.h"
#include "SysBitmap.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

// All six values are percentages. The last two are measured against the width, but a -1 in either
// one makes the layout use leftH and rightH instead, both measured against the height. Top and
// bottom apply in both modes.
TBorderParams Crops(float leftH, float top, float rightH, float bottom, float left, float right) {
  TBorderParams p;
  p.Crop = true;
  p.CropLeftH = leftH;
  p.CropTop = top;
  p.CropRightH = rightH;
  p.CropBottom = bottom;
  p.CropLeft = left;
  p.CropRight = right;
  return p;
}

// A zoom left at 0 is below the 0.001 limit and so counts as 100: Fit(1) on a 200 x 100 picture
// gives the full 100 x 100 square in the middle.
TBorderParams Fit(float aspect, float zoom = 0, float offsetX = 0, float offsetY = 0) {
  TBorderParams p;
  p.FitAspect = true;
  p.Aspect = aspect;
  p.Zoom = zoom;
  p.OffsetX = offsetX;
  p.OffsetY = offsetY;
  return p;
}

// The width is a percentage, not pixels: 50 on the 4 x 3 picture below gives a band of 2 pixels on
// each side.
TBorderParams Band(float width, TColorARGB color) {
  TBorderParams p;
  p.HasBorder = true;
  p.BorderWidth = width;
  p.BorderColor = color;
  return p;
}

// A w x h picture whose pixel (x, y) is 0xA0000000 | y << 8 | x.
TImage* Picture(int32_t w, int32_t h) {
  TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Keep w at 256 or less: a larger x would spill into the byte that holds y, and two pixels
      // could then share a value.
      const uint32_t v = 0xA0000000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x);
      std::memcpy(b->ScanLine(y) + x * 4, &v, 4);
    }
  return ImageFromBitmap(b, true, u"picture");
}

// The cast is unchecked and four bytes a pixel are assumed, so a test should establish the image's
// format before it relies on these values.
uint32_t PixelAt(TImage* image, int32_t x, int32_t y) {
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
  uint32_t v = 0;
  std::memcpy(&v, b->ScanLine(y) + x * 4, 4);
  return v;
}

}  // namespace

TEST(BorderName, FormatsAndReadsBackEveryField) {
  TBorderParams p = Crops(1.5f, 2, 3, 4, -1, 25.125f);
  p.HasBorder = true;
  p.FitAspect = true;
  p.BorderWidth = 5;
  p.BorderColor = 0x80FF2010;  // alpha 128, red 255, green 32, blue 16
  p.Aspect = 1.75f;
  p.Zoom = 150;
  p.OffsetX = -100;
  p.OffsetY = 0.5f;
  p.SourceFile = u"C:\\Show\\pics\\a:b.jpg";
  // The colour is written from its lowest byte up, so 0x80FF2010 becomes 16:32:255:128. The three
  // flags HasBorder, Crop and FitAspect come last before the file, which takes the whole remainder
  // of the text.
  const WideString name =
      u"PictureWithBorder: 5:16:32:255:128:1.5:2:3:4:-1:25.125:1.75:150:-100:0.5:1:1:1:C:\\Show\\pics\\a:b.jpg";
  EXPECT_EQ(FormatBorderName(p), name);
  const TBorderParams back = ParseBorderName(name);
  EXPECT_TRUE(SameBorderParams(back, p));
  EXPECT_EQ(back.SourceFile, p.SourceFile) << "a drive letter and colons stay in the file name";

  EXPECT_EQ(FormatBorderName(DefaultBorderParams), u"PictureWithBorder: 0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:");
  EXPECT_TRUE(SameBorderParams(ParseBorderName(FormatBorderName(DefaultBorderParams)), DefaultBorderParams));
  // Six decimals: a single reads back as the nearest single to its text.
  TBorderParams fine;
  fine.Zoom = 0.1234567f;
  EXPECT_EQ(ParseBorderName(FormatBorderName(fine)).Zoom, 0.123457f);
}

TEST(BorderName, AFieldThatIsNoNumberGivesZero) {
  const WideString good = u"PictureWithBorder: 5:1:2:3:4:10:11:12:13:14:15:16:17:18:19:1:1:1:pic.jpg";
  const TBorderParams base = ParseBorderName(good);
  EXPECT_EQ(base.BorderColor, 0x04030201u);
  EXPECT_EQ(base.OffsetY, 19);
  // Each field in turn made "x".
  for (int32_t field = 0; field < 18; ++field) {
    std::vector<WideString> f;
    // Starting behind the prefix keeps its own colon from being counted as the end of a field.
    size_t p = std::char_traits<char16_t>::length(BorderNamePrefix);
    for (int32_t i = 0; i < 18; ++i) {
      const size_t colon = good.find(u':', p);
      f.push_back(good.substr(p, colon - p));
      p = colon + 1;
    }
    f[static_cast<size_t>(field)] = u"x";
    WideString name = BorderNamePrefix;
    for (const WideString& v : f) name += v + u":";
    name += u"pic.jpg";
    TBorderParams expected = base;
    // Indexed by field number; the four null entries stand for the colour bytes. The table ends at
    // field 14, so the condition below must keep the flags, 15 to 17, from indexing it.
    float* floats[] = {&expected.BorderWidth, nullptr, nullptr, nullptr, nullptr, &expected.CropLeftH,
                       &expected.CropTop, &expected.CropRightH, &expected.CropBottom, &expected.CropLeft,
                       &expected.CropRight, &expected.Aspect, &expected.Zoom, &expected.OffsetX, &expected.OffsetY};
    if (field == 0 || (field >= 5 && field < 15)) *floats[field] = 0;
    // Field 1 clears the lowest byte and field 4 the highest: with field 2 broken, 0x04030201
    // becomes 0x04030001.
    if (field >= 1 && field <= 4) expected.BorderColor &= ~(0xFFu << (8 * (field - 1)));
    if (field == 15) expected.HasBorder = false;
    if (field == 16) expected.Crop = false;
    if (field == 17) expected.FitAspect = false;
    const TBorderParams parsed = ParseBorderName(name);
    EXPECT_TRUE(SameBorderParams(parsed, expected)) << "field " << field;
    EXPECT_EQ(parsed.SourceFile, u"pic.jpg");
  }
  // Flags are set by any number but 0; bytes saturate; floats beyond a single read as 0.
  const TBorderParams odd = ParseBorderName(u"PictureWithBorder: 1e39:300:-5:0:0:0:0:0:0:0:0:0:0:0:0:-2:0:7:");
  EXPECT_EQ(odd.BorderWidth, 0);
  EXPECT_EQ(odd.BorderColor, 0x000000FFu);
  EXPECT_TRUE(odd.HasBorder && !odd.Crop && odd.FitAspect);
  EXPECT_TRUE(ParseBorderName(u"PictureWithBorder: 1:2").SourceFile.empty());
}

TEST(SameBorderParams, ComparesEveryFieldButTheFile) {
  TBorderParams a = Band(5, 0xFF00FF00);
  a.SourceFile = u"a.jpg";
  TBorderParams b = a;
  b.SourceFile = u"b.jpg";
  EXPECT_TRUE(SameBorderParams(a, b));
  b.BorderColor = 0xFE00FF00;
  EXPECT_FALSE(SameBorderParams(a, b));
  b = a;
  b.OffsetY = 1e-6f;
  EXPECT_FALSE(SameBorderParams(a, b));
  b = a;
  b.Crop = true;
  EXPECT_FALSE(SameBorderParams(a, b));
  // NaN is unequal even to itself, so a set that holds one never matches, not even against the
  // same object.
  a.Zoom = NaN;
  EXPECT_FALSE(SameBorderParams(a, a));
}

TEST(GetBorderLayout, FitsZoomsOffsetsAndCrops) {
  struct TCase {
    const char* What;
    TBorderParams Params;
    double Scale;
    TRect Expected;
  };
  // An offset of 100 moves the part by half the free space, from the centre to the edge: a 50 wide
  // part of 200 columns starts at 75 and moves to 150. With scale 2 the 200 columns count as 400,
  // the fitted square takes 150 to 250 of them, and halving gives columns 75 to 125.
  const TCase cases[] = {
      {"nothing set: the whole picture", DefaultBorderParams, 1, {0, 0, 200, 100}},
      {"aspect 0 keeps the picture's own", Fit(0), 1, {0, 0, 200, 100}},
      {"aspect 1, zoom 150 counts as 100", Fit(1, 150), 1, {50, 0, 150, 100}},
      {"zoom below 0.001 counts as 100", Fit(1, 0.0005f), 1, {50, 0, 150, 100}},
      {"zoom 50 about the centre", Fit(1, 50), 1, {75, 25, 125, 75}},
      {"offsets move over the free space", Fit(1, 50, 100, -100), 1, {150, 0, 200, 50}},
      {"offsets beyond 100 count as 0", Fit(1, 50, 150, -101), 1, {75, 25, 125, 75}},
      {"a wider aspect cuts rows", Fit(4), 1, {0, 25, 200, 75}},
      {"both width crops set: against the width", Crops(0, 10, 0, 5, 10, 20), 1, {20, 10, 160, 95}},
      {"CropLeft -1: the H crops, against the height", Crops(10, 0, 5, 30, -1, 20), 1, {10, 0, 195, 70}},
      {"CropRight -1 falls back too", Crops(10, 0, 5, 0, 10, -1), 1, {10, 0, 195, 100}},
      {"crops that cross give the whole picture", Crops(0, 0, 0, 0, 60, 60), 1, {0, 0, 200, 100}},
      {"a crop beyond the picture is clipped", Crops(-50, 0, 50, 0, -1, 0), 1, {0, 0, 150, 100}},
      {"a crop of all the rows gives the whole picture", Crops(0, 150, 0, 0, 0, 0), 1, {0, 0, 200, 100}},
      {"scale 0.001 or less counts as 1", Fit(1), 0.001, {50, 0, 150, 100}},
      {"scale 0 counts as 1", Fit(1), 0, {50, 0, 150, 100}},
      {"scale 2 without a fit", DefaultBorderParams, 2, {0, 0, 200, 100}},
      {"scale 2 widens the columns before the fit", Fit(1), 2, {75, 0, 125, 100}},
  };
  for (const TCase& c : cases) EXPECT_EQ(GetBorderLayout(c.Params, 200, 100, c.Scale), c.Expected) << c.What;

  TBorderParams fitCrop = Fit(1);
  fitCrop.Crop = true;
  fitCrop.CropLeft = fitCrop.CropRight = fitCrop.CropTop = fitCrop.CropBottom = 10;
  // The fit leaves columns 50 to 150, and 10 % of that 100 is 10, hence 60 to 140. Against the
  // full width the crop would have been 20.
  EXPECT_EQ(GetBorderLayout(fitCrop, 200, 100, 1), (TRect{60, 10, 140, 90})) << "crops against the fitted size";
  // Fractional edges widen to whole pixels: the band (0.5, 0, 100.5, 100).
  EXPECT_EQ(GetBorderLayout(Fit(1), 101, 100, 1), (TRect{0, 0, 101, 100}));
}

TEST(GetBorderLayout, HostileValuesStillGiveAPartOfThePicture) {
  const float inf = std::numeric_limits<float>::infinity();
  const TBorderParams cases[] = {
      Fit(NaN, NaN, NaN, NaN), Fit(inf, inf), Fit(1e-30f), Fit(3e38f, 3e38f, -3e38f, 3e38f),
      Crops(NaN, NaN, NaN, NaN, NaN, NaN), Crops(3e38f, -3e38f, 3e38f, -3e38f, -1, 0),
      Crops(-3e38f, -3e38f, -3e38f, -3e38f, -3e38f, -3e38f), Crops(0, 0, 0, 0, inf, inf),
  };
  // No exact rectangle is expected here, only one that is not empty and lies within the picture,
  // since a renderer can copy from any such part.
  for (const TBorderParams& p : cases)
    for (double scale : {1.0, 1e300, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-300, 0.0011}) {
      const TRect r = GetBorderLayout(p, 640, 480, scale);
      EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= 640 && r.Bottom <= 480 && r.Left < r.Right &&
                  r.Top < r.Bottom)
          << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
  // A picture without columns has no part that is not empty, so the whole, empty rectangle comes
  // back.
  EXPECT_EQ(GetBorderLayout(Fit(1), 0, 5, 1), (TRect{0, 0, 0, 5}));
}

TEST(RenderBorderPicture, DrawsTheBandAroundTheVisiblePart) {
  TOwned<TImage> picture(Picture(4, 3));
  // 3 x 50 % = 1.5 rounds to even: a band of 2.
  TBorderParams p = Band(50, 0x11223344);
  p.SourceFile = u"pic.jpg";
  TOwned<TImage> bordered(RenderBorderPicture(picture.Get(), p));
  ASSERT_TRUE(bordered);
  EXPECT_EQ(bordered->Params().FileName, FormatBorderName(p));
  ASSERT_EQ(bordered->Store()->PixelFormat(), A8R8G8B8);
  ASSERT_EQ(bordered->Width(), 8);
  ASSERT_EQ(bordered->Height(), 7);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      // The band of 2 on both sides turns 4 x 3 into 8 x 7 and shifts the picture by (2, 2). Alpha
      // must arrive unchanged in both areas, 0xA0 and 0x11, so neither may be blended.
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 5;
      const uint32_t expected = inside ? 0xA0000000u | (y - 2) << 8 | (x - 2) : 0x11223344u;
      EXPECT_EQ(PixelAt(bordered.Get(), x, y), expected) << x << "," << y;
    }

  // 3 x 83.33 % = 2.4999: a band of 2; 3 x 16.67 % = 0.5001: a band of 1.
  TOwned<TImage> below(RenderBorderPicture(picture.Get(), Band(83.33f, 0)));
  EXPECT_EQ(below->Width(), 8);
  TOwned<TImage> thin(RenderBorderPicture(picture.Get(), Band(16.67f, 0)));
  EXPECT_EQ(thin->Width(), 6);
}

TEST(RenderBorderPicture, WithoutABandCopiesTheLayoutAlone) {
  TOwned<TImage> picture(Picture(6, 4));
  // CropLeft 50 % of 6 columns is 3, and 25 % of 4 rows is 1 at the top and at the bottom. Output
  // pixel (0, 0) is therefore source pixel (3, 1), and (2, 1) is (5, 2).
  TBorderParams p = Crops(0, 25, 0, 25, 50, 0);  // columns 3..5, rows 1..2
  p.BorderWidth = 1000;                          // unused without HasBorder
  TOwned<TImage> cropped(RenderBorderPicture(picture.Get(), p));
  ASSERT_TRUE(cropped);
  ASSERT_EQ(cropped->Width(), 3);
  ASSERT_EQ(cropped->Height(), 2);
  EXPECT_EQ(PixelAt(cropped.Get(), 0, 0), 0xA0000103u);
  EXPECT_EQ(PixelAt(cropped.Get(), 2, 1), 0xA0000205u);
}

TEST(RenderBorderPicture, ABandThatCannotBeDrawnGivesNoPicture) {
  TOwned<TImage> picture(Picture(4, 3));
  struct TCase {
    float Width;
    bool HasBorder;
    TSize Canvas;
  };
  // An empty canvas means that no image is made. A width of -1 is refused although so small a
  // share would round to 0 pixels, while a width of exactly 0 gives the plain picture. Without
  // HasBorder the width is not looked at, so even NaN passes.
  const TCase cases[] = {
      {1e9f, true, {}},       {-1e9f, true, {}}, {-1, true, {}},  {NaN, true, {}},
      {std::numeric_limits<float>::infinity(), true, {}},          {3e38f, true, {}},
      {NaN, false, {4, 3}},   {-1e9f, false, {4, 3}},               {0, true, {4, 3}},
      {1e4f, true, {604, 603}},  // a band of 300 pixels
  };
  for (const TCase& c : cases) {
    TBorderParams p = Band(c.Width, 0xFF000000);
    p.HasBorder = c.HasBorder;
    EXPECT_EQ(BorderCanvasSize(p, {4, 3}), c.Canvas) << c.Width;
    TOwned<TImage> made(RenderBorderPicture(picture.Get(), p));
    EXPECT_EQ(made.Get() != nullptr, c.Canvas.Width > 0) << c.Width;
    if (made) {
      EXPECT_EQ(made->Width(), c.Canvas.Width);
    }
  }
  // The band of a large picture passes the bound sooner.
  EXPECT_EQ(BorderCanvasSize(Band(1000, 0), {8000, 8000}), TSize{});
}
