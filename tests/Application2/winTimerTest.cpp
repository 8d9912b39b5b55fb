// Timers on the application window, the multiplexer on a real timer, the
// session tracker and the low-level keyboard hook, with a running message loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

#include "qpTime.h"
#include "winApplication.h"
#include "winApplicationFixture.h"
#include "winSessionInformation.h"
#include "winTimer.h"

namespace {

// Checks timers, the timer multiplexer, the session lock state and the keyboard hook against the
// real Windows message loop and clock. TTickCounter counts ticks from either kind of timer and
// ends the loop through Application->Terminate once StopAfter is reached; with StopAfter 0 it just
// counts. As real time is involved, durations are compared with bounds and not with exact values.
// RunLoop leaves the application finalized, so what a test does after it is clean-up or a check of
// the state after shutdown.
class TTickCounter : public TCommonObject {
public:
  void OnTimer(TCustomTimer* timer, TWndMessage& message) {
    ++Ticks;
    if (timer != Expected || message.Msg != WM_TIMER) ++Strangers;
    if (StopAfter && Ticks >= StopAfter) Application->Terminate();
  }
  void OnEvent(TMultiTimerEvent* event) {
    ++Ticks;
    Missed += event->Missed;
    if (StopAfter && Ticks >= StopAfter) Application->Terminate();
  }
  TTimerHandler Handler() { return TTimerHandler::Of<&TTickCounter::OnTimer>(this); }
  TMultiTimerHandler EventHandler() { return TMultiTimerHandler::Of<&TTickCounter::OnEvent>(this); }

