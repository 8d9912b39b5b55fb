#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "SysBitmapUtils.h"

namespace {

using TPixel = std::vector<uint8_t>;

TOwned<TSysBitmap> MakeBitmap(int32_t w, int32_t h, TCommonPixelFormat* format) {
  return TOwned<TSysBitmap>(CreateSysBitmap(w, h, format));
}

uint8_t* At(TSysBitmap* b, int32_t x, int32_t y) { return b->ScanLine(y) + static_cast<size_t>(x) * b->BytesPerPixel(); }

TPixel PixelAt(TSysBitmap* b, int32_t x, int32_t y) { return TPixel(At(b, x, y), At(b, x, y) + b->BytesPerPixel()); }

void SetPixel(TSysBitmap* b, int32_t x, int32_t y, const TPixel& p) { std::copy(p.begin(), p.end(), At(b, x, y)); }

void FillRandom(TSysBitmap* b, uint32_t seed) {
  std::mt19937 random(seed);
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t i = 0; i < b->Width() * b->BytesPerPixel(); ++i) b->ScanLine(y)[i] = static_cast<uint8_t>(random());
}

bool SameBitmaps(TSysBitmap* a, TSysBitmap* b) {
  for (int32_t y = 0; y < a->Height(); ++y)
    if (!std::equal(a->ScanLine(y), a->ScanLine(y) + a->Width() * a->BytesPerPixel(), b->ScanLine(y))) return false;
  return true;
}

// --- Resize -----------------------------------------------------------------------

// The interpolation written out once per pixel in 64-bit arithmetic, without the
// column tables of the real routine.
void ReferenceResize(TSysBitmap* s, TSysBitmap* d) {
  const int64_t W = s->Width(), H = s->Height(), w = d->Width(), h = d->Height(), C = s->BytesPerPixel();
  const int64_t sx = ((W - 1) << 16) / w, sy = ((H - 1) << 16) / h;
  for (int64_t j = 0; j < h; ++j) {
    int64_t y = 0x8000 + j * sy, yi = y >> 16, yl = yi < H - 1 ? yi + 1 : yi, fy = y & 0xFFFF;
    int64_t U = 65536 - fy, L = fy + 1;
    for (int64_t k = 0; k < w; ++k) {
      int64_t x = 0x8000 + k * sx, xi = x >> 16, xr = xi + 1 < W ? xi + 1 : xi, fx = x & 0xFFFF;
      int64_t w01 = (U * fx) >> 16, w00 = U - w01, w11 = (L * fx) >> 16, w10 = L - w11;
      for (int64_t c = 0; c < C; ++c) {
        int64_t v = At(s, xi, yi)[c] * w00 + At(s, xr, yi)[c] * w01 + At(s, xi, yl)[c] * w10 + At(s, xr, yl)[c] * w11;
        At(d, k, j)[c] = static_cast<uint8_t>(v >> 16);
      }
    }
  }
}

TEST(ResizeBilinear, TwoPixelsToFourSampleBetweenThem) {
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8}) {
    auto src = MakeBitmap(2, 1, format);
    SetPixel(src.Get(), 1, 0, TPixel(format->BytesPerPixel(), 255));
    auto dst = MakeBitmap(4, 1, format);
    (format == R8G8B8 ? ResizeBilinear24 : ResizeBilinear32)(src.Get(), dst.Get());
    const uint8_t expected[] = {127, 191, 255, 255};
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(dst.Get(), x, 0), TPixel(format->BytesPerPixel(), expected[x])) << x;
  }
}

TEST(ResizeBilinear, OnePixelFillsTheDestination) {
  auto src = MakeBitmap(1, 1, A8R8G8B8);
  SetPixel(src.Get(), 0, 0, {1, 2, 3, 4});
  auto dst = MakeBitmap(5, 3, A8R8G8B8);
  ResizeBilinear32(src.Get(), dst.Get());
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(dst.Get(), x, y), (TPixel{1, 2, 3, 4}));
}

