#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kxMonitors.h"
#include "kxThreadTestSupport.h"
#include "kxWatchdog.h"
#include "qpComThreads.h"

namespace {

// The calling thread is inside the monitor `depth` times: another thread gets in
// only after the last of its leaves.
void ExpectHeldUntilTheLastLeave(TMonitor& monitor, int depth) {
  TEnteringThread<TMonitor> other(monitor);
  for (int leaves = 1; leaves < depth; ++leaves) {
    SleepMs(30);
    EXPECT_FALSE(other.Entered()) << "after leave " << leaves - 1 << " of " << depth;
    monitor.Leave();
  }
  SleepMs(30);
  EXPECT_FALSE(other.Entered()) << "before the last leave of " << depth;
  monitor.Leave();
  other.Join();
  EXPECT_TRUE(other.Entered());
}

TEST(TMonitor, NestedEntriesReleaseTheLockOnlyOnTheLastLeave) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  TWatchdog watchdog(10000, "nested monitor entries");
  monitor->Enter();
  monitor->Enter();
  monitor->Enter();
  ExpectHeldUntilTheLastLeave(*monitor, 3);
}

// Only the thread inside may wait or leave: another would change the owner's
// depth beside it and free a lock it does not hold.
TEST(TMonitor, WaitOrLeaveOutsideTheMonitorIsAnAssertionFailure) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  TWatchdog watchdog(10000, "a wait outside the monitor");
  EXPECT_THROW(monitor->Wait(), EAbort);  // nobody inside
  EXPECT_THROW(monitor->Leave(), EAbort);
  monitor->Enter();
  monitor->Enter();
  std::thread([&] {
    EXPECT_THROW(monitor->Wait(), EAbort);
    EXPECT_THROW(monitor->Leave(), EAbort);
  }).join();
  ExpectHeldUntilTheLastLeave(*monitor, 2);  // the owner's depth is untouched
}

// A thread that ended inside the monitor left its depth behind: the next owner
// starts from its own entries, so no second thread gets in beside it.
// The next owner may be a thread started after the dead one, which the system
// may give the dead one's id.
TEST(TMonitor, EnteredAfterItsOwnerDiedInsideAdmitsOneThreadAtATime) {
  struct {
    int DeadDepth;
    int NewDepth;
    bool NewOwnerIsANewThread;
  } cases[] = {{1, 1, false}, {1, 2, false}, {3, 1, false}, {2, 3, false},
               {1, 1, true},  {1, 2, true},  {2, 1, true},  {2, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dead owner at depth " << c.DeadDepth << ", new owner at " << c.NewDepth
                                    << ", on a new thread " << c.NewOwnerIsANewThread);
    TRef<TMonitor> monitor = MakeRef<TMonitor>();
    std::thread([&] {
      for (int i = 0; i < c.DeadDepth; ++i) monitor->Enter();
    }).join();  // ends inside
    TWatchdog watchdog(10000, "entry of an abandoned monitor");
    auto newOwner = [&] {
      for (int i = 0; i < c.NewDepth; ++i) monitor->Enter();
      ExpectHeldUntilTheLastLeave(*monitor, c.NewDepth);
    };
    if (c.NewOwnerIsANewThread)
      std::thread(newOwner).join();
    else
      newOwner();
    // Usable as before: a waiter wakes on another thread's entry.
    monitor->Enter();
    std::thread pulser([&] {
      monitor->Enter();
      monitor->Leave();
    });
    monitor->Wait();
    pulser.join();
    monitor->Leave();
  }
}

