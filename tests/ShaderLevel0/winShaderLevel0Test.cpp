// The Direct3D drawer on an adapter without pixel shader 2.0. This program's
// own Wine settings cap the device at pixel shader model 0 (tests/CMakeLists.txt
// writes them into the test prefix before the program starts, since Wine
// reads them when its Direct3D library loads, before any code of ours runs).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "winDrawerOnDevice.h"

namespace {

using TShaderLevel0 = TDrawerOnDevice;

// A 16-bit (5-6-5) grey: v of 0..31 in red and blue, 2 v in green.
uint16_t Grey565(int32_t v) { return static_cast<uint16_t>(v << 11 | 2 * v << 5 | v); }
int32_t Expanded(int32_t value, int32_t max) { return (value * 255 + max / 2) / max; }

// Grey mode: one 16-bit plane the decoder writes, drawn without a shader as
// it was written, the frame's size at scale 1.
TEST_F(TShaderLevel0, VideoFramesAreDrawnGrey) {
  ASSERT_EQ(Drawer->GetShaderLevel(), 0) << "the program's Wine settings were not applied";
  const int32_t width = 97, height = 61;
  TRef<T3DYUV> frame = TRef<T3DYUV>::Adopt(dynamic_cast<T3DYUV*>(Drawer->CreateYUVImage(width, height)));
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->GreyOnly);
  EXPECT_EQ(frame->YTexture(), nullptr);
  TPlaneLock lock;
  EXPECT_FALSE(frame->LockPlane(ypY, lock));
  ASSERT_TRUE(frame->LockPlane(ypGrey, lock));
  auto level = [](int32_t x, int32_t r) { return (x + 3 * r) % 32; };
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t p = Grey565(level(x, r));
      std::memcpy(lock.Row(r) + 2 * x, &p, 2);
    }
  frame->UnlockPlane(ypGrey, lock);
  frame->FinishFrame();

  TOwned<TSysBitmap> shot = DrawVideo(*frame, {0, 0, width, height});
  EXPECT_TRUE(Drawer->DeviceReady);
  int32_t wrong = 0;
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t got = At(*shot, x, r);
      const int32_t v = level(x, r);
      const int32_t want[3] = {Expanded(v, 31), Expanded(2 * v, 63), Expanded(v, 31)};
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t channel = static_cast<int32_t>(got >> (16 - 8 * c) & 0xFF);
        if (std::abs(channel - want[c]) > 1 && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << ", " << r << " channel " << c << ": " << channel << " expected " << want[c];
      }
    }
  EXPECT_EQ(wrong, 0);
}

// No unsharp target is made, and a frame between BeginUnsharp and EndUnsharp
// is the picture as drawn.
TEST_F(TShaderLevel0, FramesAreDrawnWithoutTheUnsharpPass) {
  ASSERT_EQ(Drawer->GetShaderLevel(), 0) << "the program's Wine settings were not applied";
  EXPECT_EQ(Drawer->UnsharpTarget(), nullptr);
  TOwned<TImage> image = RandomPicture(Width, Height, 3);
  TOwned<TSysBitmap> frame = DrawThroughUnsharp(*image, 0, 400);
  EXPECT_EQ(PixelsApart(*frame, *BitmapOf(*image)), 0);
  EXPECT_TRUE(Drawer->DeviceReady);
}

}  // namespace
