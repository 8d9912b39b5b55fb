// One frame of the playback engine over a show of three slides inside the
// transition between the first two: the requests drained, the activation
// decided, the show time read from the music clock and smoothed, the root item
// composed and drawn through the draw controller into the tests' recording
// drawer, on a fake frame clock (no sleeps). Its limit: a fresh recording
// drawer taking the same calls the engine's frame made, without the engine,
// the slides or the root item. Both drawers record without their lock (only
// the benchmark's thread calls them): taking and letting go of it for every
// call was about 60 % of either side, so the ratio measured the lock more than
// the engine.
#include <benchmark/benchmark.h>

#include "kxZelEngineTestSupport.h"
#include "kxZelSource2.h"
#include "qpUnits.h"

namespace {

using S = TDrawerSlot;

struct TEngineBench {
  TEngineHarness H{false};
  double From = 0, To = 0;  // the transition, in show time
  int32_t Step = 16;

  TEngineBench() {
    H.WithOverlay = false;
    H.Open(ThreeSlides({"opt_pausewheninactive=0"}));
    const TSlideInfo& second = H.Engine->Source()->Timeline()[1];
    From = second.Start;
    To = second.Start + second.TransitionIn;
    TOpenParams* seek = New<TOpenParams>();
    seek->StartTime = static_cast<int32_t>(From) + 50;
    H.Engine->Queue()->PostEvent(EngineEventOpen, seek);
    H.Engine->Queue()->PostEvent(EngineEventMode, New<TModeData>(false));
    H.StepUntil([&] { return H.Engine->WindowCount() == 3; });
    H.Play();
    // The clock runs back and forth, where the smoothed show time would stand
    // (it never goes back): its readings pass through.
    H.Engine->Interpolator()->SetRaw(true);
    H.Allocator.Drawer->OneThread = true;
  }
  // One frame, the show clock moving back and forth through the transition.
  void Frame() {
    const double t = H.Engine->CurrentTime();
    if (t + Step > To - 50 || t + Step < From + 50) Step = -Step;
    H.Advance(Step);
  }
};

TEngineBench& Bench() {
  static const bool started = (InitializeUnits(), true);
  (void)started;
  static TEngineBench* bench = new TEngineBench();
  return *bench;
}

// What the frame made the drawer do, replayed on another drawer: the drawing
// slots through the drawer's own operations, the rest (the paint events, the
// items' own records) recorded as they came.
void Replay(TFakeDrawer& d, const std::vector<TFakeDrawer::TCall>& calls) {
  for (const TFakeDrawer::TCall& c : calls) {
    switch (c.Slot) {
      case S::BeginDraw: d.BeginDraw(); break;
      case S::FinishDraw: d.FinishDraw(c.Item); break;
      case S::EndDraw: d.EndDraw(); break;
      case S::SetViewRect: d.SetViewRect(c.Rect); break;
      case S::Clear: d.Clear(c.Color); break;
      case S::ClearRect: d.ClearRect(c.Color, c.Rect); break;
      case S::FillRect: d.FillRect(c.Point1, c.Point2, c.Color); break;
      case S::SetShowSize: d.SetShowSize(c.Size); break;
      case S::Invalidate: d.Invalidate(c.Rect); break;
      case S::BeginUnsharp: d.BeginUnsharp(); break;
      case S::EndUnsharp: d.EndUnsharp(c.Threshold, c.Value); break;
      case S::DrawImage: d.DrawImage(c.Image, c.Position, c.Anchor, c.XAxis, c.YAxis, c.ImageParams); break;
      case S::DrawGradient: {
        TShapeFillParams fill = c.Fill;
        d.DrawGradient(c.Position, c.Anchor, c.XAxis, c.YAxis, fill);
        break;
      }
      default: d.Record(c); break;
    }
  }
}

void BM_EngineFrame(benchmark::State& state) {
  TEngineBench& b = Bench();
  TFakeDrawer* drawer = b.H.Allocator.Drawer;
  size_t calls = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    drawer->ClearCalls();
    b.H.Timer.Sleeps.clear();
    b.Frame();
    calls += drawer->Calls.size();
    // The GUI thread takes the notices now and then (its own cost is not the frame's).
    if (++frames % 256 == 0) {
      state.PauseTiming();
      b.H.ClearNotices();
      state.ResumeTiming();
    }
  }
  state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  state.counters["transitions"] = static_cast<double>(drawer->Count(S::DrawTransition));
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

void BM_EngineFrame_Limit(benchmark::State& state) {
  TEngineBench& b = Bench();
  // A frame of the engine's, recorded.
  TFakeDrawer* engineDrawer = b.H.Allocator.Drawer;
  engineDrawer->ClearCalls();
  b.Frame();
  const std::vector<TFakeDrawer::TCall> calls = engineDrawer->Calls;
  TOwned<TFakeDrawer> drawer(New<TFakeDrawer>());
  drawer->OneThread = true;
  for (auto _ : state) {
    drawer->ClearCalls();
    Replay(*drawer, calls);
  }
  state.counters["calls"] = static_cast<double>(calls.size());
}
BENCHMARK(BM_EngineFrame_Limit)->Unit(benchmark::kMicrosecond);

}  // namespace
