#include "GdiArrowMaket.h"

#include <cmath>
#include <numbers>

#include "kxSCurve.h"
#include "kxSaturate.h"

TGdiArrowMaket::TGdiArrowMaket(int32_t softWidth, TGdiEffSurface* second, TGdiEffSurface* first,
                               TGdiEffSurface* output)
    : TGdiEffect(output, first, second),
      // A soft width below 1 pixel would divide by 0: the edges are then hard.
      FSoft(softWidth >= 1 ? softWidth : 1),
      FCentreX(RoundToInt32(output->Width() * 0.5)),
      FCentreY(RoundToInt32(output->Height() * 0.5)) {
  SetEffectRange(1, 6283.1855f);
  FBand.resize(static_cast<size_t>(output->Width()));
  for (int32_t x = 0; x < output->Width(); ++x) FBand[static_cast<size_t>(x)] = Edge(x - FCentreX);
  FMask.resize(static_cast<size_t>(output->Width()));
}

uint8_t TGdiArrowMaket::Edge(double distance) const {
  return static_cast<uint8_t>(SCurveAt(RoundToInt32((distance / FSoft + 0.5) * 255)));
}

void TGdiArrowMaket::RenderAt(float position) {
  const int32_t w = FOutput->Width(), h = FOutput->Height();
  if (w <= 0 || h <= 0) return;
  const double a = position / 1000.0;
  // The swept side of the hand's line: the hand points along (sin a, -cos a)
  // (y downward), so the side behind it lies along -(cos a, sin a).
  const double nx = -std::cos(a), ny = -std::sin(a);
  const bool firstHalf = a <= std::numbers::pi;
  FOutput->SetAllDirty();
  for (int32_t y = 0; y < h; ++y) {
    const double dy = (y - FCentreY) * ny;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t edge = Edge((x - FCentreX) * nx + dy), band = FBand[static_cast<size_t>(x)];
      FMask[static_cast<size_t>(x)] = firstHalf ? std::min(band, edge) : std::max(band, edge);
    }
    const uint8_t* f = FirstDIB().Row(y);
    const uint8_t* s = SecondDIB().Row(y);
    uint8_t* out = OutputDIB().Row(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t m = FMask[static_cast<size_t>(x)], weight = m + (m >> 7);
      for (int32_t k = 3 * x; k < 3 * x + 3; ++k) out[k] = static_cast<uint8_t>(s[k] + (((f[k] - s[k]) * weight) >> 8));
    }
  }
}
