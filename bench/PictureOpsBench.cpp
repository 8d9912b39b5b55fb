// Picture operations: HSL shifts and the B-spline reduction of a 1920 x 1080
// channel in megapixels per second (items), and the block drawer turning a
// 1024 x 768 picture by 30 degrees into 1920 x 1080 against a plain per-pixel
// bilinear loop over the same destination.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "Resample.h"
#include "SysBilinearDrawer.h"
#include "kxHSL.h"
#include "qpUnits.h"

namespace {

// The static local makes the first benchmark that runs pay for InitializeUnits, ahead of its timed
// loop; later calls do nothing.
void StartUnits() {
  static const bool started = [] {
    InitializeUnits();
    return true;
  }();
  (void)started;
}

// The caller owns the result. The bytes depend only on position, so every run works on the same
// data.
TSysBitmap* Gradient(int32_t w, int32_t h, TCommonPixelFormat* format) {
  TSysBitmap* b = CreateSysBitmap(w, h, format);
  const int32_t bytes = w * b->BytesPerPixel();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < bytes; ++i) b->ScanLine(y)[i] = static_cast<uint8_t>((i * 7 + y * 3) ^ (i >> 5));
  return b;
}

void BM_AdjustHSL(benchmark::State& state) {
  StartUnits();
  TOwned<TSysBitmap> b(Gradient(1920, 1080, A8R8G8B8));
  // The bitmap is not refilled between passes, so each pass after the first starts from colours
  // already shifted.
  for (auto _ : state) AdjustHSL(b.Get(), {0, 0, 1920, 1080}, nullptr, 30, 10, -5);
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_AdjustHSL)->Unit(benchmark::kMillisecond);

void BM_FilteredResize8(benchmark::State& state) {
  StartUnits();
  TOwned<TSysBitmap> src(Gradient(1920, 1080, A8));
  TOwned<TSysBitmap> dst(CreateSysBitmap(480, 270, A8));
  // 0.25 is the ratio on both axes: 480/1920 and 270/1080.
  for (auto _ : state) FilteredResize8(src.Get(), dst.Get(), BSplineKernel, 2, 0.25f, nullptr, {});
  // Counts source pixels, not the 480 x 270 written.
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_FilteredResize8)->Unit(benchmark::kMillisecond);

// The picture turned by 30 degrees about its centre, placed in the middle of the frame.
struct TTurn {
  TPointF Origin, X, Y;
  TTurn() {
    const float a = 30 * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    X = {c, s};
    Y = {-s, c};
    // Solves Origin + 512 X + 384 Y = (960, 540), giving about (708.6, -48.6): the picture's top
    // left corner lies above the frame.
    Origin = {960 - (512 * c - 384 * s), 540 - (512 * s + 384 * c)};
  }
};

void BM_AffineDraw(benchmark::State& state) {
  StartUnits();
  TOwned<TSysBitmap> src(Gradient(1024, 768, R8G8B8));
  TOwned<TSysBitmap> dst(CreateSysBitmap(1920, 1080, R8G8B8));
  TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
  drawer->SetSource(src.Get(), false);
  const TTurn turn;
  // Source and placement are set once, so the loop times Draw alone.
  drawer->Setup({0, 0, 1920, 1080}, turn.Origin, turn.X, turn.Y);
  for (auto _ : state) {
    drawer->Draw(dst.Get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AffineDraw)->Unit(benchmark::kMillisecond);

// Every destination pixel: its source position stepped along the row, a bounds
// test, and the four-neighbour sample.
void BM_AffineDraw_Limit(benchmark::State& state) {
  StartUnits();
  TOwned<TSysBitmap> src(Gradient(1024, 768, R8G8B8));
  TOwned<TSysBitmap> dst(CreateSysBitmap(1920, 1080, R8G8B8));
  const TTurn turn;
  TFrame2D frame;
  InitFrame2D(frame, turn.Origin, turn.X, turn.Y);
  // Source steps for one destination pixel right and one down, held below as 16.16 fixed point;
  // the turn makes dux about 0.866 * 65536 = 56756.
  const TPointF sx = Frame2DVectorToLocal(frame, {1, 0}), sy = Frame2DVectorToLocal(frame, {0, 1});
  const int32_t dux = SingleToFixed(sx.X), dvx = SingleToFixed(sx.Y), duy = SingleToFixed(sy.X), dvy = SingleToFixed(sy.Y);
  // Maps the centre of the first destination pixel, then takes off half a pixel so that whole
  // values of u and v fall on source pixel centres.
  const TPointF start = Frame2DToLocal(frame, {0.5f, 0.5f});
  const int32_t u0 = SingleToFixed(start.X - 0.5f), v0 = SingleToFixed(start.Y - 0.5f);
  constexpr int32_t W = 1024, H = 768;
  for (auto _ : state) {
    for (int32_t y = 0; y < 1080; ++y) {
      int32_t u = u0 + y * duy, v = v0 + y * dvy;
      uint8_t* d = dst->ScanLine(y);
      for (int32_t x = 0; x < 1920; ++x, d += 3, u += dux, v += dvx) {
        // The sample also reads the next column and row, so the last of each is excluded. Skipped
        // pixels keep their old bytes, while d, u and v still advance.
        if (u < 0 || v < 0 || (u >> 16) >= W - 1 || (v >> 16) >= H - 1) continue;
        const uint32_t fx = u & 0xFFFF, fy = v & 0xFFFF, w11 = (fx * fy) >> 16;
        // The four weights sum to exactly 65536, so flat colours survive unchanged; fx = fy =
        // 32768 gives 16384 each.
        const uint32_t w01 = fx - w11, w10 = fy - w11, w00 = 65536 - fx - fy + w11;
        const uint8_t* p0 = src->ScanLine(v >> 16) + (u >> 16) * 3;
        const uint8_t* p1 = src->ScanLine((v >> 16) + 1) + (u >> 16) * 3;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((p0[c] * w00 + p0[c + 3] * w01 + p1[c] * w10 + p1[c + 3] * w11) >> 16);
      }
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AffineDraw_Limit)->Unit(benchmark::kMillisecond);

}  // namespace
