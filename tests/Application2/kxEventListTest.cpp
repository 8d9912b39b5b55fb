/*
 * Tests two event dispatchers: TEventList, which calls the handlers subscribed to an id on the
 * firing thread, and TThreadEventList, which queues events and delivers them on the thread that
 * calls ProcessMessages. Recorders, raisers and probes bind one of their own methods as a handler
 * and log what reaches them; a test drives the list and then compares the log. The threaded tests
 * synchronise through atomics and joins, and a watchdog turns a hang into an abort. Ownership of
 * event data is checked by counting releases: the queue releases posted data, while the caller of
 * SendEvent keeps its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxEventList.h"
#include "qpTime.h"

namespace {

// Records the calls of its handler as "name:id".
struct TRecorder {
  std::vector<std::string>* Calls;
  std::string Name;
  void Handle(TCommonObject* sender, int32_t eventID, void* data) {
    Calls->push_back(Name + ":" + std::to_string(eventID));
  }
  // Tests build a new handler for each call, so Unsubscribe has to find a subscription by
  // comparing the bound object and method, not the handler instance.
  TEventHandler Handler() { return TEventHandler::Of<&TRecorder::Handle>(this); }
};

using TCalls = std::vector<std::string>;

class TEventListTest : public testing::Test {
protected:
  // The recorders take the address of Calls before it is constructed, which is allowed because
  // nothing is written through it until a handler runs. List is declared last and so destroyed
  // first, while the recorders its handlers point to still exist.
  TRecorder A{&Calls, "A"}, B{&Calls, "B"}, C{&Calls, "C"}, D{&Calls, "D"};
  TCalls Calls;
  TOwned<TEventList> List{New<TEventList>()};

  TCalls Fire(int32_t id) {
    // Clearing first makes the result the calls of this firing alone.
    Calls.clear();
    List->Fire(nullptr, id, nullptr);
    return Calls;
  }
};

TEST_F(TEventListTest, CallsTheHandlersOfTheIdOldestFirst) {
  List->Subscribe(5, A.Handler());
  List->Subscribe(5, B.Handler());
  List->Subscribe(21, D.Handler());  // the bucket of 5 on 16 buckets
  List->Subscribe(5, C.Handler());
  // 21 % 16 = 5, so D sits in the same chain as the others, subscribed between B and C. The list
  // has to compare ids as well as buckets, or D would show up here.
  EXPECT_EQ(Fire(5), (TCalls{"A:5", "B:5", "C:5"}));
  EXPECT_EQ(Fire(21), (TCalls{"D:21"}));
  // Bucket 5 is the only one used so far, so the array holds entries 0 to 5. Bucket 4 is there but
  // empty, while bucket 7 lies past the end and the lookup must check the length first.
  EXPECT_EQ(Fire(4), TCalls{});   // a bucket never used
  EXPECT_EQ(Fire(7), TCalls{});   // a bucket beyond the array
  EXPECT_EQ(Fire(-11), TCalls{});  // 0xFFFFFFF5 lies in bucket 5 too
  List->Subscribe(-11, D.Handler());
  EXPECT_EQ(Fire(-11), (TCalls{"D:-11"}));
}

TEST_F(TEventListTest, SameHandlerTwiceIsCalledTwiceAndUnsubscribedOnceAtATime) {
  List->Subscribe(3, A.Handler());
  List->Subscribe(3, A.Handler());
  EXPECT_EQ(Fire(3), (TCalls{"A:3", "A:3"}));
  // One Unsubscribe takes away one of the two equal subscriptions, so each Subscribe needs an
  // Unsubscribe of its own.
  List->Unsubscribe(3, A.Handler());
  EXPECT_EQ(Fire(3), (TCalls{"A:3"}));
  List->Unsubscribe(3, B.Handler());  // not subscribed: nothing changes
  List->Unsubscribe(4, A.Handler());
  EXPECT_EQ(Fire(3), (TCalls{"A:3"}));
  List->Unsubscribe(3, A.Handler());
  EXPECT_EQ(Fire(3), TCalls{});
}

TEST_F(TEventListTest, UnsubscribeInTheMiddleOfAChainKeepsTheOthers) {
  // One bucket, chain C(37) -> B(21) -> A(5).
  List->Subscribe(5, A.Handler());
  List->Subscribe(21, B.Handler());
  List->Subscribe(37, C.Handler());
  // Removing the middle link must join its neighbours. If the chain were cut after C instead,
  // Fire(5) would no longer reach A.
  List->Unsubscribe(21, B.Handler());
  EXPECT_EQ(Fire(37), (TCalls{"C:37"}));
  EXPECT_EQ(Fire(21), TCalls{});
  EXPECT_EQ(Fire(5), (TCalls{"A:5"}));
  List->Unsubscribe(5, A.Handler());  // the tail
  EXPECT_EQ(Fire(37), (TCalls{"C:37"}));
  EXPECT_EQ(Fire(5), TCalls{});
}

TEST_F(TEventListTest, BucketArrayGrowsToTheHighestBucketAndShrinksByOne) {
  struct TStep {
    bool Subscribe;
    int32_t ID;
    TRecorder* Who;
    size_t Length;  // of the bucket array afterwards
  };
  // The length is the highest bucket used plus one: id 9 gives 10, and 25 % 16 = 9 adds nothing.
  // Emptying the last bucket drops one entry, even when those below are empty too: once 25 has
  // gone, 10 becomes 9 although buckets 4 to 8 hold nothing.
  const TStep steps[] = {
      {true, 3, &A, 4},    {true, 9, &A, 10},   {true, 25, &B, 10},  // 25 shares bucket 9
      {false, 9, &A, 10},  // bucket 9 keeps 25
      {false, 25, &B, 9},  // the only one of the last bucket: one entry less
      {false, 25, &B, 9},  // not subscribed
      {true, 15, &C, 16},  {false, 3, &A, 16},  // not the last bucket: emptied in place
      {false, 15, &C, 15},
  };
  for (const TStep& step : steps) {
    if (step.Subscribe)
      List->Subscribe(step.ID, step.Who->Handler());
    else
      List->Unsubscribe(step.ID, step.Who->Handler());
    EXPECT_EQ(List->BucketArrayLength(), step.Length) << (step.Subscribe ? "+" : "-") << step.ID;
  }
  // Two kinds of empty bucket: 3 still has an entry among the 15 left, while 15 is now past the
  // end.
  EXPECT_EQ(Fire(3), TCalls{});
  EXPECT_EQ(Fire(15), TCalls{});
}

TEST(TEventList, BucketCountsAndIds) {
  // The bucket count is held within 1 to 4096, and the id base is one below the first id handed
  // out. So 0 buckets become 1, 5000 become 4096, and base -1 gives the ids 0 and 1.
  struct TCase {
    uint32_t Buckets;
    int32_t IDBase;
    uint32_t Count;
    int32_t FirstID;
  } const cases[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 10, 2, 11}, {4096, -1, 4096, 0}, {5000, 0, 4096, 1}};
  for (const TCase& c : cases) {
    TOwned<TEventList> list(New<TEventList>(c.Buckets, c.IDBase));
    EXPECT_EQ(list->BucketCount(), c.Count);
    EXPECT_EQ(list->NewEventID(), c.FirstID);
    EXPECT_EQ(list->NewEventID(), c.FirstID + 1);
  }
  EXPECT_EQ(TOwned<TEventList>(New<TEventList>())->BucketCount(), 16u);
  EXPECT_EQ(TOwned<TEventList>(TEventList::CreateLarge())->BucketCount(), 4096u);
}

TEST_F(TEventListTest, SubscribeNewAndIdArrays) {
  int32_t first = List->SubscribeNew(A.Handler());
  int32_t second = List->SubscribeNew(B.Handler());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  // Id 1 is the one SubscribeNew gave to A, so an id array may name an event already in use; C
  // then joins it behind A.
  const int32_t ids[] = {7, 8, 1};
  List->SubscribeIDs(ids, C.Handler());
  EXPECT_EQ(Fire(1), (TCalls{"A:1", "C:1"}));
  EXPECT_EQ(Fire(8), (TCalls{"C:8"}));
  List->UnsubscribeIDs(ids, C.Handler());
  EXPECT_EQ(Fire(1), (TCalls{"A:1"}));
  EXPECT_EQ(Fire(7), TCalls{});
}

// A handler that changes the list while it is being fired.
struct TMeddler {
  TMeddler(TEventList* list, TCalls* calls) : List(list), Calls(calls) {}
  TEventList* List;
  TCalls* Calls;
  std::vector<TEventHandler> ToUnsubscribe, ToSubscribe;
  bool FireAgain = false;
  void Handle(TCommonObject*, int32_t id, void*) {
    Calls->push_back("M:" + std::to_string(id));
    // ToUnsubscribe is kept, so later firings repeat the removals, which then change nothing
    // because the handlers are already gone. ToSubscribe is cleared after use, or each firing
    // would add its handlers once more.
    for (const TEventHandler& h : ToUnsubscribe) List->Unsubscribe(id, h);
    for (const TEventHandler& h : ToSubscribe) List->Subscribe(id, h);
    ToSubscribe.clear();
    // The flag is cleared before the nested Fire, so the inner call of this handler sees false and
    // the recursion stops after one level.
    if (std::exchange(FireAgain, false)) List->Fire(nullptr, id, nullptr);
  }
  TEventHandler Handler() { return TEventHandler::Of<&TMeddler::Handle>(this); }
};

TEST_F(TEventListTest, HandlersMayChangeTheListTheyAreFiredFrom) {
  TMeddler m(List.Get(), &Calls);
  List->Subscribe(2, A.Handler());
  List->Subscribe(2, m.Handler());
  List->Subscribe(2, C.Handler());
  m.ToUnsubscribe = {C.Handler(), A.Handler()};  // C's turn has not come; A has run
  m.ToSubscribe = {D.Handler()};
  // C is dropped before its turn and D is added behind it. A firing skips what is removed while it
  // runs and leaves what is added to the next one.
  EXPECT_EQ(Fire(2), (TCalls{"A:2", "M:2"}));
  EXPECT_EQ(Fire(2), (TCalls{"M:2", "D:2"}));  // D subscribed by the previous firing

  m.ToUnsubscribe = {m.Handler()};  // itself
  // The running handler removes itself and D is still reached, so the walk must be able to
  // continue from an entry that has just been unsubscribed.
  EXPECT_EQ(Fire(2), (TCalls{"M:2", "D:2"}));
  EXPECT_EQ(Fire(2), (TCalls{"D:2"}));
}

TEST_F(TEventListTest, HandlersMayFireTheSameEventAgain) {
  TMeddler m(List.Get(), &Calls);
  m.FireAgain = true;
  List->Subscribe(6, A.Handler());
  List->Subscribe(6, m.Handler());
  List->Subscribe(6, B.Handler());
  // The inner firing runs in full, A, M and B, inside the outer call of M. The outer firing then
  // goes on with its own B, hence two B calls in a row.
  EXPECT_EQ(Fire(6), (TCalls{"A:6", "M:6", "A:6", "M:6", "B:6", "B:6"}));
}

struct TRaiser {
  TCalls* Calls;
  void Handle(TCommonObject*, int32_t id, void*) {
    // Logged before the throw, so the log shows that the handler was reached.
    Calls->push_back("R:" + std::to_string(id));
    throw EAbort("handler failed");
  }
  TEventHandler Handler() { return TEventHandler::Of<&TRaiser::Handle>(this); }
};

TEST_F(TEventListTest, ExceptionOfAHandlerStopsTheNewerOnesAndKeepsTheSubscriptions) {
  TRaiser r{&Calls};
  List->Subscribe(1, A.Handler());
  List->Subscribe(1, r.Handler());
  List->Subscribe(1, C.Handler());
  // The list is fired directly here, because the Fire helper would return no log when the
  // exception passes through it.
  Calls.clear();
  EXPECT_THROW(List->Fire(nullptr, 1, nullptr), EAbort);
  EXPECT_EQ(Calls, (TCalls{"A:1", "R:1"}));
  List->Unsubscribe(1, r.Handler());
  EXPECT_EQ(Fire(1), (TCalls{"A:1", "C:1"}));
}

TEST_F(TEventListTest, SenderIdAndDataReachTheHandler) {
  struct TProbe {
    TCommonObject* Sender = nullptr;
    int32_t ID = 0;
    void* Data = nullptr;
    void Handle(TCommonObject* sender, int32_t id, void* data) { Sender = sender, ID = id, Data = data; }
  } probe;
  int payload = 0;
  List->Subscribe(9, TEventHandler::Of<&TProbe::Handle>(&probe));
  // The list serves as a sender that is not null; a null one would equal the probe's initial value
  // and prove nothing.
  List->Fire(List.Get(), 9, &payload);
  EXPECT_EQ(probe.Sender, List.Get());
  EXPECT_EQ(probe.ID, 9);
  EXPECT_EQ(probe.Data, &payload);
}

// Ends the test program when a test hangs, rather than leaving it to the run's time-out.
class TWatchdog {
public:
  explicit TWatchdog(int seconds)
      : FThread([this, seconds] {
          std::unique_lock<std::mutex> lock(FMutex);
          // Waiting on the condition variable lets a test that ends early stop the thread at once.
          // The predicate covers spurious wakes and a stop that was set before the wait began.
          if (!FDone.wait_for(lock, std::chrono::seconds(seconds), [this] { return FStop; })) {
            std::fprintf(stderr, "watchdog: the test hangs\n");
            std::abort();
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      // Set under the mutex, or the flag could change between the thread's test of it and its
      // sleep. The notification would then be lost and the join would last until the time-out.
      FStop = true;
    }
    FDone.notify_all();
    FThread.join();
  }

private:
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FStop = false;
  // Declared last so that the mutex, the condition variable and the flag are constructed before
  // the thread uses them.
  std::thread FThread;
};

// A handler that another thread is inside while the test unsubscribes it.
struct TSlowHandler {
  std::atomic<int> Calls{0};
  std::atomic<bool> Entered{false}, Finished{false};
  void Handle(TCommonObject*, int32_t, void*) {
    Calls.fetch_add(1);
    // Entered is set before the sleep and Finished after it, so a test that has seen Entered has
    // about 100 ms to unsubscribe while the call is still running.
    Entered.store(true);
    SleepMs(100);
    Finished.store(true);
  }
  TEventHandler Handler() { return TEventHandler::Of<&TSlowHandler::Handle>(this); }
};

TEST(TEventListThreads, UnsubscribeWaitsForACallOnAnotherThread) {
  // Declared first and so destroyed last, which means it also catches a hang in the destructors of
  // the other locals.
  TWatchdog watchdog(30);
  TOwned<TEventList> list(New<TEventList>());
  TSlowHandler slow;
  list->Subscribe(4, slow.Handler());
  std::thread firing([&] { list->Fire(nullptr, 4, nullptr); });
  while (!slow.Entered.load()) SleepMs(1);
  list->Unsubscribe(4, slow.Handler());
  EXPECT_TRUE(slow.Finished.load());  // the subscriber may go now
  firing.join();
  list->Fire(nullptr, 4, nullptr);
  EXPECT_EQ(slow.Calls.load(), 1);
}

// Subscribers that come and go while other threads fire: none is called once
// its Unsubscribe has returned.
TEST(TEventListThreads, NoCallAfterUnsubscribeReturnsWhileOthersFire) {
  TWatchdog watchdog(120);
  struct TSubscriber {
    std::atomic<bool> Gone{false};
    std::atomic<int>* LateCalls;
    void Handle(TCommonObject*, int32_t, void*) {
      std::this_thread::yield();  // widens the window in which Unsubscribe could return
      if (Gone.load()) LateCalls->fetch_add(1);
    }
  };
  TOwned<TEventList> list(New<TEventList>());
  std::atomic<int> lateCalls{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int f = 0; f < 3; ++f)
    threads.emplace_back([&] {
      while (!stop.load())
        for (int32_t id = 1; id <= 3; ++id) list->Fire(nullptr, id, nullptr);
    });
  std::vector<std::thread> churn;
  for (int s = 0; s < 2; ++s)
    churn.emplace_back([&, s] {
      for (int round = 0; round < 300; ++round) {
        // The subscriber lives on this thread's stack for one round, so a call after Unsubscribe
        // would use an object about to die. Gone is set after both removals and lets such a call
        // be counted.
        TSubscriber subscriber{{false}, &lateCalls};
        TEventHandler handler = TEventHandler::Of<&TSubscriber::Handle>(&subscriber);
        // The two threads are shifted by s: round 0 uses ids 1 and 2, round 2 uses 3 and 1. The
        // firing threads fire only 1 to 3, so the entries for 17 to 19 merely change the chains
        // being walked.
        int32_t id = 1 + (round + s) % 3;
        list->Subscribe(id, handler);
        list->Subscribe(id + 16, handler);  // same bucket, other id
        std::this_thread::yield();
        list->Unsubscribe(id, handler);
        list->Unsubscribe(id + 16, handler);
        subscriber.Gone.store(true);
      }
    });
  // The firing threads are stopped after the churn has ended, or its last rounds would run without
  // competing calls.
  for (std::thread& t : churn) t.join();
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

// --- TThreadEventList ----------------------------------------------------------------

// A data object that counts its release.
class TCountedData : public TCommonObject {
public:
  explicit TCountedData(std::atomic<int>* freed, int value = 0) : Value(value), FFreed(freed) {}
  int Value;

protected:
  void Dispose() override {
    // Counted before the base runs, so the count does not depend on what the base leaves of this
    // object.
    FFreed->fetch_add(1);
    TCommonObject::Dispose();
  }

private:
  std::atomic<int>* FFreed;
};

// Subscriber of a queue: records "id=value" and whether the data was still alive.
struct TQueueRecorder {
  std::vector<std::string> Seen;
  TCommonObject* LastSender = nullptr;
  void Handle(TCommonObject* sender, int32_t id, void* data) {
    LastSender = sender;
    // The cast requires every event this recorder is subscribed to to carry a TCountedData, and
    // reading Value requires it to be alive.
    Seen.push_back(std::to_string(id) + "=" + std::to_string(static_cast<TCountedData*>(data)->Value));
  }
  TEventHandler Handler() { return TEventHandler::Of<&TQueueRecorder::Handle>(this); }
};

// Counts the messages queued, by whether a sender waits for them.
class TNotifiedQueue : public TThreadEventList {
public:
  std::atomic<int> Posts{0}, Sends{0};
  void Notify(bool waiting) override { (waiting ? Sends : Posts).fetch_add(1); }
};

class TThreadEventListTest : public testing::Test {
protected:
  // Declared before Queue, so the counter still exists when the queue is destroyed.
  std::atomic<int> Freed{0};
  TOwned<TThreadEventList> Queue{New<TThreadEventList>()};
  TQueueRecorder Recorder;

  void SetUp() override {
    for (int32_t id : {1, 2, 3}) Queue->Subscribe(id, Recorder.Handler());
  }
  TCountedData* Data(int value) { return New<TCountedData>(&Freed, value); }
};

TEST_F(TThreadEventListTest, PostedEventsArriveInOrderAndTheirDataIsFreedAfterwards) {
  Queue->PostEvent(2, Data(20));
  Queue->PostEvent(1, Data(10));
  Queue->PostEvent(2, Data(21));
  EXPECT_EQ(Freed.load(), 0);
  EXPECT_FALSE(Queue->ProcessMessages());
  EXPECT_EQ(Recorder.Seen, (std::vector<std::string>{"2=20", "1=10", "2=21"}));
  EXPECT_EQ(Recorder.LastSender, Queue.Get());
  EXPECT_EQ(Freed.load(), 3);
  // Left without a value, so the null checked below has to come from PopMessage.
  TMessageItem* message;
  EXPECT_FALSE(Queue->PopMessage(message));
  EXPECT_EQ(message, nullptr);
}

TEST_F(TThreadEventListTest, AfterCloseAPostFreesItsDataAndASendReturnsAtOnce) {
  Queue->PostEvent(1, Data(1));
  Queue->Close();
  EXPECT_TRUE(Queue->IsClosed());
  EXPECT_EQ(Freed.load(), 1);  // the queued one
  Queue->PostEvent(1, Data(2));
  EXPECT_EQ(Freed.load(), 2);
  TCountedData* kept = Data(3);
  // The sender owns its data on a closed queue too: the count stays at 2 until Free, whereas the
  // post before it was released at once.
  Queue->SendEvent(1, kept);
  EXPECT_EQ(Freed.load(), 2);
  EXPECT_EQ(kept->Value, 3);
  Free(kept);
  EXPECT_FALSE(Queue->ProcessMessages());
  EXPECT_TRUE(Recorder.Seen.empty());
}

TEST_F(TThreadEventListTest, OnEventComesFirstAndMayKeepTheEventFromSubscribers) {
  struct TOwner {
    std::vector<std::string> Seen;
    TCommonObject* Sender = nullptr;
    void Handle(TCommonObject* sender, int32_t id, void* data, bool& handled) {
      Sender = sender;
      Seen.push_back("owner:" + std::to_string(id));
      if (id == 2) handled = true;
      if (id == 3) throw EAbort("owner failed");
    }
  } owner;
  // Event 2 sets handled, so Recorder does not see it. Event 3 raises without setting it and still
  // goes on to the subscribers. The data of all three is released either way.
  Queue->OnEvent = TThreadEventHandler::Of<&TOwner::Handle>(&owner);
  Queue->PostEvent(1, Data(1));
  Queue->PostEvent(2, Data(2));
  Queue->PostEvent(3, Data(3));  // the owner's exception is swallowed
  Queue->ProcessMessages();
  EXPECT_EQ(owner.Seen, (std::vector<std::string>{"owner:1", "owner:2", "owner:3"}));
  EXPECT_EQ(owner.Sender, Queue.Get());
  EXPECT_EQ(Recorder.Seen, (std::vector<std::string>{"1=1", "3=3"}));
  EXPECT_EQ(Freed.load(), 3);
}

TEST_F(TThreadEventListTest, NotifyHearsWhetherASenderWaits) {
  TWatchdog watchdog(30);
  TOwned<TNotifiedQueue> queue(New<TNotifiedQueue>());
  queue->PostEvent(1, Data(1));
  std::atomic<bool> sent{false};
  // SendEvent blocks until its message is processed, so it needs a thread other than the one that
  // drains the queue below.
  std::thread sender([&] {
    TOwned<TCountedData> data(Data(2));
    queue->SendEvent(1, data.Get());
    sent.store(true);
  });
  while (!sent.load()) {
    queue->ProcessMessages();
    SleepMs(1);
  }
  sender.join();
  EXPECT_EQ(queue->Posts.load(), 1);
  EXPECT_EQ(queue->Sends.load(), 1);
}

// The owning thread drains the queue until told to stop.
class TDrainer {
public:
  explicit TDrainer(TThreadEventList* queue)
      : FThread([this, queue] {
          while (!FStop.load()) {
            try {
              queue->ProcessMessages();
            } catch (const EAbort&) {
              Raised.fetch_add(1);
            }
            SleepMs(1);
          }
          // One more pass for what was queued between the last pass and the stop flag.
          queue->ProcessMessages();
        }) {}
  ~TDrainer() { Stop(); }
  void Stop() {
    FStop.store(true);
    // After the first join the thread is no longer joinable, so a test may call Stop early and the
    // destructor may call it again.
    if (FThread.joinable()) FThread.join();
  }
  std::atomic<int> Raised{0};

private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

TEST_F(TThreadEventListTest, SendReturnsAfterOwnerAndSubscribersRanWithTheDataAlive) {
  TWatchdog watchdog(30);
  struct TOwner {
    std::atomic<bool> Ran{false};
    void Handle(TCommonObject*, int32_t, void*, bool&) {
      // The delay makes a SendEvent that returns too early show up as Ran still being false.
      SleepMs(20);
      Ran.store(true);
    }
  } owner;
  Queue->OnEvent = TThreadEventHandler::Of<&TOwner::Handle>(&owner);
  TDrainer drainer(Queue.Get());
  TCountedData* data = Data(42);
  Queue->SendEvent(2, data);
  EXPECT_TRUE(owner.Ran.load());
  // Seen is a plain vector written by the drainer's thread, so it is read after the join.
  drainer.Stop();
  EXPECT_EQ(Recorder.Seen, (std::vector<std::string>{"2=42"}));
  EXPECT_EQ(Freed.load(), 0);
  EXPECT_EQ(data->Value, 42);
  Free(data);
}

TEST_F(TThreadEventListTest, CloseWakesAWaitingSenderWithoutFreeingItsData) {
  TWatchdog watchdog(30);
  TOwned<TNotifiedQueue> queue(New<TNotifiedQueue>());
  TCountedData* data = Data(7);
  std::thread sender([&] { queue->SendEvent(1, data); });
  while (queue->Sends.load() == 0) SleepMs(1);  // queued; nobody drains
  // With nobody draining, Close alone can let the sender go. The data stays with the test, which
  // frees it below.
  queue->Close();
  sender.join();
  EXPECT_EQ(Freed.load(), 0);
  EXPECT_EQ(data->Value, 7);
  Free(data);
}

TEST_F(TThreadEventListTest, RaisingSubscriberStillCompletesAPostedMessage) {
  TCalls raised;
  TRaiser raiser{&raised};
  // Recorder subscribed to 3 in SetUp and is older, so it sees the event before the raiser throws.
  // ProcessMessages passes the exception on and leaves event 1 in the queue.
  Queue->Subscribe(3, raiser.Handler());
  Queue->PostEvent(3, Data(1));
  Queue->PostEvent(1, Data(2));
  EXPECT_THROW(Queue->ProcessMessages(), EAbort);
  EXPECT_EQ(Freed.load(), 1);  // the message went with its data
  Queue->ProcessMessages();   // the rest waited for the next step
  EXPECT_EQ(Recorder.Seen, (std::vector<std::string>{"3=1", "1=2"}));
  EXPECT_EQ(Freed.load(), 2);
}

TEST_F(TThreadEventListTest, RaisingSubscriberStillWakesTheSender) {
  TWatchdog watchdog(30);
  TCalls raised;
  TRaiser raiser{&raised};
  Queue->Subscribe(3, raiser.Handler());
  TDrainer drainer(Queue.Get());
  TCountedData* data = Data(3);
  Queue->SendEvent(3, data);
  // The sender may be woken before the drainer has caught the exception, so Raised is read after
  // the join.
  drainer.Stop();
  EXPECT_EQ(drainer.Raised.load(), 1);
  EXPECT_EQ(raised, (TCalls{"R:3"}));
  EXPECT_EQ(Freed.load(), 0);
  Free(data);
}

TEST_F(TThreadEventListTest, SendToOwnQueueIsAnAssertionNotAHang) {
  TWatchdog watchdog(30);
  Queue->ProcessMessages();  // this thread drains the queue
  TCountedData* data = Data(5);
  // Having drained the queue, this thread is the one that would have to process the message, and
  // it would wait for itself forever. The refusal queues nothing and leaves the data with the
  // caller.
  EXPECT_THROW(Queue->SendEvent(1, data), EAbort);
  EXPECT_EQ(Freed.load(), 0);
  EXPECT_TRUE(Recorder.Seen.empty());
  Free(data);
  Queue->PostEvent(1, Data(6));  // posting to itself is fine
  Queue->ProcessMessages();
  EXPECT_EQ(Recorder.Seen, (std::vector<std::string>{"1=6"}));
}

// Posts and sends from several threads while the owner drains and the queue
// closes in the middle: every data object is freed exactly once, by the queue
// for posts and by the sender for sends, and no sender stays blocked.
TEST(TThreadEventListThreads, PostSendAndCloseRace) {
  TWatchdog watchdog(120);
  for (int round = 0; round < 10; ++round) {
    std::atomic<int> postedFreed{0}, sentFreed{0}, created{0};  // created: posted ones
    TOwned<TThreadEventList> queue(New<TThreadEventList>());
    struct TToucher {
      void Handle(TCommonObject*, int32_t, void* data) { static_cast<TCountedData*>(data)->Value++; }
    } toucher;  // the data is alive while it is handled
    queue->Subscribe(1, TEventHandler::Of<&TToucher::Handle>(&toucher));
    TDrainer drainer(queue.Get());
    std::vector<std::thread> threads;
    for (int p = 0; p < 3; ++p)
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          created.fetch_add(1);
          queue->PostEvent(1, New<TCountedData>(&postedFreed));
        }
      });
    for (int s = 0; s < 3; ++s)
      threads.emplace_back([&] {
        // One counter per sending thread: each item is freed by this loop after its send, so
        // exactly i are gone when the send of item i returns.
        std::atomic<int> freed{0};
        for (int i = 0; i < 50; ++i) {
          TCountedData* data = New<TCountedData>(&freed);
          queue->SendEvent(1, data);
          EXPECT_EQ(freed.load(), i);  // the queue never frees a sent one
          Free(data);
        }
        sentFreed.fetch_add(freed.load());
      });
    // Closing after 0 to 4 ms moves the close to different points among the 600 posts and 150
    // sends.
    SleepMs(static_cast<uint32_t>(round % 5));
    queue->Close();
    for (std::thread& t : threads) t.join();
    // A message taken off the queue before Close may still be in handling, so the counts are
    // compared once the drainer has ended.
    drainer.Stop();
    EXPECT_EQ(postedFreed.load(), created.load());
    EXPECT_EQ(sentFreed.load(), 150);
  }
}

}  // namespace
