// The transitions and the masked composition on the machine's device (under
// Wine: Mesa's llvmpipe), read back with CopyToBitmap in capture mode, over a
// 640 x 480 screen whose render-target tiles meet at x = 512.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>

#include "Dev3DEffects.h"
#include "DrawManager3D.h"
#include "winApplication.h"
#include "winTestWindow.h"

namespace {

// Frames, slides and the mask all have this size, so pixel (x, y) of a frame is compared directly
// with pixel (x, y) of a picture.
constexpr int32_t W = 640, H = 480;

TImage* NoisePicture(uint32_t seed) {
  std::mt19937 random(seed);
  TSysBitmap* bitmap = CreateSysBitmap(W, H, A8R8G8B8);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Alpha is always full and the other 24 bits are noise, fixed by the seed so every run sees
      // the same picture. Neighbouring pixels are unrelated, so a shift of even one pixel shows up
      // as a large difference.
      const uint32_t p = 0xFF000000u | (random() & 0xFFFFFF);
      std::memcpy(bitmap->ScanLine(y) + 4 * x, &p, 4);
    }
  return ImageFromBitmap(bitmap, true, u"noise");
}

TImage* GreyPicture(int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& grey) {
  TSysBitmap* bitmap = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t g = grey(x, y);
      // The same value goes into all three colour channels: grey 100 gives 0xFF646464.
      const uint32_t p = 0xFF000000u | g << 16 | g << 8 | g;
      std::memcpy(bitmap->ScanLine(y) + 4 * x, &p, 4);
    }
  return ImageFromBitmap(bitmap, true, u"grey");
}

// A slide that shows one picture over the whole screen.
struct TPictureSlide : TDrawItem {
  explicit TPictureSlide(TImage* image) : Image(image) {}
  void Draw(TDeviceDrawer* drawer) override {
    // Unit axes from the origin map one picture pixel to one screen pixel, which lets the tests
    // demand equality.
    drawer->DrawImage(Image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams);
  }
  TOwned<TImage> Image;
};

struct TCallItem : TDrawItem {
  std::function<void(TD3DDrawer*)> Body;
  // The cast is unchecked, so such an item may only be drawn by a TD3DDrawer, as the fixture's is.
  void Draw(TDeviceDrawer* drawer) override { Body(static_cast<TD3DDrawer*>(drawer)); }
};

uint32_t At(const TSysBitmap& b, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

int32_t ChannelDistance(uint32_t a, uint32_t b) {
  int32_t d = 0;
  // Shifts 0, 8 and 16 visit the colour channels and leave alpha out: 0xFF102030 against
  // 0x00102233 differ by 3, 2 and 0, so the result is 3.
  for (int32_t shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)));
  return d;
}

struct TCompositionOnDevice : testing::Test {
  TKxApplication* Application = nullptr;
  TTestWindow Window{0, 0, W, H};
  TOwned<TD3DApp> App;
  TOwned<TD3DDrawer> Drawer;
  TOwned<TSysDevice> Device;
  // Built with the fixture, before SetUp creates the application, and freed only after TearDown.
  // Different seeds keep the two slides distinguishable pixel by pixel.
  TPictureSlide A{NoisePicture(1)}, B{NoisePicture(2)};