TEST(ResizeBilinear, MatchesTheInterpolationEverywhere) {
  // Sizes that put samples on the last row and column, whole-pixel positions
  // (weights of 65536 x a fraction) and both directions of scaling.
  const TSize sizes[][2] = {{{3, 3}, {4, 4}}, {{7, 5}, {3, 2}}, {{5, 9}, {16, 11}}, {{1, 6}, {4, 13}}, {{13, 1}, {1, 1}}};
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8}) {
    for (const auto& [from, to] : sizes) {
      auto src = MakeBitmap(from.Width, from.Height, format);
      FillRandom(src.Get(), from.Width * 31 + to.Height);
      auto got = MakeBitmap(to.Width, to.Height, format);
      auto want = MakeBitmap(to.Width, to.Height, format);
      (format == R8G8B8 ? ResizeBilinear24 : ResizeBilinear32)(src.Get(), got.Get());
      ReferenceResize(src.Get(), want.Get());
      EXPECT_TRUE(SameBitmaps(got.Get(), want.Get())) << format->Name() << " " << from.Width << "x" << from.Height
                                                      << " -> " << to.Width << "x" << to.Height;
    }
  }
}

TEST(ResizeBilinear, SidesAbove32768Pixels) {
  // (W - 1) << 16 leaves 32 bits here: black up to x (or y) 19999, white from 20000.
  auto wide = MakeBitmap(40000, 1, R8G8B8);
  auto tall = MakeBitmap(1, 40000, R8G8B8);
  for (int32_t i = 20000; i < 40000; ++i) {
    SetPixel(wide.Get(), i, 0, {255, 255, 255});
    SetPixel(tall.Get(), 0, i, {255, 255, 255});
  }
  auto across = MakeBitmap(4, 1, R8G8B8);
  auto down = MakeBitmap(1, 4, R8G8B8);
  ResizeBilinear24(wide.Get(), across.Get());
  ResizeBilinear24(tall.Get(), down.Get());
  const uint8_t expected[] = {0, 0, 255, 255};  // samples at 0.5, 10000.25, 20000, 29999.75
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(PixelAt(across.Get(), i, 0), TPixel(3, expected[i])) << i;
    EXPECT_EQ(PixelAt(down.Get(), 0, i), TPixel(3, expected[i])) << i;
  }
}

// --- Halving ----------------------------------------------------------------------

void ReferenceHalve(TSysBitmap* s, TSysBitmap* d) {
  const int32_t C = s->BytesPerPixel();
  const int32_t k[] = {1, 2, 1};
  for (int32_t y = 0; y < d->Height(); ++y)
    for (int32_t x = 0; x < d->Width(); ++x)
      for (int32_t c = 0; c < C; ++c) {
        int32_t sum = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx)
            sum += k[dx + 1] * k[dy + 1] *
                   At(s, std::clamp(2 * x + dx, 0, s->Width() - 1), std::clamp(2 * y + dy, 0, s->Height() - 1))[c];
        At(d, x, y)[c] = static_cast<uint8_t>(sum / 16);
      }
}

TEST(HalveBitmap, FiveByFiveClampsTheLastRowAndColumn) {
  auto src = MakeBitmap(5, 5, R8G8B8);
  SetPixel(src.Get(), 4, 4, {160, 16, 0});
  auto dst = MakeBitmap(3, 3, R8G8B8);
  HalveBitmap24(src.Get(), dst.Get());
  // Source (4, 4) counts at (0, 0), (1, 0), (0, 1) and (1, 1) of the kernel: 3 x 3 = 9 sixteenths.
  EXPECT_EQ(PixelAt(dst.Get(), 2, 2), (TPixel{90, 9, 0}));
  EXPECT_EQ(PixelAt(dst.Get(), 1, 1), (TPixel{0, 0, 0}));
  EXPECT_EQ(PixelAt(dst.Get(), 2, 1), (TPixel{0, 0, 0}));
}

