// Timers of the Windows application: WM_TIMER messages of the application
// window, routed to the timer through a hook of the application.
#pragma once

#include "kxTimer2.h"

// Stores its settings and calls UpdateTimer when one of them changes.
class TCustomWinTimer : public TCustomTimer {
public:
  bool GetEnabled() override { return FEnabled; }
  int32_t GetInterval() override { return FInterval; }
  TTimerHandler GetOnTimer() override { return FOnTimer; }
  void SetEnabled(bool value) override;
  void SetInterval(int32_t value) override;
  // Always calls UpdateTimer.
  void SetOnTimer(const TTimerHandler& handler) override;

protected:
  void Dispose() override;
  // Brings the platform timer in line with the settings.
  virtual void UpdateTimer() = 0;
  void DoTimer(TWndMessage& message);

  bool FEnabled = false;
  int32_t FInterval = 1000;
  TTimerHandler FOnTimer;
};

// Runs a platform timer, with its own address as the timer id, only while it
// is enabled, has an interval and has a handler; every change restarts it.
class TTimer : public TCustomWinTimer {
public:
  bool Active() const { return FActive; }

protected:
  // ETimerError when the platform refuses the timer (it then stays inactive).
  void UpdateTimer() override;

private:
  void HandleTimer(TWindowHandle window, TWndMessage& message, bool& handled);
  uintptr_t TimerID() const { return reinterpret_cast<uintptr_t>(this); }

  bool FActive = false;
};

// The timer factory of the Windows application.
TCustomTimer* NewWinTimer();
