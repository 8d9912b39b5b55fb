/*
 * Draws pictures and YUV frames on a window's device, reads the result back and works out on the
 * CPU what it should be. A draw method opens the frame and ends in Capture, which closes it and
 * copies it to a bitmap. PixelsApart compares that bitmap with a source picture, while VideoRgb
 * and SampledChroma give the expected colours of video, which TVideoCheck compares with a small
 * tolerance.
 */
#include "winDrawerOnDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "VideoShaders.h"

void TDrawerOnDevice::SetUp() {
  Application = CreateApplication();
  Application->Initialize();
  App = TOwned<TD3DApp>(New<TD3DApp>());
  // A failed ASSERT returns from SetUp, so no drawer is built on an unusable app.
  ASSERT_TRUE(TD3DApp::IsUsable(App.Get()));
  Drawer = TOwned<TD3DDrawer>(New<TD3DDrawer>(App.Get()));
  Drawer->OnPaint = TPaintCallback::Of<&TDrawerOnDevice::Paint>(this);
  Device = TOwned<TSysDevice>(New<TSysDevice>(Window.Handle()));
  Drawer->InitDevice(Device.Get(), {0, 0, Width, Height}, false);
  ASSERT_TRUE(Drawer->DeviceReady);
  Drawer->Capturing = true;
}

// The drawer was built on App, so it goes first.
void TDrawerOnDevice::TearDown() {
  Drawer.Reset();
  App.Reset();
  if (!Application->IsFinalized()) Application->Finalize();
  Free(Application);
}

TOwned<TSysBitmap> TDrawerOnDevice::Capture() {
  Drawer->EndDraw();
  TOwned<TSysBitmap> frame(CreateSysBitmap(Width, Height, A8R8G8B8));
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
  // failed copy the bitmap is still returned.
  EXPECT_TRUE(Drawer->CopyToBitmap(frame.Get()));
  return frame;
}

uint32_t TDrawerOnDevice::At(const TSysBitmap& b, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

TOwned<TSysBitmap> TDrawerOnDevice::DrawVideo(TYUVImage& video, const TRect& source, uint8_t field) {
  EXPECT_EQ(Drawer->BeginDraw(), DrawResultOk);
  Drawer->Clear(0xFF000000);
  TVideoDrawParams params;
  params.SourceRect = source;
  params.Field = field;
  const TPointF anchor{static_cast<float>(source.Left), static_cast<float>(source.Top)};
  Drawer->DrawYUVImage(&video, {0, 0, 0}, anchor, {1, 0, 0}, {0, 1, 0}, params);
  return Capture();
}

TOwned<TSysBitmap> TDrawerOnDevice::DrawThroughUnsharp(TImage& image, uint8_t threshold, float amount) {
  EXPECT_EQ(Drawer->BeginDraw(), DrawResultOk);
  Drawer->BeginUnsharp();
  // The clear lies inside the unsharp pair too, and the pair is closed before Capture ends the
  // frame.
  Drawer->Clear(0xFF000000);
  Drawer->DrawImage(&image, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams);
  Drawer->EndUnsharp(threshold, amount);
  return Capture();
}

// Alpha is masked off, so only colour counts. Each differing pixel is counted but only the first
// five are reported. The picture placed at (left, top) must lie within the frame, as nothing here
// checks the bounds.
int32_t TDrawerOnDevice::PixelsApart(const TSysBitmap& frame, const TSysBitmap& picture, int32_t left, int32_t top) {
  int32_t wrong = 0;
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const uint32_t got = At(frame, x + left, y + top) & 0xFFFFFF, want = At(picture, x, y) & 0xFFFFFF;
      if (got != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " picture " << want;
    }
  return wrong;
}

TOwned<TImage> PictureOf(int32_t w, int32_t h, const TPictureRule& rule) {
  TSysBitmap* bitmap = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = 0xFF000000u | (rule(x, y) & 0xFFFFFF);
      std::memcpy(bitmap->ScanLine(y) + 4 * x, &p, 4);
    }
  return TOwned<TImage>(ImageFromBitmap(bitmap, true, u"picture"));
}

// The standard fixes the sequence of mt19937, and PictureOf asks row by row, so a seed gives the
// same picture on each run.
TOwned<TImage> RandomPicture(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 random(seed);
  return PictureOf(w, h, [&random](int32_t, int32_t) { return static_cast<uint32_t>(random()); });
}

