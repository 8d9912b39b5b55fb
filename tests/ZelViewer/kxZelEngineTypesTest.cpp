/*
 * Checks three layers that hand objects between threads: a worker thread with its own message
 * queue, an engine base that posts notices to an application channel, and the payloads that travel
 * with them. The thread tests steer a probe through atomic flags and look at what it counted,
 * recorded and logged. The engine tests post notices, let the fake application deliver them on the
 * test's thread and compare what the callbacks recorded. A stress test replaces that delivery with
 * slots emptied by several threads, so that notice memory returns to the engines while they still
 * post. Throughout, free counters show who owns a value: an owned or posted one goes with its
 * message, a sent or shared one stays with its caller.
 */
#include "kxZelEngineTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "kxAddressSanitizer.h"
#include "kxCaptureLog.h"
#include "kxEventually.h"
#include "kxFakeApplication.h"
#include "kxFreeCounter.h"
#include "kxIniStorage.h"
#include "kxWatchdog.h"
#include "qpTime.h"

namespace {

// A worker whose steps the test can hold, make throw or keep from draining the queue. The flags
// and counters are atomic because the test changes and reads them while the thread runs.
class TProbeThread : public TZelThread {
public:
  std::atomic<int32_t> Starts{0}, Steps{0}, Stops{0};
  // Compared with the step count after its increment, so the first step is 1 and -1 leaves raising
  // switched off.
  std::atomic<int32_t> RaiseAtStep{-1};
  std::atomic<bool> Drain{true};
  std::atomic<bool> Hold{false};  // a step that does not return until released
  std::atomic<std::thread::id> HandlerThread{};

