// The player's own mip chains, bilinear resize and row blend against plain
// loops: the mip chain and the resize against a per-channel loop of the same
// arithmetic (limit 1.1 x), the row blend against memcpy of the same rows
// (limit 2 x). Rates are in megapixels per second ("Mpx/s") or bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SysBilinearUtils.h"
#include "SysPixelFormat.h"
#include "qpUnits.h"

namespace {

// The local static runs InitializeUnits once, however often the library calls the benchmarks. Each
// benchmark calls this before it makes its first bitmap.
void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

// The fixed seed gives the same picture for the same size on every run. Rows are filled through
// ScanLine, 4 bytes per pixel, so nothing is assumed about how far apart they lie.
TOwned<TSysBitmap> RandomBitmap(int32_t w, int32_t h) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, A8R8G8B8));
  std::mt19937 random(7);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < 4 * w; ++i) b->ScanLine(y)[i] = static_cast<uint8_t>(random());
  return b;
}

// Only level 0 gets pixels here; the smaller ones are filled by the timed loop. A size of 2048
// gives 12 levels, from 2048 down to 1.
std::vector<TOwned<TSysBitmap>> MipLevels(int32_t size) {
  std::vector<TOwned<TSysBitmap>> levels;
  levels.push_back(RandomBitmap(size, size));
  for (int32_t s = size / 2; s >= 1; s /= 2) levels.emplace_back(CreateSysBitmap(s, s, A8R8G8B8));
  return levels;
}

// A power of two, so each halving is exact and rows 2 * y and 2 * y + 1 exist in the larger level
// for every y of the smaller one.
constexpr int32_t MipSize = 2048;

