#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SysBilinearDrawer.h"

namespace {

TEST(SingleToFixed, RoundsHalfAStepDownToEven) {
  struct {
    double Value;
    TFixed Fixed;
  } cases[] = {{1.0, 65536},           {1.0 / 65536, 0},        {0.75 / 65536, 0},     {1.75 / 65536, 1},
               {2.0 / 65536, 2},       {3.0 / 65536, 2},        {-1.0, -65536},        {-1.0 / 65536, -2},
               {-0.25 / 65536, -1},    {0.5, 32768},            {-0.5, -32768},        {1e12, INT32_MAX},
               {-1e12, INT32_MIN},     {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(SingleToFixed(c.Value), c.Fixed) << c.Value;
  EXPECT_FLOAT_EQ(FixedToSingle(98304), 1.5f);
  EXPECT_EQ(PointToFixed({1, -1}), (TFixedPoint{65536, -65536}));
  EXPECT_EQ(AddFixedPoints({1, 2}, {3, -4}), (TFixedPoint{4, -2}));
  EXPECT_EQ(FixedAdd(INT32_MAX, 1), INT32_MIN);
}

TOwned<TSysBitmap> Random(int32_t w, int32_t h, TCommonPixelFormat* format, uint32_t seed) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, format));
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < w * b->BytesPerPixel(); ++i) b->ScanLine(y)[i] = static_cast<uint8_t>(random());
  return b;
}

// Every destination pixel sampled on its own: the source position of its
// centre, the checked test and the clamped neighbours, written out directly.
void ReferenceDraw(TSysBitmap* src, TSysBitmap* dst, const TPointF& o, const TPointF& X, const TPointF& Y) {
  TFrame2D frame;
  ASSERT_TRUE(InitFrame2D(frame, o, X, Y));
  const int32_t W = src->Width(), H = src->Height(), C = src->BytesPerPixel();
  for (int32_t y = 0; y < dst->Height(); ++y)
    for (int32_t x = 0; x < dst->Width(); ++x) {
      const TPointF l = Frame2DToLocal(frame, PointF(x + 0.5f, y + 0.5f));
      const int64_t u = SingleToFixed(l.X - 0.5f), v = SingleToFixed(l.Y - 0.5f);
      if (u < -32768 || v < -32768 || u >= W * 65536LL - 32768 || v >= H * 65536LL - 32768) continue;
      int64_t x0 = u >> 16, y0 = v >> 16, x1 = std::min<int64_t>(x0 + 1, W - 1), y1 = std::min<int64_t>(y0 + 1, H - 1);
      if (x0 < 0) x0 = x1 = 0;
      if (y0 < 0) y0 = y1 = 0;
      const int64_t fx = u & 0xFFFF, fy = v & 0xFFFF;
      const int64_t w11 = fx * fy >> 16, w01 = fx - w11, w10 = fy - w11, w00 = 65536 - fx - fy + w11;
      auto P = [&](int64_t px, int64_t py, int c) { return int64_t{src->ScanLine(static_cast<int32_t>(py))[px * C + c]}; };
      auto mix = [&](int c) {
        return (P(x0, y0, c) * w00 + P(x1, y0, c) * w01 + P(x0, y1, c) * w10 + P(x1, y1, c) * w11) >> 16;
      };
      uint8_t* d = dst->ScanLine(y) + x * 3;
      if (C == 3) {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(mix(c));
        continue;
      }
      const int64_t a = mix(3);
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const int64_t s = mix(c);
        d[c] = static_cast<uint8_t>(a == 255 ? s : d[c] + std::floor((s - d[c]) * a / 256.0));
      }
    }
}

struct TMatrixCase {
  const char* Name;
  TPointF Origin, X, Y;
  bool Inner;  // some block is inner or fast
};

// Matrices whose steps are exact in 16.16, so that stepping and sampling each
// pixel on its own meet the same positions.
TEST(TBilinearDrawer, BlocksEqualThePerPixelReference) {
  const TMatrixCase cases[] = {
      {"identity", {3, 2}, {1, 0}, {0, 1}, true},
      {"scale 2", {0, 0}, {2, 0}, {0, 2}, true},
      {"scale 0.5", {1, 1}, {0.5f, 0}, {0, 0.5f}, false},  // under two block rows tall
      {"scale 4 x 0.25", {5, 3}, {4, 0}, {0, 0.25f}, false},  // one block row tall
      {"scale 0.25 x 2", {2, 1}, {0.25f, 0}, {0, 2}, false},
      {"quarter turn", {40, 0}, {0, 1}, {-1, 0}, true},
      {"mirror", {40, 4}, {-1, 0}, {0, 1}, false},
      {"upside down", {0, 40}, {1, 0}, {0, -1}, false},
      {"partly outside", {-9, -7}, {1, 0}, {0, 1}, true},
  };
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8})
    for (const TMatrixCase& c : cases) {
      auto src = Random(33, 27, format, 7);
      auto dst = Random(70, 60, R8G8B8, 9);
      auto ref = Random(70, 60, R8G8B8, 9);
      TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
      ASSERT_TRUE(drawer->SetSource(src.Get(), false));
      ASSERT_TRUE(drawer->Setup({0, 0, 70, 60}, c.Origin, c.X, c.Y)) << c.Name;
      drawer->Draw(dst.Get());
      ReferenceDraw(src.Get(), ref.Get(), c.Origin, c.X, c.Y);
      int32_t differing = 0;
      for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 70 * 3; ++x) differing += dst->ScanLine(y)[x] != ref->ScanLine(y)[x];
      EXPECT_EQ(differing, 0) << c.Name << " " << format->Name();
      bool inner = false;
      for (const TMarkerLine& line : drawer->Markers().Lines)
        for (const TDrawBlock& b : line.Blocks) inner |= b.Mode >= BlockInner;
      EXPECT_EQ(inner, c.Inner) << c.Name;
    }
}

