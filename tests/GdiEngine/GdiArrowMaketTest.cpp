#include "GdiArrowMaket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "kxEffectSurfaces.h"

namespace {

// The S-curve of the transitions, t[i] = i x i div 128, mirrored.
int32_t Curve(int32_t i) {
  i = i < 0 ? 0 : (i > 255 ? 255 : i);
  return i < 128 ? i * i / 128 : 255 - (255 - i) * (255 - i) / 128;
}

// The template's pixel as its description gives it: the band across the
// centre column and the soft edge behind the hand, the smaller of the two in
// the first half of the turn and the larger in the second, the inputs blended
// by it.
TPixel Model(int32_t x, int32_t y, int32_t w, int32_t h, double soft, float position) {
  const double a = position / 1000.0;
  const int32_t cx = static_cast<int32_t>(std::nearbyint(w * 0.5)), cy = static_cast<int32_t>(std::nearbyint(h * 0.5));
  const auto edge = [soft](double d) { return Curve(static_cast<int32_t>(std::nearbyint((d / soft + 0.5) * 255))); };
  const int32_t band = edge(x - cx), hand = edge(-(x - cx) * std::cos(a) - (y - cy) * std::sin(a));
  const int32_t m = a <= std::numbers::pi ? std::min(band, hand) : std::max(band, hand);
  const int32_t weight = m + m / 128;
  const TPixel f = FirstPattern(x, y), s = SecondPattern(x, y);
  TPixel out;
  for (int32_t k = 0; k < 3; ++k)
    out[k] = static_cast<uint8_t>(s[k] + static_cast<int32_t>(std::floor((f[k] - s[k]) * weight / 256.0)));
  return out;
}

}  // namespace

// Sixteen positions over the turn on a picture off the cell grid against the
// model, every output cell dirty after each; the range and the centre.
TEST(GdiArrowMaket, SixteenPositionsAgreeWithTheModel) {
  const int32_t w = 203, h = 151;
  TEffectSurfaces e(w, h);
  TOwned<TGdiArrowMaket> effect(New<TGdiArrowMaket>(12, e.Second, e.First, e.Output));
  EXPECT_EQ(effect->FirstPosition(), 1);
  EXPECT_EQ(effect->LastPosition(), 6283);
  EXPECT_EQ(effect->CentreX(), 102);  // round(101.5), ties to even
  EXPECT_EQ(effect->CentreY(), 76);   // round(75.5)
  for (int32_t i = 0; i < 16; ++i) {
    const float position = 1 + i * 6282.0f / 15;
    e.Output->ResetCells();
    effect->Render(position);
    int32_t wrong = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) wrong += PixelAt(*e.Output, x, y) != Model(x, y, w, h, 12, position);
    EXPECT_EQ(wrong, 0) << "position " << position;
    EXPECT_TRUE(e.Output->Cell(0, 0).Dirty && e.Output->Cell(25, 18).Dirty) << position;
  }
}

// What the hand has swept shows the first input: nothing at the start, the
// top-right quarter after a quarter turn, the right half after half a turn,
// all but the top-left quarter after three quarters, everything at the end.
TEST(GdiArrowMaket, TheHandSweepsClockwiseFromStraightUp) {
  const int32_t w = 80, h = 60;
  TEffectSurfaces e(w, h);
  TOwned<TGdiArrowMaket> effect(New<TGdiArrowMaket>(4, e.Second, e.First, e.Output));
  struct TCase {
    float Position;
    bool TopLeft, TopRight, BottomRight, BottomLeft;  // shows the first input
  };
  const float quarter = static_cast<float>(std::numbers::pi / 2 * 1000);
  const TCase cases[] = {{1, false, false, false, false},
                         {quarter, false, true, false, false},
                         {2 * quarter, false, true, true, false},
                         {3 * quarter, false, true, true, true},
                         {6283, true, true, true, true}};
  for (const TCase& c : cases) {
    effect->Render(c.Position);
    const auto first = [&](int32_t x, int32_t y) { return PixelAt(*e.Output, x, y) == FirstPattern(x, y); };
    const auto second = [&](int32_t x, int32_t y) { return PixelAt(*e.Output, x, y) == SecondPattern(x, y); };
    // Points well inside each quarter, away from both edges.
    const int32_t points[4][2] = {{15, 20}, {65, 20}, {65, 40}, {15, 40}};
    const bool expected[4] = {c.TopLeft, c.TopRight, c.BottomRight, c.BottomLeft};
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t x = points[q][0], y = points[q][1];
      EXPECT_TRUE(expected[q] ? first(x, y) : second(x, y)) << "position " << c.Position << " quarter " << q;
    }
  }
}

// A soft width of 0 (or less) gives hard edges instead of a division by 0.
TEST(GdiArrowMaket, NoSoftWidthGivesHardEdges) {
  TEffectSurfaces e(16, 8);
  TOwned<TGdiArrowMaket> effect(New<TGdiArrowMaket>(0, e.Second, e.First, e.Output));
  effect->Render(3142);
  EXPECT_EQ(PixelAt(*e.Output, 12, 4), FirstPattern(12, 4));
  EXPECT_EQ(PixelAt(*e.Output, 3, 4), SecondPattern(3, 4));
}
