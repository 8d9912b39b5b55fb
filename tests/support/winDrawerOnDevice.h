// The Direct3D drawer on the machine's device (under Wine: Mesa's llvmpipe, or
// the adapter a test program's Wine settings make of it) in a 320 x 240
// window, read back with CopyToBitmap in capture mode, and the pictures and
// video frames its tests draw.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "DrawManager3D.h"
#include "winApplication.h"
#include "winTestWindow.h"

struct TDrawerOnDevice : testing::Test {
  static constexpr int32_t Width = 320, Height = 240;
  TKxApplication* Application = nullptr;
  TTestWindow Window{0, 0, Width, Height};
  TOwned<TD3DApp> App;
  TOwned<TD3DDrawer> Drawer;
  TOwned<TSysDevice> Device;

  void SetUp() override;
  void TearDown() override;
  // Ends the frame and gives it as drawn (0xAARRGGBB, alpha as the target keeps it).
  TOwned<TSysBitmap> Capture();
  static uint32_t At(const TSysBitmap& b, int32_t x, int32_t y);
  // A frame of the video's source rectangle at (0, 0), scale 1, on black.
  TOwned<TSysBitmap> DrawVideo(TYUVImage& video, const TRect& source, uint8_t field = 0);
  // A frame of the picture at (0, 0), scale 1, drawn between BeginUnsharp and
  // EndUnsharp as the root item draws a slide.
  TOwned<TSysBitmap> DrawThroughUnsharp(TImage& image, uint8_t threshold, float amount);
  // The pixels of the picture whose colour the frame does not show exactly at
  // the offset; the first few are named.
  static int32_t PixelsApart(const TSysBitmap& frame, const TSysBitmap& picture, int32_t left = 0, int32_t top = 0);

private:
  int32_t Paint(TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }
};

// An opaque picture of width x height whose pixels the rule gives (0x00RRGGBB).
// Its pixels are made row by row, left to right.
using TPictureRule = std::function<uint32_t(int32_t x, int32_t y)>;
TOwned<TImage> PictureOf(int32_t w, int32_t h, const TPictureRule& rule);
// Opaque pixels of random colour.
TOwned<TImage> RandomPicture(int32_t w, int32_t h, uint32_t seed);
// The picture's bitmap, as it was made.
TSysBitmap* BitmapOf(TImage& image);

// A frame image of the drawer with the planes of the three functions (Y at
// full size, U and V at half size).
using TPlaneRule = uint8_t (*)(int32_t x, int32_t row);
TRef<T3DYUV> FrameOf(TD3DDrawer& drawer, int32_t width, int32_t height, TPlaneRule y, TPlaneRule u, TPlaneRule v);

// The shaders' conversion of a luma and chroma value (0..255) to 8-bit red,
// green and blue.
std::array<int32_t, 3> VideoRgb(double y, double u, double v);

// The chroma plane of a frame of width x height sampled as the device does at
// the centre of luma pixel (x, r): bilinear at (x + 0.5) / 2 texels, the
// edges repeated.
double SampledChroma(TPlaneRule plane, int32_t x, int32_t r, int32_t width, int32_t height);

// Counts the pixels off by more than 2 in a channel, naming the first few.
struct TVideoCheck {
  int32_t Wrong = 0;
  void Expect(uint32_t got, const std::array<int32_t, 3>& want, const std::string& where);
};

// Plane patterns: a luma ramp, and chroma whose neighbouring texels differ by
// multiples of 4, so the device's bilinear weights (1/4, 3/4) give whole
// values, as in the model.
uint8_t RampY(int32_t x, int32_t r);
uint8_t RampU(int32_t x, int32_t r);
uint8_t RampV(int32_t x, int32_t r);