  int32_t Paint(TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }
  void SetUp() override {
    Application = CreateApplication();
    Application->Initialize();
    App = TOwned<TD3DApp>(New<TD3DApp>());
    ASSERT_TRUE(TD3DApp::IsUsable(App.Get()));
    Drawer = TOwned<TD3DDrawer>(New<TD3DDrawer>(App.Get()));
    Drawer->OnPaint = TPaintCallback::Of<&TCompositionOnDevice::Paint>(this);
    Device = TOwned<TSysDevice>(New<TSysDevice>(Window.Handle()));
    Drawer->InitDevice(Device.Get(), {0, 0, W, H}, false);
    ASSERT_TRUE(Drawer->DeviceReady);
    // With a single tile there would be no seam inside the frame, and the comparisons below could
    // not notice one.
    ASSERT_EQ(Drawer->Effecter()->TileCount(), 2);  // 512 + 256 across
    Drawer->Capturing = true;
  }
  void TearDown() override {
    // The drawer was built on the app, so it goes first, and the application goes last. The device
    // is a member and outlives all three.
    Drawer.Reset();
    App.Reset();
    if (!Application->IsFinalized()) Application->Finalize();
    Free(Application);
  }
  // One frame of the body, read back.
  TOwned<TSysBitmap> Frame(const std::function<void(TD3DDrawer*)>& body) {
    TCallItem root;
    root.Body = [&](TD3DDrawer* d) {
      // Each frame starts from opaque black, so nothing left from an earlier frame can count as
      // drawn by this body.
      d->Clear(0xFF000000);
      body(d);
    };
    Drawer->Draw(&root);
    TOwned<TSysBitmap> frame(CreateSysBitmap(W, H, A8R8G8B8));
    // A fatal assertion cannot be used in a function that returns a value, so a failed read-back
    // is recorded and the bitmap is returned all the same.
    EXPECT_TRUE(Drawer->CopyToBitmap(frame.Get()));
    return frame;
  }
  // The largest channel difference against the picture, over the screen.
  static int32_t Distance(const TSysBitmap& frame, const TPictureSlide& slide) {
    const TSysBitmap* picture = dynamic_cast<TSysBitmap*>(slide.Image->Store()->GetBitmap(0));
    int32_t worst = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) worst = std::max(worst, ChannelDistance(At(frame, x, y), At(*picture, x, y)));
    return worst;
  }
  // The share of pixels within 8 of the slide's picture.
  static double Share(const TSysBitmap& frame, const TPictureSlide& slide) {
    const TSysBitmap* picture = dynamic_cast<TSysBitmap*>(slide.Image->Store()->GetBitmap(0));
    // Unrelated noise also matches by chance: two random channels lie within 8 in about 6.5% of
    // cases, so all three do in about 0.03% of pixels. A share near 0.0003 therefore means the
    // slide is not visible.
    int64_t close = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) close += ChannelDistance(At(frame, x, y), At(*picture, x, y)) <= 8;
    return static_cast<double>(close) / (W * H);
  }
};

TEST_F(TCompositionOnDevice, ASlideDrawnBackByTheFadeAtTheEndEqualsThePlainSlideWithoutSeams) {
  TOwned<TAlphaFilter> fade(New<TAlphaFilter>());
  fade->Init({0, 0, W, H}, 1000, 0);
  fade->SetViewRect({0, 0, W, H});
  fade->SetPosition(1000);
  // The slide is first rendered into the tiles and then drawn back as the filter's mesh, so a
  // misplaced tile or a blended edge at x = 512 would push the distance past 1.
  TOwned<TSysBitmap> frame = Frame([&](TD3DDrawer* d) { fade->BuildMesh(d->RenderItemToTiles(&B, false)); });
  EXPECT_LE(Distance(*frame, B), 1);
}

TEST_F(TCompositionOnDevice, EveryTypeStartsWithTheOldSlideAndEndsWithTheNewOne) {
  for (int32_t type = 1; type <= 17; ++type) {
    TOwned<TZelFilter> filter(New<TZelFilter>());
    filter->EffectType = type;
    filter->Variant = 1;
    filter->Duration = 1000;
    filter->Options.EffectCenterX = filter->Options.EffectCenterY = 50;
    filter->Options.EffectMosaicDX = filter->Options.EffectMosaicDY = 8;
    filter->Options.EffectSwapDepth = 4;
    filter->Options.EffectSwapWidth = 1;
    filter->Options.EffectSwapMaxAngle = 60;
    filter->Options.EffectFlipCurving = 0.5f;
    filter->Options.EffectRollDiameter = 0.1f;
    // Below any possible share, so the first position always passes the comparison with its
    // predecessor.
    double previous = -1;
    for (double position : {0.0, 250.0, 500.0, 750.0, 1000.0}) {
      filter->Position = position;
      TOwned<TSysBitmap> frame = Frame([&](TD3DDrawer* d) { d->DrawTransition(&A, &B, filter.Get(), false); });
      const double incoming = Share(*frame, B);
      if (position == 0 && type != 17) {
        EXPECT_GE(Share(*frame, A), 0.9) << "type " << type << " starts with the old slide";
      }
      if (position == 1000) {
        // At the full duration not one channel may differ, which is stricter than the share of 0.9
        // asked of the start.
        EXPECT_EQ(Distance(*frame, B), 0) << "type " << type;
      }
      // The masks and the mosaic only uncover: the new slide's share never falls.
      if (type <= 11) {
        // The slack of 0.01 is 3072 pixels, room for pixels that match by chance at one position
        // and not at the next.
        EXPECT_GE(incoming, previous - 0.01) << "type " << type << " at " << position;
      }
      previous = incoming;
    }
  }
}

// The largest channel difference between two frames, and where it is.
struct TWorstPixel {
  int32_t Distance = 0, X = 0, Y = 0;
  uint32_t A = 0, B = 0;
};

TWorstPixel Compare(const TSysBitmap& a, const TSysBitmap& b) {
  TWorstPixel worst;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t d = ChannelDistance(At(a, x, y), At(b, x, y));
      // The strict comparison keeps the first of equally bad pixels in row order; identical frames
      // leave everything at zero.
      if (d > worst.Distance) worst = {d, x, y, At(a, x, y), At(b, x, y)};
    }
  return worst;
}