TEST(HalveBitmap, MatchesTheKernelEverywhere) {
  const TSize sizes[] = {{1, 1}, {2, 2}, {3, 1}, {1, 7}, {5, 5}, {8, 6}, {9, 13}, {30, 17}};
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8}) {
    for (const TSize& s : sizes) {
      auto src = MakeBitmap(s.Width, s.Height, format);
      FillRandom(src.Get(), s.Width * 100 + s.Height);
      const TSize half{(s.Width + 1) / 2, (s.Height + 1) / 2};
      auto got = MakeBitmap(half.Width, half.Height, format);
      auto want = MakeBitmap(half.Width, half.Height, format);
      int finals = 0;
      got->SetOnProgress([&](float f) { return finals += f == 1.0f, true; });
      (format == R8G8B8 ? HalveBitmap24 : HalveBitmap32)(src.Get(), got.Get());
      ReferenceHalve(src.Get(), want.Get());
      EXPECT_TRUE(SameBitmaps(got.Get(), want.Get())) << format->Name() << " " << s.Width << "x" << s.Height;
      EXPECT_EQ(finals, 1);
    }
  }
}

TEST(HalveBitmap, StopsWhenProgressSaysSo) {
  auto src = MakeBitmap(8, 8, A8R8G8B8);
  FillRandom(src.Get(), 5);
  auto dst = MakeBitmap(4, 4, A8R8G8B8);
  int calls = 0;
  dst->SetOnProgress([&](float) { return ++calls < 2; });  // one row of the interior, then stop
  HalveBitmap32(src.Get(), dst.Get());
  EXPECT_EQ(calls, 2);
  EXPECT_NE(PixelAt(dst.Get(), 1, 1), TPixel(4, 0));
  EXPECT_EQ(PixelAt(dst.Get(), 1, 2), TPixel(4, 0));
  auto rgb = MakeBitmap(4, 4, R8G8B8);
  EXPECT_THROW(HalveBitmap32(src.Get(), rgb.Get()), EAbort);
}

// --- Masks ------------------------------------------------------------------------

TEST(MaskFromBitmap24, GreyPicturesGiveWhiteMasks) {
  auto src = MakeBitmap(3, 1, R8G8B8);
  SetPixel(src.Get(), 0, 0, {0, 0, 0});
  SetPixel(src.Get(), 1, 0, {100, 102, 101});  // within 2 of each other
  SetPixel(src.Get(), 2, 0, {1, 1, 1});
  auto dst = MakeBitmap(3, 1, A8R8G8B8);
  MaskFromBitmap24(src.Get(), dst.Get());
  EXPECT_EQ(PixelAt(dst.Get(), 0, 0), (TPixel{255, 255, 255, 1}));  // black: alpha 1, not 0
  EXPECT_EQ(PixelAt(dst.Get(), 1, 0), (TPixel{255, 255, 255, 102}));
  EXPECT_EQ(PixelAt(dst.Get(), 2, 0), (TPixel{255, 255, 255, 1}));
}

TEST(MaskFromBitmap24, ColouredPicturesKeepTheirHueAtFullBrightness) {
  auto src = MakeBitmap(2, 1, R8G8B8);
  SetPixel(src.Get(), 0, 0, {0, 50, 100});  // blue, green, red
  SetPixel(src.Get(), 1, 0, {1, 0, 1});
  auto dst = MakeBitmap(2, 1, A8R8G8B8);
  MaskFromBitmap24(src.Get(), dst.Get());
  EXPECT_EQ(PixelAt(dst.Get(), 0, 0), (TPixel{0, 127, 255, 100}));
  EXPECT_EQ(PixelAt(dst.Get(), 1, 0), (TPixel{255, 0, 255, 1}));
  auto wrongSize = MakeBitmap(2, 2, A8R8G8B8);
  EXPECT_THROW(MaskFromBitmap24(src.Get(), wrongSize.Get()), EAbort);
  EXPECT_THROW(MaskFromBitmap24(dst.Get(), dst.Get()), EAbort);
}

