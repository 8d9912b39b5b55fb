/*
 * Compares the library's drop shadow blur, value by value, with a separate reference
 * implementation. A test sets the contour curve and the radius, runs Execute on a bitmap and reads
 * the result mask, which is larger than the bitmap by a pad on each side. The other tests cover
 * the limits: blur 0, sizes that are refused, radii that are not numbers, and a run cancelled
 * through the global load callback mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "DropShadow2.h"
#include "kxResampleReference.h"
#include "ShadowParams.h"
#include "qpLoadCallBack.h"

namespace {

using resample_reference::TPlane;

// The reference result for an opaque square. An empty contour means that the blurred alphas are
// not mapped through a curve.
TPlane RefDropShadow(int32_t side, double blur, const std::vector<uint8_t>& contour) {
  return resample_reference::DropShadow(TPlane(static_cast<size_t>(side), std::vector<int32_t>(static_cast<size_t>(side), 255)),
                                        blur, contour);
}

std::vector<uint8_t> RefContour(const std::array<uint8_t, 256>& curve) { return resample_reference::ContourTable(curve.data()); }

// --- The library's blur ----------------------------------------------------------

TOwned<TSysBitmap> OpaqueSquare(int32_t side) {
  TOwned<TSysBitmap> b(CreateSysBitmap(side, side, A8R8G8B8));
  b->FillRect({0, 0, side, side}, 0xFF336699);
  return b;
}

// Sets the curve and the radius before Execute, which uses both. The values are copied out because
// the shadow, and its mask with it, ends with this function.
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
  // The radius is the blur plus 1, so a blur of 0 still gives a radius of 1, and a blur of 2 the
  // starting radius of 3.
  shadow->SetRadius(0);
  EXPECT_EQ(shadow->Radius(), 1);
}

TEST(TDropShadow, LinearSquareMatchesTheReference) {
  const TPlane got = Blurred(0, 2);
  ASSERT_EQ(got.size(), 32u) << "16 + 2 x ceil(2.5 x 3)";
  EXPECT_EQ(got, RefDropShadow(16, 2, {}));
  // The pad is 8, so the square covers 8 to 23 of the 32 pixels and index 16 lies well inside.
  EXPECT_EQ(got[16][16], 255) << "the middle of the square stays opaque";
  EXPECT_EQ(got[0][0], 0);
  for (int32_t i = 0; i < 32; ++i)  // up to the rounding of the horizontal pass, done first
    EXPECT_NEAR(got[i][5], got[5][i], 1) << "symmetric about the diagonal";
}

// The cone maps both ends of the alpha range to 0 and the middle to its top, so a blurred edge
// turns into a bright ring with an empty middle.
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
  // Ties the ring to the plain blur: the column of the peak must have an unmapped alpha between
  // 108 and 148.
  EXPECT_NEAR(linear[16][peak], 128, 20);
}

TEST(TDropShadow, EveryContourSizeAndBlurMatchesTheReference) {
  // Random alphas (a picture's own) and shapes wider than high and the other
  // way, through every contour preset.
  std::mt19937 random(7);
  const struct {
    int32_t W, H;
  } sizes[] = {{1, 1}, {5, 9}, {13, 4}, {24, 24}};
  const double blurs[] = {0, 0.4, 1, 2.5, 5, 9.3};
  for (const auto& size : sizes)
    for (double blur : blurs)
      for (int32_t contour = 0; contour < 10; ++contour) {
        TOwned<TSysBitmap> alpha(CreateSysBitmap(size.W, size.H, A8));
        TPlane plane(static_cast<size_t>(size.H), std::vector<int32_t>(static_cast<size_t>(size.W)));
        for (int32_t y = 0; y < size.H; ++y)
          for (int32_t x = 0; x < size.W; ++x) alpha->ScanLine(y)[x] = static_cast<uint8_t>(plane[y][x] = random() % 256);
        TOwned<TDropShadow> shadow(New<TDropShadow>());
        shadow->Curve().LoadPreset(contour);
        shadow->SetRadius(blur);
        shadow->Execute(alpha.Get());
        // Preset 0 is handed over as an empty table, the reference's way to skip the mapping.
        const TPlane expected = resample_reference::DropShadow(
            plane, blur, contour == 0 ? std::vector<uint8_t>{} : RefContour(shadow->Curve().Table()));
        TSysBitmap* mask = shadow->ResultMask();
        // The sizes must agree before the loop below indexes both planes with the mask's bounds.
        ASSERT_EQ(mask->Height(), static_cast<int32_t>(expected.size()));
        ASSERT_EQ(mask->Width(), static_cast<int32_t>(expected[0].size()));
        // Counts the differing pixels, so that a bad combination reports one line instead of
        // hundreds.
        int32_t wrong = 0;
        for (int32_t y = 0; y < mask->Height(); ++y)
          for (int32_t x = 0; x < mask->Width(); ++x) wrong += mask->ScanLine(y)[x] != expected[y][x];
        EXPECT_EQ(wrong, 0) << size.W << " x " << size.H << ", blur " << blur << ", contour " << contour;
      }
}

TEST(TDropShadow, BlurZeroStillSoftens) {
  const TPlane got = Blurred(0, 0, 8);
  // Radius 1 gives a pad of ceil(2.5) = 3, and 8 + 2 x 3 = 14.
  ASSERT_EQ(got.size(), 14u) << "pad 3";
  EXPECT_EQ(got, RefDropShadow(8, 0, {}));
  // Column 3 is the first column of the square itself, in a middle row.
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
  // The radius becomes 0.00001, positive but tiny, so the rule for radii of 0 and below does not
  // catch it.
  shadow->SetRadius(-0.99999);  // a radius near 0 would enlarge the reduced mask without end
  EXPECT_THROW(shadow->Execute(square.Get()), EShadowError);
  EXPECT_FALSE(DropShadowLayout(4, 4, std::numeric_limits<double>::infinity()).Valid);
  // Every comparison with a NaN is false, so it is not above 0 and takes the fallback.
  const TDropShadowLayout nan = DropShadowLayout(4, 4, std::nan(""));
  EXPECT_TRUE(nan.Valid);
  EXPECT_EQ(nan.Radius, 1) << "a radius that is not above 0 counts as 1";
}

TEST(TDropShadow, StopsWhenTheLoadCallbackSaysSo) {
  // The mode is global, so it must be set back before an assertion can leave the test early and
  // cancel the work of later tests.
  SetLoadCallBackMode(lcmCancel);
  TOwned<TSysBitmap> square = OpaqueSquare(16);
  TOwned<TDropShadow> shadow(New<TDropShadow>());
  shadow->SetRadius(2);
  shadow->Execute(square.Get());
  SetLoadCallBackMode(lcmContinue);
  ASSERT_TRUE(shadow->ResultMask());
  // A finished run has 255 at this place.
  EXPECT_EQ(shadow->ResultMask()->ScanLine(16)[16], 0) << "nothing was made";
}

}  // namespace
