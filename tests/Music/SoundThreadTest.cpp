// The sound threads: the event thread's start routine, wake-ups and time-outs,
// and the rule by which a sound thread is ended (asked, waited for, forced only
// outside the stream lock).
#include <gtest/gtest.h>

#include <atomic>

#include "SoundThread.h"
#include "StreamWrapper.h"
#include "qpTime.h"

namespace {

// A thread that ignores every request to stop: it holds the stream lock for
// HoldMs, lets go of it and then (on Windows, where a thread can be forced) runs
// on until it is ended by force; natively it ends after letting go.
class TStubbornThread : public TThread {
public:
  uint32_t HoldMs = 400;
  std::atomic<bool> Holding{false};
  std::atomic<bool> LetGo{false};

protected:
  void Execute() override {
    {
      TLockGuard<TSafeCriticalSection> guard(StreamWrapper->Lock());
      Holding.store(true);
      SleepMs(HoldMs);
      LetGo.store(true);
    }
#ifdef _WIN32
    for (;;) SleepMs(5);
#endif
  }
};

TEST(EndSoundThread, ForcesAThreadOnlyOutsideTheStreamLock) {
  auto* thread = New<TStubbornThread>();
  ASSERT_TRUE(thread->Start());
  while (!thread->Holding.load()) SleepMs(1);
  const uint32_t start = GetTickMs();
  thread->Terminate();
  EXPECT_FALSE(EndSoundThread(*thread, 50));
  EXPECT_TRUE(thread->LetGo.load());  // it was not forced while it held the lock
  EXPECT_GE(GetTickMs() - start, 300u);
  EXPECT_FALSE(thread->IsRunning());
  // The lock was let go of normally, not left behind by a forced owner.
  EXPECT_FALSE(StreamWrapper->Lock().Enter());
  StreamWrapper->Lock().Leave();
  EXPECT_FALSE(StreamWrapper->Lock().Abandoned());
  Free(thread);
}

class TCountingOwner {
public:
  std::atomic<int32_t> Starts{0}, Runs{0};
  std::atomic<bool> Raise{false};
  void Started() { Starts.fetch_add(1); }
  void Ran() {
    Runs.fetch_add(1);
    if (Raise.load()) throw Exception("a routine that fails");
  }
};

bool WaitUntil(const std::function<bool()>& done, uint32_t ms) {
  for (uint32_t t = 0; t < ms && !done(); t += 2) SleepMs(2);
  return done();
}

TEST(TDSEventThread, RunsTheStartOnceThenAtEachWakeAndTimeOut) {
  TCountingOwner owner;
  auto* thread = New<TDSEventThread>(TSoundRoutine::Of<&TCountingOwner::Started>(&owner),
                                     TSoundRoutine::Of<&TCountingOwner::Ran>(&owner), 10000);
  thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return owner.Starts.load() == 1; }, 2000));
  EXPECT_EQ(owner.Runs.load(), 0);  // the time-out is far off
  thread->Wake();
  ASSERT_TRUE(WaitUntil([&] { return owner.Runs.load() == 1; }, 2000));
  owner.Raise.store(true);  // a routine that raises does not end the thread
  thread->Wake();
  ASSERT_TRUE(WaitUntil([&] { return owner.Runs.load() == 2; }, 2000));
  thread->Wake();
  ASSERT_TRUE(WaitUntil([&] { return owner.Runs.load() == 3; }, 2000));
  const uint32_t start = GetTickMs();
  Free(thread);  // asked and ended at once, not after the time-out
  EXPECT_LT(GetTickMs() - start, 1000u);
  EXPECT_EQ(owner.Starts.load(), 1);

  TCountingOwner polled;
  thread = New<TDSEventThread>(TSoundRoutine(), TSoundRoutine::Of<&TCountingOwner::Ran>(&polled), 10);
  thread->Resume();
  EXPECT_TRUE(WaitUntil([&] { return polled.Runs.load() >= 5; }, 2000));  // every 10 ms without a wake
  Free(thread);
}

}  // namespace