TEST(MakeMaskInPlace, IgnoresTheOldAlpha) {
  auto b = MakeBitmap(2, 1, A8R8G8B8);
  SetPixel(b.Get(), 0, 0, {0, 50, 100, 7});
  SetPixel(b.Get(), 1, 0, {30, 30, 30, 0});
  MakeMaskInPlace(b.Get(), false);
  EXPECT_EQ(PixelAt(b.Get(), 0, 0), (TPixel{0, 127, 255, 100}));
  EXPECT_EQ(PixelAt(b.Get(), 1, 0), (TPixel{255, 255, 255, 30}));
  MakeMaskInPlace(b.Get(), true);
  EXPECT_EQ(PixelAt(b.Get(), 0, 0), (TPixel{255, 255, 255, 255}));
}

struct TAlphaCase {
  std::vector<TPixel> Pixels;
  bool Unused, Grey;
};

TEST(IsAlphaUnused, TrueOnlyForOneAlphaOfZeroOr255) {
  const TAlphaCase cases[] = {
      {{{1, 2, 3, 255}, {9, 9, 9, 255}}, true, true},
      {{{0, 0, 0, 0}, {0, 90, 0, 0}}, true, false},
      {{{0, 0, 0, 0}, {0, 0, 0, 255}}, false, true},       // mixed
      {{{0, 0, 0, 255}, {0, 0, 0, 128}}, false, true},     // one other alpha
      {{{0, 0, 0, 128}, {0, 0, 0, 128}}, false, true},
  };
  for (const TAlphaCase& c : cases) {
    auto b = MakeBitmap(static_cast<int32_t>(c.Pixels.size()), 1, A8R8G8B8);
    for (size_t i = 0; i < c.Pixels.size(); ++i) SetPixel(b.Get(), static_cast<int32_t>(i), 0, c.Pixels[i]);
    bool grey = false;
    EXPECT_EQ(IsAlphaUnused(b.Get(), grey), c.Unused);
    if (c.Unused) {
      EXPECT_EQ(grey, c.Grey);
    }
  }
  auto stopped = MakeBitmap(2, 2, A8R8G8B8);
  stopped->SetOnProgress([](float) { return false; });
  bool grey = false;
  EXPECT_FALSE(IsAlphaUnused(stopped.Get(), grey));
}

TEST(IsSingleColor, LooksOnlyAtVisiblePixels) {
  auto b = MakeBitmap(3, 1, A8R8G8B8);
  EXPECT_TRUE(IsSingleColor(b.Get()));  // nothing visible
  SetPixel(b.Get(), 0, 0, {1, 2, 3, 0});
  SetPixel(b.Get(), 1, 0, {4, 5, 6, 10});
  SetPixel(b.Get(), 2, 0, {4, 5, 6, 200});
  EXPECT_TRUE(IsSingleColor(b.Get()));
  SetPixel(b.Get(), 0, 0, {1, 2, 3, 1});
  EXPECT_FALSE(IsSingleColor(b.Get()));
}

// --- Tints ------------------------------------------------------------------------