TEST(TMonitor, WaitReturnsAfterAnotherThreadsEntryAndItsLeave) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  TWatchdog watchdog(10000, "TMonitor.Wait");
  std::atomic<uint32_t> otherLeftAt{0};
  monitor->Enter();
  monitor->Enter();  // the depth survives the wait
  std::thread other([&] {
    SleepMs(30);
    monitor->Enter();  // changes nothing, yet wakes the waiter
    SleepMs(50);
    otherLeftAt = GetTickMs();
    monitor->Leave();
  });
  monitor->Wait();
  uint32_t wokeAt = GetTickMs();
  other.join();
  EXPECT_NE(otherLeftAt.load(), 0u);  // back in only once the other thread has left
  EXPECT_GE(TickDiff(wokeAt, otherLeftAt.load()), 0);
  monitor->Leave();
  {
    TEnteringThread<TMonitor> third(*monitor);
    SleepMs(30);
    EXPECT_FALSE(third.Entered());  // still held once
    monitor->Leave();
  }
}

// Nested entries of the thread that wakes the waiter, and of the waiter once it
// is back: the lock goes only with each owner's last leave.
TEST(TMonitor, NestedEntriesAroundAWaitKeepTheLockUntilTheLastLeave) {
  for (int pulserDepth : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "the other thread enters " << pulserDepth << " times");
    TRef<TMonitor> monitor = MakeRef<TMonitor>();
    TWatchdog watchdog(10000, "nested entries around a wait");
    std::atomic<int> otherInside{0};
    monitor->Enter();
    std::thread other([&] {
      for (int i = 0; i < pulserDepth; ++i) {
        monitor->Enter();
        ++otherInside;
      }
      for (int i = 0; i < pulserDepth; ++i) {
        SleepMs(30);  // time for a waiter let in too early to get back in
        --otherInside;
        monitor->Leave();
      }
    });
    monitor->Wait();
    EXPECT_EQ(otherInside.load(), 0);
    other.join();
    monitor->Enter();
    monitor->Enter();
    ExpectHeldUntilTheLastLeave(*monitor, 3);
  }
}

// A thread that begins to wait while the first waiter is waking waits behind
// it on the gate; the first waiter's own entry on its way back is an entry by
// another thread and wakes the second, with no further entry.
TEST(TMonitor, TheFirstWaitersReturnWakesTheWaiterBehindIt) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  TWatchdog watchdog(10000, "a waiter queued behind another");
  std::atomic<bool> secondWoke{false};
  monitor->Enter();
  std::thread second([&] {
    monitor->Enter();  // gets in once the first waits, and wakes it
    monitor->Wait();
    secondWoke = true;
    monitor->Leave();
  });
  monitor->Wait();
  monitor->Leave();
  second.join();
  EXPECT_TRUE(secondWoke.load());
}

TEST(TMonitor, WaitersTakeTurns) {
  TRef<TMonitor> monitor = MakeRef<TMonitor>();
  TWatchdog watchdog(20000, "two waiters");
  std::atomic<int> counter{0};
  const int rounds = 200;
  // Two threads that wait at the same time, each counting its wake-ups.
  auto worker = [&] {
    monitor->Enter();
    for (int i = 0; i < rounds; ++i) {
      monitor->Wait();
      ++counter;
    }
    monitor->Leave();
  };
  std::thread a(worker), b(worker);
  // Keeps entering until both are through their rounds.
  std::thread pulser([&] {
    while (counter.load() < 2 * rounds) {
      monitor->Enter();
      monitor->Leave();
      SleepMs(0);
    }
  });
  a.join();
  b.join();
  pulser.join();
  EXPECT_EQ(counter.load(), 2 * rounds);
}

