// Portable timers: TCustomTimer, the timer factory, and the multiplexer that
// serves any number of periodic events from one platform timer, telling each
// event how many of its periods were missed. All of it runs on the GUI thread.
#pragma once

#include <cstdint>

#include "kxLists.h"
#include "kxMessages.h"
#include "kxMethod.h"
#include "qpExceptions.h"
#include "qpTypes.h"

KX_COMMON_EXCEPTION(ETimerError, TCommonException);

class TCustomTimer;
// Called with the timer and the platform's timer message.
using TTimerHandler = TMethod<void(TCustomTimer* timer, TWndMessage& message)>;

class TCustomTimer : public TCommonObject {
public:
  virtual bool GetEnabled() = 0;
  virtual int32_t GetInterval() = 0;  // milliseconds
  virtual TTimerHandler GetOnTimer() = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual void SetInterval(int32_t value) = 0;
  virtual void SetOnTimer(const TTimerHandler& handler) = 0;
};

// Makes a new platform timer; the Windows application installs TTimer's.
using TTimerFactory = TCustomTimer* (*)();
extern TTimerFactory TimerFactory;
// A new timer from the installed factory (asserted).
TCustomTimer* CreateTimer();

class TTimerEvent : public TCommonObject {};

class TMultiTimerEvent;
using TMultiTimerHandler = TMethod<void(TMultiTimerEvent* event)>;

// One periodic event of the multiplexer; its schedule stays on the grid
// StartTime + k * Interval.
class TMultiTimerEvent : public TTimerEvent {
public:
  TMultiTimerEvent(int32_t interval, uint32_t tag, const TMultiTimerHandler& handler, uint32_t now)
      : Interval(interval), Tag(tag), Handler(handler), StartTime(now), NextDue(now + static_cast<uint32_t>(interval)) {}

  const int32_t Interval;  // ms, at least 1
  const uint32_t Tag;      // the subscriber's value
  const TMultiTimerHandler Handler;
  int64_t TotalTicks = 0;  // periods elapsed since the start, over all firings
  int32_t Missed = 0;      // periods skipped before the current firing: 0 when on time
  int32_t LockCount = 0;   // 1 while subscribed, +1 while a firing runs
  const uint32_t StartTime;
  uint32_t NextDue;
};

using TTickSource = uint32_t (*)();

class TMultiTimer : public TCommonObject {
public:
  // Takes over the platform timer; clock gives the milliseconds (GetTickMs).
  TMultiTimer(TCustomTimer* platformTimer, TTickSource clock);

  // The platform timer runs at the shortest interval of the events; an event
  // shorter than all others sets it (and starts it when it was stopped).
  TMultiTimerEvent* AddEvent(int32_t interval, uint32_t tag, const TMultiTimerHandler& handler);
  void LockEvent(TMultiTimerEvent* event);
  // Drops one lock; the last one removes and frees the event and clears the
  // variable (true then). The platform interval follows the shortest event
  // left; the platform timer stops with the last event, and when it refuses
  // the new interval.
  bool ReleaseEvent(TMultiTimerEvent*& event);

  int32_t EventCount() const { return FEvents->Count(); }
  TCustomTimer* PlatformTimer() const { return FPlatformTimer.Get(); }

protected:
  void Dispose() override;

private:
  // The platform timer's tick: fires every due event once. It leaves the
  // platform timer alone: changing it restarts the platform's timer.
  void OnTimer(TCustomTimer* timer, TWndMessage& message);
  // Sets the platform interval to the shortest interval of the events.
  void FollowShortestInterval();
  // Brings the event up to its next due time after now; the periods it passed.
  static int32_t Advance(TMultiTimerEvent* event, uint32_t now);

  TOwned<TCustomTimer> FPlatformTimer;
  TOwned<TList> FEvents;  // subscription order
  TTickSource FClock;
};

// Subscribes handler to be called every interval ms on the GUI thread; null (and
// nothing changes) for an interval below 1 or no handler. The first call makes
// the global multiplexer.
TMultiTimerEvent* AddTimerEvent(int32_t interval, uint32_t tag, const TMultiTimerHandler& handler);
// Ends a subscription (null does nothing) and clears the variable. Removing an
// event from within its own handler frees it once the handler has returned.
void RemoveTimerEvent(TMultiTimerEvent*& event);

// Unit shut-down: frees the global multiplexer.
void kxTimer2Finalize();
