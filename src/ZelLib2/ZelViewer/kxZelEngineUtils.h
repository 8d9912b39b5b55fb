// Helpers of the playback engine: the frame interpolator that smooths the show
// time read from the music clock, the seam of the frame loop's program clock
// and sleeps, and the engine's wrapper of the window's draw controller, which
// asks the controller allocator for a controller and a drawer and for another
// drawer when the current one keeps failing.
//
// Threads: the interpolator and the frame timer are used on the engine thread.
// The draw controller wrapper is set up and read on the engine thread (the
// first set-up may come from the GUI thread before the engine starts); the
// slide loader reaches its drawer through WithDrawer, under the wrapper's lock,
// which re-allocation holds too.
#pragma once

#include <atomic>
#include <cstdint>

#include "kxDrawManager2.h"
#include "kxMethod.h"
#include "qpThreads2.h"
#include "qpTypes.h"

// Smooths a sequence of clock readings, one per frame: after a warm-up and once
// 32 frame-to-frame steps have been seen, a reading is predicted from the mean
// step and the output moves a sixth of the way from the prediction towards the
// reading, never below the output before: a clock that stands, or frames that
// come late and then on time again, leave the prediction ahead of the readings,
// and the show would run backwards while the readings caught up. Raw mode
// passes readings through (a seek or a restart may go back).
class TFrameInterpolator : public TCommonObject {
public:
  static constexpr int32_t RingSize = 32;
  static constexpr int32_t WarmUpFrames = 16;

  TFrameInterpolator() { Reset(); }

  void Reset();
  // On: readings pass through at once. Off: after one more raw reading.
  void SetRaw(bool raw);
  double Next(double x);

  bool Raw() const { return FRaw; }
  int32_t DeltasTaken() const { return FTaken; }

private:
  double FLastOutput = 0;
  int32_t FWarmUpLeft = WarmUpFrames;
  double FLastInput = 0;
  double FDeltas[RingSize] = {};
  int32_t FTaken = 0;
  int32_t FRingIndex = 0;
  double FSum = 0;
  bool FRaw = false;
  bool FLeaveRaw = false;
};

// The frame loop's program clock and sleeps; tests put a fake one in place.
class TFrameTimer {
public:
  // A millisecond count that never wraps.
  virtual double NowMs() = 0;
  virtual void Sleep(uint32_t ms) = 0;

protected:
  ~TFrameTimer() = default;
};

// The program's own clock and sleeps.
TFrameTimer& SystemFrameTimer();

class TZelDrawController;

// Reasons for an allocation.
constexpr int32_t AllocateFirst = 0;      // a show was opened
constexpr int32_t AllocateAnother = 1;    // the controller needs another drawer

// Puts a usable controller and drawer in place for the window mode (0 full
// screen, 1 a window with a border, 2 a window without); the size and the
// Direct3D preference may be changed. False when none can be had (the
// references are then null).
using TDrawerAllocateEvent =
    TMethod<bool(TZelDrawController* owner, TDrawController*& controller, TDeviceDrawer*& drawer, TSize& size,
                 int32_t windowMode, bool& preferDirect3D, int32_t reason)>;

class TZelDrawController : public TCommonObject {
public:
  // How often one GetState asks for another drawer: a device that fails for
  // good must not hold the engine thread, which checks for its end each frame.
  static constexpr int32_t MaxAllocationsPerFrame = 4;
  // The callback is required (an assertion).
  explicit TZelDrawController(const TDrawerAllocateEvent& allocate);

  // Keeps the mode and the preference; the window size is the given one for
  // a window, the primary screen's for full screen; then the first allocation.
  void Setup(int32_t windowMode, const TSize& size, bool preferDirect3D);
  // The controller's size, or DefaultDrawSize without one.
  TSize GetSize();
  // The controller's state flags (0 without a controller). A controller that
  // needs another drawer gets one as long as the allocator can give one.
  uint8_t GetState();
  void Draw(TDrawItem* item);
  // The item drawn into a picture through the controller; null without one.
  TImage* Capture(TDrawItem* item);

  // Runs action(drawer) under the wrapper's lock; false (nothing run) without
  // a drawer. From any thread: a drawer the allocator replaces is never used
  // after it was freed.
  template <class F>
  bool WithDrawer(F&& action) {
    TLockGuard<TCriticalSection> guard(*FLock);
    if (!FDrawer) return false;
    action(FDrawer);
    return true;
  }
  bool HasDrawer();
  // Set while the engine is being stopped: an allocator that waits for
  // another thread (the GUI thread, which may be the one stopping the engine)
  // stops waiting for work that has not begun.
  void SetAbandoned(bool abandoned) { FAbandoned.store(abandoned); }
  bool Abandoned() const { return FAbandoned.load(); }

  // The engine thread's view; the drawer only changes on that thread.
  TDeviceDrawer* Drawer() const { return FDrawer; }
  TDrawController* Controller() const { return FController; }
  int32_t WindowMode() const { return FWindowMode; }
  bool PreferDirect3D() const { return FPreferDirect3D; }
  TSize WindowSize() const { return FWindowSize; }

protected:
  void Dispose() override;

private:
  bool Allocate(int32_t reason);
  // GetState's allocations for a controller whose state asks for another drawer.
  uint8_t Reallocate(uint8_t state);

  TDrawerAllocateEvent FAllocate;
  int32_t FWindowMode = 0;
  TDrawController* FController = nullptr;  // owned
  TDeviceDrawer* FDrawer = nullptr;        // owned
  bool FPreferDirect3D = false;
  TSize FWindowSize{};
  TOwned<TCriticalSection> FLock;
  std::atomic<bool> FAbandoned{false};
};