  // Returns a copy made under the lock, so a test can poll and compare while the thread still
  // appends.
  std::vector<int32_t> Handled() {
    std::lock_guard<std::mutex> lock(FLock);
    return FHandled;
  }

protected:
  void OnStart() override { ++Starts; }
  void OnStop() override {
    ++Stops;
    TZelThread::OnStop();
  }
  void Step() override {
    // Counting comes before the hold: a test that sees Steps at 1 knows the thread is inside its
    // first step. The throw comes before the queue is drained, so a raising step handles no
    // message.
    if (++Steps == RaiseAtStep.load()) throw EStreamError("step failed");
    while (Hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // With Drain off, messages stay queued and a sender stays blocked until the queue closes.
    if (Drain.load()) Queue()->ProcessMessages();
    SleepMs(1);
  }
  void HandleMessage(TCommonObject*, int32_t code, void*, bool& handled) override {
    HandlerThread.store(std::this_thread::get_id());
    std::lock_guard<std::mutex> lock(FLock);
    FHandled.push_back(code);
    handled = true;
  }

private:
  std::mutex FLock;
  std::vector<int32_t> FHandled;
};

// Frees the thread at the end of the scope, also when an ASSERT leaves the test early. The tests
// declare it after their watchdog, so it is destroyed first and the watchdog still covers a thread
// that hangs while being freed.
struct TProbe {
  TProbeThread* T = New<TProbeThread>();
  ~TProbe() { Free(T); }
};

TEST(TZelThread, RunsStartStepsAndStopOnItsOwnThread) {
  TWatchdog watchdog(20000, "TZelThread life cycle");
  TProbe probe;
  EXPECT_FALSE(probe.T->Started());
  ASSERT_TRUE(probe.T->Start());
  EXPECT_TRUE(probe.T->Started());
  EXPECT_FALSE(probe.T->Start());  // runs already
  // Three different codes, so that the comparison below proves the order of handling as well as
  // the number.
  for (int32_t code : {EngineEventMode, EngineEventCapture, EngineEventOpen})
    probe.T->Queue()->PostEvent(code, New<TModeData>(true));
  ASSERT_TRUE(Eventually([&] { return probe.T->Handled().size() == 3; }));
  EXPECT_EQ(probe.T->Handled(), (std::vector<int32_t>{EngineEventMode, EngineEventCapture, EngineEventOpen}));
  EXPECT_NE(probe.T->HandlerThread.load(), std::this_thread::get_id());

  // The exact counts are compared only after Stop has reported the end of the thread; before that
  // they could still change.
  EXPECT_TRUE(probe.T->Stop());
  EXPECT_EQ(probe.T->Starts.load(), 1);
  EXPECT_EQ(probe.T->Stops.load(), 1);
  EXPECT_GT(probe.T->Steps.load(), 0);
  EXPECT_FALSE(probe.T->Started());
  EXPECT_TRUE(probe.T->Queue()->IsClosed());
}

// A sender waiting on a thread that never drains its queue.
TEST(TZelThread, TerminateReleasesABlockedSender) {
  TWatchdog watchdog(20000, "blocked sender");
  TProbe probe;
  probe.T->Drain = false;
  ASSERT_TRUE(probe.T->Start());
  std::atomic<bool> returned{false};
  std::atomic<int32_t> frees{0};
  TFreeCounted* data = New<TFreeCounted>(frees);
  std::thread sender([&] {
    probe.T->Queue()->SendEvent(EngineEventSlides, data);
    returned = true;
  });
  // Time for the sender to reach its wait. If it starts late the check below still holds, and its
  // send then meets a closed queue and returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  probe.T->Terminate();
  sender.join();
  EXPECT_TRUE(returned.load());
  // The sender was released by the closing of the queue, not because its message was handled.
  EXPECT_TRUE(probe.T->Handled().empty());
  EXPECT_EQ(frees.load(), 0);  // a sent payload stays the sender's
  Free(data);

  // Later posts are freed at once, later sends return at once.
  probe.T->Queue()->PostEvent(EngineEventMode, New<TFreeCounted>(frees));
  // One free is that of data above, the second that of the posted payload, which the closed queue
  // drops before PostEvent returns.
  EXPECT_EQ(frees.load(), 2);
  TFreeCounted* late = New<TFreeCounted>(frees);
  probe.T->Queue()->SendEvent(EngineEventSlides, late);
  Free(late);
  EXPECT_TRUE(probe.T->Stop());
}

// A sender is left waiting while the thread's second step throws. The exception must still close
// the queue, run OnStop and release the sender.
TEST(TZelThread, ARaisingStepEndsTheThreadCleanly) {
  TWatchdog watchdog(20000, "raising step");
  TCaptureLogScope log;
  TProbe probe;
  probe.T->Drain = false;
  probe.T->Hold = true;
  ASSERT_TRUE(probe.T->Start());
  ASSERT_TRUE(Eventually([&] { return probe.T->Steps.load() == 1; }));
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    // A payload on the stack will do, because SendEvent leaves ownership with the sender and
    // returns only when the message is done with or dropped.
    TModeData data(false);
    probe.T->Queue()->SendEvent(EngineEventMode, &data);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned.load());
  // Set before the hold is released. The other way round, the thread could step past 2 first, and
  // as only an equal count raises, it would then never throw.
  probe.T->RaiseAtStep = 2;
  probe.T->Hold = false;

  // Neither Stop nor Terminate has been called here: the exception alone has to end the thread.
  ASSERT_TRUE(probe.T->WaitFor(5000));
  sender.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(probe.T->Queue()->IsClosed());
  EXPECT_EQ(probe.T->Stops.load(), 1);
  EXPECT_FALSE(probe.T->Started());
  // No step follows the one that threw.
  EXPECT_EQ(probe.T->Steps.load(), 2);
  EXPECT_TRUE(log.Log->Has(u"TProbeThread: the thread ends on an error: step failed"));
}

TEST(TZelThread, StopWaitsWithALimitAndReports) {
  TWatchdog watchdog(20000, "stop limit");
  TCaptureLogScope log;
  TProbe probe;
  // The first step does not return while held, so the thread cannot react to the stop request and
  // the 50 ms run out.
  probe.T->Hold = true;
  probe.T->StopTimeoutMs = 50;
  ASSERT_TRUE(probe.T->Start());
  ASSERT_TRUE(Eventually([&] { return probe.T->Steps.load() == 1; }));
  EXPECT_FALSE(probe.T->Stop());
  EXPECT_TRUE(log.Log->Has(u"TProbeThread.Stop: the thread did not end within 50 ms"));
  // A Stop that timed out can be repeated: once the step is released, the second call sees the
  // thread end, and OnStop has still run just once.
  probe.T->Hold = false;
  probe.T->StopTimeoutMs = 5000;
  EXPECT_TRUE(probe.T->Stop());
  EXPECT_EQ(probe.T->Stops.load(), 1);
}

// --- TCustomZelEngine -------------------------------------------------------------

class TTestEngine : public TCustomZelEngine {
public:
  using TCustomZelEngine::TCustomZelEngine;

