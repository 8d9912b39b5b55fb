// The hot pixel routines: resize, halving, the alpha-over copy and the
// A8R8G8B8 to R8G8B8 converter. Rates are in megapixels per second ("Mpx/s").
#include <benchmark/benchmark.h>

#include <random>

#include "SysBitmapUtils.h"
#include "SysPixelFormat.h"
#include "qpUnits.h"

namespace {

TOwned<TSysBitmap> RandomBitmap(int32_t w, int32_t h, TCommonPixelFormat* format) {
  TOwned<TSysBitmap> b(CreateSysBitmap(w, h, format));
  std::mt19937 random(7);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < w * b->BytesPerPixel(); ++i) b->ScanLine(y)[i] = static_cast<uint8_t>(random());
  return b;
}

void SetRate(benchmark::State& state, int64_t pixelsPerIteration) {
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(pixelsPerIteration) * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
}

// Rate of destination pixels written.
void BM_ResizeBilinear32(benchmark::State& state) {
  auto src = RandomBitmap(4000, 3000, A8R8G8B8);
  auto dst = RandomBitmap(1920, 1080, A8R8G8B8);
  for (auto _ : state) {
    ResizeBilinear32(src.Get(), dst.Get());
    benchmark::ClobberMemory();
  }
  SetRate(state, 1920 * 1080);
}
BENCHMARK(BM_ResizeBilinear32)->Unit(benchmark::kMillisecond);

// Rate of source pixels read.
void BM_HalveBitmap32(benchmark::State& state) {
  auto src = RandomBitmap(4000, 3000, A8R8G8B8);
  auto dst = RandomBitmap(2000, 1500, A8R8G8B8);
  for (auto _ : state) {
    HalveBitmap32(src.Get(), dst.Get());
    benchmark::ClobberMemory();
  }
  SetRate(state, 4000 * 3000);
}
BENCHMARK(BM_HalveBitmap32)->Unit(benchmark::kMillisecond);

// Random alphas: every pixel takes the blended path except the few of alpha 0 or 255.
void BM_AlphaOverCopy(benchmark::State& state) {
  auto src = RandomBitmap(1920, 1080, A8R8G8B8);
  auto base = RandomBitmap(1920, 1080, A8R8G8B8);
  auto dst = RandomBitmap(1920, 1080, A8R8G8B8);
  for (auto _ : state) {
    state.PauseTiming();
    dst->CopyFrom(base.Get());
    state.ResumeTiming();
    AlphaOverCopy(dst.Get(), 0, 0, 1920, 1080, src.Get(), 0, 0);
    benchmark::ClobberMemory();
  }
  SetRate(state, 1920 * 1080);
}
BENCHMARK(BM_AlphaOverCopy)->Unit(benchmark::kMillisecond);

// Row by row, as a bitmap copy converts.
void BM_ConvertA8R8G8B8ToR8G8B8(benchmark::State& state) {
  auto src = RandomBitmap(1920, 1080, A8R8G8B8);
  auto dst = RandomBitmap(1920, 1080, R8G8B8);
  TPixelConverter* converter = PixelConverterFactory(R8G8B8, A8R8G8B8);
  for (auto _ : state) {
    for (int32_t y = 0; y < 1080; ++y) converter->ConvertTo24(reinterpret_cast<TColorTriple*>(dst->ScanLine(y)), src->ScanLine(y), 0, 0, 1920);
    benchmark::ClobberMemory();
  }
  SetRate(state, 1920 * 1080);
}
BENCHMARK(BM_ConvertA8R8G8B8ToR8G8B8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitializeUnits();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeUnits();
  return 0;
}
