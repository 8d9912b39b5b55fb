/*
 * Checks locks, events, mutexes, an atomic counter and the life of a TThread from Start to its
 * release. Most thread tests follow one pattern: the body blocks on an event or polls Terminated,
 * the test looks at the thread's state, then lets the body finish and waits for it. Objects a body
 * uses are declared before the thread object, so that the thread is destroyed first. A second
 * thread takes part wherever ownership matters, because an owner may enter its lock again, and
 * watchdogs guard calls that wait without a time limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kxThreadTestSupport.h"
#include "kxWatchdog.h"
#include "qpThreads2.h"

namespace {

// --- Locks, events, mutexes ------------------------------------------------------

template <class TLock>
void ExpectMutualExclusion(int perThread) {
  // One lock is shared by four threads. The two guards in the loop take it twice in the same
  // thread, which would deadlock if the lock were not re-entrant, and release it twice, so it
  // becomes free for the others after each round.
  TOwned<TLock> lock = MakeOwned<TLock>();
  int64_t total = 0;  // unsynchronised but for the lock: a race shows as a wrong sum
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < perThread; ++i) {
        TLockGuard<TLock> outer(*lock);
        TLockGuard<TLock> inner(*lock);  // re-entrant for the owner
        ++total;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 4 * perThread);
}

TEST(TCriticalSection, ExcludesOtherThreadsAndReentersForTheOwner) { ExpectMutualExclusion<TCriticalSection>(2000); }

TEST(TCriticalSection, TryEnterGivesUpAfterItsTimeAndReentersForTheOwner) {
  TOwned<TCriticalSection> lock = MakeOwned<TCriticalSection>();
  std::atomic<bool> held{false}, leave{false};
  std::thread holder([&] {
    TLockGuard<TCriticalSection> guard(*lock);
    held = true;
    while (!leave) SleepMs(1);
  });
  while (!held) SleepMs(1);
  const uint32_t start = GetTickMs();
  // Called only once the other thread has reported that it holds the lock, so the attempt must use
  // up its 100 ms.
  EXPECT_FALSE(lock->TryEnter(100));
  EXPECT_GE(GetTickMs() - start, 100u);
  // The holder must be told to leave before join, which would otherwise wait for it without end.
  leave = true;
  holder.join();
  ASSERT_TRUE(lock->TryEnter(0));
  EXPECT_TRUE(lock->TryEnter(0));  // the owner enters again
  // Each successful TryEnter needs its own Leave.
  lock->Leave();
  lock->Leave();
}

TEST(TSafeCriticalSection, ExcludesOtherThreadsAndReentersForTheOwner) { ExpectMutualExclusion<TSafeCriticalSection>(300); }

TEST(TSafeCriticalSection, EnterAfterTheOwnerDiedTakesTheLockAndSetsAbandoned) {
  TOwned<TSafeCriticalSection> lock = MakeOwned<TSafeCriticalSection>();
  std::thread([&] { lock->Enter(); }).join();  // ends holding it
  // The dead owner has not been noticed yet: Abandoned becomes true with the next Enter, which
  // takes the lock over instead of blocking.
  EXPECT_FALSE(lock->Abandoned());
  TWatchdog watchdog(5000, "Enter of an abandoned lock");
  lock->Enter();
  EXPECT_TRUE(lock->Abandoned());
  // After the takeover the lock must work as usual, so a second thread stays outside until this
  // one leaves.
  TEnteringThread<TSafeCriticalSection> other(*lock);  // held by this thread now
  SleepMs(50);
  EXPECT_FALSE(other.Entered());
  lock->Leave();
  other.Join();
  EXPECT_TRUE(other.Entered());
}

TEST(TEvent, IsManualResetAndWakesAWaiter) {
  TOwned<TEvent> event = MakeOwned<TEvent>();
  uint32_t start = GetTickMs();
  EXPECT_FALSE(event->WaitFor(30));
  // The lower bound leaves 5 ms of slack for the granularity of the clocks.
  EXPECT_GE(ElapsedMs(start), 25u);
  std::thread setter([&] {
    SleepMs(20);
    event->SetEvent();
  });
  TWatchdog watchdog(5000, "TEvent.Wait");
  // The setter fires about 20 ms later, so this normally blocks first. Wait has no time limit,
  // hence the watchdog.
  event->Wait();
  setter.join();
  EXPECT_TRUE(event->WaitFor(0));  // stays signalled
  EXPECT_TRUE(event->WaitFor(0));
  EXPECT_TRUE(event->ResetEvent());
  EXPECT_FALSE(event->WaitFor(0));
}

// SetEvent followed at once by ResetEvent releases every thread that was
// already waiting, as the system's manual-reset event does.
TEST(TEvent, PulseWakesEveryWaiter) {
  TOwned<TEvent> event = MakeOwned<TEvent>();
  const int waiters = 32;
  TWatchdog watchdog(60000, "waiters of an event pulse");
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> ready{0}, woken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < waiters; ++t)
      threads.emplace_back([&] {
        ++ready;
        // A waiter that misses the pulse finds the event reset again, runs into its 5000 ms and is
        // not counted.
        if (event->WaitFor(5000)) ++woken;
      });
    ASSERT_TRUE(WaitUntil([&] { return ready.load() == waiters; }, 10000));
    // The counter goes up before the call to WaitFor, so 32 ready threads are not yet 32 waiting
    // ones; the pause covers that gap.
    SleepMs(100);  // each is inside its wait by now
    EXPECT_TRUE(event->SetEvent());
    EXPECT_TRUE(event->ResetEvent());
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken.load(), waiters) << round;
    EXPECT_FALSE(event->WaitFor(0));
  }
}

TEST(TMutex, IsOwnedReentrantlyByOneThread) {
  TOwned<TMutex> mutex = MakeOwned<TMutex>();
  // Starts as true so that the check after Acquire proves the flag was written.
  bool abandoned = true;
  ASSERT_TRUE(mutex->Acquire(0, abandoned));
  EXPECT_FALSE(abandoned);
  ASSERT_TRUE(mutex->Acquire(0, abandoned));
  bool otherOwned = true, otherReleased = true;
  std::thread([&] {
    bool a;
    // The mutex is owned twice by the main thread, so this attempt times out after 20 ms, and
    // Release by a thread that is not the owner is refused.
    otherOwned = mutex->Acquire(20, a);
    otherReleased = mutex->Release();  // not the owner
  }).join();
  EXPECT_FALSE(otherOwned);
  EXPECT_FALSE(otherReleased);
  // Two acquisitions need two releases; a third finds nothing to release and returns false.
  EXPECT_TRUE(mutex->Release());
  EXPECT_TRUE(mutex->Release());
  EXPECT_FALSE(mutex->Release());  // no longer owned
  // Release in the same thread keeps the mutex from being abandoned when that thread ends.
  std::thread([&] { otherOwned = mutex->Acquire() && mutex->Release(); }).join();
  EXPECT_TRUE(otherOwned);
}

// A TMutex whose owner ended without releasing it is spoilt for good, whereas a
// TSafeCriticalSection can be taken over. Acquire returns false and sets the flag, which tells
// this case from a plain timeout.
TEST(TMutex, OnceAbandonedEveryAcquireFails) {
  TOwned<TMutex> mutex = MakeOwned<TMutex>();
  std::thread([&] { mutex->Acquire(); }).join();  // ends owning it
  bool abandoned = false;
  EXPECT_FALSE(mutex->Acquire(1000, abandoned));
  EXPECT_TRUE(abandoned);
  EXPECT_TRUE(mutex->Abandoned());
  // Released again by that Acquire, yet abandoned for good: fails at once.
  uint32_t start = GetTickMs();
  abandoned = false;
  EXPECT_FALSE(mutex->Acquire(1000, abandoned));
  EXPECT_TRUE(abandoned);
  // Far less than the 1000 ms allowed, so the failure did not come from waiting.
  EXPECT_LT(ElapsedMs(start), 500u);
  bool otherOwned = true;
  std::thread([&] {
    bool a;
    otherOwned = mutex->Acquire(0, a);
  }).join();
  EXPECT_FALSE(otherOwned);
}

TEST(TInterlockedCounter, IncrementsAtomically) {
  TOwned<TInterlockedCounter> counter = MakeOwned<TInterlockedCounter>(10);
  EXPECT_EQ(counter->Increment(), 11);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter->Increment();
    });
  for (auto& t : threads) t.join();
  // 11 after the first step plus 4 times 1000; a lost update would give less.
  EXPECT_EQ(counter->Value(), 4011);
}

// --- TThread ---------------------------------------------------------------------

TEST(TThread, NeverStartedIsNotRunningAndWaitsAtOnce) {
  TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([](TFunctionThread&) {});
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_TRUE(thread->WaitFor(0));
  thread->Wait();
  thread->Kill();  // nothing to end
}

TEST(TThread, RunsUntilTerminatedAndEnds) {
  std::atomic<int> loops{0};
  TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([&](TFunctionThread& self) {
    while (!self.Terminated()) {
      ++loops;
      SleepMs(1);
    }
  });
  TWatchdog watchdog(10000, "a thread that polls Terminated");
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_TRUE(WaitUntil([&] { return loops.load() > 3; }, 5000));
  // The body runs until it is told to stop, so a short wait must time out and leave the thread
  // running.
  EXPECT_FALSE(thread->WaitFor(20));
  EXPECT_TRUE(thread->IsRunning());
  // Terminate is a request: the body sees it at its next check of Terminated and returns by
  // itself.
  thread->Terminate();
  EXPECT_TRUE(thread->WaitFor(5000));
  EXPECT_FALSE(thread->IsRunning());
}

TEST(TThread, IsRunningRightAfterStartAndNotOnceExecuteReturned) {
  TOwned<TEvent> release = MakeOwned<TEvent>();
  TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([&](TFunctionThread&) { release->Wait(); });
  TWatchdog watchdog(10000, "start and end of a thread");
  for (int round = 0; round < 20; ++round) {  // also before the new thread has taken its mutex
    // The event keeps its signal from the round before. Without the reset the body would return at
    // once, and the thread might be over before IsRunning is asked.
    release->ResetEvent();
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->IsRunning()) << round;
    release->SetEvent();
    thread->Wait();
    EXPECT_FALSE(thread->IsRunning()) << round;
  }
}

TEST(TThread, SecondStartIsRefusedAndStartAfterTheEndRunsAgain) {
  std::atomic<int> runs{0};
  TOwned<TEvent> release = MakeOwned<TEvent>();
  TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([&](TFunctionThread&) {
    ++runs;
    release->Wait();
  });
  TWatchdog watchdog(10000, "restart of a thread");
  ASSERT_TRUE(thread->Start());
  EXPECT_FALSE(thread->Start());
  EXPECT_TRUE(thread->IsRunning());
  release->SetEvent();
  // A single run is counted, so the refused Start was not kept for later.
  ASSERT_TRUE(thread->WaitFor(5000));
  EXPECT_EQ(runs.load(), 1);
  // The event is still signalled, so the second run passes through Wait without blocking.
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitFor(5000));
  EXPECT_EQ(runs.load(), 2);
}

TEST(TThread, KeepsItsPriority) {
  TOwned<TEvent> release = MakeOwned<TEvent>();
  TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([&](TFunctionThread&) { release->Wait(); });
  ASSERT_TRUE(thread->Start());
  int32_t normal = thread->GetPriority();
  EXPECT_EQ(normal, 0);
  EXPECT_TRUE(thread->SetPriority(normal - 1));
  EXPECT_EQ(thread->GetPriority(), normal - 1);
  EXPECT_TRUE(thread->SetPriority(normal));
  EXPECT_EQ(thread->GetPriority(), normal);
  // Nothing else wakes the body, which must return before the thread object can be released.
  release->SetEvent();
}

// The thread changes its own priority while its owner reads it.
TEST(TThread, PriorityIsSharedSafelyWithItsThread) {
  TOwned<TEvent> release = MakeOwned<TEvent>();
  std::atomic<bool> changing{true};
  std::atomic<int> refused{0};
  TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([&](TFunctionThread& self) {
    for (int i = 0; i < 2000; ++i)
      if (!self.SetPriority(-(i % 2))) ++refused;
    if (!self.SetPriority(-1)) ++refused;
    // Cleared after the last SetPriority, so once the reader leaves its loop the priority must be
    // -1. The body then waits, which keeps the thread alive for that final read.
    changing = false;
    release->Wait();
  });
  TWatchdog watchdog(10000, "priority set from the thread itself");
  ASSERT_TRUE(thread->Start());
  int strange = 0;
  while (changing.load()) {
    int32_t seen = thread->GetPriority();
    if (seen != 0 && seen != -1) ++strange;
  }
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(strange, 0);
  EXPECT_EQ(thread->GetPriority(), -1);
  release->SetEvent();
  EXPECT_TRUE(thread->WaitFor(5000));
}

TEST(TThread, FreedFromItsOwnThreadReturnsAtOnce) {
  TOwned<TEvent> freed = MakeOwned<TEvent>();
  // A plain pointer, because the thread frees its own object; an owner here would free it a second
  // time. The test must not use the pointer after Start.
  TFunctionThread* thread = New<TFunctionThread>([&](TFunctionThread& self) {
    // Copied to the stack beforehand: Free destroys the closure, and reading a capture after that
    // would touch freed memory.
    TEvent* done = freed.Get();  // this closure goes with the object
    uint32_t start = GetTickMs();
    Free(&self);  // waits on its own run mutex, which it owns
    // The event is set only when Free came back within a second, so a thread that waited for
    // itself shows as a timeout of the test.
    if (ElapsedMs(start) < 1000) done->SetEvent();
  });
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(freed->WaitFor(5000));
}

// An exception at the top of a thread ends it; the report goes to the standard
// error of a console program, nothing for EAbort (and so for assertion failures).
TEST(TThread, ExceptionInExecuteEndsTheThreadAndIsReported) {
  struct {
    std::function<void()> Raise;
    bool Reported;
  } cases[] = {
      {[] { throw EThreadError(); }, true},
      {[] { throw EAbort("quiet"); }, false},
      {[] { KX_ASSERT_MSG(false, "in a thread"); }, false},
  };
  for (auto& c : cases) {
    // A new thread for each case, declared inside the loop, so it is gone before the next
    // exception is tried.
    TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([&](TFunctionThread&) { c.Raise(); });
    // Capturing starts before the thread does and ends after it is over, so the whole report falls
    // between the two.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->WaitFor(5000));
    EXPECT_FALSE(thread->IsRunning());
    std::string err = testing::internal::GetCapturedStderr();
    // Compares presence with expectation, so the quiet cases also fail if a report does appear.
    EXPECT_EQ(err.find("Exception EThreadError  in module ") != std::string::npos, c.Reported) << err;
    EXPECT_EQ(err.find("Korvex Exception: \"EThreadError\".") != std::string::npos, c.Reported) << err;
  }
}

// The rule for every worker: stop the thread before freeing what it uses. The
// override of Terminate wakes the thread through a field that Dispose frees.
class TWakeableThread : public TThread {
public:
  TWakeableThread(std::atomic<int>& terminateCalls) : FTerminateCalls(terminateCalls) {}
  // The flag is set before the event, so the woken body finds Terminated true. The event is never
  // reset, so a call that comes before the body reaches Wait is not lost.
  void Terminate() override {
    ++FTerminateCalls;
    TThread::Terminate();
    FWake->SetEvent();
  }

protected:
  void Execute() override {
    while (!Terminated()) FWake->Wait();
    // Runs after the loop has ended, so it is not enough to signal the thread; Dispose has to wait
    // until Execute has returned.
    FWork->push_back(1);  // uses an owned field to its very end
  }
  void Dispose() override {
    // Must come first: it calls the Terminate above, which needs FWake, and the body still writes
    // to FWork until it ends. The base Dispose runs last, when the thread is already over.
    StopThread();
    FWake.Reset();
    delete FWork;
    FWork = nullptr;
    TThread::Dispose();
  }

private:
  // Refers to a counter in the test, which stays readable after the thread object has been freed.
  std::atomic<int>& FTerminateCalls;
  TOwned<TEvent> FWake = MakeOwned<TEvent>();
  std::vector<int>* FWork = new std::vector<int>;
};

TEST(TThread, DescendantStopsItsThreadBeforeFreeingItsFields) {
  std::atomic<int> terminateCalls{0};
  TWakeableThread* thread = New<TWakeableThread>(terminateCalls);
  ASSERT_TRUE(thread->Start());
  // Gives the new thread time to reach its wait, so that Free has to wake it.
  SleepMs(20);
  uint32_t start = GetTickMs();
  Free(thread);  // under the sanitizers a use after free shows here
  EXPECT_LT(ElapsedMs(start), 2000u);
  // Exactly one call shows that Free reached the override, and that the base Dispose did not call
  // it again after FWake was gone.
  EXPECT_EQ(terminateCalls.load(), 1);  // not told again once it is over
}

}  // namespace
