#include "kxTimer2.h"

#include <algorithm>
#include <climits>

#include "qpTime.h"

TTimerFactory TimerFactory = nullptr;

TCustomTimer* CreateTimer() {
  KX_ASSERT_MSG(TimerFactory != nullptr, "CreateTimer: no timer factory installed");
  return TimerFactory();
}

namespace {

TMultiTimer* GlobalMultiTimer = nullptr;

}  // namespace

// --- TMultiTimer ---------------------------------------------------------------

TMultiTimer::TMultiTimer(TCustomTimer* platformTimer, TTickSource clock)
    : FPlatformTimer(platformTimer), FEvents(MakeOwned<TList>()), FClock(clock) {
  FPlatformTimer->SetOnTimer(TTimerHandler::Of<&TMultiTimer::OnTimer>(this));
}

void TMultiTimer::Dispose() {
  KX_ASSERT_MSG(!FEvents || FEvents->Count() == 0, "TMultiTimer: events are still subscribed");
  FEvents.Reset();
  FPlatformTimer.Reset();
  TCommonObject::Dispose();
}

TMultiTimerEvent* TMultiTimer::AddEvent(int32_t interval, uint32_t tag, const TMultiTimerHandler& handler) {
  auto* event = New<TMultiTimerEvent>(interval, tag, handler, FClock());
  event->LockCount = 1;
  FEvents->Add(event);
  FollowShortestInterval();
  if (!FPlatformTimer->GetEnabled()) FPlatformTimer->SetEnabled(true);
  return event;
}

void TMultiTimer::FollowShortestInterval() {
  int32_t shortest = INT32_MAX;
  for (int32_t i = 0; i < FEvents->Count(); ++i)
    shortest = std::min(shortest, static_cast<TMultiTimerEvent*>(FEvents->Get(i))->Interval);
  // A new interval restarts the platform's timer: set it only when it changes.
  if (FPlatformTimer->GetInterval() != shortest) FPlatformTimer->SetInterval(shortest);
}

void TMultiTimer::LockEvent(TMultiTimerEvent* event) {
  KX_ASSERT_MSG(event != nullptr, "TMultiTimer: no event to lock");
  ++event->LockCount;
}

bool TMultiTimer::ReleaseEvent(TMultiTimerEvent*& event) {
  KX_ASSERT_MSG(event != nullptr, "TMultiTimer: no event to release");
  if (--event->LockCount > 0) return false;
  FEvents->Remove(event);
  FreeAndNil(event);
  if (FEvents->Count() == 0) {
    FPlatformTimer->SetEnabled(false);
    return true;
  }
  // The event is gone whatever the platform answers. A platform that refuses the
  // new interval (its window is gone at shut-down) is stopped: the next AddEvent
  // starts it again.
  try {
    FollowShortestInterval();
  } catch (const ETimerError&) {
    FPlatformTimer->SetEnabled(false);
  }
  return true;
}

int32_t TMultiTimer::Advance(TMultiTimerEvent* event, uint32_t now) {
  // Signed differences, so that a wrapped clock still compares.
  const int32_t delay = TickDiff(event->NextDue, now);
  if (delay > 0) return 0;
  const auto interval = static_cast<uint32_t>(event->Interval);
  const uint32_t periods = static_cast<uint32_t>(-static_cast<int64_t>(delay)) / interval + 1;
  event->NextDue += periods * interval;
  return static_cast<int32_t>(std::min<uint32_t>(periods, INT32_MAX));
}

void TMultiTimer::OnTimer(TCustomTimer* timer, TWndMessage& message) {
  const uint32_t now = FClock();
  for (int32_t i = 0; i < FEvents->Count();) {
    auto* event = static_cast<TMultiTimerEvent*>(FEvents->Get(i));
    LockEvent(event);
    // The lock goes also when the handler raises; the exception then ends the tick.
    struct TFiring {
      TMultiTimer& Timer;
      TMultiTimerEvent* Event;
      ~TFiring() {
        if (Event) Timer.ReleaseEvent(Event);
      }
    } firing{*this, event};
    const int32_t periods = Advance(event, now);
    if (periods > 0) {
      event->Missed = periods - 1;
      event->TotalTicks += periods;
      event->Handler(event);
    }
    // Handlers may have removed other events: go on after this one's place now.
    const int32_t position = FEvents->IndexOf(event);
    const bool freed = ReleaseEvent(firing.Event);
    firing.Event = nullptr;
    i = freed ? position : position + 1;
  }
}

// --- The global multiplexer ----------------------------------------------------

TMultiTimerEvent* AddTimerEvent(int32_t interval, uint32_t tag, const TMultiTimerHandler& handler) {
  if (interval < 1 || !handler) return nullptr;
  if (!GlobalMultiTimer) GlobalMultiTimer = New<TMultiTimer>(CreateTimer(), &GetTickMs);
  return GlobalMultiTimer->AddEvent(interval, tag, handler);
}

void RemoveTimerEvent(TMultiTimerEvent*& event) {
  KX_ASSERT_MSG(GlobalMultiTimer != nullptr, "RemoveTimerEvent: no timer event was ever added");
  if (!event) return;
  TMultiTimerEvent* held = event;
  event = nullptr;
  GlobalMultiTimer->ReleaseEvent(held);
}

void kxTimer2Finalize() { FreeAndNil(GlobalMultiTimer); }
