// Windows threads: forced ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "kxThreadTestSupport.h"
#include "kxWatchdog.h"

namespace {

TEST(TThread, FreeKillsAThreadThatIgnoresTerminatedAfter3000Ms) {
  std::atomic<int> loops{0};
  // The body never returns or looks at its argument, so only a forced end can stop it. It holds
  // loops by reference, which is sound only because Free ends it before the test returns.
  TFunctionThread* thread = New<TFunctionThread>([&](TFunctionThread&) {
    for (;;) {
      ++loops;
      SleepMs(5);
    }
  });
  ASSERT_TRUE(thread->Start());
  // One pass proves the body is running before Free is timed.
  ASSERT_TRUE(WaitUntil([&] { return loops.load() > 0; }, 5000));
  TWatchdog watchdog(20000, "Free of a thread that ignores Terminated");
  uint32_t start = GetTickMs();
  Free(thread);
  uint32_t took = ElapsedMs(start);
  // The 100 ms below 3000 leaves room for coarse ticks.
  EXPECT_GE(took, 2900u);
  EXPECT_LT(took, 6000u);
  int after = loops.load();
  SleepMs(50);
  EXPECT_EQ(loops.load(), after);  // really ended
}

// Holds the loader lock: a new thread cannot run its procedure before it is released.
class TLoaderLock {
public:
  TLoaderLock() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FLock = reinterpret_cast<TLock>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    FUnlock = reinterpret_cast<TUnlock>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    // The cookie filled in here must be handed back by the destructor, on this same thread.
    if (FLock && FUnlock) FLock(0, nullptr, &FCookie);
  }
  ~TLoaderLock() {
    if (FLock && FUnlock) FUnlock(0, FCookie);
  }
  bool Held() const { return FLock && FUnlock; }

private:
  using TLock = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
  using TUnlock = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);
  TLock FLock = nullptr;
  TUnlock FUnlock = nullptr;
  ULONG_PTR FCookie = 0;
};

TEST(TThread, KilledBeforeItsStartDoesNotLookRunningForEver) {
  std::atomic<bool> executed{false};
  TFunctionThread* thread = New<TFunctionThread>([&](TFunctionThread&) { executed = true; });
  TWatchdog watchdog(20000, "a thread killed before its start");
  {
    TLoaderLock held;
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(thread->Start());
    SleepMs(50);
    // Started counts as running, although the procedure has not been entered.
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_FALSE(thread->WaitFor(20));
    // Killed while the lock is still held, so the procedure can never have run or recorded its own
    // end.
    thread->Kill();
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_TRUE(thread->WaitFor(0));
    // Has no timeout: a thread still taken for running would hang here.
    thread->Wait();
  }
  uint32_t start = GetTickMs();
  Free(thread);
  // Well under the 3000 ms wait, so Free saw the thread as ended.
  EXPECT_LT(ElapsedMs(start), 1000u);
  EXPECT_FALSE(executed.load());
}

}  // namespace
