// The sound threads: the event thread's start routine, wake-ups and time-outs,
// and the rule by which a sound thread is ended (asked, waited for, forced only
// outside the stream lock).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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

// A worker whose pass takes the pass lock and then sticks in a "callback": on
// Windows until it is released or forced, natively (where a thread cannot be
// forced) for StuckMs.
class TStuckWorker {
public:
  TOwned<TMutex> PassLock{New<TMutex>()};
  std::atomic<bool> Closed{false};
  std::atomic<bool> Holding{false};
  std::atomic<bool> Release{false};
  std::atomic<int32_t> Stops{0};
  uint32_t StuckMs = 600;

  void Pass() {
    TPassGuard guard(*PassLock);
    if (!guard.Owned() || Closed.load()) return;
    Holding.store(true);
#ifdef _WIN32
    while (!Release.load()) SleepMs(5);
#else
    for (uint32_t t = 0; t < StuckMs && !Release.load(); t += 5) SleepMs(5);
#endif
  }
  void Stop() { Stops.fetch_add(1); }
};

}  // namespace

TEST(CloseSoundWorker, APassStuckInACallbackDoesNotHoldTheCloseUp) {
  TStuckWorker worker;
  auto* thread = New<TDSEventThread>(TSoundRoutine(), TSoundRoutine::Of<&TStuckWorker::Pass>(&worker), 1);
  thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return worker.Holding.load(); }, 2000));
  auto closing = std::async(std::launch::async, [&] {
    CloseSoundWorker(worker.Closed, *worker.PassLock, thread, TSoundRoutine::Of<&TStuckWorker::Stop>(&worker), 100);
  });
  // The lock is tried for 100 ms and the thread waited for 1000 ms before it is forced.
  const bool closed = closing.wait_for(std::chrono::seconds(4)) == std::future_status::ready;
  if (!closed) worker.Release.store(true);  // let a close that hangs finish, so the test can fail
  closing.get();
  EXPECT_TRUE(closed);
  EXPECT_EQ(thread, nullptr);
  EXPECT_TRUE(worker.Closed.load());
  EXPECT_EQ(worker.Stops.load(), 1);
}

// The timer channel's poll steps run under a lock that a forced thread leaves to
// its next owner: after the stop rule forced a step stuck inside it, the lock
// can be taken again (a plain critical section would wait for ever).
class TStuckPoller {
public:
  TOwned<TSafeCriticalSection> Lock{New<TSafeCriticalSection>()};
  std::atomic<bool> Holding{false};
  void Step() {
    TLockGuard<TSafeCriticalSection> guard(*Lock);
    Holding.store(true);
    for (;;) SleepMs(5);
  }
};

TEST(EndSoundThread, AForcedPollStepLeavesItsLockToTheNextOwner) {
#ifndef _WIN32
  GTEST_SKIP() << "a thread cannot be forced natively";
#else
  TStuckPoller poller;
  auto* thread = New<TDSEventThread>(TSoundRoutine(), TSoundRoutine::Of<&TStuckPoller::Step>(&poller), 1);
  thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return poller.Holding.load(); }, 2000));
  FreeAndNil(thread);  // asked, waited for 1000 ms, then forced inside the lock
  // Entered on a thread of its own, left behind if it hangs, so a failure ends the test.
  auto tookOver = std::make_shared<std::promise<bool>>();
  auto entered = tookOver->get_future();
  TSafeCriticalSection* lock = poller.Lock.Get();
  std::thread([tookOver, lock] {
    const bool abandoned = lock->Enter();
    lock->Leave();
    tookOver->set_value(abandoned);
  }).detach();
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_TRUE(entered.get());
  EXPECT_TRUE(poller.Lock->Abandoned());
#endif
}

TEST(CloseSoundWorker, StopsUnderTheLockWhenThePassesAreIdle) {
  TStuckWorker worker;
  worker.StuckMs = 0;
  auto* thread = New<TDSEventThread>(TSoundRoutine(), TSoundRoutine::Of<&TStuckWorker::Pass>(&worker), 10000);
  thread->Resume();
  worker.Release.store(true);
  const uint32_t start = GetTickMs();
  CloseSoundWorker(worker.Closed, *worker.PassLock, thread, TSoundRoutine::Of<&TStuckWorker::Stop>(&worker), 1000);
  EXPECT_LT(GetTickMs() - start, 900u);  // neither the lock nor the thread was waited for long
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(worker.Stops.load(), 1);
}
