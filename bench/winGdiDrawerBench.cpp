// The software drawer through whole transitions of every type at 1280 x 1024
// while both slides zoom, one thread, under Windows with the real copy of the
// changed cells to a window (kxSoftwareTransitionRig.h):
// - BM_WinDrawerTransition/type/variant: one iteration is a whole transition
//   of 60 frames;
// - BM_WinDrawerTransition_Limit/type/variant: the bare work of the same
//   frames (only the pixels each frame shows, sampled and blended by plain
//   loops), without the copy to the window.
#include <windows.h>

#include <benchmark/benchmark.h>

#include "kxSoftwareTransitionRig.h"

namespace {

using namespace transition_rig;

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

HWND BenchWindow() {
  static HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, W, H, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
  return window;
}

void BM_WinDrawerTransition(benchmark::State& state) {
  StartUnits();
  TDrawerRig rig(BenchWindow());
  SetOptions(*rig.Filter, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  TFrameTimes times;
  for (auto _ : state) rig.Transition(times);
  times.Report(state);
}
BENCHMARK(BM_WinDrawerTransition)->Apply(TransitionArgs)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_WinDrawerTransition_Limit(benchmark::State& state) {
  StartUnits();
  TLimitRig rig(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  TFrameTimes times;
  for (auto _ : state) rig.Transition(times, nullptr);
  times.Report(state);
}
BENCHMARK(BM_WinDrawerTransition_Limit)->Apply(TransitionArgs)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