// A crowd on one monitor: waiters that enter to a depth of their own and wait
// once, and other threads that enter and leave meanwhile. Once every waiter has
// begun its wait, one more entry and none after it must be enough: it comes
// after each wait began, and each waiter's way back in wakes the one queued
// behind it. No two threads are ever inside at once.
TEST(TMonitor, OneLastEntryWakesEveryWaiterOfACrowd) {
  const int rounds = 60, waiters = 6, entrants = 3, entriesEach = 40;
  TWatchdog watchdog(60000, "a crowd of waiters");
  std::minstd_rand rng(2026);
  for (int round = 0; round < rounds; ++round) {
    TRef<TMonitor> monitor = MakeRef<TMonitor>();
    std::atomic<int> inside{0}, overlaps{0}, waiting{0}, woken{0};
    // Right after a thread got in, and right before it lets go.
    auto gotIn = [&] {
      if (++inside != 1) ++overlaps;
    };
    auto lettingGo = [&] { --inside; };
    std::vector<std::thread> crowd, others;
    for (int w = 0; w < waiters; ++w) {
      const int depth = 1 + static_cast<int>(rng() % 3);
      crowd.emplace_back([&, depth] {
        for (int i = 0; i < depth; ++i) monitor->Enter();
        gotIn();
        ++waiting;
        lettingGo();
        monitor->Wait();
        gotIn();
        ++woken;
        lettingGo();
        for (int i = 0; i < depth; ++i) monitor->Leave();
      });
    }
    for (int e = 0; e < entrants; ++e) {
      const unsigned seed = static_cast<unsigned>(rng());
      others.emplace_back([&, seed] {
        std::minstd_rand own(seed);
        for (int i = 0; i < entriesEach; ++i) {
          const bool nested = own() % 2 != 0;
          monitor->Enter();
          if (nested) monitor->Enter();
          gotIn();
          if (own() % 4 == 0) std::this_thread::yield();
          lettingGo();
          if (nested) monitor->Leave();
          monitor->Leave();
        }
      });
    }
    for (auto& t : others) t.join();
    while (waiting.load() < waiters) std::this_thread::yield();
    monitor->Enter();  // the last entry: every waiter has let go in its wait by now
    monitor->Leave();
    const bool allWoken = WaitUntil([&] { return woken.load() == waiters; }, 5000);
    EXPECT_TRUE(allWoken) << "round " << round << ": " << woken.load() << " of " << waiters << " waiters woken";
    while (woken.load() < waiters) {  // lets the rest go, so that the threads end
      monitor->Enter();
      monitor->Leave();
      SleepMs(1);
    }
    for (auto& t : crowd) t.join();
    EXPECT_EQ(overlaps.load(), 0) << "round " << round;
    if (!allWoken || overlaps.load() != 0) break;  // the first failed round says it all
  }
}

// --- TActiveMonitor ----------------------------------------------------------------

class TCountedMonitor : public TActiveMonitor {
public:
  explicit TCountedMonitor(std::atomic<int>& disposed) : FDisposed(disposed) {}
  bool WorkerRunning() const { return Thread() && Thread()->IsRunning(); }

protected:
  void Dispose() override {
    ++FDisposed;
    TActiveMonitor::Dispose();
  }

private:
  std::atomic<int>& FDisposed;
};

// The callback of a typical worker: inside the monitor until asked to stop.
void WaitForStop(TActiveMonitor& monitor) {
  while (!monitor.StopRequested()) monitor.Wait();
}

// The same for a worker started without waiting for it, which enters the monitor itself.
void EnterAndWaitForStop(TActiveMonitor& monitor) {
  monitor.Enter();
  WaitForStop(monitor);
  monitor.Leave();
}

TEST(TActiveMonitor, ClientWaitsUntilTheWorkerHasEnteredAndReleased) {
  std::atomic<int> disposed{0};
  TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
  TWatchdog watchdog(10000, "an active monitor with a waiting client");
  std::atomic<uint32_t> workerReleasedAt{0};
  TCountedMonitor* m = monitor.Get();
  ASSERT_TRUE(monitor->Start(true, [m, &workerReleasedAt] {
    SleepMs(100);  // holding the monitor
    workerReleasedAt = GetTickMs();
    WaitForStop(*m);
  }));
  monitor->Enter();
  uint32_t clientInAt = GetTickMs();
  EXPECT_NE(workerReleasedAt.load(), 0u);
  EXPECT_GE(TickDiff(clientInAt, workerReleasedAt.load()), 0);
  monitor->Leave();
  EXPECT_FALSE(monitor->Start(true, [] {}));  // a second start is refused
  monitor->RequestStop();
  monitor.Reset();
  EXPECT_TRUE(WaitUntil([&] { return disposed.load() == 1; }, 5000));
}

