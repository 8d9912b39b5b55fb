/*
 * Smooths the show clock, supplies the frame loop's default clock and sleeps, and keeps the
 * controller and drawer that frames are drawn with. The draw controller wrapper creates neither
 * itself: Setup and GetState go through Allocate, where the callback replaces both under the lock.
 * Draw, Capture and GetSize read the controller without that lock, so they belong on the thread
 * that allocates.
 */
#include "kxZelEngineUtils.h"

#include <algorithm>

#include "kxScreen.h"
#include "kxZelMusicPlayer2.h"
#include "qpTime.h"

// --- TFrameInterpolator ---------------------------------------------------------

void TFrameInterpolator::Reset() {
  // Old steps may stay in the ring: with FTaken at 0 each slot is rewritten before it is
  // subtracted. The raw flags are kept.
  FWarmUpLeft = WarmUpFrames;
  FTaken = 0;
  FRingIndex = 0;
  FSum = 0;
}

void TFrameInterpolator::SetRaw(bool raw) {
  if (raw) {
    FRaw = true;
    FLeaveRaw = false;
  } else if (FRaw) {
    // Next leaves the mode after one more reading, so the jump of a seek lands in FLastInput and
    // not as a step in the ring.
    FLeaveRaw = true;
  }
}

double TFrameInterpolator::Next(double x) {
  double output = x;
  if (FRaw || FWarmUpLeft > 0) {
    if (!FRaw) --FWarmUpLeft;
  } else {
    // Counted only until the ring is full: a show may run for billions of frames.
    if (FTaken <= RingSize) ++FTaken;
    // The slot holds the oldest step, which must leave the sum before it is overwritten below.
    if (FTaken > RingSize) FSum -= FDeltas[FRingIndex];
    const double d = x - FLastInput;
    FSum += d;
    FDeltas[FRingIndex] = d;
    FRingIndex = (FRingIndex + 1) % RingSize;
    if (FTaken > RingSize) {
      const double predicted = FLastOutput + FSum / RingSize;
      // With a last output of 100 and a mean step of 10 the prediction is 110: a reading of 116
      // gives 111, while 40 would give about 98.3 and is held at 100.
      output = std::max(predicted + (x - predicted) / 6, FLastOutput);
    }
  }
  FLastOutput = output;
  FLastInput = x;
  if (FLeaveRaw) {
    FLeaveRaw = false;
    FRaw = false;
  }
  return output;
}

// --- The program's frame timer ----------------------------------------------------

namespace {

class TSystemFrameTimer final : public TFrameTimer {
public:
  double NowMs() override { return ProgramClockMs(); }
  void Sleep(uint32_t ms) override { SleepMs(ms); }
};

TSize PrimaryScreenSize() {
  TScreenSystem* screen = CurrentScreenSystem();
  if (!screen) return DefaultDrawSize;
  const TPoint size = screen->GetScreenSize();
  return {size.X, size.Y};
}

}  // namespace

TFrameTimer& SystemFrameTimer() {
  static TSystemFrameTimer timer;
  return timer;
}

// --- TZelDrawController -----------------------------------------------------------

TZelDrawController::TZelDrawController(const TDrawerAllocateEvent& allocate)
    : FAllocate(allocate), FLock(MakeOwned<TCriticalSection>()) {
  KX_ASSERT(allocate);
}

void TZelDrawController::Dispose() {
  FreeAndNil(FController);
  FreeAndNil(FDrawer);
  FLock.Reset();
  TCommonObject::Dispose();
}

void TZelDrawController::Setup(int32_t windowMode, const TSize& size, bool preferDirect3D) {
  FWindowMode = windowMode;
  FPreferDirect3D = preferDirect3D;
  FWindowSize = windowMode != 0 ? size : PrimaryScreenSize();
  Allocate(AllocateFirst);
}

bool TZelDrawController::Allocate(int32_t reason) {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FAllocate(this, FController, FDrawer, FWindowSize, FWindowMode, FPreferDirect3D, reason);
}

TSize TZelDrawController::GetSize() { return FController ? FController->GetSize() : DefaultDrawSize; }

uint8_t TZelDrawController::GetState() {
  if (!FController) return 0;
  const uint8_t state = FController->GetState();
  // Every frame asks; only a failing device needs another drawer.
  return state & DrawStateNeedsDrawer ? Reallocate(state) : state;
}

uint8_t TZelDrawController::Reallocate(uint8_t state) {
  // Ends early when an allocation is refused; the state returned may then still carry the flag.
  for (int32_t asked = 0;
       (state & DrawStateNeedsDrawer) && asked < MaxAllocationsPerFrame && Allocate(AllocateAnother); ++asked) {
    if (!FController) return 0;
    state = FController->GetState();
  }
  return state;
}

void TZelDrawController::Draw(TDrawItem* item) {
  if (FController) FController->Draw(item);
}

TImage* TZelDrawController::Capture(TDrawItem* item) { return FController ? FController->Capture(item) : nullptr; }

bool TZelDrawController::HasDrawer() {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FDrawer != nullptr;
}
