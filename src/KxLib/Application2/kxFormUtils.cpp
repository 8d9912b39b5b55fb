/*
 * Turns form events and a repeating timer into enter, leave and idle-hide calls. Both sources end
 * in Update, which compares the pointer's place with the remembered state, calls the enter or
 * leave handler only on a change, and switches the timer on or off. SetCursorHidden keeps the time
 * and position from which Update and CheckMove measure rest and movement. Pointer and clock come
 * from one replaceable source that the monitors share.
 */
#include "kxFormUtils.h"

#include <cstdlib>

#include "qpTime.h"

namespace {

// The form events the monitor follows.
constexpr int32_t WatchedEvents[] = {kxFormEvent::Destroyed, kxFormEvent::CaptureChanged, kxFormEvent::Mouse,
                                     kxFormEvent::Visibility};

// Until the platform installs its answers: the program's clock and no pointer.
class TNoPointerSystem : public TPointerSystem {
public:
  TPoint GetCursorPosition() override { return {}; }
  uint32_t GetTickMs() override { return ::GetTickMs(); }
};

TNoPointerSystem NoPointerSystem;
TPointerSystem* Pointer = &NoPointerSystem;

}  // namespace

TPointerSystem* SetPointerSystem(TPointerSystem* system) {
  TPointerSystem* previous = Pointer;
  Pointer = system ? system : &NoPointerSystem;
  // The built-in fallback is reported as null, which a caller can pass back later to restore it.
  return previous == &NoPointerSystem ? nullptr : previous;
}

TMouseMonitor::TMouseMonitor(TKxForm* form, bool freeWithForm) : FForm(form), FFreeWithForm(freeWithForm) {
  KX_ASSERT_MSG(form != nullptr, "TMouseMonitor: no form");
  FForm->Events()->SubscribeIDs(WatchedEvents, FormHandler());
}

void TMouseMonitor::Dispose() {
  // Cleared first, or Detach would free an object that is already being disposed.
  FFreeWithForm = false;
  Detach();
  TCommonObject::Dispose();
}

void TMouseMonitor::HandleFormEvent(TCommonObject* sender, int32_t eventID, void* data) {
  switch (eventID) {
    case kxFormEvent::Destroyed:
      Detach();  // may free the monitor: nothing after it
      return;
    case kxFormEvent::CaptureChanged:
      if (!FForm->IsCaptured() && OnCaptureLost) OnCaptureLost(this);
      return;
    case kxFormEvent::Visibility:
      Update();
      return;
    case kxFormEvent::Mouse:
      Update();
      CheckMove();
      return;
    default:
      KX_ASSERT_MSG(false, "TMouseMonitor: unexpected form event");
  }
}

void TMouseMonitor::Detach() {
  if (!FForm) return;
  FForm->Events()->UnsubscribeIDs(WatchedEvents, FormHandler());
  FForm = nullptr;
  // With FForm null the pointer counts as outside, so this call reports a pending leave and
  // removes the poll timer.
  Update();
  if (FFreeWithForm) Free(this);
}

void TMouseMonitor::SetOnMouseEnter(const TMouseMonitorEvent& handler) {
  FOnMouseEnter = handler;
  MarkInsideAndUpdate();
}

void TMouseMonitor::SetOnMouseLeave(const TMouseMonitorEvent& handler) {
  FOnMouseLeave = handler;
  MarkInsideAndUpdate();
}

// A pointer already inside counts as inside without an enter call, and the poll starts.
void TMouseMonitor::MarkInsideAndUpdate() {
  if (!IsMouseInside()) return;
  FMouseInside = true;
  Update();
}

bool TMouseMonitor::IsMouseInside() {
  if (!FForm || !FForm->Visible()) return false;
  TPoint client;
  FForm->ScreenToClient(Pointer->GetCursorPosition(), client);
  const TRect r = FForm->GetClientRect();
  // Right and bottom are exclusive: with Left 0 and Right 800, 799 is inside and 800 is not.
  return client.X >= r.Left && client.X < r.Right && client.Y >= r.Top && client.Y < r.Bottom;
}

void TMouseMonitor::Update() {
  if (OnPoll) OnPoll(this);
  bool inside = false;
  // Without an enter or leave handler, inside stays false: no timer is started, and the idle hide
  // waits for the next form event.
  if (FOnMouseEnter || FOnMouseLeave) {
    inside = IsMouseInside();
    if (inside != FMouseInside) {
      FMouseInside = inside;
      const TMouseMonitorEvent& handler = inside ? FOnMouseEnter : FOnMouseLeave;
      if (handler) handler(this);
    }
  }
  if (inside) {
    if (!FPollEvent)
      FPollEvent = AddTimerEvent(PollInterval, 0, TMultiTimerHandler::Of<&TMouseMonitor::HandlePoll>(this));
  } else {
    if (FPollEvent) RemoveTimerEvent(FPollEvent);
  }
  // The clock wraps: the difference of two readings is the time between them.
  if (FHideInterval >= 1 && Pointer->GetTickMs() - FLastActivity > static_cast<uint32_t>(FHideInterval))
    SetCursorHidden(true);
}

void TMouseMonitor::CheckMove() {
  if (FHideInterval == 0) return;
  const TPoint p = Pointer->GetCursorPosition();
  // 64 bits: the first position is far from the start value of LastPos.
  const int64_t dx = std::llabs(static_cast<int64_t>(p.X) - FLastPos.X);
  const int64_t dy = std::llabs(static_cast<int64_t>(p.Y) - FLastPos.Y);
  // From a last X of 100, 104 is still rest, and 105 shows the cursor.
  if (dx > MoveThreshold || dy > MoveThreshold) SetCursorHidden(false);
}

void TMouseMonitor::SetHideInterval(int32_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  if (milliseconds == FHideInterval) return;
  FHideInterval = milliseconds;
  // The state stays as it is; the call only restarts the rest period from now.
  SetCursorHidden(FCursorHidden);
}

void TMouseMonitor::SetCursorHidden(bool hidden) {
  // Stamped before the early return, so a call that changes nothing still counts as activity.
  FLastActivity = Pointer->GetTickMs();
  FLastPos = Pointer->GetCursorPosition();
  if (hidden == FCursorHidden) return;
  FCursorHidden = hidden;
  if (OnHideChanged) OnHideChanged(this);
}