TEST(Tints, WhitenGreySepiaDesaturateAndDisable) {
  // Grey pixels: Y is the grey value itself (306 + 601 + 117 = 1024).
  const std::vector<TPixel> input = {{0, 0, 0, 9}, {101, 101, 101, 9}, {102, 102, 102, 9}, {255, 255, 255, 9}, {10, 20, 40, 201}};
  auto run = [&](void (*fn)(TSysBitmap*)) {
    auto b = MakeBitmap(static_cast<int32_t>(input.size()), 1, A8R8G8B8);
    for (size_t i = 0; i < input.size(); ++i) SetPixel(b.Get(), static_cast<int32_t>(i), 0, input[i]);
    fn(b.Get());
    std::vector<TPixel> out;
    for (size_t i = 0; i < input.size(); ++i) out.push_back(PixelAt(b.Get(), static_cast<int32_t>(i), 0));
    return out;
  };
  EXPECT_EQ(run(WhitenColors), (std::vector<TPixel>{{255, 255, 255, 9}, {255, 255, 255, 9}, {255, 255, 255, 9},
                                                    {255, 255, 255, 9}, {255, 255, 255, 201}}));
  // Y of (R 40, G 20, B 10) = (12240 + 12020 + 1170) >> 10 = 24.
  EXPECT_EQ(run(GrayScale), (std::vector<TPixel>{{0, 0, 0, 9}, {101, 101, 101, 9}, {102, 102, 102, 9},
                                                 {255, 255, 255, 9}, {24, 24, 24, 201}}));
  // (R, G, B) = (45, 36, 29), (149, 119, 94), (151, 123, 97) and white; Y 24 gives (69, 55, 44).
  EXPECT_EQ(run(SepiaTone), (std::vector<TPixel>{{29, 36, 45, 9}, {94, 119, 149, 9}, {97, 123, 151, 9},
                                                 {255, 255, 255, 9}, {44, 55, 69, 201}}));
  EXPECT_EQ(run(DesaturateBitmap), (std::vector<TPixel>{{0, 0, 0, 9}, {101, 101, 101, 9}, {102, 102, 102, 9},
                                                        {255, 255, 255, 9}, {23, 23, 23, 201}}));
  EXPECT_EQ(run(DisableBitmap), (std::vector<TPixel>{{0, 0, 0, 2}, {101, 101, 101, 2}, {102, 102, 102, 2},
                                                     {255, 255, 255, 2}, {23, 23, 23, 50}}));
  auto rgb = MakeBitmap(1, 1, R8G8B8);
  DisableBitmap(rgb.Get());  // not 4 bytes per pixel: left alone
  DisableBitmap(nullptr);
  EXPECT_EQ(PixelAt(rgb.Get(), 0, 0), (TPixel{0, 0, 0}));
  EXPECT_THROW(GrayScale(rgb.Get()), EAbort);
}

TEST(SetAlphaInRect, SetsTheClippedRectangleOnly) {
  auto b = MakeBitmap(3, 3, A8R8G8B8);
  SetAlphaInRect(b.Get(), {1, -4, 9, 2}, 77);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(At(b.Get(), x, y)[3], x >= 1 && y < 2 ? 77 : 0) << x << "," << y;
}

// --- Turns ------------------------------------------------------------------------

// Pixel (x, y) of a numbered picture: its place in every byte but the last.
TPixel Numbered(int32_t x, int32_t y, int32_t bytes) {
  TPixel p(static_cast<size_t>(bytes), static_cast<uint8_t>(y * 16 + x));
  p.back() = static_cast<uint8_t>(x);
  return p;
}

TOwned<TSysBitmap> NumberedSysBitmap(int32_t w, int32_t h, TCommonPixelFormat* format) {
  auto b = MakeBitmap(w, h, format);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SetPixel(b.Get(), x, y, Numbered(x, y, format->BytesPerPixel()));
  return b;
}

