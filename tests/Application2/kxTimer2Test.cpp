// The timer multiplexer against a fake clock and a fake platform timer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "kxFakeTimer.h"
#include "kxTimer2.h"

namespace {

// Drives TMultiTimer, which serves several timed events from one platform timer, without real time
// passing. Tests set FakeNow, which the multiplexer reads through FakeClock, and Tick moves it and
// fires the fake platform timer by hand. TSubscriber logs what a firing reports before it runs the
// test's action, so an action may release events, move the clock or throw without changing its own
// record. Events must be released before their multiplexer is destroyed; the fixture's TearDown
// does this for the slots that are not null.
uint32_t FakeNow = 0;
uint32_t FakeClock() { return FakeNow; }

// A subscriber: records each firing and runs its action.
class TSubscriber : public TCommonObject {
public:
  struct TFiring {
    uint32_t Tag;
    uint32_t Now;
    int32_t Missed;
    int64_t TotalTicks;
    uint32_t NextDue;
    bool operator==(const TFiring&) const = default;
  };
  void OnTick(TMultiTimerEvent* event) {
    // NextDue and TotalTicks are already advanced when the handler runs: the first firing of a 20
    // ms event at 1020 shows a total of 1 and 1040 as next.
    Firings.push_back({event->Tag, FakeNow, event->Missed, event->TotalTicks, event->NextDue});
    if (Action) Action(event);
  }
  TMultiTimerHandler Handler() { return TMultiTimerHandler::Of<&TSubscriber::OnTick>(this); }

  std::vector<TFiring> Firings;
  std::function<void(TMultiTimerEvent*)> Action;
};

std::ostream& operator<<(std::ostream& os, const TSubscriber::TFiring& f) {
  return os << "{tag " << f.Tag << " at " << f.Now << " missed " << f.Missed << " total " << f.TotalTicks << " next "
            << f.NextDue << "}";
}

// Counts the changes of its settings: each one restarts a platform's timer.
class TCountingTimer : public TFakeTimer {
public:
  // A call counts even if it repeats the value already set.
  void SetEnabled(bool value) override {
    ++Changes;
    TFakeTimer::SetEnabled(value);
  }
  void SetInterval(int32_t value) override {
    ++Changes;
    TFakeTimer::SetInterval(value);
  }
  int32_t Changes = 0;
};

class MultiTimerTest : public testing::Test {
protected:
  void SetUp() override { FakeNow = 1000; }
  void TearDown() override {
    // ReleaseEvent clears the pointer it is given, so a null slot is an event already released.
    // Timer is destroyed after TearDown, and disposing of it with events left raises EAbort.
    for (TMultiTimerEvent*& e : Events)
      if (e) Timer->ReleaseEvent(e);
  }
  // Returns the slot and not a copy, so a release through the reference also clears what TearDown
  // will look at.
  TMultiTimerEvent*& Add(int32_t interval, uint32_t tag) {
    Events.push_back(Timer->AddEvent(interval, tag, Sub->Handler()));
    return Events.back();
  }
  // The platform fires when the interval it was given has passed.
  void Tick(uint32_t at) {
    FakeNow = at;
    Platform->Fire();
  }