  struct TPosition {
    int32_t Time, Duration;
    bool End;
  };
  int32_t FirstFrames = 0;
  std::vector<TPosition> Positions;
  std::vector<int32_t> Notices;
  std::vector<size_t> NoticeValueCounts;
  // Addresses only. They are kept to ask the sanitizer about the memory after the notice is gone,
  // not to read through them.
  struct TFields {
    const void *Code, *Values, *Value;
  };
  std::vector<TFields> NoticeFields;  // where each notice kept them
  WideString ActionText;

  void FirstFrame(TCustomZelEngine*) { ++FirstFrames; }
  void Position(TCustomZelEngine*, int32_t time, int32_t duration, bool end) {
    Positions.push_back({time, duration, end});
  }
  void Notice(TCustomZelEngine*, TZelEventData* data) {
    Notices.push_back(data->Code);
    NoticeValueCounts.push_back(data->Values.size());
    NoticeFields.push_back({&data->Code, &data->Values, &data->Value});
    // The text is copied because an owned value is freed once the notice is delivered. Values of
    // another type, or none, leave ActionText as it was.
    if (auto* text = dynamic_cast<TStrValue*>(data->Value)) ActionText = text->Value;
  }
  // Kept apart from construction so that a test can also deliver notices with no callback
  // assigned.
  void Listen() {
    OnFirstFrame = TEngineEvent::Of<&TTestEngine::FirstFrame>(this);
    OnPosition = TEnginePositionEvent::Of<&TTestEngine::Position>(this);
    OnNotice = TEngineNoticeEvent::Of<&TTestEngine::Notice>(this);
  }

protected:
  // Idles, as these tests post from their own thread or a plain std::thread and do not start the
  // engine's.
  void Step() override { SleepMs(1); }
};

// The engine is freed before the application it was built on. A test that frees the engine itself
// sets the pointer to null, so that it is not freed twice.
struct TCustomZelEngineTest : testing::Test {
  TFakeApplication* App = New<TFakeApplication>();
  TTestEngine* Engine = New<TTestEngine>(App);
  ~TCustomZelEngineTest() override {
    Free(Engine);
    Free(App);
  }
};

TEST_F(TCustomZelEngineTest, PositionNoticesOfOlderRequestsAreDropped) {
  Engine->Listen();
  EXPECT_EQ(Engine->NewRequestId(), 1);
  EXPECT_EQ(Engine->NewRequestId(), 2);
  EXPECT_EQ(Engine->NewRequestId(), 3);
  // The values are request id, time, duration and end flag. Id 3 is the newest when this is
  // posted, but 4 has been handed out by the time it is delivered, so the comparison has to be
  // made on delivery.
  Engine->PostNotice(NoticePosition, {3, 1000, 60000, 0});
  EXPECT_EQ(Engine->NewRequestId(), 4);  // the GUI asked again before the notice arrived
  Engine->PostNotice(NoticePosition, {4, 2000, 60000, 1});
  Engine->PostNotice(NoticePosition, {4, 2000});  // not a whole position
  // Deliver counts the events it took, dropped ones included: three are delivered, yet one
  // position reaches the callback.
  EXPECT_EQ(App->Deliver(), 3u);
  ASSERT_EQ(Engine->Positions.size(), 1u);
  EXPECT_EQ(Engine->Positions[0].Time, 2000);
  EXPECT_EQ(Engine->Positions[0].Duration, 60000);
  EXPECT_TRUE(Engine->Positions[0].End);
  EXPECT_TRUE(Engine->Notices.empty());  // positions never reach OnNotice
}

TEST_F(TCustomZelEngineTest, NoticesReachTheirCallbacksAndOwnedValuesGoAfterwards) {
  Engine->Listen();
  std::atomic<int32_t> frees{0};
  Engine->PostNotice(NoticeFirstFrame);
  Engine->PostNotice(NoticeAction, {4, 0}, New<TStrValue>(u"help"), true);
  Engine->PostNotice(NoticePicture, {}, New<TFreeCounted>(frees), true);
  // Lives on the stack and is posted as not owned, so the delivery must not free it. Its own end
  // comes after the checks and does not disturb the count.
  TFreeCounted kept(frees);
  Engine->PostNotice(NoticePicture, {}, &kept, false);
  App->Deliver();
  EXPECT_EQ(Engine->FirstFrames, 1);
  // The first frame shows up here too: it calls OnFirstFrame and OnNotice, unlike a position,
  // which goes to OnPosition alone.
  EXPECT_EQ(Engine->Notices, (std::vector<int32_t>{NoticeFirstFrame, NoticeAction, NoticePicture, NoticePicture}));
  EXPECT_EQ(Engine->ActionText, u"help");
  EXPECT_EQ(frees.load(), 1);  // the owned picture, not the other
}

TEST_F(TCustomZelEngineTest, NoticesMadeInTheMemoryOfDeliveredOnesCarryOnlyTheirOwn) {
  Engine->Listen();
  // Makes 1 the newest request id, so that the position notices below, which carry 1, are not
  // dropped as outdated.
  Engine->NewRequestId();
  std::atomic<int32_t> frees{0};
  Engine->PostNotice(NoticeAction, {4, 0}, New<TStrValue>(u"help"), true);
  Engine->PostNotice(NoticePosition, {1, 500, 1000, 1});
  App->Deliver();
  Engine->ActionText.clear();
  Engine->Notices.clear();
  Engine->NoticeValueCounts.clear();
  // The delivered notices' memory is used again: nothing of theirs may show.
  Engine->PostNotice(NoticeFirstFrame);
  Engine->PostNotice(NoticePicture, {}, New<TFreeCounted>(frees), true);
  Engine->PostNotice(NoticePosition, {1, 600, 1000, 0});
  EXPECT_EQ(App->Deliver(), 3u);
  EXPECT_EQ(Engine->Notices, (std::vector<int32_t>{NoticeFirstFrame, NoticePicture}));
  // Numbers left from the earlier action notice {4, 0} would show here as a count of 2, and its
  // value as a text in ActionText.
  EXPECT_EQ(Engine->NoticeValueCounts, (std::vector<size_t>{0, 0}));
  EXPECT_TRUE(Engine->ActionText.empty());
  EXPECT_EQ(frees.load(), 1);
  // Positions was not cleared, so index 0 is the position from the first round and index 1 the new
  // one.
  ASSERT_EQ(Engine->Positions.size(), 2u);
  EXPECT_EQ(Engine->Positions[1].Time, 600);
  EXPECT_FALSE(Engine->Positions[1].End);
}

#ifdef KX_ADDRESS_SANITIZER
// The memory of a delivered notice is kept for the next ones, not given back to
// the heap: the sanitizer must still see a notice read after its free.
TEST_F(TCustomZelEngineTest, AKeptNoticeReadsAsFreedUntilItIsUsedAgain) {
  Engine->Listen();
  const std::vector<TTestEngine::TFields>& seen = Engine->NoticeFields;
  // The second notice is made in kept memory (the first one's, at least, is
  // kept by then), which must read as freed again once it is delivered.
  for (int32_t round = 0; round < 2; ++round) {
    Engine->PostNotice(NoticeAction, {round}, New<TStrValue>(u"kept"), true);
    ASSERT_EQ(App->Deliver(), 1u);
    ASSERT_EQ(seen.size(), static_cast<size_t>(round + 1));
    // By now the notice has been delivered and freed, so all three of its fields must lie in
    // poisoned memory. Only the addresses are passed on; reading the fields would itself be
    // reported.
    for (const void* field : {seen.back().Code, seen.back().Values, seen.back().Value})
      EXPECT_TRUE(__asan_address_is_poisoned(field));
  }
}
#endif

TEST_F(TCustomZelEngineTest, OtherChannelsAndMissingCallbacksAreIgnored) {
  Engine->PostNotice(NoticePosition, {1, 1, 1, 1});
  Engine->PostNotice(NoticeFirstFrame);
  EXPECT_EQ(App->Deliver(), 2u);  // no callback assigned: nothing happens
  Engine->Listen();
  const int32_t other = App->NewEventID();
  App->Fire(nullptr, other, nullptr);
  // A real notice with a known code, fired on another channel: the channel has to decide, not the
  // type of the data.
  TZelEventData foreign(NoticeFirstFrame, {}, nullptr, false);
  App->Fire(nullptr, other, &foreign);
  App->Fire(nullptr, Engine->Channel(), nullptr);
  EXPECT_EQ(Engine->FirstFrames, 0);
  EXPECT_TRUE(Engine->Notices.empty());
}

TEST_F(TCustomZelEngineTest, NoticesLeftAfterTheEngineFindNoSubscriber) {
  std::atomic<int32_t> frees{0};
  Engine->Listen();
  Engine->PostNotice(NoticePicture, {}, New<TFreeCounted>(frees), true);
  // The notice is still queued when its engine goes. Delivery must not call into the freed engine,
  // yet must free the notice with the value it owns.
  Free(Engine);
  Engine = nullptr;
  EXPECT_EQ(App->Deliver(), 1u);
  EXPECT_EQ(frees.load(), 1);
}

TEST(TCustomZelEngine, NeedsAnApplication) { EXPECT_THROW(New<TTestEngine>(nullptr), EAbort); }

TEST_F(TCustomZelEngineTest, NoticesPostedFromTheEngineThread) {
  TWatchdog watchdog(20000, "notices from a thread");
  Engine->Listen();
  Engine->NewRequestId();
  std::thread engineThread([&] {
    for (int32_t i = 0; i < 100; ++i) Engine->PostNotice(NoticePosition, {1, i, 100, 0});
  });
  // Delivery runs here while the other thread posts, so the callbacks stay on this thread and
  // Positions needs no lock.
  size_t delivered = 0;
  while (delivered < 100) delivered += App->Deliver();
  engineThread.join();
  ASSERT_EQ(Engine->Positions.size(), 100u);
  EXPECT_EQ(Engine->Positions[99].Time, 99);
}

// A value that knows which notice it was posted with.
class TSequenceValue : public TCommonObject {
public:
  TSequenceValue(int32_t sequence, std::atomic<int32_t>& frees) : Sequence(sequence), FFrees(frees) {}
  const int32_t Sequence;

protected:
  void Dispose() override {
    ++FFrees;
    TCommonObject::Dispose();
  }

private:
  std::atomic<int32_t>& FFrees;
};

// An engine whose thread posts Count numbered notices, at most MaxInFlight not
// yet freed. What notice i carries follows from i alone (NoticeIsWhole).
class TStreamingEngine : public TCustomZelEngine {
public:
  // Far below the number of notices posted, so the engine must wait for frees and memory is used
  // again many times. It cannot lock up: the posted notices are a prefix of the sequence, and each
  // freer works upwards through its share.
  static constexpr int32_t MaxInFlight = 48;
  TStreamingEngine(TApplication* application, int32_t index, int32_t count, TSequenceValue* shared)
      : TCustomZelEngine(application), Index(index), Count(count), Shared(shared) {}