TEST(Rotate, QuarterTurnsMoveEveryPixel) {
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8}) {
    const int32_t bytes = format->BytesPerPixel();
    auto src = NumberedSysBitmap(3, 2, format);
    auto right = MakeBitmap(2, 3, format);
    auto left = MakeBitmap(2, 3, format);
    (bytes == 3 ? RotateRight24 : RotateRight32)(src.Get(), right.Get());
    (bytes == 3 ? RotateLeft24 : RotateLeft32)(src.Get(), left.Get());
    EXPECT_EQ(PixelAt(right.Get(), 1, 0), Numbered(0, 0, bytes));  // clockwise: top-left goes top-right
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(PixelAt(right.Get(), 1 - y, x), Numbered(x, y, bytes));
        EXPECT_EQ(PixelAt(left.Get(), y, 2 - x), Numbered(x, y, bytes));
      }
    auto wrong = MakeBitmap(3, 2, format);
    EXPECT_THROW((bytes == 3 ? RotateRight24 : RotateRight32)(src.Get(), wrong.Get()), EAbort);
  }
}

TEST(Rotate, HalfTurnInPlaceForOddAndEvenSizes) {
  for (TCommonPixelFormat* format : {R8G8B8, A8R8G8B8}) {
    for (TSize s : {TSize{3, 3}, TSize{4, 2}, TSize{1, 5}, TSize{5, 1}}) {
      const int32_t bytes = format->BytesPerPixel();
      auto b = NumberedSysBitmap(s.Width, s.Height, format);
      EXPECT_TRUE((bytes == 3 ? Rotate180Bitmap24 : Rotate180Bitmap32)(b.Get()));
      for (int32_t y = 0; y < s.Height; ++y)
        for (int32_t x = 0; x < s.Width; ++x)
          EXPECT_EQ(PixelAt(b.Get(), s.Width - 1 - x, s.Height - 1 - y), Numbered(x, y, bytes)) << x << "," << y;
    }
  }
}

TEST(Rotate, HalfTurnAnswersTheFinalProgress) {
  auto b = NumberedSysBitmap(2, 4, A8R8G8B8);
  std::vector<float> fractions;
  b->SetOnProgress([&](float f) { return fractions.push_back(f), f < 0.5f; });
  EXPECT_FALSE(Rotate180Bitmap32(b.Get()));  // stopped after the first pair; Progress(1) answers false
  EXPECT_EQ(fractions, (std::vector<float>{0, 0.5f, 1}));
  EXPECT_EQ(PixelAt(b.Get(), 0, 0), Numbered(1, 3, 4));
  EXPECT_EQ(PixelAt(b.Get(), 0, 1), Numbered(0, 1, 4));  // the second pair was not swapped
  auto rgb = MakeBitmap(1, 1, R8G8B8);
  EXPECT_THROW(Rotate180Bitmap32(rgb.Get()), EAbort);
}

// --- Tiling -----------------------------------------------------------------------

TEST(TileBitmap, RepeatsTheSourceRectangleInsideTheClip) {
  auto src = NumberedSysBitmap(4, 4, A8R8G8B8);
  auto dst = MakeBitmap(9, 8, A8R8G8B8);
  const TRect tiling{1, 1, 9, 7}, clip{2, 0, 8, 6}, part{1, 1, 4, 3};  // 3 x 2 tiles of source (1..3, 1..2)
  TileBitmap(dst.Get(), src.Get(), tiling, clip, part);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      bool inside = x >= 2 && x < 8 && y >= 1 && y < 6;
      TPixel want = inside ? Numbered(1 + (x - 1) % 3, 1 + (y - 1) % 2, 4) : TPixel(4, 0);
      EXPECT_EQ(PixelAt(dst.Get(), x, y), want) << x << "," << y;
    }
  auto untouched = MakeBitmap(3, 3, A8R8G8B8);
  TileBitmap(untouched.Get(), src.Get(), {0, 0, 3, 3}, {0, 0, 3, 3}, {2, 2, 2, 4});  // empty source rectangle
  TileBitmap(untouched.Get(), src.Get(), {0, 0, 3, 3}, {5, 5, 9, 9}, {0, 0, 1, 1});  // clip misses
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(PixelAt(untouched.Get(), 1, y), TPixel(4, 0));
}

// --- Alpha-over copy --------------------------------------------------------------

struct TBlendCase {
  TPixel Source, Destination, Result;
};