  TCustomTimer* Expected = nullptr;
  int Ticks = 0;
  int Strangers = 0;
  int Missed = 0;
  int StopAfter = 0;
};

using AppTimerTest = TApplicationFixture;

TEST_F(AppTimerTest, TwoTimersEachGetOnlyTheirOwnTicks) {
  TOwned<TTickCounter> fast = MakeOwned<TTickCounter>(), slow = MakeOwned<TTickCounter>();
  TOwned<TTimer> a(static_cast<TTimer*>(CreateTimer())), b(static_cast<TTimer*>(CreateTimer()));
  fast->Expected = a.Get();
  slow->Expected = b.Get();
  // Eight ticks of 20 ms take about 160 ms, room for two of the 70 ms ticks; the bounds below
  // leave slack for a late loop.
  fast->StopAfter = 8;
  a->SetInterval(20);
  b->SetInterval(70);
  a->SetOnTimer(fast->Handler());
  b->SetOnTimer(slow->Handler());
  a->SetEnabled(true);
  b->SetEnabled(true);
  EXPECT_TRUE(a->Active());
  RunLoop();
  EXPECT_EQ(fast->Ticks, 8);
  EXPECT_GE(slow->Ticks, 1);
  EXPECT_LT(slow->Ticks, fast->Ticks);
  EXPECT_EQ(fast->Strangers + slow->Strangers, 0);
}

TEST_F(AppTimerTest, ATimerRunsOnlyWhileEnabledWithAnIntervalAndAHandler) {
  TOwned<TTickCounter> counter = MakeOwned<TTickCounter>();
  TOwned<TTimer> t(static_cast<TTimer*>(CreateTimer()));
  EXPECT_FALSE(t->GetEnabled());
  EXPECT_EQ(t->GetInterval(), 1000);
  // Enabling without a handler is accepted but starts nothing; setting the handler later starts
  // the timer with no second SetEnabled.
  t->SetEnabled(true);
  EXPECT_FALSE(t->Active());  // no handler
  t->SetOnTimer(counter->Handler());
  EXPECT_TRUE(t->Active());
  t->SetInterval(0);
  EXPECT_FALSE(t->Active());
  t->SetInterval(10);
  EXPECT_TRUE(t->Active());
  t->SetOnTimer(TTimerHandler());
  EXPECT_FALSE(t->Active());
}

TEST_F(AppTimerTest, ATimerWithoutAnApplicationWindowRaisesETimerError) {
  TOwned<TTickCounter> counter = MakeOwned<TTickCounter>();
  TOwned<TTimer> t(static_cast<TTimer*>(CreateTimer()));
  t->SetOnTimer(counter->Handler());
  t->SetInterval(10);
  App->Finalize();  // the window is gone
  // With the handler and interval set, enabling is the step that starts the timer, so the lost
  // window shows here and not before.
  EXPECT_THROW(t->SetEnabled(true), ETimerError);
  EXPECT_FALSE(t->Active());
}

TEST_F(AppTimerTest, TheMultiplexerServesItsEventsFromOneTimer) {
  TOwned<TTickCounter> a = MakeOwned<TTickCounter>(), b = MakeOwned<TTickCounter>();
  a->StopAfter = 10;
  TMultiTimerEvent* ea = AddTimerEvent(20, 1, a->EventHandler());
  TMultiTimerEvent* eb = AddTimerEvent(50, 2, b->EventHandler());
  uint32_t start = GetTickMs();
  RunLoop();
  int32_t took = TickDiff(GetTickMs(), start);
  RemoveTimerEvent(ea);
  RemoveTimerEvent(eb);
  EXPECT_EQ(a->Ticks, 10);
  EXPECT_GE(took, 190);  // ten periods of 20 ms, each fired when due
  // Missed periods count as served: with took = 200 the bound is 200 / 50 - 1 = 3.
  EXPECT_GE(b->Ticks + b->Missed, took / 50 - 1);
  kxTimer2Finalize();  // its platform timer belongs to this application
}

TEST_F(AppTimerTest, TheSessionTrackerFollowsLockAndUnlock) {
  winSessionInformationFinalize();  // a tracker of an earlier application
  EXPECT_FALSE(IsSessionLocked());
  constexpr UINT WmWtsSessionChange = 0x02B1;
  // In this Windows message 7 means locked and 8 unlocked. Sent from the window's own thread, it
  // is handled before SendMessageW returns, so the state can be checked at once.
  SendMessageW(App->GetHandle(), WmWtsSessionChange, 7, 0);
  EXPECT_TRUE(IsSessionLocked());
  SendMessageW(App->GetHandle(), WmWtsSessionChange, 8, 0);
  EXPECT_FALSE(IsSessionLocked());
  App->Terminate();
  RunLoop();  // event 0 ends the notifications
  SendMessageW(App->GetHandle(), WmWtsSessionChange, 7, 0);
  EXPECT_FALSE(IsSessionLocked());
  winSessionInformationFinalize();
}

class TKeyWatcher : public TCommonObject {
public:
  void OnKey(uintptr_t wParam, intptr_t lParam, bool& handled) {
    auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    // Other keys stay unhandled and pass on, so the hook does not swallow what is typed during the
    // test.
    if (info->vkCode == VK_F13) {
      Keys.push_back(static_cast<UINT>(wParam));
      handled = true;
    }
  }
  TKeyboardHookHandler Handler() { return TKeyboardHookHandler::Of<&TKeyWatcher::OnKey>(this); }
  std::vector<UINT> Keys;
};

TEST_F(AppTimerTest, TheKeyboardHookSeesKeysAndSwallowsThem) {
  TOwned<TKeyWatcher> watcher = MakeOwned<TKeyWatcher>();
  HookManager->AddKeyboardHook(watcher->Handler());
  INPUT inputs[2] = {};
  for (INPUT& in : inputs) {
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_F13;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  // The hook runs on this thread, which must keep serving messages meanwhile.
  std::thread typist([&] { SendInput(2, inputs, sizeof(INPUT)); });
  uint32_t start = GetTickMs();
  // Ends at two keys or after 3 s, so a hook that is not called gives a failed comparison and not
  // a hang.
  while (watcher->Keys.size() < 2 && TickDiff(GetTickMs(), start) < 3000) {
    App->ProcessMessages();
    SleepMs(5);
  }
  // The thread reads inputs by reference and the hook calls into watcher, so both must end before
  // these locals go.
  typist.join();
  HookManager->RemoveKeyboardHook(watcher->Handler());
  EXPECT_EQ(watcher->Keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
}

}  // namespace
