#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "DropShadow2.h"
#include "ShadowParams.h"
#include "qpLoadCallBack.h"

namespace {

// --- A reference of the blur, written straight from its description ---------------
// Pad the alpha by ceil(2.5 r), reduce by r and enlarge by r with the cubic
// B-spline (support 2), the weights of each destination pixel summed in order
// of the source index and scaled to add up to 1, a 16-bit intermediate, and an
// optional contour table on the way out.

using TPlane = std::vector<std::vector<int32_t>>;  // [y][x]

float RefBSpline(float x) {
  const long double a = std::fabs(static_cast<long double>(x));
  if (a < 1) return static_cast<float>(0.5L * a * a * a - a * a + 2.0L / 3);
  if (a < 2) return static_cast<float>((2 - a) * (2 - a) * (2 - a) / 6);
  return 0;
}

struct TWeight {
  int32_t Index;
  float Weight;
};

std::vector<TWeight> RefWeights(int32_t j, int32_t size, float scale) {
  const bool reduce = scale < 1;
  const float reach = reduce ? 2 / scale : 2;
  const float f = reduce ? 1 / scale : 1;
  const float c = static_cast<float>(j) / scale;
  std::vector<TWeight> list;
  float sum = 0;
  for (int64_t k = static_cast<int64_t>(std::floor(c - reach)); k <= static_cast<int64_t>(std::ceil(c + reach)); ++k) {
    const float d = c - static_cast<float>(k);
    const float w = reduce ? RefBSpline(d / f) / f : RefBSpline(d);
    if (w == 0) continue;
    int64_t i = k < 0 ? -k : k;
    if (i >= size) i = 2 * int64_t{size} - 1 - i;
    list.push_back({static_cast<int32_t>(i), w});
    sum += w;
  }
  if (sum != 1 && std::fabs(sum) > 1e-6f)
    for (TWeight& w : list) w.Weight /= sum;
  return list;
}

TPlane RefResize(const TPlane& src, int32_t w, int32_t h, float scale, const std::vector<uint8_t>& contour) {
  const int32_t W = static_cast<int32_t>(src[0].size()), H = static_cast<int32_t>(src.size());
  TPlane inter(static_cast<size_t>(H), std::vector<int32_t>(static_cast<size_t>(w)));
  for (int32_t j = 0; j < w; ++j) {
    const std::vector<TWeight> ws = RefWeights(j, W, scale);
    for (int32_t y = 0; y < H; ++y) {
      float s = 0;
      for (const TWeight& e : ws) s += e.Weight * static_cast<float>(src[y][e.Index]);
      inter[y][j] = static_cast<int32_t>(std::nearbyint(std::clamp(s, 0.0f, 255.0f) * 256.96078f));
    }
  }
  TPlane out(static_cast<size_t>(h), std::vector<int32_t>(static_cast<size_t>(w)));
  for (int32_t i = 0; i < h; ++i) {
    const std::vector<TWeight> ws = RefWeights(i, H, scale);
    for (int32_t j = 0; j < w; ++j) {
      float s = 0;
      for (const TWeight& e : ws) s += e.Weight * static_cast<float>(inter[e.Index][j]);
      s = std::clamp(s, 0.0f, 65535.0f);
      out[i][j] = contour.empty() ? static_cast<int32_t>(std::nearbyint(s * 0.0038910506f))
                                  : contour[static_cast<size_t>(std::nearbyint(s * 4095.0f / 65535.0f))];
    }
  }
  return out;
}

// The contour table: the curve read linearly at j x 255 / 4095.
std::vector<uint8_t> RefContour(const std::array<uint8_t, 256>& c) {
  std::vector<uint8_t> t(4096);
  for (int32_t j = 0; j < 4096; ++j) {
    const int32_t p = std::min(static_cast<int32_t>(static_cast<float>(j) * 0.062271062f), 255);
    const int32_t q = std::min(p + 1, 255);
    const double v = p == q ? c[p]
                            : (c[p] * (q * static_cast<double>(16.058823f) - j) +
                               c[q] * (j - p * static_cast<double>(16.058823f))) *
                                  static_cast<double>(0.062271062f);
    t[static_cast<size_t>(j)] = static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
  }
  return t;
}

TPlane RefDropShadow(int32_t side, double blur, const std::vector<uint8_t>& contour) {
  const double r = blur + 1;
  const int32_t pad = static_cast<int32_t>(std::ceil(2.5 * r));
  const int32_t W0 = side + 2 * pad;
  TPlane mask(static_cast<size_t>(W0), std::vector<int32_t>(static_cast<size_t>(W0)));
  for (int32_t y = pad; y < pad + side; ++y)
    for (int32_t x = pad; x < pad + side; ++x) mask[y][x] = 255;
  const int32_t reduced = static_cast<int32_t>(std::nearbyint(W0 / r)) + 1;
  const TPlane small = RefResize(mask, reduced, reduced, static_cast<float>(1 / r), {});
  return RefResize(small, W0, W0, static_cast<float>(r), contour);
}

// --- The library's blur ----------------------------------------------------------

TOwned<TSysBitmap> OpaqueSquare(int32_t side) {
  TOwned<TSysBitmap> b(CreateSysBitmap(side, side, A8R8G8B8));
  b->FillRect({0, 0, side, side}, 0xFF336699);
  return b;
}

TPlane Blurred(int32_t contour, double blur, int32_t side = 16) {
  TOwned<TDropShadow> shadow(New<TDropShadow>());
  shadow->Curve().LoadPreset(contour);
  shadow->SetRadius(blur);
  TOwned<TSysBitmap> square = OpaqueSquare(side);
  shadow->Execute(square.Get());
  TSysBitmap* mask = shadow->ResultMask();
  TPlane out(static_cast<size_t>(mask->Height()), std::vector<int32_t>(static_cast<size_t>(mask->Width())));
  for (int32_t y = 0; y < mask->Height(); ++y)
    for (int32_t x = 0; x < mask->Width(); ++x) out[y][x] = mask->ScanLine(y)[x];
  return out;
}

TEST(TDropShadow, StartsWithRadiusThreeAndTheIdentity) {
  TOwned<TDropShadow> shadow(New<TDropShadow>());
  EXPECT_EQ(shadow->Radius(), 3);
  EXPECT_EQ(shadow->Curve().GetValue(77), 77);
  shadow->SetRadius(0);
  EXPECT_EQ(shadow->Radius(), 1);
}

TEST(TDropShadow, LinearSquareMatchesTheReference) {
  const TPlane got = Blurred(0, 2);
  ASSERT_EQ(got.size(), 32u) << "16 + 2 x ceil(2.5 x 3)";
  EXPECT_EQ(got, RefDropShadow(16, 2, {}));
  EXPECT_EQ(got[16][16], 255) << "the middle of the square stays opaque";
  EXPECT_EQ(got[0][0], 0);
  for (int32_t i = 0; i < 32; ++i)  // up to the rounding of the horizontal pass, done first
    EXPECT_NEAR(got[i][5], got[5][i], 1) << "symmetric about the diagonal";
}

TEST(TDropShadow, ConeSquareMatchesTheReferenceAndPeaksInTheFalloff) {
  TCurvesData cone;
  cone.LoadPreset(1);
  const TPlane got = Blurred(1, 2);
  const TPlane linear = Blurred(0, 2);
  EXPECT_EQ(got, RefDropShadow(16, 2, RefContour(cone.Table())));
  EXPECT_EQ(got[16][16], 0) << "full alpha maps to the cone's end, 0";
  // Along the middle row the peak lies where the linear falloff is about half.
  int32_t peak = 0;
  for (int32_t x = 0; x < 32; ++x)
    if (got[16][x] > got[16][peak]) peak = x;
  EXPECT_GE(got[16][peak], 240);
  EXPECT_NEAR(linear[16][peak], 128, 20);
}

TEST(TDropShadow, BlurZeroStillSoftens) {
  const TPlane got = Blurred(0, 0, 8);
  ASSERT_EQ(got.size(), 14u) << "pad 3";
  EXPECT_EQ(got, RefDropShadow(8, 0, {}));
  EXPECT_GT(got[7][3], 0);
  EXPECT_LT(got[7][3], 255) << "the edge is soft";
}

TEST(TDropShadow, AOneBytePictureIsItsOwnAlpha) {
  TOwned<TSysBitmap> alpha(CreateSysBitmap(16, 16, A8));
  for (int32_t y = 0; y < 16; ++y) std::fill(alpha->ScanLine(y), alpha->ScanLine(y) + 16, 255);
  TOwned<TDropShadow> shadow(New<TDropShadow>());
  shadow->SetRadius(2);
  shadow->Execute(alpha.Get());
  TSysBitmap* mask = shadow->ResultMask();
  const TPlane ref = RefDropShadow(16, 2, {});
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(mask->ScanLine(y)[x], ref[y][x]) << x << "," << y;
}

TEST(TDropShadow, MasksBeyondTheBoundAreRefusedBeforeAllocation) {
  TOwned<TSysBitmap> square = OpaqueSquare(4);
  TOwned<TDropShadow> shadow(New<TDropShadow>());
  shadow->SetRadius(1e12);
  EXPECT_THROW(shadow->Execute(square.Get()), EShadowError);
  shadow->SetRadius(-0.99999);  // a radius near 0 would enlarge the reduced mask without end
  EXPECT_THROW(shadow->Execute(square.Get()), EShadowError);
  EXPECT_FALSE(DropShadowLayout(4, 4, std::numeric_limits<double>::infinity()).Valid);
  const TDropShadowLayout nan = DropShadowLayout(4, 4, std::nan(""));
  EXPECT_TRUE(nan.Valid);
  EXPECT_EQ(nan.Radius, 1) << "a radius that is not above 0 counts as 1";
}

TEST(TDropShadow, StopsWhenTheLoadCallbackSaysSo) {
  SetLoadCallBackMode(lcmCancel);
  TOwned<TSysBitmap> square = OpaqueSquare(16);
  TOwned<TDropShadow> shadow(New<TDropShadow>());
  shadow->SetRadius(2);
  shadow->Execute(square.Get());
  SetLoadCallBackMode(lcmContinue);
  ASSERT_TRUE(shadow->ResultMask());
  EXPECT_EQ(shadow->ResultMask()->ScanLine(16)[16], 0) << "nothing was made";
}

}  // namespace