std::ostream& operator<<(std::ostream& out, const TWorstPixel& w) {
  // Hex mode sticks to the stream, so it is switched back at the end, or later numbers in the same
  // message would print in hex.
  return out << w.Distance << " at (" << w.X << ", " << w.Y << "): " << std::hex << w.A << " against " << w.B
             << std::dec;
}

TEST_F(TCompositionOnDevice, MasksModulateTheViewportsContentAlikeOnTheDirectAndTheGeneralPath) {
  // A diagonal ramp: 0 at the top left, 127 at (320, 240) and 254 at the bottom right, so the
  // comparison covers nearly every mask level.
  TOwned<TImage> mask(GreyPicture(W, H, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) * 255 / (W + H)); }));
  TOwned<TImage> background(GreyPicture(3, 2, [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 100); }));
  Drawer->SetViewport({0, 0, W, H}, {W, H});
  TViewPortLayer layer;
  // The layer gets a bare pointer; the mask stays owned by this test and must outlive every frame
  // composed with it.
  layer.Mask = mask.Get();
  layer.XAxis = {1, 0, 0};
  layer.YAxis = {0, 1, 0};
  const TViewPortLayer twice[] = {layer, layer};  // the brightest of equal masks is the mask
  auto compose = [&](int32_t count, bool direct) {
    // The flag stays on the drawer after the call. The last compose leaves it true, so the
    // patterned frame below is drawn with the direct path allowed.
    Drawer->DirectViewPortPath = direct;
    TCallItem slide;
    // Set on the nested slide, since the root item that Frame builds does not carry it.
    slide.MaskedComposition = true;
    slide.Body = [&](TD3DDrawer* d) { d->DrawViewPort(&A, twice, count, nullptr, 0x204060, true); };
    return Frame([&](TD3DDrawer* d) { d->Draw(&slide); });
  };
  // One flat full-screen mask takes the direct path when it is allowed, the
  // mask buffer when not; two masks always take the mask buffer.
  TOwned<TSysBitmap> direct = compose(1, true), general = compose(1, false), pair = compose(2, true);
  // The single mask through the mask buffer is the common reference for both comparisons.
  const TWorstPixel paths = Compare(*direct, *general), masks = Compare(*pair, *general);
  EXPECT_LE(paths.Distance, 2) << "direct against general: " << paths;
  EXPECT_LE(masks.Distance, 2) << "two equal masks against one: " << masks;
  // Where the mask is black the content is gone, where it is nearly white it shows.
  for (const TSysBitmap* frame : {direct.Get(), general.Get()}) {
    EXPECT_LE(ChannelDistance(At(*frame, 0, 0), 0), 2);
    // Where the mask is 247 or more, even a full channel loses at most 8. That holds for x + y
    // from 1085 to 1118, a corner of 595 pixels or 0.0019 of the screen, well above both this
    // limit and chance matches.
    EXPECT_GE(Share(*frame, A), 0.0005);
  }
  // A background picture of 3 x 2 repeats from each tile's origin.
  TCallItem patterned;
  patterned.MaskedComposition = true;
  patterned.Body = [&](TD3DDrawer* d) { d->DrawViewPort(&A, twice, 1, background.Get(), 0, false); };
  // Only the absence of an exception is checked here; the pattern's pixels are not compared.
  EXPECT_NO_THROW(Frame([&](TD3DDrawer* d) { d->Draw(&patterned); }));
}

TEST_F(TCompositionOnDevice, AResizeInMidTransitionKeepsDrawing) {
  TOwned<TZelFilter> filter(New<TZelFilter>());
  filter->EffectType = 14;
  filter->Variant = 1;
  filter->Duration = 1000;
  filter->Options.EffectRollDiameter = 0.1f;
  filter->Position = 300;
  // The frame itself is discarded; it is drawn so that the filter has already been used at the old
  // size when the device is set up again.
  Frame([&](TD3DDrawer* d) { d->DrawTransition(&A, &B, filter.Get(), false); });
  Drawer->InitDevice(Device.Get(), {0, 0, W / 2, H / 2}, false);
  ASSERT_TRUE(Drawer->DeviceReady);
  Drawer->InitDevice(Device.Get(), {0, 0, W, H}, false);
  // The same filter continues, one step before its end, so the transition is still running and a
  // share of 0.9 is asked for instead of equality.
  filter->Position = 999;
  TOwned<TSysBitmap> frame = Frame([&](TD3DDrawer* d) { d->DrawTransition(&A, &B, filter.Get(), false); });
  EXPECT_GE(Share(*frame, B), 0.9);
}

}  // namespace