  const int32_t Index, Count;
  TSequenceValue* const Shared;  // the value of the notices that do not own theirs
  std::atomic<int32_t> Frees{0};
  // Relaxed on both sides: a freed notice's memory reaches the engine again
  // only through the notices' own hand-over, nothing here orders it.
  std::atomic<int32_t> InFlight{0};

protected:
  void Step() override {
    while (FNext < Count && InFlight.load(std::memory_order_relaxed) < MaxInFlight) {
      // Counted before the post, since a freer may free the notice and subtract it before Post
      // returns. Only this thread adds, so the limit checked above cannot be overshot.
      InFlight.fetch_add(1, std::memory_order_relaxed);
      Post(FNext++);
    }
    if (FNext == Count)
      SleepMs(1);
    else
      std::this_thread::yield();
  }

private:
  // Example for engine 0 and i = 7: code 1007, v = 35, the shared value not owned (7 % 3 = 1) and
  // the numbers {35, 36} (7 % 5 = 2). As 3 and 5 share no factor, each kind of value meets each
  // length from 0 to 4. The codes of engines 0 and 1 start at 1000 and 2000 and do not overlap.
  void Post(int32_t i) {
    const int32_t code = 1000 * (Index + 1) + i % 97, v = i * 5;
    TCommonObject* value = nullptr;
    if (i % 3 == 0) value = New<TSequenceValue>(i, Frees);
    if (i % 3 == 1) value = Shared;
    const bool owns = i % 3 == 0;
    switch (i % 5) {
      case 0: return PostNotice(code, {}, value, owns);
      case 1: return PostNotice(code, {v}, value, owns);
      case 2: return PostNotice(code, {v, v + 1}, value, owns);
      case 3: return PostNotice(code, {v, v + 1, v + 2}, value, owns);
      default: return PostNotice(code, {v, v + 1, v + 2, v + 3}, value, owns);
    }
  }
  int32_t FNext = 0;
};

// Works out again from i what Post gave the notice and compares every part, so anything left from
// an earlier notice in the same memory shows. It has to run before the notice is freed.
bool NoticeIsWhole(const TStreamingEngine& engine, TCommonObject* data, int32_t i) {
  auto* notice = dynamic_cast<TZelEventData*>(data);
  if (!notice || notice->Code != 1000 * (engine.Index + 1) + i % 97) return false;
  if (notice->Values.size() != static_cast<size_t>(i % 5)) return false;
  for (size_t k = 0; k < notice->Values.size(); ++k)
    if (notice->Values[k] != i * 5 + static_cast<int32_t>(k)) return false;
  // An owned value was made in Post and its address is not known here, so its type and sequence
  // number identify it. The other notices must hold exactly the shared pointer or null.
  if (i % 3 == 0) {
    auto* value = dynamic_cast<TSequenceValue*>(notice->Value);
    return value && value->Sequence == i && notice->OwnsValue;
  }
  return notice->Value == (i % 3 == 1 ? engine.Shared : nullptr) && !notice->OwnsValue;
}

// Each engine's notices land in slots of their own, in the order posted.
class TSlotApplication : public TFakeApplication {
public:
  struct TStream {
    explicit TStream(size_t count) : Slots(count) {}
    int32_t Channel = 0;
    int32_t Posted = 0;  // the posting engine's thread only
    // Null means not posted yet; the freers wait for a slot to become non-null.
    std::vector<std::atomic<TCommonObject*>> Slots;
  };
  std::vector<std::unique_ptr<TStream>> Streams;  // complete before the engines start

