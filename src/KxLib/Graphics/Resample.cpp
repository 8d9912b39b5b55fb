/*
 * Resizes an 8-bit single-channel bitmap with a chosen filter kernel, in two passes.
 * FilteredResize8 first lists which source pixels, with what weights, feed each destination
 * column; HorizontalPass applies that list into a 16-bit intermediate. The list is then rebuilt
 * for rows, and VerticalPass writes the destination, optionally through a contour table. The load
 * callback is asked throughout and can stop the work: before the vertical pass that leaves the
 * destination untouched, during it the remaining columns stay unwritten.
 */
#include "Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kxSaturate.h"
#include "qpLoadCallBack.h"

namespace {

using Ext = long double;

// The case for 0 avoids 0 / 0 at the kernel's centre.
Ext NormalizedSinc(Ext x) {
  if (x == 0) return 1;
  const Ext px = std::numbers::pi_v<Ext> * x;
  return std::sin(px) / px;
}

// The contributors of every destination column (or row): source index and
// weight, in one flat list with the start of each column's run.
struct TContributors {
  // A source index can occur twice in one run when positions beyond the edge are folded back; the
  // weights then simply add up.
  std::vector<int32_t> Index;
  std::vector<float> Weight;
  std::vector<size_t> Start;  // one more entry than there are columns

  size_t Begin(int32_t j) const { return Start[static_cast<size_t>(j)]; }
  size_t End(int32_t j) const { return Start[static_cast<size_t>(j) + 1]; }
};

// Source index k folded into 0..size - 1: one reflection about the edge, then
// clamped for a reach wider than the source.
int32_t ReflectIndex(int64_t k, int32_t size) {
  // With size 5, -2 becomes 2, 5 becomes 4 and 6 becomes 3. Without the folding, the passes would
  // read outside the row or column.
  if (k < 0) k = -k;
  if (k >= size) k = 2 * static_cast<int64_t>(size) - 1 - k;
  return static_cast<int32_t>(std::clamp<int64_t>(k, 0, size - 1));
}

// The contributor lists of count destination positions over a source side of
// size; false when the load callback asked to stop.
bool BuildContributors(TContributors& list, int32_t count, int32_t size, TResampleKernel kernel, float support,
                       float scale, TCommonObject* owner) {
  list.Index.clear();
  list.Weight.clear();
  list.Start.assign(1, 0);
  const bool reduce = scale < 1;
  // A reduction widens the kernel by 1 / scale so that no source pixel is skipped. Triangle at
  // scale 0.5 reaches 2 pixels: destination 3 is centred on source 6 and takes pixels 5, 6 and 7
  // with weights 0.25, 0.5 and 0.25. An enlargement keeps the kernel's own width and samples it
  // between pixels.
  const float reach = reduce ? support / scale : support;
  const float f = reduce ? 1 / scale : 1;
  for (int32_t j = 0; j < count; ++j) {
    const float c = static_cast<float>(j) / scale;
    const int64_t first = static_cast<int64_t>(std::floor(static_cast<double>(c - reach)));
    const int64_t last = static_cast<int64_t>(std::ceil(static_cast<double>(c + reach)));
    const size_t begin = list.Index.size();
    float sum = 0;
    for (int64_t k = first; k <= last; ++k) {
      const float d = c - static_cast<float>(k);
      const float w = reduce ? kernel(d / f) / f : kernel(d);
      if (w == 0) continue;
      list.Index.push_back(ReflectIndex(k, size));
      list.Weight.push_back(w);
      sum += w;
    }
    // The sampled weights of a reduction need not add up to 1 (the box kernel
    // at scale 0.3 takes three or four pixels of 0.3): scaled to 1, a flat area
    // stays flat instead of turning into stripes.
    if (sum != 1 && std::fabs(sum) > 1e-6f)
      for (size_t e = begin; e < list.Weight.size(); ++e) list.Weight[e] /= sum;
    list.Start.push_back(list.Index.size());
    if (!CallLoadCallBack(owner)) return false;
  }
  return true;
}

// The two factors are not exact inverses, but rounding hides it: 255 goes to 65525, and 65525 *
// From16Bits is about 254.96, which rounds back to 255.
constexpr float To16Bits = 256.96078f;      // a full 255 becomes 65525
constexpr float From16Bits = 0.0038910506f;  // 255 / 65535

// Horizontal pass: intermediate(j, y) at j * height + y.
bool HorizontalPass(TSysBitmap* source, const TContributors& columns, int32_t width, std::vector<uint16_t>& inter,
                    TCommonObject* owner) {
  const int32_t height = source->Height();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source->ScanLine(y);
    for (int32_t j = 0; j < width; ++j) {
      float s = 0;
      for (size_t e = columns.Begin(j); e < columns.End(j); ++e) s += columns.Weight[e] * row[columns.Index[e]];
      // Lanczos3 and Mitchell have negative weights, so a sum next to a sharp edge can leave
      // 0..255 and would wrap in the 16-bit store.
      s = std::clamp(s, 0.0f, 255.0f);
      inter[static_cast<size_t>(j) * static_cast<size_t>(height) + static_cast<size_t>(y)] =
          static_cast<uint16_t>(RoundHalfEven(s * To16Bits));
    }
    if (!CallLoadCallBack(owner)) return false;
  }
  return true;
}