TEST(AlphaOverCopy, BlendsThroughTheAlphaTable) {
  const TBlendCase cases[] = {
      {{9, 9, 9, 0}, {1, 2, 3, 40}, {1, 2, 3, 40}},          // invisible source
      {{9, 8, 7, 255}, {1, 2, 3, 40}, {9, 8, 7, 255}},       // opaque source
      {{9, 8, 7, 30}, {1, 2, 3, 0}, {9, 8, 7, 30}},          // empty destination
      // As 128 over Ad 255: A 255, Wd 127, R 4113 (in place of 4112).
      {{200, 100, 0, 128}, {0, 100, 200, 255}, {100, 100, 99, 255}},
      {{255, 255, 255, 128}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      // As 128 over Ad 128: A 192, Wd 63, R 5461.
      {{200, 100, 0, 128}, {0, 100, 200, 128}, {133, 99, 65, 192}},
      // As 1 over Ad 1: A 2, Wd 0, R 524288.
      {{200, 100, 0, 1}, {0, 100, 200, 1}, {100, 50, 0, 2}},
  };
  for (const TBlendCase& c : cases) {
    auto src = MakeBitmap(1, 1, A8R8G8B8);
    auto dst = MakeBitmap(1, 1, A8R8G8B8);
    SetPixel(src.Get(), 0, 0, c.Source);
    SetPixel(dst.Get(), 0, 0, c.Destination);
    EXPECT_TRUE(AlphaOverCopy(dst.Get(), 0, 0, 1, 1, src.Get(), 0, 0));
    EXPECT_EQ(PixelAt(dst.Get(), 0, 0), c.Result);
  }
}

TEST(AlphaOverCopy, ClipsAgainstBothBitmaps) {
  auto src = NumberedSysBitmap(3, 3, A8R8G8B8);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) At(src.Get(), x, y)[3] = 255;
  auto dst = MakeBitmap(4, 4, A8R8G8B8);
  EXPECT_TRUE(AlphaOverCopy(dst.Get(), -1, 2, 5, 5, src.Get(), 0, 0));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      bool copied = x < 2 && y >= 2;  // source columns 1..2, rows 0..1
      TPixel want = copied ? Numbered(x + 1, y - 2, 4) : TPixel(4, 0);
      if (copied) want[3] = 255;
      EXPECT_EQ(PixelAt(dst.Get(), x, y), want) << x << "," << y;
    }
  EXPECT_FALSE(AlphaOverCopy(dst.Get(), 4, 0, 2, 2, src.Get(), 0, 0));
  EXPECT_FALSE(AlphaOverCopy(dst.Get(), 0, 0, 2, 2, src.Get(), 3, 0));
  EXPECT_FALSE(AlphaOverCopy(dst.Get(), 0, 0, -2, 2, src.Get(), 0, 0));
  EXPECT_FALSE(AlphaOverCopy(dst.Get(), 0x7FFFFFFF, 0, 0x7FFFFFFF, 2, src.Get(), 0, 0));
}

TEST(AlphaOverCopy, FirstCallsFromSeveralThreadsShareOneTable) {
  auto src = MakeBitmap(8, 8, A8R8G8B8);
  FillRandom(src.Get(), 11);
  std::vector<TOwned<TSysBitmap>> targets;
  for (int i = 0; i < 4; ++i) {
    targets.push_back(MakeBitmap(8, 8, A8R8G8B8));
    FillRandom(targets.back().Get(), 12);
  }
  std::vector<std::thread> threads;
  for (auto& t : targets) threads.emplace_back([&src, &t] { AlphaOverCopy(t.Get(), 0, 0, 8, 8, src.Get(), 0, 0); });
  for (std::thread& th : threads) th.join();
  for (auto& t : targets) EXPECT_TRUE(SameBitmaps(t.Get(), targets[0].Get()));
}

}  // namespace