TSysBitmap* BitmapOf(TImage& image) { return dynamic_cast<TSysBitmap*>(image.Store()->GetBitmap(0)); }

// Null when the drawer's image is not a T3DYUV, so callers check the result. Chroma planes have
// half the size, rounded down: a width of 5 gives 2 columns. Rules receive coordinates of their
// own plane, not of the picture.
TRef<T3DYUV> FrameOf(TD3DDrawer& drawer, int32_t width, int32_t height, TPlaneRule y, TPlaneRule u, TPlaneRule v) {
  TRef<T3DYUV> frame = TRef<T3DYUV>::Adopt(dynamic_cast<T3DYUV*>(drawer.CreateYUVImage(width, height)));
  if (!frame) return frame;
  TPlaneLock lock;
  for (const int32_t plane : {ypY, ypU, ypV}) {
    const int32_t w = plane == ypY ? width : width / 2, h = plane == ypY ? height : height / 2;
    const TPlaneRule rule = plane == ypY ? y : plane == ypU ? u : v;
    EXPECT_TRUE(frame->LockPlane(plane, lock));
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < w; ++x) lock.Row(r)[x] = rule(x, r);
    frame->UnlockPlane(plane, lock);
  }
  frame->FinishFrame();
  return frame;
}

std::array<int32_t, 3> VideoRgb(double y, double u, double v) {
  // The offsets are 16/256 and 1/2 while the bytes are divided by 255, so a chroma byte of 128
  // gives about 0.002, not exactly 0.
  const double yy = (y / 255.0 - 0.0625) * VideoScy, uu = u / 255.0 - 0.5, vv = v / 255.0 - 0.5;
  const double rgb[3] = {yy + VideoCrv * vv, yy - VideoCgv * vv - VideoCgu * uu, yy + VideoCbu * uu};
  std::array<int32_t, 3> out;
  for (int32_t c = 0; c < 3; ++c) out[c] = static_cast<int32_t>(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
  return out;
}

// The chroma value at the centre of luma pixel (x, r), bilinear between plane samples. Column 1
// lies at 1.5 / 2 - 0.5 = 0.25, so it takes 3/4 of sample 0 and 1/4 of sample 1.
double SampledChroma(TPlaneRule plane, int32_t x, int32_t r, int32_t width, int32_t height) {
  const double cx = (x + 0.5) / 2 - 0.5, cy = (r + 0.5) / 2 - 0.5;
  // floor, not truncation: column 0 lies at -0.25, which gives x0 = -1 and weight 0.75. The clamp
  // below turns sample -1 into 0, so the edge repeats.
  const int32_t x0 = static_cast<int32_t>(std::floor(cx)), y0 = static_cast<int32_t>(std::floor(cy));
  const double fx = cx - x0, fy = cy - y0;
  auto at = [&](int32_t px, int32_t py) {
    return static_cast<double>(plane(std::clamp(px, 0, width / 2 - 1), std::clamp(py, 0, height / 2 - 1)));
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

void TVideoCheck::Expect(uint32_t got, const std::array<int32_t, 3>& want, const std::string& where) {
  const int32_t channel[3] = {static_cast<int32_t>(got >> 16 & 0xFF), static_cast<int32_t>(got >> 8 & 0xFF),
                              static_cast<int32_t>(got & 0xFF)};
  // Counts channels, not pixels; a difference of up to 2 passes. Wrong carries over between calls,
  // so they share the limit of five messages.
  for (int32_t c = 0; c < 3; ++c)
    if (std::abs(channel[c] - want[c]) > 2 && ++Wrong <= 5)
      ADD_FAILURE() << where << " channel " << c << ": " << channel[c] << " expected " << want[c];
}

// For coordinates from 0 up, this stays within 16 to 235, RampU within 40 to 216 and RampV within
// 30 to 214, so no cast wraps. Neighbouring samples differ in both directions, which makes a
// shifted or swapped plane show.
uint8_t RampY(int32_t x, int32_t r) { return static_cast<uint8_t>(16 + (x * 7 + r * 3) % 220); }
uint8_t RampU(int32_t x, int32_t r) { return static_cast<uint8_t>(40 + 4 * ((x * 5 + r * 11) % 45)); }
uint8_t RampV(int32_t x, int32_t r) { return static_cast<uint8_t>(30 + 4 * ((x * 13 + r * 2) % 47)); }
