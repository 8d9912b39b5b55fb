// A second drawing of the bilinear stretch that skins and resized pictures
// share, written out from its description: destination column k of dw
// samples u = k (sw - 1) / (dw - 1) of the source columns (0 when dw = 1),
// between columns trunc(u) and the next, with the 16-bit weight
// round(frac(u) x 65536 - 0.5); rows likewise; channels (alpha too) are
// interpolated along the row, then down, each quotient by 65536 truncated
// toward zero.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace stretch_reference {

struct TSample {
  int32_t I0, I1, F;
};

// Position k of count over the source cells from..to - 1.
inline TSample Sample(int64_t k, int64_t count, int32_t from, int32_t to) {
  const double u = count == 1 ? 0.0 : static_cast<double>(k) * (to - from - 1) / static_cast<double>(count - 1);
  const int32_t last = to - 1;
  const int32_t i0 = std::min(static_cast<int32_t>(std::trunc(u)) + from, last);
  return {i0, std::min(i0 + 1, last), static_cast<int32_t>(std::nearbyint((u - std::trunc(u)) * 65536 - 0.5))};
}

inline uint32_t Lerp(uint32_t a, uint32_t b, int32_t f) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    result |= static_cast<uint32_t>(ca + (cb - ca) * f / 65536) << shift;
  }
  return result;
}

// The stretched pixel (x, y) of a dw x dh rectangle over the source
// rectangle (left, top, right, bottom), the source read through pixel(x, y).
inline uint32_t Pixel(const std::function<uint32_t(int32_t, int32_t)>& pixel, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, int64_t dw, int64_t dh, int64_t x, int64_t y) {
  const TSample c = Sample(x, dw, left, right), r = Sample(y, dh, top, bottom);
  return Lerp(Lerp(pixel(c.I0, r.I0), pixel(c.I1, r.I0), c.F), Lerp(pixel(c.I0, r.I1), pixel(c.I1, r.I1), c.F), r.F);
}

}  // namespace stretch_reference
