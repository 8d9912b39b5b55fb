// A platform timer that only records its settings; Fire does what the platform
// does when the interval has passed. For the multiplexer's tests and benchmark.
#pragma once

#include "kxTimer2.h"

class TFakeTimer : public TCustomTimer {
public:
  bool GetEnabled() override { return Enabled; }
  int32_t GetInterval() override { return Interval; }
  TTimerHandler GetOnTimer() override { return OnTimer; }
  void SetEnabled(bool value) override { Enabled = value; }
  void SetInterval(int32_t value) override { Interval = value; }
  void SetOnTimer(const TTimerHandler& handler) override { OnTimer = handler; }

  void Fire() {
    TWndMessage message;
    message.Msg = kxWM::Timer;
    OnTimer(this, message);
  }

  bool Enabled = false;
  int32_t Interval = 1000;
  TTimerHandler OnTimer;
};