TEST(TActiveMonitor, WorkerHoldsItsReferenceUntilTheCallbackReturned) {
  std::atomic<int> disposed{0};
  std::atomic<bool> callbackDone{false};
  std::atomic<int> disposedDuringCallback{-1};
  TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
  TWatchdog watchdog(10000, "the last release of an active monitor");
  ASSERT_TRUE(monitor->Start(false, [&] {
    SleepMs(100);
    disposedDuringCallback = disposed.load();
    callbackDone = true;
  }));
  monitor.Reset();  // the owner lets go while the callback runs
  EXPECT_TRUE(WaitUntil([&] { return disposed.load() == 1; }, 5000));
  EXPECT_TRUE(callbackDone.load());
  EXPECT_EQ(disposedDuringCallback.load(), 0);
}

enum class TStartClient { Enters, RequestsStop };

struct TStartRaceTally {
  std::atomic<int> Started{0}, CallbacksRun{0}, EarlyEntries{0}, MonitorsGone{0};
};

// One round: a client enters (or asks to stop) over and over while Start runs
// on this thread, until one of its calls that began after Start had returned is done.
void RunStartRace(TStartClient kind, TStartRaceTally& tally) {
  std::atomic<int> disposed{0};
  std::atomic<bool> go{false}, started{false}, workerIn{false}, callbackRan{false};
  TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
  TCountedMonitor* m = monitor.Get();
  std::thread client([&] {
    while (!go.load()) {
    }
    for (;;) {
      bool afterStart = started.load();
      if (kind == TStartClient::Enters) {
        m->Enter();
        if (afterStart && !workerIn.load()) ++tally.EarlyEntries;
        m->Leave();
      } else {
        m->RequestStop();
      }
      if (afterStart) break;
    }
  });
  go = true;
  bool ok = m->Start(true, [m, &workerIn, &callbackRan] {
    workerIn = true;
    callbackRan = true;
    WaitForStop(*m);
  });
  started = true;
  client.join();
  if (ok) ++tally.Started;
  monitor->RequestStop();
  monitor.Reset();
  if (WaitUntil([&] { return disposed.load() == 1; }, 5000)) ++tally.MonitorsGone;
  if (callbackRan.load()) ++tally.CallbacksRun;
}

// Clients during Start: every round the worker runs its callback, a client
// whose entry began after Start had returned finds the worker in, and the
// monitor goes with its last reference. Four owners start monitors at once.
TEST(TActiveMonitor, ClientsDuringStartNeverLoseTheWorker) {
  const int owners = 4, roundsPerOwner = 75;
  TWatchdog watchdog(120000, "clients of an active monitor during Start");
  for (TStartClient kind : {TStartClient::Enters, TStartClient::RequestsStop}) {
    TStartRaceTally tally;
    std::vector<std::thread> threads;
    for (int o = 0; o < owners; ++o)
      threads.emplace_back([&] {
        for (int round = 0; round < roundsPerOwner; ++round) RunStartRace(kind, tally);
      });
    for (auto& t : threads) t.join();
    int k = static_cast<int>(kind);
    EXPECT_EQ(tally.Started.load(), 300) << k;
    EXPECT_EQ(tally.CallbacksRun.load(), 300) << k;
    EXPECT_EQ(tally.EarlyEntries.load(), 0) << k;
    EXPECT_EQ(tally.MonitorsGone.load(), 300) << k;
  }
}

// A callback that holds a reference to its own monitor (a cycle through the
// worker) is let go once it has returned, so the monitor still goes.
TEST(TActiveMonitor, CallbackHoldingItsMonitorDoesNotKeepItAlive) {
  struct {
    bool WaitForWorker;
    bool Raises;
  } cases[] = {{true, false}, {false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "wait for worker " << c.WaitForWorker << ", raises " << c.Raises);
    std::atomic<int> disposed{0};
    TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
    TWatchdog watchdog(10000, "a callback that holds its monitor");
    bool raises = c.Raises;
    bool entered = c.WaitForWorker;
    ASSERT_TRUE(monitor->Start(c.WaitForWorker, [monitor, raises, entered] {
      if (entered)
        WaitForStop(*monitor);
      else
        EnterAndWaitForStop(*monitor);
      if (raises) throw EThreadError();
    }));
    monitor->RequestStop();
    monitor.Reset();
    EXPECT_TRUE(WaitUntil([&] { return disposed.load() == 1; }, 5000));
  }
}

