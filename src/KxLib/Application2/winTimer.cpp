/*
 * A settings change ends in UpdateTimer, which takes down the running platform timer and its hook,
 * then sets both up again if the settings still allow it. WM_TIMER reaches HandleTimer through
 * that hook and goes on through DoTimer to the stored handler. FActive records whether timer and
 * hook are in place.
 */
#include "winTimer.h"

#include <windows.h>

#include "winApplication.h"

// --- TCustomWinTimer -------------------------------------------------------------

void TCustomWinTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer();
}

void TCustomWinTimer::SetInterval(int32_t value) {
  if (value == FInterval) return;
  FInterval = value;
  UpdateTimer();
}

void TCustomWinTimer::SetOnTimer(const TTimerHandler& handler) {
  FOnTimer = handler;
  UpdateTimer();
}

void TCustomWinTimer::DoTimer(TWndMessage& message) {
  if (FOnTimer) FOnTimer(this, message);
}

void TCustomWinTimer::Dispose() {
  // Switching off takes the hook, which points at this object, out of the application first.
  SetEnabled(false);
  TCustomTimer::Dispose();
}

// --- TTimer ----------------------------------------------------------------------

namespace {
constexpr uint32_t TimerMessages[] = {WM_TIMER};
}

void TTimer::UpdateTimer() {
  const THookHandler hook = THookHandler::Of<&TTimer::HandleTimer>(this);
  if (FActive) {
    // The application's window, and its timers with it, may be gone already.
    if (KxApplication) {
      KillTimer(KxApplication->GetHandle(), TimerID());
      KxApplication->RemoveHooks(TimerMessages, hook);
    }
    FActive = false;
  }
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  KX_ASSERT_MSG(KxApplication != nullptr, "TTimer: no application");
  // Without a window the system would make a timer of another id.
  HWND window = KxApplication->GetHandle();
  if (!window || !SetTimer(window, TimerID(), static_cast<UINT>(FInterval), nullptr)) throw ETimerError();
  // Hooked only after SetTimer has succeeded, so the throw above leaves no hook behind.
  KxApplication->AddHooks(TimerMessages, hook);
  FActive = true;
}

void TTimer::HandleTimer(TWindowHandle window, TWndMessage& message, bool& handled) {
  // Another timer's id is left unhandled for its own hook.
  if (message.WParam != TimerID()) return;
  handled = true;
  DoTimer(message);
}

TCustomTimer* NewWinTimer() { return New<TTimer>(); }