  void PostEvent(int32_t eventID, TCommonObject* data) override {
    // The release store pairs with the freers' acquire load, so whoever sees the pointer also sees
    // the finished notice. An event without a matching stream or a slot left is freed, as the
    // application owns what is posted to it.
    for (auto& stream : Streams)
      if (stream->Channel == eventID && stream->Posted < static_cast<int32_t>(stream->Slots.size()))
        return stream->Slots[static_cast<size_t>(stream->Posted++)].store(data, std::memory_order_release);
    Free(data);
  }
};

// Two engines post on their threads while three threads each free every third
// notice of each: the memory of a notice comes back to an engine from
// whichever thread freed it last, and the next notice made in it must carry
// its own code, numbers and value only.
TEST(TCustomZelEngineNotices, FreedOnOtherThreadsWhileEnginesPostComeBackWhole) {
  constexpr int32_t Engines = 2, Freers = 3, Count = 20000;
  TWatchdog watchdog(120000, "notices freed on other threads");
  auto* app = New<TSlotApplication>();
  std::atomic<int32_t> sharedFrees{0};
  // The sequence -1 matches no notice, so this value cannot pass for an owned one.
  TSequenceValue shared(-1, sharedFrees);
  std::vector<TStreamingEngine*> engines;
  // Streams and channels are complete before an engine starts, because PostEvent walks the list on
  // the engine threads without a lock.
  for (int32_t e = 0; e < Engines; ++e) {
    engines.push_back(New<TStreamingEngine>(app, e, Count, &shared));
    app->Streams.push_back(std::make_unique<TSlotApplication::TStream>(Count));
    app->Streams.back()->Channel = engines.back()->Channel();
  }
  for (TStreamingEngine* engine : engines) ASSERT_TRUE(engine->Start());
  std::atomic<int32_t> broken{0}, firstBroken{-1};
  std::vector<std::thread> freers;
  for (int32_t e = 0; e < Engines; ++e)
    for (int32_t f = 0; f < Freers; ++f)
      freers.emplace_back([&, e, f] {
        TStreamingEngine& engine = *engines[static_cast<size_t>(e)];
        auto& slots = app->Streams[static_cast<size_t>(e)]->Slots;
        // Freer f takes f, f + 3, f + 6 and so on, so neighbouring notices are freed by different
        // threads. With three freers, i % 3 is the same for all of one thread's notices: freer 0
        // gets those that own their value.
        for (int32_t i = f; i < Count; i += Freers) {
          TCommonObject* data;
          while (!(data = slots[static_cast<size_t>(i)].load(std::memory_order_acquire))) std::this_thread::yield();
          // Only the thread that raises the count from 0 stores its index, so this is the first
          // one noticed, not necessarily the lowest.
          if (!NoticeIsWhole(engine, data, i) && broken.fetch_add(1) == 0) firstBroken = i;
          Free(data);
          engine.InFlight.fetch_sub(1, std::memory_order_relaxed);
        }
      });
  // The freers use the engines and slots, so they must all have ended before the engines are freed
  // below.
  for (std::thread& freer : freers) freer.join();
  EXPECT_EQ(broken.load(), 0) << "the first broken notice: " << firstBroken.load();
  for (TStreamingEngine* engine : engines) {
    // Rounded up because i = 0 owns a value too: 0, 3, ... 19998 makes 6667, and 20002 / 3 gives
    // 6667.
    EXPECT_EQ(engine->Frees.load(), (Count + 2) / 3);  // the owned values, each once
    Free(engine);
  }
  // Posted is a plain integer written by the engine's thread, so it is read only after the engine
  // has been freed.
  for (auto& stream : app->Streams) EXPECT_EQ(stream->Posted, Count);
  EXPECT_EQ(sharedFrees.load(), 0);
  Free(app);
}

// --- Payloads -------------------------------------------------------------------

TEST(TOpenParams, MoveLeavesOneOwner) {
  TOpenParams* source = New<TOpenParams>();
  source->Settings = New<TIniStorage>();
  source->RequestId = 7;
  source->StartTime = 1500;
  source->Pause = true;
  // Remembered so that the checks can show the same storage object changing hands rather than
  // being copied.
  TIniStorage* settings = source->Settings;

  TOpenParams* moved = source->MoveTo();
  EXPECT_EQ(moved->Settings, settings);
  EXPECT_EQ(moved->RequestId, 7);
  EXPECT_EQ(moved->StartTime, 1500);
  EXPECT_FALSE(moved->Pause);  // filled in by the engine while the request waits
  EXPECT_EQ(source->Settings, nullptr);
  EXPECT_EQ(source->Accessor, nullptr);

  // Into an existing instance: what it owned before goes.
  TOpenParams* target = New<TOpenParams>();
  target->Settings = New<TIniStorage>();
  EXPECT_EQ(moved->MoveTo(target), target);
  EXPECT_EQ(target->Settings, settings);
  EXPECT_EQ(moved->MoveTo(moved), moved);
  // All three are freed, but only target still holds the settings; a second holder would free them
  // twice.
  Free(source);
  Free(moved);
  Free(target);
}

TEST(TSlideData, CopiesAtMostThreeContainers) {
  // Made-up addresses that are compared but must not be followed: the slide data copies the
  // pointers only.
  auto* a = reinterpret_cast<TDrawContainer*>(0x10);
  auto* b = reinterpret_cast<TDrawContainer*>(0x20);
  TDrawContainer* entries[3] = {a, b, nullptr};
  // The second argument is the highest index of the array, not its length, and the third the
  // number wanted. Below, highest index 1 with 3 wanted gives 2 containers.
  TSlideData two(entries, 2, 2);
  EXPECT_EQ(two.Count, 2);
  EXPECT_EQ(two.Containers[0], a);
  EXPECT_EQ(two.Containers[1], b);
  EXPECT_EQ(two.Containers[2], nullptr);
  TSlideData none(entries, 2, 0);
  EXPECT_EQ(none.Count, 0);
  TSlideData clipped(entries, 1, 3);  // no more than the array holds
  EXPECT_EQ(clipped.Count, 2);
  // Highest index 3 means four entries, more than the three places there are. This is refused even
  // though only one container is asked for.
  EXPECT_THROW(TSlideData(entries, 3, 1), EAbort);
}

}  // namespace