TEST(TActiveMonitor, ExceptionInTheCallbackEndsTheWorkerSilently) {
  std::atomic<int> disposed{0};
  TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(monitor->Start(true, [] { throw EThreadError(); }));
  TWatchdog watchdog(10000, "a raising callback");
  monitor->RequestStop();
  monitor.Reset();
  EXPECT_TRUE(WaitUntil([&] { return disposed.load() == 1; }, 5000));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("EThreadError"), std::string::npos) << err;
}

TEST(TActiveMonitor, StartWithoutCallbackIsAnAssertionFailure) {
  TRef<TActiveMonitor> monitor = MakeRef<TActiveMonitor>();
  EXPECT_THROW(monitor->Start(true, nullptr), EAbort);
}

class ActiveMonitorDeathTest : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Its worker ends at once while COM shuts down, before it ever enters: clients
// must not wait for it, and the worker's reference and callback are let go
// (also when the callback holds the monitor itself).
[[noreturn]] void EnterMonitorWhoseWorkerNeverEnters(bool holdsItsMonitor) {
  TWatchdog watchdog(10000, "Enter of a monitor whose worker never entered");
  WaitForComThreads(0);
  std::atomic<bool> ran{false};
  std::atomic<int> disposed{0};
  TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
  std::function<void()> callback = [&ran] { ran = true; };
  if (holdsItsMonitor) callback = [&ran, monitor] { ran = true; };
  bool started = monitor->Start(true, std::move(callback));
  monitor->Enter();
  monitor->Leave();
  monitor->RequestStop();
  monitor.Reset();  // the worker's reference was taken back: this is the last one
  EndChild(started && !ran.load() && disposed.load() == 1,
           "started " + std::to_string(started) + ", ran " + std::to_string(ran) + ", disposed " +
               std::to_string(disposed.load()));
}

TEST_F(ActiveMonitorDeathTest, ClientsDoNotHangWhenTheWorkerNeverEnters) {
  for (bool holdsItsMonitor : {false, true})
    EXPECT_EXIT(EnterMonitorWhoseWorkerNeverEnters(holdsItsMonitor), testing::ExitedWithCode(0), "")
        << "callback holds its monitor: " << holdsItsMonitor;
}

TEST_F(ActiveMonitorDeathTest, StopGivesBackTheReferenceOfAWorkerThatNeverRan) {
  EXPECT_EXIT(
      {
        TWatchdog watchdog(10000, "RequestStop of a monitor whose worker never ran");
        WaitForComThreads(0);
        std::atomic<int> disposed{0};
        TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
        monitor->Start(false, [] {});
        WaitUntil([&] { return !monitor->WorkerRunning(); }, 2000);
        monitor->RequestStop();
        monitor.Reset();
        EndChild(disposed.load() == 1, "disposed " + std::to_string(disposed.load()));
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ActiveMonitorDeathTest, ShutdownWaitsForRunningWorkers) {
  EXPECT_EXIT(
      {
        std::atomic<int> disposed{0};
        TRef<TCountedMonitor> monitor = MakeRef<TCountedMonitor>(disposed);
        monitor->Start(false, [] { SleepMs(300); });
        monitor.Reset();
        uint32_t start = GetTickMs();
        kxMonitorsFinalize();
        uint32_t took = ElapsedMs(start);
        EndChild(disposed.load() == 1 && took >= 200 && took < 5000,
                 "disposed " + std::to_string(disposed.load()) + " after " + std::to_string(took));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
