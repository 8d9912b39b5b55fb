// The software drawer through whole transitions of every type at 1280 x 1024
// while both slides zoom, one thread (kxSoftwareTransitionRig.h):
// - BM_DrawerTransition/type/variant: one iteration is a whole transition of
//   60 frames into a window that takes the blits and does nothing;
// - BM_DrawerTransition_Limit/type/variant: the bare work of the same frames
//   (only the pixels each frame shows, sampled and blended by plain loops).
// A frame should take at most 1.5 x its limit, and every frame (the first
// included) under 16.7 ms.
#include <benchmark/benchmark.h>

#include "kxSoftwareTransitionRig.h"

namespace {

using namespace transition_rig;

void StartUnits() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
}

class TNullWindow : public TBlitTarget {
public:
  bool Blit(const TEffDIB&, const TRect&, int32_t, int32_t) override { return true; }
  bool Fill(const TRect&, TColorTriple) override { return true; }
  static std::unique_ptr<TBlitTarget> Open(TWindowHandle) { return std::make_unique<TNullWindow>(); }
};

void BM_DrawerTransition(benchmark::State& state) {
  StartUnits();
  WindowBlitFactory = &TNullWindow::Open;
  TDrawerRig rig(reinterpret_cast<TWindowHandle>(1));
  SetOptions(*rig.Filter, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  TFrameTimes times;
  for (auto _ : state) rig.Transition(times);
  times.Report(state);
  WindowBlitFactory = nullptr;
}
BENCHMARK(BM_DrawerTransition)->Apply(TransitionArgs)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_DrawerTransition_Limit(benchmark::State& state) {
  StartUnits();
  TLimitRig rig(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  TFrameTimes times;
  for (auto _ : state) rig.Transition(times, nullptr);
  times.Report(state);
}
BENCHMARK(BM_DrawerTransition_Limit)->Apply(TransitionArgs)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