// Each intermediate column lies contiguous in memory, so the destination is filled column by
// column and a stop takes effect between columns.
void VerticalPass(TSysBitmap* destination, const TContributors& rows, int32_t sourceHeight,
                  const std::vector<uint16_t>& inter, std::span<const uint8_t> contour, TCommonObject* owner) {
  for (int32_t j = 0; j < destination->Width(); ++j) {
    const uint16_t* column = inter.data() + static_cast<size_t>(j) * static_cast<size_t>(sourceHeight);
    for (int32_t i = 0; i < destination->Height(); ++i) {
      float s = 0;
      for (size_t e = rows.Begin(i); e < rows.End(i); ++e) s += rows.Weight[e] * column[rows.Index[e]];
      s = std::clamp(s, 0.0f, 65535.0f);
      // The contour is looked up from the 16-bit value, giving 4096 steps instead of 256. The
      // clamp above keeps the index within 0..4095.
      const uint8_t out = contour.empty()
                              ? static_cast<uint8_t>(RoundHalfEven(s * From16Bits))
                              : contour[static_cast<size_t>(RoundHalfEven(s * 4095.0f / 65535.0f))];
      destination->ScanLine(i)[j] = out;
    }
    if (!CallLoadCallBack(owner)) return;
  }
}

}  // namespace

// Open on one side, so that a position midway between two pixels takes just one of them: at 1.5,
// pixel 1 (x = 0.5) counts and pixel 2 (x = -0.5) does not.
float BoxKernel(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float TriangleKernel(float x) {
  const Ext a = std::fabs(static_cast<Ext>(x));
  return a < 1 ? static_cast<float>(1 - a) : 0.0f;
}

float HermiteKernel(float x) {
  const Ext a = std::fabs(static_cast<Ext>(x));
  return a < 1 ? static_cast<float>((2 * a - 3) * a * a + 1) : 0.0f;
}

// The two pieces meet at 0.5, where both give 0.5, and the outer one falls to 0 at 1.5.
float BellKernel(float x) {
  const Ext a = std::fabs(static_cast<Ext>(x));
  if (a < 0.5L) return static_cast<float>(0.75L - a * a);
  if (a < 1.5L) return static_cast<float>(0.5L * (a - 1.5L) * (a - 1.5L));
  return 0.0f;
}

// Smooths even at scale 1: a pixel keeps 2/3 of itself and takes 1/6 from each neighbour along the
// axis.
float BSplineKernel(float x) {
  const Ext a = std::fabs(static_cast<Ext>(x));
  if (a < 1) return static_cast<float>(0.5L * a * a * a - a * a + 2.0L / 3);
  if (a < 2) return static_cast<float>((2 - a) * (2 - a) * (2 - a) / 6);
  return 0.0f;
}

float Lanczos3Kernel(float x) {
  const Ext a = std::fabs(static_cast<Ext>(x));
  return a < 3 ? static_cast<float>(NormalizedSinc(a) * NormalizedSinc(a / 3)) : 0.0f;
}

// At whole-pixel distances the weights are 8/9 for the centre and 1/18 for each neighbour, which
// add up to 1; between 1 and 2 the curve is negative.
float MitchellKernel(float x) {
  const Ext a = std::fabs(static_cast<Ext>(x)), a2 = a * a, a3 = a2 * a;
  if (a < 1) return static_cast<float>((7 * a3 - 12 * a2 + 16.0L / 3) / 6);
  if (a < 2) return static_cast<float>((-7.0L / 3 * a3 + 12 * a2 - 20 * a + 32.0L / 3) / 6);
  return 0.0f;
}

// The number is the distance beyond which the kernel gives 0. Passing a smaller support would cut
// contributors off; a larger one only costs time, as zero weights are dropped.
const std::array<TResampleKernelInfo, 7> ResampleKernels{{
    {"Box", BoxKernel, 0.5f},
    {"Triangle", TriangleKernel, 1.0f},
    {"Hermite", HermiteKernel, 1.0f},
    {"Bell", BellKernel, 1.5f},
    {"B-Spline", BSplineKernel, 2.0f},
    {"Lanczos3", Lanczos3Kernel, 3.0f},
    {"Mitchell", MitchellKernel, 2.0f},
}};

void FilteredResize8(TSysBitmap* source, TSysBitmap* destination, TResampleKernel kernel, float support, float scale,
                     TCommonObject* owner, std::span<const uint8_t> contour) {
  KX_ASSERT(source != nullptr && destination != nullptr && source->BytesPerPixel() == 1 &&
            destination->BytesPerPixel() == 1);
  KX_ASSERT(contour.empty() || contour.size() == ResampleContourSize);
  if (source->Width() < 2 || source->Height() < 2) throw Exception("Source bitmap too small");
  // Has to come before BuildContributors, which divides by scale; a NaN is refused too.
  if (!std::isfinite(scale) || !(scale > 0)) throw Exception("Invalid resampling scale");
  const int32_t w = destination->Width(), h = destination->Height();
  TContributors list;
  if (!BuildContributors(list, w, source->Width(), kernel, support, scale, owner)) return;
  std::vector<uint16_t> inter(static_cast<size_t>(w) * static_cast<size_t>(source->Height()));
  if (!HorizontalPass(source, list, w, inter, owner)) return;
  // Reuses the list, so it cannot move ahead of the horizontal pass, which still needs the column
  // weights. The same scale serves both axes.
  if (!BuildContributors(list, h, source->Height(), kernel, support, scale, owner)) return;
  VerticalPass(destination, list, source->Height(), inter, contour, owner);
}
