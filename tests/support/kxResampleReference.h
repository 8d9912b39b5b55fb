// A second drawing of the one-byte resampling and of the drop shadow's blur,
// written out step by step from their descriptions, plainly and without the
// library: the kernels of the classic table, the contributors of a
// destination position, the two passes through a 16-bit intermediate, the
// contour table and the shadow's mask. The one departure from the written
// formulas is the library's too: the weights of a position are scaled to add
// up to 1 (sampled as written they do not quite, and a flat area would come
// out striped). Used by the tests and the named-picture fuzz target.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace resample_reference {

using TPlane = std::vector<std::vector<int32_t>>;  // [y][x]
using TKernel = float (*)(float);

inline double Sinc(double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// The seven kernels of the table, in double precision.
inline float Box(float x) { return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f; }
inline float Triangle(float x) {
  const double a = std::fabs(static_cast<double>(x));
  return a < 1 ? static_cast<float>(1 - a) : 0.0f;
}
inline float Hermite(float x) {
  const double a = std::fabs(static_cast<double>(x));
  return a < 1 ? static_cast<float>((2 * a - 3) * a * a + 1) : 0.0f;
}
inline float Bell(float x) {
  const double a = std::fabs(static_cast<double>(x));
  if (a < 0.5) return static_cast<float>(0.75 - a * a);
  if (a < 1.5) return static_cast<float>(0.5 * (a - 1.5) * (a - 1.5));
  return 0.0f;
}
inline float BSpline(float x) {
  const double a = std::fabs(static_cast<double>(x));
  if (a < 1) return static_cast<float>(0.5 * a * a * a - a * a + 2.0 / 3.0);
  if (a < 2) return static_cast<float>((2 - a) * (2 - a) * (2 - a) / 6);
  return 0.0f;
}
inline float Lanczos3(float x) {
  const double a = std::fabs(static_cast<double>(x));
  return a < 3 ? static_cast<float>(Sinc(a) * Sinc(a / 3)) : 0.0f;
}
inline float Mitchell(float x) {
  const double a = std::fabs(static_cast<double>(x));
  if (a < 1) return static_cast<float>((7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6);
  if (a < 2) return static_cast<float>((-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6);
  return 0.0f;
}

struct TWeight {
  int32_t Index;
  float Weight;
};

// Destination position j over a source side of size: centre j / scale; a
// reduction widens the kernel by 1 / scale and divides its weights by that;
// every source index from floor(centre - reach) to ceil(centre + reach) with
// a weight that is not 0, reflected once about either edge.
inline std::vector<TWeight> Contributors(int32_t j, int32_t size, TKernel kernel, float support, float scale) {
  const bool reduce = scale < 1;
  const float reach = reduce ? support / scale : support;
  const float widen = reduce ? 1 / scale : 1;
  const float centre = static_cast<float>(j) / scale;
  std::vector<TWeight> list;
  float sum = 0;
  const auto first = static_cast<int64_t>(std::floor(centre - reach));
  const auto last = static_cast<int64_t>(std::ceil(centre + reach));
  for (int64_t k = first; k <= last; ++k) {
    const float distance = centre - static_cast<float>(k);
    const float w = reduce ? kernel(distance / widen) / widen : kernel(distance);
    if (w == 0) continue;
    int64_t index = k;
    if (index < 0) index = -index;
    if (index >= size) index = 2 * static_cast<int64_t>(size) - 1 - index;
    list.push_back({static_cast<int32_t>(index), w});
    sum += w;
  }
  if (sum != 0)
    for (TWeight& w : list) w.Weight /= sum;
  return list;
}

// Rows first into 16 bits (a full 255 becomes 65525), then columns; the
// output byte through the 4096-entry contour when there is one.
inline TPlane Resize(const TPlane& source, int32_t w, int32_t h, TKernel kernel, float support, float scale,
                     const std::vector<uint8_t>& contour) {
  const auto W = static_cast<int32_t>(source[0].size()), H = static_cast<int32_t>(source.size());
  TPlane inter(static_cast<size_t>(H), std::vector<int32_t>(static_cast<size_t>(w)));
  for (int32_t j = 0; j < w; ++j) {
    const std::vector<TWeight> ws = Contributors(j, W, kernel, support, scale);
    for (int32_t y = 0; y < H; ++y) {
      float s = 0;
      for (const TWeight& e : ws) s += e.Weight * static_cast<float>(source[y][e.Index]);
      inter[y][j] = static_cast<int32_t>(std::nearbyint(std::clamp(s, 0.0f, 255.0f) * 256.96078f));
    }
  }
  TPlane out(static_cast<size_t>(h), std::vector<int32_t>(static_cast<size_t>(w)));
  for (int32_t i = 0; i < h; ++i) {
    const std::vector<TWeight> ws = Contributors(i, H, kernel, support, scale);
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

// The curve read linearly at j x 255 / 4095, with the single-precision
// factors of 255 / 4095 and 4095 / 255. At j = 4095 (p = q = 255) the
// written formula gives 0; the blur never reads that entry (its 16-bit
// values end at 65525, entry 4094).
inline std::vector<uint8_t> ContourTable(const uint8_t* curve) {  // 256 entries
  std::vector<uint8_t> table(4096);
  for (int32_t j = 0; j < 4096; ++j) {
    const auto p = static_cast<int32_t>(static_cast<float>(j) * 0.062271062f);
    const int32_t q = std::min(p + 1, 255);
    const double v = (curve[p] * (q * static_cast<double>(16.058823f) - j) +
                      curve[q] * (j - p * static_cast<double>(16.058823f))) *
                     static_cast<double>(0.062271062f);
    table[static_cast<size_t>(j)] = static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
  }
  return table;
}

// The shadow's mask of an alpha plane: radius r = blur + 1 (1 when not
// above 0), padded by ceil(2.5 r) on every side, reduced to round(side / r)
// + 1 with the B-spline at scale 1 / r and enlarged back at scale r.
inline TPlane DropShadow(const TPlane& alpha, double blur, const std::vector<uint8_t>& contour) {
  double r = blur + 1;
  if (!(r > 0)) r = 1;
  const auto pad = static_cast<int32_t>(std::ceil(2.5 * r));
  const auto W = static_cast<int32_t>(alpha[0].size()), H = static_cast<int32_t>(alpha.size());
  const int32_t W0 = W + 2 * pad, H0 = H + 2 * pad;
  TPlane mask(static_cast<size_t>(H0), std::vector<int32_t>(static_cast<size_t>(W0)));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) mask[y + pad][x + pad] = alpha[y][x];
  const auto w = static_cast<int32_t>(std::nearbyint(W0 / r)) + 1, h = static_cast<int32_t>(std::nearbyint(H0 / r)) + 1;
  const TPlane reduced = Resize(mask, w, h, BSpline, 2, static_cast<float>(1 / r), {});
  return Resize(reduced, W0, H0, BSpline, 2, static_cast<float>(r), contour);
}

}  // namespace resample_reference
