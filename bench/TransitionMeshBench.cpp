// The transition meshes at 1920 x 1080 on a 2 x 2 grid of tiles, into the
// tests' recording tiles:
// - BM_EffectMesh/k: one frame of effect k built ("meshes/s"), at a few
//   positions in turn, the tiles only counting. Its limit hands the same
//   frames' triangles, recorded beforehand, to the same tiles (what is left
//   without the geometry).
// - BM_SplitTriangles: random triangles over the whole picture through the
//   whole-grid receiver, which cuts them along the grid ("triangles/s"). Its
//   limit collects the same triangles unsplit in a cell and hands them on to
//   one tile (what is left without the cutting); splitting may cost at most 4
//   times that.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kxDrawFilter.h"
#include "kxDrawFilter2.h"
#include "kxRecordingTiles.h"
#include "qpUnits.h"

namespace {

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

constexpr int32_t W = 1920, H = 1080;
const TRect Screen{0, 0, W, H};
const float Positions[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
const char* const EffectNames[] = {"circle", "hlines", "rhomb", "square", "diagonal", "clock",
                                   "broom",  "roll",   "roll3d", "flip",  "swap"};
constexpr int32_t EffectCount = 11;

TDrawFilter* MakeEffect(int32_t kind) {
  TDrawFilter* f = nullptr;
  switch (kind) {
    case 0: f = New<TCircleFilter>(false, 0.5f, 0.5f); break;
    case 1: f = New<THLines>(0.5f, 0.5f); break;
    case 2: f = New<TRhombFilter>(0.5f, 0.5f); break;
    case 3: f = New<TSquareFilter>(0.5f, 0.5f); break;
    case 4: f = TDiagLines::CreateFor(8, 2); break;
    case 5: f = New<TClockEffect>(false, 0.5f, 0.5f); break;
    case 6: f = New<TBroomEffect>(6, 0.2f * (W + H) / 2); break;
    case 7:
    case 8: {
      TRollEffect2* roll = New<TRollEffect2>(kind == 7 ? 14 : 15, 1);
      roll->SetRollOptions(true, false, {}, kind == 8, 0.125f, W / 10);
      f = roll;
      break;
    }
    case 9: f = New<TOverturnEffect>(1, 0.5f, true, true); break;
    default: f = New<TTwoSlidesEffect>(1, 4, 1, 60); break;
  }
  f->Init(Screen, 1000, 40);
  f->SetViewRect(Screen);
  return f;
}

TOwned<TRecordingController> Grid() {
  return TOwned<TRecordingController>(TRecordingController::Uniform(W, H, 2, 2));
}

void BM_EffectMesh(benchmark::State& state) {
  StartUnits();
  TOwned<TDrawFilter> effect(MakeEffect(static_cast<int32_t>(state.range(0))));
  auto c = Grid();
  c->Keep = false;
  size_t frame = 0;
  for (auto _ : state) {
    effect->SetPosition(Positions[frame++ % 5] * 1000);
    effect->BuildMesh(c.Get());
  }
  state.SetLabel(EffectNames[state.range(0)]);
  state.counters["meshes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] =
      benchmark::Counter(static_cast<double>(c->TriangleCount) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EffectMesh)->DenseRange(0, EffectCount - 1)->Unit(benchmark::kMicrosecond);

void BM_EffectMesh_Limit(benchmark::State& state) {
  StartUnits();
  TOwned<TDrawFilter> effect(MakeEffect(static_cast<int32_t>(state.range(0))));
  auto c = Grid();
  std::vector<std::vector<TRecordedBatch>> frames;
  for (float t : Positions) {
    effect->SetPosition(t * 1000);
    c->ClearRecord();
    effect->BuildMesh(c.Get());
    frames.push_back(c->Batches);
  }
  c->Keep = false;
  size_t frame = 0;
  for (auto _ : state) c->Replay(frames[frame++ % 5]);
  state.SetLabel(EffectNames[state.range(0)]);
  state.counters["meshes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EffectMesh_Limit)->DenseRange(0, EffectCount - 1)->Unit(benchmark::kMicrosecond);

// Triangles of 20 to 400 pixels a side anywhere on the picture, a quarter of
// them crossing a grid line.
std::vector<TEffTriangle> RandomTriangles() {
  std::mt19937 random(130);
  std::uniform_real_distribution<float> x(0, W), y(0, H), d(-200, 200);
  std::vector<TEffTriangle> triangles(4096);
  for (TEffTriangle& t : triangles) {
    const float cx = x(random), cy = y(random);
    for (TPoint3F& p : t) p = Point3F(std::clamp(cx + d(random), 0.0f, float(W)), std::clamp(cy + d(random), 0.0f, float(H)), 128);
  }
  return triangles;
}

void BM_SplitTriangles(benchmark::State& state) {
  StartUnits();
  const std::vector<TEffTriangle> triangles = RandomTriangles();
  auto c = Grid();
  c->Keep = false;
  TMultiTile* m = c->MultiTile();
  for (auto _ : state) {
    m->BeginBatch(true, false);
    for (const TEffTriangle& t : triangles) m->AddAlphaTriangle(t[0], t[1], t[2]);
    m->EndBatch();
  }
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles.size() * state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.counters["pieces"] =
      benchmark::Counter(static_cast<double>(c->TriangleCount) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SplitTriangles)->Unit(benchmark::kMicrosecond);

// The same triangles collected whole in a cell and handed on as they are, as
// fans, to one tile: the receiver's work without the cutting.
void BM_SplitTriangles_Limit(benchmark::State& state) {
  StartUnits();
  const std::vector<TEffTriangle> triangles = RandomTriangles();
  auto c = Grid();
  c->Keep = false;
  TEffTile* tile = c->Tile(0, 0);
  TCell cell;
  for (auto _ : state) {
    tile->BeginBatch(true, false);
    for (const TEffTriangle& t : triangles) {
      for (const TPoint3F& p : t) cell.AddPoint(p);
      cell.ClosePolygon();
    }
    ForEachFanTriangle(cell, [tile](const TPoint3F& a, const TPoint3F& b, const TPoint3F& p) {
      tile->AddAlphaTriangle(a, b, p);
    });
    cell.Clear();
    tile->EndBatch();
  }
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles.size() * state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitTriangles_Limit)->Unit(benchmark::kMicrosecond);

}  // namespace
