/*
 * Tests shadows from their names down to the pixels, and then their placement on a drawer. A name
 * or a parameter record goes to the generator, which fills a shape or takes a picture's alpha,
 * blurs it with its producer and returns an image. The generator's producer is shared state: its
 * settings are borrowed for each image and must be put back, also after a stop or a raise and with
 * two threads at work. The later tests wrap such images in shadow objects and check the position,
 * axes, anchor and opacity they pass to a fake drawer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "ShadowGenerator2.h"
#include "ShadowSynthesis.h"
#include "SysImage.h"
#include "kxFakeDrawer.h"
#include "kxFakeFileSource.h"
#include "kxZelImageCache.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"

namespace {

// The fields start with width 200, height 150, blur 10, contour 0 and gradient kind 8. Near the
// end come the colour (0:0:0), the opacity of 75 percent, the source level 0 and the source; N\A
// there means a plain shape with no picture.
constexpr char16_t Example[] = u"Shadow: 200:150:10:0:8:255:255:0:0:0:75:0:N\\A";

TSysBitmap* Level0(TImage* image) {
  return dynamic_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
}

// The coordinates count from the corner of the whole image, blur border included.
TColorARGB Pixel(TImage* image, int32_t x, int32_t y) {
  return reinterpret_cast<const TColorARGB*>(Level0(image)->ScanLine(y))[x];
}

// An opaque square picture (a frame of alpha 0 around it when framed) that a
// test source makes under "square.pic".
TImage* SquarePicture(void* side, TFileSource*, const WideString& fileName) {
  // Null declines the name. The same source also has a callback for shadow names, and each has to
  // leave the other's names alone.
  if (fileName != u"square.pic") return nullptr;
  // The side length travels as a number inside the callback's context pointer; it is no address
  // and must not be dereferenced.
  const int32_t n = static_cast<int32_t>(reinterpret_cast<intptr_t>(side));
  TSysBitmap* bitmap = CreateSysBitmap(n, n, A8R8G8B8);
  bitmap->FillRect({0, 0, n, n}, 0xFF808080);
  return ImageFromBitmap(bitmap, true, fileName);
}

// A source that knows "square.pic" and makes shadows with its own generator.
struct TShadowSource {
  explicit TShadowSource(int32_t side = 1000)
      : Source(MakeRef<TFakeFileSource>()),
        Generator(New<TShadowGenerator>()),
        Square(Source->AddImageCallback(SquarePicture, reinterpret_cast<void*>(intptr_t{side}))),
        Shadows(Source->AddImageCallback(SynthesizeShadowImage, Generator.Get())),
        Accessor(New<TFileAccessor>(Source.Get())) {}

  TRef<TFakeFileSource> Source;
  TOwned<TShadowGenerator> Generator;
  // Declared after the generator, so the handles are destroyed before the generator whose address
  // the shadow callback was given.
  TOwned<TCallbackHandle> Square, Shadows;
  TOwned<TFileAccessor> Accessor;
};

TShadowParams ParsedShadow(const WideString& name) {
  TShadowParams p;
  ParseShadowName(name, p);
  return p;
}

// The load error placeholder is recognised by an opaque blue top left pixel. A null image does not
// count as one.
bool IsPlaceholder(TImage* image) { return image && Pixel(image, 0, 0) == 0xFF0000FF; }

TEST(MakeShadow, SolidShapeIsTheSizeOfTheSourceAndTheBlurBorder) {
  TShadowSource s;
  // "x" in place of the gradient kind reads as 8: the same solid rectangle.
  for (const char16_t* name : {Example, u"Shadow: 200:150:10:0:x:255:255:0:0:0:75:0:N\\A"}) {
    TOwned<TImage> shadow(s.Generator->MakeShadow(ParsedShadow(name), s.Accessor.Get()));
    ASSERT_EQ(shadow->Width(), 256) << "200 + 2 x ceil(2.5 x 11)";
    // The pad is ceil(27.5) = 28 on each side, so 150 + 56 = 206.
    EXPECT_EQ(shadow->Height(), 206);
    // The image is named after the parsed values, so the name with x comes back with the 8 it was
    // read as.
    EXPECT_EQ(shadow->Params().FileName, Example);
    // The centre of the 256 x 206 image, far from any blurred edge.
    EXPECT_EQ(Pixel(shadow.Get(), 128, 103), 0xBF000000u) << "black at 75 percent (alpha 191)";
    EXPECT_EQ(Pixel(shadow.Get(), 0, 0), 0u);
  }
}

TEST(MakeShadow, UsesTheRecordNotWhatTheProducerWasLastGiven) {
  TShadowSource s;
  // Settings unlike those of the record: had they leaked in, the size and the colour below would
  // differ.
  s.Generator->SetupProducer(1, 10, 50, {0, 0, 255});
  TOwned<TImage> shadow(s.Generator->MakeShadow(ParsedShadow(Example), s.Accessor.Get()));
  EXPECT_EQ(shadow->Width(), 256);
  EXPECT_EQ(Pixel(shadow.Get(), 128, 103), 0xBF000000u);
  TShadowProducer& p = s.Generator->Producer();
  EXPECT_EQ(p.Blur, 50) << "blur, colour and opacity are put back";
  // 10 percent of 255, rounded down.
  EXPECT_EQ(p.Alpha, 25);
  // The third value in the braces is red.
  EXPECT_EQ(p.Color.R, 255);
}

TEST(MakeShadow, APictureSourceIsHalvedAndTheBlurWithIt) {
  TShadowSource s;
  TShadowParams p = ParsedShadow(Example);
  p.SourceFile = u"square.pic";
  p.Width = 1000;
  p.Height = 1000;
  p.Blur = 4;
  TOwned<TImage> shadow(s.Generator->MakeShadow(p, s.Accessor.Get()));
  // 4 / 2 + 1 = 3 and ceil(7.5) = 8, so 500 + 16 = 516.
  EXPECT_EQ(shadow->Width(), 516) << "500 + 2 x ceil(2.5 x (4 / 2 + 1))";
  EXPECT_EQ(Pixel(shadow.Get(), 258, 258), 0xBF000000u);
  // The producer was not set up in this test, so 0 is the blur it started with.
  EXPECT_EQ(s.Generator->Producer().Blur, 0) << "the halved blur is put back";

  p.SourceLevel = 1;  // level 1 (500 x 500) halved once more: its edge repeats over the 500 x 500 canvas
  TOwned<TImage> fromLevel(s.Generator->MakeShadow(p, s.Accessor.Get()));
  EXPECT_EQ(fromLevel->Width(), 516);
  EXPECT_EQ(Pixel(fromLevel.Get(), 258, 258), 0xBF000000u);
}

TEST(MakeShadow, TheProducerBlurIsPutBackWhenAStepRaisesOrStops) {
  TShadowSource s;
  struct THandler {
    int32_t Rows = 0;
    bool Raise = false;
    void Progress(TCommonObject*, bool& stop) {
      // Acts on exactly the 40th call, once some rows are done and many are still to come.
      if (++Rows == 40) {
        if (Raise) throw std::runtime_error("stopped by a raise");
        stop = true;
      }
    }
  } handler;
  s.Generator->OnProgress = TShadowProgressEvent::Of<&THandler::Progress>(&handler);
  // 7 differs from both the record's blur of 10 and the halved 5, so it can only be there
  // afterwards if it was put back.
  s.Generator->SetupProducer(0, 100, 7, {});
  TShadowParams p = ParsedShadow(Example);
  p.Width = 1000;
  p.Height = 1000;  // halved once: the producer runs with blur 5

  TOwned<TImage> stopped(s.Generator->MakeShadow(p, s.Accessor.Get()));
  EXPECT_EQ(s.Generator->Producer().Blur, 7);
  // Blur 5 gives a pad of ceil(2.5 x 6) = 15, so the image is 530 wide. Row 30 lies inside the
  // shape and before the stop; row 260 would be solid if the work had gone on.
  EXPECT_NE(Pixel(stopped.Get(), 260, 30), 0u) << "rows made before the stop";
  EXPECT_EQ(Pixel(stopped.Get(), 260, 260), 0u) << "the rows after it stay transparent black";

  // The count must start again, or it would already be past 40 and the handler would never act.
  handler.Rows = 0;
  handler.Raise = true;
  EXPECT_THROW(s.Generator->MakeShadow(p, s.Accessor.Get()), std::runtime_error);
  EXPECT_EQ(s.Generator->Producer().Blur, 7);
}

TEST(FillShadowShape, GradientKinds) {
  // A 4 x 3 canvas from alpha 0 to 210: the alphas of the corners and of (1, 1).
  struct TCase {
    uint8_t Kind;
    uint8_t TopLeft, TopRight, BottomLeft, BottomRight, Inner;
  };
  // The alpha is 210 x t / n in whole numbers. For kind 0 the top right corner has t = 3 of 7,
  // which gives 90, and the bottom right t = 5, which gives 150; the end value 210 itself is not
  // reached. For kind 6 the right column gives 210 x 3 / 4 = 157, with the half dropped.
  const TCase cases[] = {
      {0, 0, 90, 60, 150, 60},      // t = x + y of 7
      {1, 90, 0, 150, 60, 90},      // t = (W - 1 - x) + y
      {2, 150, 60, 90, 0, 90},      // from the bottom-right corner
      {3, 60, 150, 0, 90, 60},      // from the bottom-left corner
      {4, 140, 140, 0, 0, 70},      // up from the bottom row, of 3
      {5, 0, 0, 140, 140, 70},      // down from the top row
      {6, 0, 157, 0, 157, 52},      // from the left column, of 4
      {7, 157, 0, 157, 0, 105},     // from the right column
      {8, 0, 0, 0, 0, 0},           // all alpha 0
      {9, 77, 77, 77, 77, 77},      // other kinds leave the canvas alone
  };
  for (const TCase& c : cases) {
    TOwned<TSysBitmap> canvas(CreateSysBitmap(4, 3, A8R8G8B8));
    // A starting alpha that the gradient cases do not expect, so an untouched canvas can be told
    // from a filled one.
    canvas->FillRect({0, 0, 4, 3}, 0x4D000000);  // alpha 77
    FillShadowShape(canvas.Get(), nullptr, 0, 210, c.Kind);
    auto alpha = [&](int32_t x, int32_t y) { return canvas->ScanLine(y)[x * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), c.TopLeft) << int(c.Kind);
    EXPECT_EQ(alpha(3, 0), c.TopRight) << int(c.Kind);
    EXPECT_EQ(alpha(0, 2), c.BottomLeft) << int(c.Kind);
    EXPECT_EQ(alpha(3, 2), c.BottomRight) << int(c.Kind);
    EXPECT_EQ(alpha(1, 1), c.Inner) << int(c.Kind);
  }
  // Falling alphas divide toward zero: 200 + (-200 x 1) div 7.
  TOwned<TSysBitmap> canvas(CreateSysBitmap(4, 3, A8R8G8B8));
  FillShadowShape(canvas.Get(), nullptr, 200, 0, 0);
  // Byte 7 is the alpha of the second pixel. -200 / 7 becomes -28, giving 172; rounding down would
  // give 171.
  EXPECT_EQ(canvas->ScanLine(0)[7], 172);
}

std::atomic<int32_t> RowsAllowed{0};
// Lowers the count on each call and answers false when it reaches 0. Starting from 1, the first
// call already stops the work.
bool CountedRows(TCommonObject*) { return --RowsAllowed > 0; }

TEST(FillShadowShape, WritesTheBottomRowFirstAndStopsWhenTold) {
  TOwned<TSysBitmap> canvas(CreateSysBitmap(4, 3, A8R8G8B8));
  const TLoadCallBack saved = LoadCallBack.exchange(CountedRows);
  RowsAllowed = 1;
  FillShadowShape(canvas.Get(), nullptr, 100, 100, 8);
  // The callback is global, so the saved one is put back before anything is checked.
  LoadCallBack = saved;
  // Row 2 is the bottom row and the only one filled; the other two keep the 0 of a new bitmap.
  EXPECT_EQ(canvas->ScanLine(2)[3], 100);
  EXPECT_EQ(canvas->ScanLine(1)[3], 0);
  EXPECT_EQ(canvas->ScanLine(0)[3], 0);
}

TEST(ShadowSynthesis, TheCacheMakesShadowNamesOnTheGlobalSource) {
  TOwned<TImage> shadow(GlobalFileAccessor->LoadImage(u"Shadow: 200:150:10:0:x:255:255:0:0:0:75:0:N\\A"));
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->Width(), 256);
  EXPECT_EQ(shadow->Height(), 206);
  EXPECT_EQ(Pixel(shadow.Get(), 128, 103), 0xBF000000u);
  // The cache keys names without case, so the prefix is read so too.
  TOwned<TImage> lower(GlobalFileAccessor->LoadImage(u"shadow: 200:150:10:0:x:255:255:0:0:0:75:0:N\\A"));
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->Width(), 256);
  EXPECT_EQ(Pixel(lower.Get(), 128, 103), 0xBF000000u);
  // Null here means that the name is not for this callback, which differs from the placeholder
  // given for a bad shadow name.
  EXPECT_EQ(SynthesizeShadowImage(GlobalShadowGenerator, GlobalFileAccessor->Source(), u"pic.bmp"), nullptr)
      << "other names are not a shadow's";
}

TEST(ShadowSynthesis, BadNamesGiveTheLoadErrorPlaceholder) {
  // The small side matters: a 4 x 4 picture has the levels 4, 2 and 1, so level 3 in the list
  // below does not exist.
  TShadowSource s(4);
  // The names fail for different reasons, and each must end in the placeholder rather than an
  // exception. For 1:1:3000 the pad is ceil(2.5 x 3001) = 7503, and 2 x 7503 + 1 = 15,007.
  const char16_t* names[] = {
      u"Shadow: 0:150:10:0:8:255:255:0:0:0:75:0:N\\A",            // no width
      u"Shadow: -200:150:10:0:8:255:255:0:0:0:75:0:N\\A",
      u"Shadow: 99999:99999:10:0:8:255:255:0:0:0:75:0:N\\A",      // beyond the bitmap bound
      u"Shadow: 2147483647:2147483647:1:0:8:255:255:0:0:0:75:0:N\\A",
      u"Shadow: 200:150:1e30:0:8:255:255:0:0:0:75:0:N\\A",        // a pad beyond the bound
      u"Shadow: 200:150:-0.99999:0:8:255:255:0:0:0:75:0:N\\A",    // a radius that enlarges without end
      u"Shadow: 1:1:3000:0:8:255:255:0:0:0:75:0:N\\A",            // a 15,007 x 15,007 blur of one pixel
      u"Shadow: 200:150:10:12:8:255:255:0:0:0:75:0:N\\A",         // no such contour
      u"Shadow: 200:150:10:0:8:255:255:0:0:0:75:3:square.pic",    // a 4 x 4 picture has levels 0..2
      u"Shadow: 200:150:10:0:8:255:255:0:0:0:75:-1:square.pic",
  };
  for (const char16_t* name : names) {
    TOwned<TImage> image(s.Accessor->LoadImage(name));
    EXPECT_TRUE(IsPlaceholder(image.Get())) << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  TOwned<TImage> missing(s.Accessor->LoadImage(u"Shadow: 20:20:1:0:8:255:255:0:0:0:75:0:gone.pic"));
  EXPECT_TRUE(missing && !IsPlaceholder(missing.Get())) << "a missing source casts its placeholder's shadow";
  // The source is the last field and takes the rest of the name, colons included, so a whole
  // shadow name fits there. The outer shape of 2 with a pad of 3 on each side is 8 wide.
  TOwned<TImage> nested(s.Accessor->LoadImage(u"Shadow: 2:2:0:0:8:255:255:0:0:0:75:0:Shadow: 4:4:0:0:8:255:255:0:0:0:75:0:N\\A"));
  EXPECT_EQ(nested->Width(), 8) << "a shadow of a shadow's picture";
}

TEST(ShadowSynthesis, DeeplyNestedSourcesEndInAPlaceholder) {
  TShadowSource s(4);
  WideString name = u"N\\A";
  // Each round wraps the name so far as the source of a new shadow, which makes 50 levels.
  for (int32_t i = 0; i < 50; ++i) name = u"Shadow: 2:2:0:0:8:255:255:0:0:0:75:0:" + name;
  TOwned<TImage> image(s.Accessor->LoadImage(name));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 8) << "the outer levels cast shadows of the placeholder the deepest one gives";
}

// The generator lends its one producer to each image in turn. The width depends on the blur, so an
// image made with the other thread's blur would have the wrong size: blur 2 gives 64 + 16 = 80 and
// blur 10 gives 64 + 56 = 120.
TEST(ShadowSynthesis, TwoThreadsMakeShadowsWithOneGenerator) {
  TShadowSource s;
  auto make = [&](int32_t blur) {
    for (int32_t i = 0; i < 4; ++i) {
      const WideString name = u"Shadow: 64:48:" + IntToStrW(blur + i) + u":1:8:255:255:0:0:0:75:0:N\\A";
      TOwned<TImage> image(s.Accessor->LoadImage(name));
      EXPECT_EQ(image->Width(), 64 + 2 * static_cast<int32_t>(std::ceil(2.5 * (blur + i + 1))));
    }
  };
  std::thread other(make, 10);
  make(2);
  // The thread uses the source and the lambda by reference, so it must end before they do.
  other.join();
}

// --- TShadow ------------------------------------------------------------------------

TShadowParams BoxShadow() {
  TShadowParams p = ParsedShadow(Example);
  p.Width = 400;
  p.Height = 100;
  return p;
}

// Positions come from float arithmetic and get a small tolerance; the depth must be exactly 0.
void ExpectPoint(const TPoint3F& p, float x, float y) {
  EXPECT_NEAR(p.X, x, 1e-3);
  EXPECT_NEAR(p.Y, y, 1e-3);
  EXPECT_EQ(p.Z, 0);
}

TEST(TShadow, ShapeShadowIsPlacedUnderTheObject) {
  TShadowSource s;
  TOwned<TShadow> shadow(s.Generator->CreateShapeShadow(BoxShadow(), s.Accessor.Get()));
  ASSERT_TRUE(shadow->IsShape());
  // blur sqrt(400 x 100) x 10 / 400 x 1.1 = 5.5: pad ceil(2.5 x 6.5) = 17.
  ASSERT_EQ(shadow->Image()->Width(), 434);
  EXPECT_EQ(shadow->Image()->Height(), 134);
  // The name holds the normalised blur of 5.5, not the 10 that was given.
  EXPECT_EQ(shadow->Image()->Params().FileName, u"Shadow: 400:100:5.5:0:8:255:255:0:0:0:75:0:N\\A");
  // A percentage that scales the shift, as the sum at the draw below shows.
  shadow->Size = 50;
  TFakeDrawer drawer;
  // An object of 800 x 200 turned a quarter: its axes span the whole object.
  const TPoint3F x{0, 800, 0}, y{-200, 0, 0};
  shadow->Draw(&drawer, {100, 50, 0}, {3, 4}, x, y, 10, 0, 60);  // L = sqrt(2 x 2) x 10 x 50 / 100 = 10
  ASSERT_EQ(drawer.Draws.size(), 1u);
  const TFakeDrawer::TDrawCall& out = drawer.Draws[0];
  EXPECT_EQ(out.Image, shadow->Image());
  // Out of the plane the shift (10, 0) runs along the screen's x; then back by
  // the pad of 17 along both axes: - (17 x (0, 2) + 17 x (-2, 0)).
  ExpectPoint(out.Position, 144, 16);
  // The axes are those of the object divided by the shape's size without its pad: 800 / 400 = 2
  // and -200 / 100 = -2.
  ExpectPoint(out.XAxis, 0, 2);
  ExpectPoint(out.YAxis, -2, 0);
  EXPECT_EQ(out.Anchor.X, 3);
  EXPECT_EQ(out.Anchor.Y, 4);
  EXPECT_EQ(out.Params.Opacity, 60);
  EXPECT_EQ(out.Params.Filtering, 2) << "the default parameters otherwise";

  TShadowParams inPlane = BoxShadow();
  inPlane.InObjectPlane = true;
  TOwned<TShadow> planar(s.Generator->CreateShapeShadow(inPlane, s.Accessor.Get()));
  planar->Size = 50;
  planar->Draw(&drawer, {100, 50, 0}, {3, 4}, x, y, 10, 0, 60);
  ASSERT_EQ(drawer.Draws.size(), 2u);
  // In the object's plane the shift is scaled by its axes, 10 x 2 = 20: x is 100 + 34 and y is 50
  // + 20 - 34.
  ExpectPoint(drawer.Draws[1].Position, 134, 36);  // along the object's x axis: (0, 20)

  planar->Draw(&drawer, {100, 50, 0}, {3, 4}, x, y, 10, 90, 60);  // along its y axis: (-20, 0)
  // x is 100 - 20 + 34 and y is 50 - 34.
  ExpectPoint(drawer.Draws[2].Position, 114, 16);
}

TEST(TShadow, PictureShadowIsScaledBackByItsHalvingsAndLevel) {
  TShadowSource s;
  TOwned<TImage> square(s.Accessor->LoadImage(u"square.pic"));
  TShadowParams p = ParsedShadow(Example);
  p.Width = 1000;
  p.Height = 1000;
  p.Blur = 2;
  struct TCase {
    bool InPlane;
    int32_t Level;
    float X, Y;    // the position drawn at
    float Scale;   // of the axes
  };
  // L = 10 at angle 0; the picture is 500 x 500 + a pad of 8 (blur 2 x 2 / 2 + 1 = 3)
  // on each side, which is moved back by 8 x 2 x 2^level along each axis.
  const TCase cases[] = {
      {false, 0, 10 + 10 + 16, 20 - 16, 2},
      {true, 0, 10 + 16, 20 + 10 - 16, 2},
      {false, 1, 10 + 10 + 32, 20 - 32, 4},
      {true, 1, 10 + 32, 20 + 10 - 32, 4},
  };
  for (const TCase& c : cases) {
    p.InObjectPlane = c.InPlane;
    p.SourceLevel = c.Level;
    // The last argument multiplies the blur, 2 x 2 = 4, before the halving brings it to 2.
    TOwned<TShadow> shadow(s.Generator->CreateImageShadow(square.Get(), p, s.Accessor.Get(), 2));
    ASSERT_FALSE(shadow->IsShape());
    // The same size at both levels: level 1 is drawn at twice the scale instead.
    ASSERT_EQ(shadow->Image()->Width(), 516);
    EXPECT_TRUE(shadow->Image()->Params().FileName.ends_with(u":square.pic"));
    shadow->Size = 100;
    TFakeDrawer drawer;
    shadow->Draw(&drawer, {10, 20, 0}, {6, 8}, {0, 1, 0}, {-1, 0, 0}, 10, 0, 100);
    ASSERT_EQ(drawer.Draws.size(), 1u);
    const TFakeDrawer::TDrawCall& out = drawer.Draws[0];
    SCOPED_TRACE(testing::Message() << "in plane " << c.InPlane << ", level " << c.Level);
    ExpectPoint(out.Position, c.X, c.Y);
    ExpectPoint(out.XAxis, 0, c.Scale);
    ExpectPoint(out.YAxis, -c.Scale, 0);
    // The anchor is given in the image's own pixels, so it shrinks as the axes grow: at scale 2, 6
    // becomes 3.
    EXPECT_FLOAT_EQ(out.Anchor.X, 6 / c.Scale);
    EXPECT_FLOAT_EQ(out.Anchor.Y, 8 / c.Scale);
  }
}

// An R8G8B8 picture has no alpha to take a form from, so its rectangle is used and the name ends
// in N\A.
TEST(TShadow, ATwentyFourBitPictureCastsAShapeShadow) {
  TShadowSource s;
  TOwned<TImage> rgb(ImageFromBitmap(CreateSysBitmap(20, 10, R8G8B8), true, u"rgb.bmp"));
  TShadowParams p = ParsedShadow(Example);
  p.Width = 20;
  p.Height = 10;
  TOwned<TShadow> shadow(s.Generator->CreateImageShadow(rgb.Get(), p, s.Accessor.Get(), 1));
  EXPECT_TRUE(shadow->Image()->Params().FileName.ends_with(u":N\\A"));
  EXPECT_FALSE(shadow->IsShape()) << "placed as the picture it stands for";
  TOwned<TImage> square(s.Accessor->LoadImage(u"square.pic"));
  // Asks for the same rectangle although this picture does have an alpha channel.
  p.ShapeOnly = true;
  TOwned<TShadow> shapeOnly(s.Generator->CreateImageShadow(square.Get(), p, s.Accessor.Get(), 1));
  EXPECT_TRUE(shapeOnly->Image()->Params().FileName.ends_with(u":N\\A"));
}

TEST(TShadow, SameParamsPrepareReleaseAndNothingWithoutOpacity) {
  TShadowSource s;
  TOwned<TShadow> shadow(s.Generator->CreateShapeShadow(BoxShadow(), s.Accessor.Get()));
  TShadowParams larger = BoxShadow();
  larger.Width = 800;
  // Four times the area, but sqrt(800 x 200) x 10 / 800 x 1.1 is again 5.5, so the image would be
  // the same.
  larger.Height = 200;  // the same aspect: the same normalised shadow
  // A shape does not use its source, so a different one does not count.
  larger.SourceFile = u"other";
  EXPECT_TRUE(shadow->IsSameParams(larger));
  larger.Opacity = 74.5f;
  EXPECT_FALSE(shadow->IsSameParams(larger));
  // Starts again from equal values, so the plane alone makes the difference.
  larger = BoxShadow();
  larger.InObjectPlane = true;
  EXPECT_FALSE(shadow->IsSameParams(larger));

  TFakeDrawer drawer;
  shadow->PrepareImage(&drawer);
  shadow->ReleaseImage(&drawer);
  ASSERT_EQ(drawer.Preloads.size(), 1u);
  EXPECT_EQ(drawer.Preloads[0].Image, shadow->Image());
  EXPECT_EQ(drawer.Preloads[0].Params.Opacity, 100);
  EXPECT_EQ(drawer.Unloads, std::vector<TImage*>{shadow->Image()});
  // At opacity 0 the drawer is not called at all.
  shadow->Draw(&drawer, {}, {}, {1, 0, 0}, {0, 1, 0}, 10, 0, 0);
  EXPECT_TRUE(drawer.Draws.empty());

  // A shadow that was never given an image; each of the three calls must do nothing.
  TOwned<TShadow> empty(New<TShadow>(s.Generator.Get()));
  empty->PrepareImage(&drawer);
  empty->ReleaseImage(&drawer);
  empty->Draw(&drawer, {}, {}, {1, 0, 0}, {0, 1, 0}, 10, 0, 100);
  // The drawer is the one used above, so the counts stay at 1 from the first shadow.
  EXPECT_EQ(drawer.Preloads.size(), 1u);
  EXPECT_EQ(drawer.Unloads.size(), 1u);
  EXPECT_TRUE(drawer.Draws.empty());
}

}  // namespace