void BM_MipChain(benchmark::State& state) {
  StartUnits();
  auto levels = MipLevels(MipSize);
  for (auto _ : state) {
    // Must run from large to small, as each level is made from the one just written.
    for (size_t i = 1; i < levels.size(); ++i) ReduceMipLevel(*levels[i - 1], *levels[i]);
    benchmark::ClobberMemory();
  }
  // Counts the pixels of level 0 only, about 4.19 million per pass; the limit counts the same way,
  // so the two rates compare directly.
  state.counters["Mpx/s"] = benchmark::Counter(MipSize * MipSize / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MipChain)->Unit(benchmark::kMillisecond);

// The box average byte by byte.
void BM_MipChain_Limit(benchmark::State& state) {
  StartUnits();
  auto levels = MipLevels(MipSize);
  for (auto _ : state) {
    for (size_t i = 1; i < levels.size(); ++i) {
      const TSysBitmap& l = *levels[i - 1];
      const TSysBitmap& s = *levels[i];
      for (int32_t y = 0; y < s.Height(); ++y) {
        const uint8_t* top = l.ScanLine(2 * y);
        const uint8_t* bottom = l.ScanLine(2 * y + 1);
        uint8_t* out = s.ScanLine(y);
        for (int32_t x = 0; x < 4 * s.Width(); ++x) {
          // x counts bytes: c is the channel and p the destination pixel. For x = 9, c = 1 and p =
          // 2, so bytes 17 and 21 of both source rows are averaged. The shift rounds down: 1, 2,
          // 2, 2 give 7 >> 2 = 1.
          const int32_t c = x & 3, p = x >> 2;
          out[x] = static_cast<uint8_t>((top[8 * p + c] + top[8 * p + 4 + c] + bottom[8 * p + c] + bottom[8 * p + 4 + c]) >> 2);
        }
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = benchmark::Counter(MipSize * MipSize / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MipChain_Limit)->Unit(benchmark::kMillisecond);

constexpr int32_t SourceW = 1000, SourceH = 750, DestW = 1601, DestH = 1201;

void BM_BilinearResize(benchmark::State& state) {
  StartUnits();
  auto source = RandomBitmap(SourceW, SourceH);
  auto dest = RandomBitmap(DestW, DestH);
  TBilinearParams params;
  for (auto _ : state) {
    BilinearResize(params, BitmapParamsOf(*dest), BitmapParamsOf(*source));
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = benchmark::Counter(DestW * DestH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BilinearResize)->Unit(benchmark::kMillisecond);

// Per destination pixel and channel: the floored vertical blend of two source
// rows, then the floored horizontal blend of two such values.
void BM_BilinearResize_Limit(benchmark::State& state) {
  StartUnits();
  auto source = RandomBitmap(SourceW, SourceH);
  auto dest = RandomBitmap(DestW, DestH);
  // Columns map the same way in every row, so their indices and weights are worked out once,
  // outside the timed loop.
  std::vector<int32_t> index(DestW), weight(DestW);
  for (int32_t c = 0; c < DestW; ++c) {
    // Maps the first and last columns onto each other. Column 100 gives p = 100 * 999 / 1600 =
    // 62.4375, so index 62 and weight 0.4375 * 256 = 112.
    const double p = c * static_cast<double>(SourceW - 1) / (DestW - 1);
    index[c] = static_cast<int32_t>(p);
    weight[c] = static_cast<int32_t>(std::nearbyint((p - index[c]) * 256));
  }
  // The formula gives the last column index 999 and weight 0, but the loop also reads the pixel
  // after the index, which would lie past the row. Index 998 with the full weight 256 yields the
  // same pixel 999.
  index[DestW - 1] = SourceW - 2, weight[DestW - 1] = 256;
  for (auto _ : state) {
    for (int32_t i = 0; i < DestH; ++i) {
      const double p = i * static_cast<double>(SourceH - 1) / (DestH - 1);
      const int32_t row = static_cast<int32_t>(p), g = static_cast<int32_t>(std::nearbyint((p - row) * 256));
      const uint8_t* a = source->ScanLine(row);
      // On the last row p is 749 and there is no row 750; the row is used twice, and g is 0 there
      // anyway.
      const uint8_t* b = source->ScanLine(row + 1 < SourceH ? row + 1 : row);
      uint8_t* out = dest->ScanLine(i);
      for (int32_t x = 0; x < DestW; ++x)
        for (int32_t ch = 0; ch < 4; ++ch) {
          const int32_t k0 = 4 * index[x] + ch, k1 = k0 + 4;
          // The weights add up to 256, so a result never exceeds 255. With g = 128, values 10 and
          // 21 give 3968 >> 8 = 15.
          const int32_t v0 = ((256 - g) * a[k0] + g * b[k0]) >> 8, v1 = ((256 - g) * a[k1] + g * b[k1]) >> 8;
          out[4 * x + ch] = static_cast<uint8_t>(((256 - weight[x]) * v0 + weight[x] * v1) >> 8);
        }
    }
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = benchmark::Counter(DestW * DestH / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BilinearResize_Limit)->Unit(benchmark::kMillisecond);

constexpr int32_t RowsW = 2048, RowsH = 1536;

// Each destination row blended from two neighbouring rows of a picture.
void BM_BlendRows(benchmark::State& state) {
  StartUnits();
  auto source = RandomBitmap(RowsW, RowsH);
  // One row shorter than the source, because row y is made from source rows y and y + 1.
  auto dest = RandomBitmap(RowsW, RowsH - 1);
  for (auto _ : state) {
    for (int32_t y = 0; y + 1 < RowsH; ++y) BlendRows(dest->ScanLine(y), source->ScanLine(y + 1), source->ScanLine(y), 77, 4 * RowsW);
    benchmark::ClobberMemory();
  }
  // Counts the bytes written, not the two source rows read for each.
  state.SetBytesProcessed(state.iterations() * int64_t{4} * RowsW * (RowsH - 1));
}
BENCHMARK(BM_BlendRows)->Unit(benchmark::kMillisecond);

void BM_BlendRows_Limit(benchmark::State& state) {
  StartUnits();
  auto source = RandomBitmap(RowsW, RowsH);
  auto dest = RandomBitmap(RowsW, RowsH - 1);
  for (auto _ : state) {
    for (int32_t y = 0; y + 1 < RowsH; ++y) std::memcpy(dest->ScanLine(y), source->ScanLine(y), 4 * RowsW);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{4} * RowsW * (RowsH - 1));
}
BENCHMARK(BM_BlendRows_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