  // Members are built in order of declaration, so Platform must stand before Timer, which is made
  // from it.
  TCountingTimer* Platform = New<TCountingTimer>();
  TOwned<TMultiTimer> Timer = MakeOwned<TMultiTimer>(Platform, &FakeClock);
  TOwned<TSubscriber> Sub = MakeOwned<TSubscriber>();
  std::deque<TMultiTimerEvent*> Events;  // stable references: tests hold them
};

TEST_F(MultiTimerTest, AHandlerThatBlocksIsCalledOnceWithTheMissedPeriodsAndStaysOnItsGrid) {
  Add(20, 7);
  EXPECT_TRUE(Platform->Enabled);
  EXPECT_EQ(Platform->Interval, 20);
  bool blocked = false;
  Sub->Action = [&](TMultiTimerEvent*) {
    if (!blocked) FakeNow += 70;  // the first firing takes 70 ms
    blocked = true;
  };
  Tick(1020);
  Tick(1090);
  Tick(1100);
  using F = TSubscriber::TFiring;
  // At 1090 the periods that ended at 1040, 1060 and 1080 are due: one is delivered and two are
  // missed, so the total goes from 1 to 4. The next due time is 1100, on the grid that began at
  // 1000, and not 1090 + 20 = 1110.
  EXPECT_EQ(Sub->Firings, (std::vector<F>{{7, 1020, 0, 1, 1040}, {7, 1090, 2, 4, 1100}, {7, 1100, 0, 5, 1120}}));
}

TEST_F(MultiTimerTest, AnEventThatIsNotDueIsNotCalled) {
  Add(50, 1);
  Tick(1049);
  EXPECT_TRUE(Sub->Firings.empty());
  Tick(1050);
  EXPECT_EQ(Sub->Firings.size(), 1u);
}

TEST_F(MultiTimerTest, AnEventRemovedInItsOwnHandlerGoesAfterItAndTheTickGoesOn) {
  TMultiTimerEvent*& first = Add(10, 1);
  Add(10, 2);
  Add(10, 3);
  Sub->Action = [&](TMultiTimerEvent* e) {
    if (e->Tag != 1) return;
    // A copy is released and the slot cleared by hand, so TearDown does not release the event a
    // second time.
    TMultiTimerEvent* held = first;
    first = nullptr;
    EXPECT_FALSE(Timer->ReleaseEvent(held));  // still firing: not freed yet
    EXPECT_EQ(e->LockCount, 1);
  };
  Tick(1010);
  EXPECT_EQ(Timer->EventCount(), 2);
  std::vector<uint32_t> tags;
  for (auto& f : Sub->Firings) tags.push_back(f.Tag);
  EXPECT_EQ(tags, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(MultiTimerTest, RemovingAnEarlierEventInAHandlerSkipsNoOne) {
  TMultiTimerEvent*& first = Add(10, 1);
  Add(10, 2);
  Add(10, 3);
  Sub->Action = [&](TMultiTimerEvent* e) {
    // If event 1's place were closed up at once, a loop by index would step from event 2 past
    // event 3.
    if (e->Tag == 2 && first) Timer->ReleaseEvent(first);
  };
  Tick(1010);
  std::vector<uint32_t> tags;
  for (auto& f : Sub->Firings) tags.push_back(f.Tag);
  EXPECT_EQ(tags, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(MultiTimerTest, ThePlatformRunsAtTheShortestIntervalAndTicksLeaveItAlone) {
  Add(100, 1);
  EXPECT_EQ(Platform->Interval, 100);
  FakeNow = 1010;
  Add(200, 2);
  EXPECT_EQ(Platform->Interval, 100);
  Add(20, 3);
  EXPECT_EQ(Platform->Interval, 20);
  Add(30, 4);
  EXPECT_EQ(Platform->Interval, 20);
  const int32_t changes = Platform->Changes;
  // The 20 ms event is due at all 19 ticks, 1030 to 1390, so more than 20 firings means that
  // longer events were served as well.
  for (uint32_t at = 1030; at <= 1400; at += 20) Tick(at);
  EXPECT_EQ(Platform->Changes, changes);  // a change would restart the platform's timer
  EXPECT_EQ(Platform->Interval, 20);
  EXPECT_TRUE(Platform->Enabled);
  EXPECT_GT(Sub->Firings.size(), 20u);
}

TEST_F(MultiTimerTest, ThePlatformIntervalGrowsAgainWhenTheShortEventGoes) {
  Add(100, 1);
  TMultiTimerEvent*& fast = Add(20, 2);
  TMultiTimerEvent*& middle = Add(50, 3);
  EXPECT_EQ(Platform->Interval, 20);
  Tick(1020);
  Timer->ReleaseEvent(fast);
  EXPECT_EQ(Platform->Interval, 50);
  Timer->ReleaseEvent(middle);
  EXPECT_EQ(Platform->Interval, 100);
  EXPECT_TRUE(Platform->Enabled);
}

TEST_F(MultiTimerTest, AnEventRemovedInAHandlerLetsTheIntervalGrow) {
  Add(100, 1);
  TMultiTimerEvent*& fast = Add(10, 2);
  Sub->Action = [&](TMultiTimerEvent* e) {
    if (e->Tag != 2 || !fast) return;
    TMultiTimerEvent* held = fast;
    fast = nullptr;
    Timer->ReleaseEvent(held);  // freed when its firing ends
  };
  Tick(1010);
  EXPECT_EQ(Timer->EventCount(), 1);
  EXPECT_EQ(Platform->Interval, 100);
}

// Refuses every interval but its first, as a platform timer whose window is gone.
class TRefusingTimer : public TFakeTimer {
public:
  void SetInterval(int32_t value) override {
    if (Refuse) throw ETimerError();
    TFakeTimer::SetInterval(value);
  }
  bool Refuse = false;
};

TEST(MultiTimer, ARemovalSucceedsWhenThePlatformRefusesTheNewInterval) {
  auto* platform = New<TRefusingTimer>();
  TOwned<TMultiTimer> timer = MakeOwned<TMultiTimer>(platform, &FakeClock);
  TOwned<TSubscriber> sub = MakeOwned<TSubscriber>();
  TMultiTimerEvent* slow = timer->AddEvent(100, 1, sub->Handler());
  TMultiTimerEvent* fast = timer->AddEvent(20, 2, sub->Handler());
  platform->Refuse = true;
  // The removal calls for a new interval of 100, and setting it throws. The event goes all the
  // same, and the platform is switched off instead of running on at 20 ms.
  EXPECT_TRUE(timer->ReleaseEvent(fast));
  EXPECT_EQ(timer->EventCount(), 1);
  EXPECT_FALSE(platform->Enabled);
  platform->Refuse = false;
  TMultiTimerEvent* again = timer->AddEvent(10, 3, sub->Handler());
  EXPECT_TRUE(platform->Enabled);
  EXPECT_EQ(platform->Interval, 10);
  // No fixture cleans up here, so both events must go before timer leaves its scope.
  timer->ReleaseEvent(again);
  timer->ReleaseEvent(slow);
}

TEST_F(MultiTimerTest, TheLastRemovalStopsThePlatformTimerAndAnAdditionStartsIt) {
  TMultiTimerEvent*& e = Add(30, 1);
  Timer->ReleaseEvent(e);
  EXPECT_EQ(e, nullptr);
  EXPECT_FALSE(Platform->Enabled);
  Add(40, 2);
  EXPECT_TRUE(Platform->Enabled);
  EXPECT_EQ(Platform->Interval, 40);
}

TEST_F(MultiTimerTest, AWrappedClockStillCompares) {
  FakeNow = 0xFFFFFFF0u;
  Add(20, 1);  // due at 4, after the wrap
  // The due time 0xFFFFFFF0 + 20 wraps to 4. Here 15 ms have passed and 5 are still to go, yet a
  // plain now >= due would already hold.
  Tick(0xFFFFFFFFu);
  EXPECT_TRUE(Sub->Firings.empty());
  Tick(4);
  ASSERT_EQ(Sub->Firings.size(), 1u);
  EXPECT_EQ(Sub->Firings[0].Missed, 0);
  EXPECT_EQ(Sub->Firings[0].NextDue, 24u);
}

TEST_F(MultiTimerTest, AHandlerThatRaisesLeavesTheEventSubscribed) {
  TMultiTimerEvent*& e = Add(10, 1);
  Sub->Action = [](TMultiTimerEvent*) { throw EAbort("handler fails"); };
  // The exception leaves through Tick, but the firing's lock is given back and the due time has
  // moved on, so the event fires again at 1020.
  EXPECT_THROW(Tick(1010), EAbort);
  EXPECT_EQ(e->LockCount, 1);
  Sub->Action = nullptr;
  Tick(1020);
  EXPECT_EQ(Sub->Firings.size(), 2u);
}

TEST_F(MultiTimerTest, DisposeWithEventsLeftAsserts) {
  auto* platform = New<TFakeTimer>();
  auto* timer = New<TMultiTimer>(platform, &FakeClock);
  TMultiTimerEvent* e = timer->AddEvent(10, 1, Sub->Handler());
  // The refused Free leaves the multiplexer usable, so the event can be released and Free tried
  // again.
  EXPECT_THROW(Free(timer), EAbort);
  timer->ReleaseEvent(e);
  Free(timer);
  TMultiTimerEvent* none = nullptr;
  EXPECT_THROW(Timer->ReleaseEvent(none), EAbort);
}

TEST(TimerEvents, TheGlobalMultiplexerRefusesWhatIsNoSubscription) {
  TTimerFactory saved = TimerFactory;
  // Must be in place before the first AddTimerEvent, so that the global multiplexer gets a fake
  // platform timer. That multiplexer is dropped before the saved factory returns, or later users
  // would inherit a timer that nothing fires.
  TimerFactory = [] { return static_cast<TCustomTimer*>(New<TFakeTimer>()); };
  TOwned<TSubscriber> sub = MakeOwned<TSubscriber>();
  EXPECT_EQ(AddTimerEvent(0, 1, sub->Handler()), nullptr);
  EXPECT_EQ(AddTimerEvent(10, 1, TMultiTimerHandler()), nullptr);
  TMultiTimerEvent* e = AddTimerEvent(10, 1, sub->Handler());
  ASSERT_NE(e, nullptr);
  RemoveTimerEvent(e);
  EXPECT_EQ(e, nullptr);
  RemoveTimerEvent(e);  // nothing to remove
  kxTimer2Finalize();   // the next user makes a multiplexer of its own
  TimerFactory = saved;
}

}  // namespace
