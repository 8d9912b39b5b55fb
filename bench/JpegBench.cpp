// JPEG decoding of a 4000 x 3000 baseline and progressive picture at levels 0
// and 3 against libjpeg's own jpeg_read_scanlines loop on the same bytes.
//
// A level-0 picture is 36 MB of pixels, and where that memory comes from
// weighs more than the decode in a virtual machine, where the first touch of
// each fresh page is dear. So both sides of a pair get their memory the same
// way, chosen by the last argument: 0 fresh from the system every round (as a
// new DIB section always is), 1 reused from the heap (the decode work alone).
// Natively the C heap is set for it; the Windows build takes what its heap gives
// (large blocks fresh from the system) and runs only the fresh cases.
#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <climits>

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

// Blocks of 1 MB and more: mapped fresh and given back at once, or (reused)
// taken from the heap, which keeps what is freed.
void UseMemory(bool reused) {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, reused ? 0 : 65536);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, reused ? INT_MAX : 1 << 20);
  malloc_trim(0);
#else
  (void)reused;
#endif
}

// A new store each round, so the level is decoded, not taken from the cache.
// The load (the header and the store's own copy of the 5.5 MB of compressed
// bytes, which a program reads from its file there) is not timed: the limit
// starts from bytes in memory too. Freeing the level is timed, as the limit
// frees its pixels.
void BM_JpegDecode(benchmark::State& state) {
  StartUnits();
  const auto& file = Picture(state.range(0) != 0);
  const auto level = static_cast<int32_t>(state.range(1));
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes(file, static_cast<int32_t>(file.size()));
  UseMemory(state.range(2) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    stream->SetPosition(0);
    TBitmapStore* store = JpegLoader(stream.Get(), u"bench.jpg", false, nullptr);
    state.ResumeTiming();
    benchmark::DoNotOptimize(store->GetBitmap(level));
    store->_Release();
  }
}

void BM_JpegDecode_Limit(benchmark::State& state) {
  const auto& file = Picture(state.range(0) != 0);
  const auto level = static_cast<int32_t>(state.range(1));
  UseMemory(state.range(2) != 0);
  for (auto _ : state) {
    int32_t w = 0, h = 0;
    benchmark::DoNotOptimize(ReferenceBgr(file, level, w, h).data());
  }
}

// Arguments: progressive (0, 1), level (0, 3), memory reused (0, 1).
void Levels(benchmark::internal::Benchmark* b) {
#ifdef __GLIBC__
  const int memoryModes = 2;
#else
  const int memoryModes = 1;
#endif
  for (int p : {0, 1})
    for (int level : {0, 3})
      for (int reused = 0; reused < memoryModes; ++reused) b->Args({p, level, reused});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_JpegDecode)->Apply(Levels);
BENCHMARK(BM_JpegDecode_Limit)->Apply(Levels);

}  // namespace
