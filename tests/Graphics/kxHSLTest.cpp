/*
 * Checks the conversions between RGB and HSL, both on a scale of 0 to 255, and the bitmap
 * adjustment that shifts hue, saturation and lightness. The conversions work in place: three
 * variables passed in as one colour model come back as the other. The forward one is held against
 * fixed cases and against a floating-point model over all colours. The adjustment tests fill small
 * bitmaps, shift them in place and read the pixels back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "kxHSL.h"
#include "qpLoadCallBack.h"

namespace {

struct THSLCase {
  std::array<int32_t, 3> RGB, HSL;
};

TEST(RGBToHSL255, KnownColours) {
  const THSLCase cases[] = {
      {{255, 0, 0}, {0, 255, 128}},      // pure red; L 127.5 rounds to even 128
      {{255, 255, 254}, {42, 255, 254}},  // H 42.5 and L 254.5 round to even
      {{0, 255, 0}, {85, 255, 128}},
      {{0, 0, 255}, {170, 255, 128}},
      {{128, 128, 128}, {0, 0, 128}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const THSLCase& c : cases) {
    int32_t r = c.RGB[0], g = c.RGB[1], b = c.RGB[2];
    RGBToHSL255(r, g, b);
    EXPECT_EQ((std::array<int32_t, 3>{r, g, b}), c.HSL) << c.RGB[0] << "," << c.RGB[1] << "," << c.RGB[2];
  }
}

// The conversion as written out: L = (M + m) / 2; S over M + m below
// lightness 128, over 510 - M - m from there; the hue by sextant, 42.5 each.
std::array<int32_t, 3> ModelRGBToHSL(int32_t r, int32_t g, int32_t b) {
  const int32_t M = std::max({r, g, b}), m = std::min({r, g, b});
  const double L = (M + m) / 2.0;
  // Greys must leave here: d, the divisor of the hue, would be 0, and so would M + m for black and
  // 510 - M - m for white.
  if (M == m) return {0, 0, static_cast<int32_t>(std::nearbyint(L))};
  const double d = M - m;
  const double S = L < 128 ? d * 255 / (M + m) : d * 255 / (510 - M - m);
  // When two channels tie for the maximum the earlier test wins, red before green before blue.
  // Pure blue gives 0 / 255 + 4 = 4 sextants, and 4 x 42.5 = 170.
  double H = r == M ? (g - b) / d : g == M ? (b - r) / d + 2 : (r - g) / d + 4;
  H *= 42.5;
  // Negative only where red is the maximum and blue exceeds green: (255, 0, 128) gives -128 / 255
  // x 42.5 = -21.3, which wraps to 233.7 and rounds to 234.
  if (H < 0) H += 255;
  else if (H > 255) H -= 255;
  return {static_cast<int32_t>(std::nearbyint(H)), static_cast<int32_t>(std::nearbyint(S)),
          static_cast<int32_t>(std::nearbyint(L))};
}

TEST(RGBToHSL255, EveryColourAgreesWithTheWrittenOutConversion) {
  int32_t wrong = 0;
  for (int32_t r = 0; r < 256; ++r)
    for (int32_t g = 0; g < 256; ++g)
      for (int32_t b = 0; b < 256; ++b) {
        int32_t h = r, s = g, l = b;
        RGBToHSL255(h, s, l);
        const std::array<int32_t, 3> expected = ModelRGBToHSL(r, g, b);
        // The && makes wrong count mismatches alone. Only the first 5 are printed, out of up to
        // 16,777,216, but the total is still checked after the loops.
        if (std::array<int32_t, 3>{h, s, l} != expected && ++wrong <= 5)
          ADD_FAILURE() << r << "," << g << "," << b << ": " << h << "," << s << "," << l << " instead of "
                        << expected[0] << "," << expected[1] << "," << expected[2];
      }
  EXPECT_EQ(wrong, 0);
}

TEST(HSLToRGB255, PrimariesAndGreyComeBack) {
  const THSLCase cases[] = {
      // L 128 gives m2 = 1 and m1 = 1 / 255, so the low channels come out 1.
      {{255, 1, 1}, {0, 255, 128}},
      {{1, 255, 1}, {85, 255, 128}},
      {{1, 1, 255}, {170, 255, 128}},
      {{254, 0, 0}, {0, 255, 127}},  // m2 = 127 x 510 / 65025, times 255 = 254
      {{77, 77, 77}, {200, 0, 77}},
  };
  for (const THSLCase& c : cases) {
    int32_t h = c.HSL[0], s = c.HSL[1], l = c.HSL[2];
    HSLToRGB255(h, s, l);
    EXPECT_EQ((std::array<int32_t, 3>{h, s, l}), c.RGB);
  }
}

TOwned<TSysBitmap> Pixels(std::initializer_list<TColorARGB> colours) {
  TOwned<TSysBitmap> b(CreateSysBitmap(static_cast<int32_t>(colours.size()), 1, A8R8G8B8));
  auto* p = reinterpret_cast<TColorARGB*>(b->ScanLine(0));
  for (TColorARGB c : colours) *p++ = c;
  return b;
}

TColorARGB PixelOf(TSysBitmap* b, int32_t x) { return reinterpret_cast<TColorARGB*>(b->ScanLine(0))[x]; }

// Hue of an adjusted pixel.
int32_t HueOf(TColorARGB c) {
  int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  RGBToHSL255(r, g, b);
  return r;
}

TEST(AdjustHSL, HueShiftsWrapAndKeepAlpha) {
  // The expected hues fit a turn of 256 steps: 180 degrees is 128, and -810 degrees is two whole
  // turns back and 90 degrees more, so -64, which wraps to 192.
  struct {
    int32_t Degrees;
    int32_t Hue;  // of pure red after the shift
  } cases[] = {{0, 0}, {360, 0}, {180, 128}, {-180, 128}, {720, 0}, {1080 + 180, 128}, {-720 - 90, 192}};
  for (const auto& c : cases) {
    auto b = Pixels({0x80FF0000});
    AdjustHSL(b.Get(), {0, 0, 1, 1}, nullptr, c.Degrees, 0, 0);
    EXPECT_EQ(HueOf(PixelOf(b.Get(), 0)), c.Hue) << c.Degrees;
    EXPECT_EQ(PixelOf(b.Get(), 0) >> 24, 0x80u);
  }
}

TEST(AdjustHSL, GreyStaysGreyAndSaturationMinus100MakesGrey) {
  auto b = Pixels({0xFF404040, 0xFFFF0000, 0xFF12AB34});
  // The rectangle's right edge is exclusive, so only the grey pixel is shifted. Its saturation is
  // 0, which leaves the hue without effect on the colour.
  AdjustHSL(b.Get(), {0, 0, 1, 1}, nullptr, 97, 0, 0);
  EXPECT_EQ(PixelOf(b.Get(), 0), 0xFF404040u);
  AdjustHSL(b.Get(), {0, 0, 3, 1}, nullptr, 0, -100, 0);
  for (int32_t x = 0; x < 3; ++x) {
    const TColorARGB c = PixelOf(b.Get(), x);
    EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF) << x;
    EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF) << x;
  }
  EXPECT_EQ(PixelOf(b.Get(), 1), 0xFF808080u);  // red had lightness 128
}

TEST(AdjustHSL, ShiftsBeyondAWholeScaleGiveTheWholeScale) {
  // Shifts of any int32 size, as a show or the navigation bar's tints may ask:
  // a percent shift of +-100 or more ends at the end of its scale.
  const struct {
    // The SameAs pair is the shift within +-100 that must give the same pixels. INT_MIN is the
    // case whose negation does not fit in int32_t.
    int32_t Saturation, Lightness;
    int32_t SameAsSaturation, SameAsLightness;
  } cases[] = {
      {1000000000, 0, 100, 0},   {-1000000000, 0, -100, 0}, {0, 1000000000, 0, 100},
      {0, -1000000000, 0, -100}, {INT_MAX, INT_MIN, 100, -100}, {INT_MIN, INT_MAX, -100, 100},
      {16777216, 0, 100, 0},      {0, -8388609, 0, -100},
  };
  const std::initializer_list<TColorARGB> colours{0xFF12AB34, 0x80FF0000, 0xFF404040, 0xFFFEFDFC, 0xFF010203};
  for (const auto& c : cases) {
    auto huge = Pixels(colours), whole = Pixels(colours);
    AdjustHSL(huge.Get(), {0, 0, 5, 1}, nullptr, 30, c.Saturation, c.Lightness);
    AdjustHSL(whole.Get(), {0, 0, 5, 1}, nullptr, 30, c.SameAsSaturation, c.SameAsLightness);
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(PixelOf(huge.Get(), x), PixelOf(whole.Get(), x)) << c.Saturation << " " << c.Lightness << " pixel " << x;
  }
  // The hue turns by its steps less whole turns: INT_MAX degrees are
  // 1,527,099,481 steps, 90 past a whole turn, as 127 degrees are.
  auto huge = Pixels(colours), turn = Pixels(colours);
  AdjustHSL(huge.Get(), {0, 0, 5, 1}, nullptr, INT_MAX, 0, 0);
  AdjustHSL(turn.Get(), {0, 0, 5, 1}, nullptr, 127, 0, 0);
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelOf(huge.Get(), x), PixelOf(turn.Get(), x)) << x;
}

TEST(AdjustHSL, RectangleIsClippedToTheBitmap) {
  auto b = Pixels({0xFFFF0000, 0xFFFF0000});
  // Clipping leaves x from 0 to 1, exclusive, in the single row, so pixel 0 turns and pixel 1
  // keeps its value.
  AdjustHSL(b.Get(), {-100, -100, 1, 100}, nullptr, 180, 0, 0);
  EXPECT_EQ(HueOf(PixelOf(b.Get(), 0)), 128);
  EXPECT_EQ(PixelOf(b.Get(), 1), 0xFFFF0000u);
  AdjustHSL(b.Get(), {5, 0, 1000000, 1}, nullptr, 180, 0, 0);  // wholly outside: nothing
  EXPECT_EQ(PixelOf(b.Get(), 1), 0xFFFF0000u);
}

TEST(AdjustHSL, OtherFormatsAndNoShiftAreLeftAlone) {
  TOwned<TSysBitmap> b(CreateSysBitmap(1, 1, R8G8B8));
  b->ScanLine(0)[2] = 255;
  AdjustHSL(b.Get(), {0, 0, 1, 1}, nullptr, 180, 0, 0);
  EXPECT_EQ(b->ScanLine(0)[2], 255);
  auto c = Pixels({0xFF123456});
  // The bits must stay exact, which a round trip through rounded values cannot promise: by the
  // tables above (255, 0, 0) becomes (0, 255, 128), and that converts back to (255, 1, 1).
  AdjustHSL(c.Get(), {0, 0, 1, 1}, nullptr, 0, 0, 0);
  EXPECT_EQ(PixelOf(c.Get(), 0), 0xFF123456u);
}

TEST(AdjustHSL, StopsAfterTheRowWhenTheLoadCallbackSaysSo) {
  TOwned<TSysBitmap> b(CreateSysBitmap(1, 2, A8R8G8B8));
  for (int32_t y = 0; y < 2; ++y) *reinterpret_cast<TColorARGB*>(b->ScanLine(y)) = 0xFFFF0000;
  // The mode stays set after the call, so it is put back to lcmContinue before the checks;
  // otherwise later adjustments in the same process could stop early as well.
  SetLoadCallBackMode(lcmCancel);
  AdjustHSL(b.Get(), {0, 0, 1, 2}, nullptr, 0, 0, 50);
  SetLoadCallBackMode(lcmContinue);
  EXPECT_NE(*reinterpret_cast<TColorARGB*>(b->ScanLine(0)), 0xFFFF0000u);
  EXPECT_EQ(*reinterpret_cast<TColorARGB*>(b->ScanLine(1)), 0xFFFF0000u);
}

}  // namespace