TEST(TBilinearDrawer, TwentyFourBitSourcesGetFastBlocksThirtyTwoBitInner) {
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8}) {
    auto src = Random(64, 64, format, 1);
    TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
    drawer->SetSource(src.Get(), false);
    ASSERT_TRUE(drawer->Setup({0, 0, 100, 100}, {10, 10}, {1, 0}, {0, 1}));
    int32_t counts[4] = {};
    for (const TMarkerLine& line : drawer->Markers().Lines)
      for (const TDrawBlock& b : line.Blocks) ++counts[b.Mode];
    EXPECT_GT(counts[BlockEdge], 0);
    EXPECT_EQ(counts[BlockInner] > 0, format == A8R8G8B8);
    EXPECT_EQ(counts[BlockFast] > 0, format == R8G8B8);
    EXPECT_EQ(drawer->DrawnArea(), (TRect{10, 10, 74, 74}));
  }
}

// A rotation samples positions that are not exact in 16.16; the blocks step
// from their own starts, so they agree with the per-pixel reference up to a
// rounding step of the weights, and nothing is read outside (ASan).
TEST(TBilinearDrawer, RotationStaysCloseToTheReference) {
  const float a = 30 * 3.14159265f / 180;
  const TPointF X{std::cos(a), std::sin(a)}, Y{-std::sin(a), std::cos(a)};
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8}) {
    auto src = Random(50, 40, format, 3);
    for (int32_t y = 0; y < 40; ++y)  // smooth content so that a rounding step moves a channel by little
      for (int32_t x = 0; x < 50 * src->BytesPerPixel(); ++x) src->ScanLine(y)[x] = static_cast<uint8_t>(x + 3 * y);
    auto dst = Random(90, 90, R8G8B8, 5), ref = Random(90, 90, R8G8B8, 5);
    TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
    drawer->SetSource(src.Get(), false);
    ASSERT_TRUE(drawer->Setup({0, 0, 90, 90}, {30, 5}, X, Y));
    drawer->Draw(dst.Get());
    ReferenceDraw(src.Get(), ref.Get(), {30, 5}, X, Y);
    int32_t far = 0;
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < 90 * 3; ++x) far += std::abs(dst->ScanLine(y)[x] - ref->ScanLine(y)[x]) > 2;
    EXPECT_LT(far, 90 * 3) << format->Name();  // only pixels on the picture's edge may differ
  }
}

TEST(TBilinearDrawer, DegenerateMatrixAndEmptySourceDrawNothing) {
  auto src = Random(4, 4, R8G8B8, 1);
  auto dst = Random(10, 10, R8G8B8, 2);
  TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
  EXPECT_FALSE(drawer->SetSource(nullptr, false));
  EXPECT_FALSE(drawer->Setup({0, 0, 10, 10}, {0, 0}, {1, 0}, {0, 1}));
  drawer->SetSource(src.Get(), false);
  EXPECT_FALSE(drawer->Setup({0, 0, 10, 10}, {0, 0}, {1, 1}, {2, 2}));
  EXPECT_FALSE(drawer->Ready());
  EXPECT_FALSE(drawer->Setup({0, 0, 10, 10}, {50, 50}, {1, 0}, {0, 1}));  // wholly outside
  drawer->Draw(dst.Get());
}

TEST(TBilinearDrawer, OnePixelWideSourceFillsEveryColumn) {
  TOwned<TSysBitmap> src(CreateSysBitmap(1, 2, R8G8B8));
  for (int32_t y = 0; y < 2; ++y) src->ScanLine(y)[0] = src->ScanLine(y)[1] = src->ScanLine(y)[2] = 200;
  TOwned<TSysBitmap> dst(CreateSysBitmap(6, 4, R8G8B8));
  TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
  drawer->SetSource(src.Get(), false);
  ASSERT_TRUE(drawer->Setup({0, 0, 6, 4}, {0, 0}, {6, 0}, {0, 2}));
  drawer->Draw(dst.Get());
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(dst->ScanLine(y)[x * 3], 200) << x << "," << y;
}

TEST(TImageDrawer, OwnedSourceIsFreedAndOtherFormatsRefused) {
  TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(4, 4));
  drawer->SetSource(CreateSysBitmap(3, 3, A8R8G8B8), true);
  drawer->SetSource(CreateSysBitmap(3, 3, R8G8B8), true);  // frees the first (ASan would see a leak)
  TOwned<TSysBitmap> grey(CreateSysBitmap(3, 3, A8));
  EXPECT_THROW(drawer->SetSource(grey.Get(), false), EAbort);
}

}  // namespace
