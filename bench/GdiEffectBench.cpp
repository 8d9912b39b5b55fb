// The software transitions at 1920 x 1080:
// - a fade frame (every row blended) against the row blend over the same rows
//   (limit 1.1 x);
// - a wipe frame of changing slides (every cell copied from its side, the soft
//   band of 100 pixels blended) against memcpy of the frame plus the row blend
//   of the band's pixels (limit 1.5 x);
// - a page-roll frame in the middle of its run against memcpy of the frame
//   (limit 3 x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "GdiGeometricEffects.h"
#include "GdiPushSlideFadeEffects.h"
#include "GdiRollEffect.h"
#include "SysBilinearUtils.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

constexpr int32_t W = 1920, H = 1080;

TGdiEffSurface* RandomSurface(uint32_t seed) {
  TGdiEffSurface* s = New<TGdiEffSurface>();
  s->SetDIB(New<TEffDIB>(W, H));
  std::mt19937 random(seed);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t i = 0; i < W * 3; ++i) s->DIB()->Row(y)[i] = static_cast<uint8_t>(random());
  return s;
}

struct TSurfaces {
  TOwned<TGdiEffSurface> Output{RandomSurface(0)}, First{RandomSurface(1)}, Second{RandomSurface(2)};
};

void BM_FadeFrame(benchmark::State& state) {
  StartUnits();
  TSurfaces s;
  TOwned<TGdiFade> fade(New<TGdiFade>(s.Output.Get(), s.Second.Get(), s.First.Get()));
  s.First->FullUpdate = true;
  int32_t frame = 0;
  for (auto _ : state) {
    fade->Render(++frame % 2 ? 102.0f : 153.0f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FadeFrame)->Unit(benchmark::kMillisecond);

void BM_FadeFrame_Limit(benchmark::State& state) {
  StartUnits();
  TSurfaces s;
  int32_t frame = 0;
  for (auto _ : state) {
    const int32_t g = ++frame % 2 ? 102 : 153;
    for (int32_t y = 0; y < H; ++y) BlendRows(s.Output->DIB()->Row(y), s.First->DIB()->Row(y), s.Second->DIB()->Row(y), g, W * 3);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FadeFrame_Limit)->Unit(benchmark::kMillisecond);

constexpr int32_t Band = 100;

void BM_WipeFrame(benchmark::State& state) {
  StartUnits();
  TSurfaces s;
  TOwned<TGdiLine> wipe(New<TGdiLine>(s.Output.Get(), s.First.Get(), s.Second.Get(), Band, W, H, 4));
  int32_t frame = 0;
  for (auto _ : state) {
    // Both slides changed everywhere: each cell comes from its side again.
    s.First->SetAllDirty();
    s.Second->SetAllDirty();
    wipe->Render(++frame % 2 ? 900.0f : 904.0f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WipeFrame)->Unit(benchmark::kMillisecond);

void BM_WipeFrame_Limit(benchmark::State& state) {
  StartUnits();
  TSurfaces s;
  int32_t frame = 0;
  for (auto _ : state) {
    const int32_t g = ++frame % 2 ? 102 : 153;
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* out = s.Output->DIB()->Row(y);
      std::memcpy(out, s.First->DIB()->Row(y), W * 3);
      BlendRows(out + 900 * 3, s.First->DIB()->Row(y) + 900 * 3, s.Second->DIB()->Row(y) + 900 * 3, g, Band * 3);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WipeFrame_Limit)->Unit(benchmark::kMillisecond);

void BM_RollFrame(benchmark::State& state) {
  StartUnits();
  TSurfaces s;
  TRollParams params;
  params.RollSize = 100;
  TOwned<TGdiRollEffect> roll(New<TGdiRollEffect>(params, 1, s.Second.Get(), s.First.Get(), s.Output.Get()));
  int32_t frame = 0;
  for (auto _ : state) {
    roll->Render(++frame % 2 ? 900.0f : 910.0f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RollFrame)->Unit(benchmark::kMillisecond);

void BM_RollFrame_Limit(benchmark::State& state) {
  StartUnits();
  TSurfaces s;
  for (auto _ : state) {
    for (int32_t y = 0; y < H; ++y) std::memcpy(s.Output->DIB()->Row(y), s.First->DIB()->Row(y), W * 3);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RollFrame_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
