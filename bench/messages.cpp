// Costs on the path of every window message and timer tick: the hook manager's
// dispatch, a tick of the timer multiplexer, and the input translators (native).
#include <benchmark/benchmark.h>

#include <vector>

#include "kxHooks.h"
#include "kxInput.h"
#include "kxTimer2.h"
#include "../tests/support/kxFakeTimer.h"

namespace {

class TOwner : public TCommonObject {};

class TSink : public TCommonObject {
public:
  void OnMessage(TWindowHandle, TWndMessage& message, bool& handled) { benchmark::DoNotOptimize(message.Result += 1); }
  void OnTick(TMultiTimerEvent* event) { benchmark::DoNotOptimize(event->TotalTicks); }
  void OnMouse(TShiftFlags shift, int32_t x, int32_t y, uint8_t button, uint8_t action) {
    benchmark::DoNotOptimize(x + y + shift);
  }
};

// Hooks of several windows on one message, as forms and the application add them;
// the call finds the few of one window.
void BM_CallHooks(benchmark::State& state) {
  TOwned<TPrivateHookManager> manager = MakeOwned<TPrivateHookManager>();
  TOwned<TSink> sink = MakeOwned<TSink>();
  std::vector<TOwned<TOwner>> owners;
  for (int i = 0; i < 8; ++i) owners.push_back(MakeOwned<TOwner>());
  const uint32_t ids[] = {0x0200, 0x0201, 0x0113};
  for (auto& owner : owners) {
    manager->AddMessageHooks(owner.Get(), ids, THookHandler::Of<&TSink::OnMessage>(sink.Get()));
    manager->AddHook(owner.Get(), THookHandler::Of<&TSink::OnMessage>(sink.Get()));
  }
  TWndMessage message;
  message.Msg = 0x0200;
  for (auto _ : state) {
    bool handled = false;
    manager->CallHooks(owners[3].Get(), nullptr, message, handled);
    benchmark::DoNotOptimize(handled);
  }
}
BENCHMARK(BM_CallHooks);

uint32_t BenchNow = 0;
uint32_t BenchClock() { return BenchNow; }

// A tick of the multiplexer with eight events of different periods.
void BM_MultiTimerTick(benchmark::State& state) {
  auto* platform = New<TFakeTimer>();
  TOwned<TMultiTimer> timer = MakeOwned<TMultiTimer>(platform, &BenchClock);
  TOwned<TSink> sink = MakeOwned<TSink>();
  std::vector<TMultiTimerEvent*> events;
  for (int i = 0; i < 8; ++i)
    events.push_back(timer->AddEvent(10 + 7 * i, i, TMultiTimerHandler::Of<&TSink::OnTick>(sink.Get())));
  for (auto _ : state) {
    BenchNow += 5;
    platform->Fire();
  }
  for (TMultiTimerEvent*& e : events) timer->ReleaseEvent(e);
}
BENCHMARK(BM_MultiTimerTick);

class TNoKeys : public TInputSystem {
public:
  bool IsKeyDown(int32_t) override { return false; }
  bool IsUnicodeWindow(TWindowHandle) override { return true; }
  WideChar AnsiCharToWide(uint8_t ch) override { return ch; }
  TPoint ScreenToClient(TWindowHandle, TPoint p) override { return p; }
};

void BM_TranslateMouseMove(benchmark::State& state) {
  TNoKeys keys;
  TInputSystem* saved = SetInputSystem(&keys);
  TOwned<TSink> sink = MakeOwned<TSink>();
  const TMouseHandler handler = TMouseHandler::Of<&TSink::OnMouse>(sink.Get());
  TWndMessage message;
  message.Msg = kxWM::MouseMove;
  message.LParam = (20 << 16) | 10;
  for (auto _ : state) benchmark::DoNotOptimize(TranslateMouseMessage(nullptr, message, handler));
  SetInputSystem(saved);
}
BENCHMARK(BM_TranslateMouseMove);

}  // namespace
