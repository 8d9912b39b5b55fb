/*
 * Holds the current mode and its routine. The mode is guarded by a lock, while the loading loops
 * read the routine through an atomic pointer and never wait for a mode change.
 */
#include "qpLoadCallBack.h"

#include <mutex>

#include "qpTime.h"

namespace {

// The routines share the time of the last yield; at worst a yield comes one
// call early or late.
std::atomic<uint32_t> LastYield{0};

bool ContinueRoutine(TCommonObject*) { return true; }

template <uint32_t SleepTime>
bool YieldRoutine(TCommonObject*) {
  if (TickDiff(GetTickMs(), LastYield.load(std::memory_order_relaxed)) > 5) {
    SleepMs(SleepTime);
    // Stored after the sleep, so the time slept does not count towards the next 5 ms.
    LastYield.store(GetTickMs(), std::memory_order_relaxed);
  }
  return true;
}

bool CancelRoutine(TCommonObject*) { return false; }

// Indexed by mode, so the order must follow the lcm constants.
constexpr TLoadCallBack Routines[] = {ContinueRoutine, YieldRoutine<0>, YieldRoutine<1>, CancelRoutine};

std::mutex ModeLock;
uint8_t Mode = lcmContinue;

}  // namespace

std::atomic<TLoadCallBack> LoadCallBack{ContinueRoutine};

void SetLoadCallBackMode(uint8_t mode) {
  KX_ASSERT_MSG(mode <= lcmCancel, "Invalid load callback mode");
  std::lock_guard<std::mutex> lock(ModeLock);
  if (mode == Mode) return;
  const uint8_t old = Mode;
  Mode = mode;
  LastYield.store(GetTickMs(), std::memory_order_relaxed);
  LoadCallBack.store(Routines[mode], std::memory_order_release);
  // Still under the lock, so two mode changes cannot set the priority in the wrong order.
  if (old == lcmYieldFirmly || mode == lcmYieldFirmly) SetProcessPriorityHigh(mode == lcmYieldFirmly);
}

uint8_t LoadCallBackMode() {
  std::lock_guard<std::mutex> lock(ModeLock);
  return Mode;
}

void qpLoadCallBackInitialize() {
  std::lock_guard<std::mutex> lock(ModeLock);
  Mode = lcmContinue;
  LoadCallBack.store(ContinueRoutine, std::memory_order_release);
}
