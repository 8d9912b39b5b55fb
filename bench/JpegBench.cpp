// JPEG decoding of a 4000 x 3000 baseline and progressive picture at levels 0
// and 3 against libjpeg's own jpeg_read_scanlines loop on the same bytes.
#include <benchmark/benchmark.h>

#include "kxJpegLoader.h"
#include "kxJpegWriter.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = [] {
    InitializeUnits();
    return true;
  }();
  (void)started;
}

const std::vector<uint8_t>& Picture(bool progressive) {
  static const std::vector<uint8_t> baseline = WriteJpeg({.Width = 4000, .Height = 3000, .Quality = 85});
  static const std::vector<uint8_t> multiScan =
      WriteJpeg({.Width = 4000, .Height = 3000, .Progressive = true, .Quality = 85});
  return progressive ? multiScan : baseline;
}

// A new store each round, so the level is decoded, not taken from the cache.
void BM_JpegDecode(benchmark::State& state) {
  StartUnits();
  const auto& file = Picture(state.range(0) != 0);
  const auto level = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    TMemoryStream* stream = New<TMemoryStream>();
    stream->WriteBytes(file, static_cast<int32_t>(file.size()));
    stream->SetPosition(0);
    TBitmapStore* store = JpegLoader(stream, u"bench.jpg", true, nullptr);
    benchmark::DoNotOptimize(store->GetBitmap(level));
    store->_Release();
  }
}

void BM_JpegDecode_Limit(benchmark::State& state) {
  const auto& file = Picture(state.range(0) != 0);
  const auto level = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    int32_t w = 0, h = 0;
    benchmark::DoNotOptimize(ReferenceBgr(file, level, w, h).data());
  }
}

// Arguments: progressive (0, 1), level (0, 3).
void Levels(benchmark::internal::Benchmark* b) {
  for (int p : {0, 1})
    for (int level : {0, 3}) b->Args({p, level});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_JpegDecode)->Apply(Levels);
BENCHMARK(BM_JpegDecode_Limit)->Apply(Levels);

}  // namespace
