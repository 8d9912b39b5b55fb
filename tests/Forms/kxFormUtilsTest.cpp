/*
 * Drives a TMouseMonitor with a pointer, a clock and timers that the tests control, so idle time
 * and movement are exact and no test has to wait. A test sets Pointer, then lets the monitor
 * notice through a form event, Update or CheckMove, and compares the words its handlers have
 * pushed to Log. The pointer system and the timer factory are global, so the fixture installs its
 * own before the form and the monitor are made and puts the old ones back after both are gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxFakeFormController.h"
#include "kxFakeTimer.h"
#include "kxFormUtils.h"

namespace {

// The pointer and clock the monitor sees, set by the test.
class TFakePointer : public TPointerSystem {
public:
  TPoint GetCursorPosition() override { return Position; }
  uint32_t GetTickMs() override { return Now; }
  TPoint Position{};
  uint32_t Now = 1000;
};

class MouseMonitorTest : public testing::Test {
protected:
  void SetUp() override {
    FSavedPointer = SetPointerSystem(&Pointer);
    FSavedFactory = TimerFactory;
    TimerFactory = [] { return static_cast<TCustomTimer*>(New<TFakeTimer>()); };
    Form = New<TKxForm>(MakeFakeController);
    Form->Show();
  }
  void TearDown() override {
    // The monitor goes before the form it watches. A test that has already given one of them up
    // sets the member to null, so nothing is freed twice here.
    Free(Monitor);
    Free(Form);
    kxTimer2Finalize();
    TimerFactory = FSavedFactory;
    SetPointerSystem(FSavedPointer);
  }
  // A monitor whose events go to the log.
  void MakeMonitor(bool freeWithForm = false) {
    Monitor = New<TMouseMonitor>(Form, freeWithForm);
    Monitor->OnHideChanged = TMouseMonitorEvent::Of<&MouseMonitorTest::HideChanged>(this);
  }
  // These two go through setters, unlike OnHideChanged, because setting them has an effect of its
  // own: with the pointer already inside, it starts the poll.
  void WatchEnterAndLeave() {
    Monitor->SetOnMouseEnter(TMouseMonitorEvent::Of<&MouseMonitorTest::Entered>(this));
    Monitor->SetOnMouseLeave(TMouseMonitorEvent::Of<&MouseMonitorTest::Left>(this));
  }
  // The pointer at a screen point and the form's mouse event (client = screen - (1, 2)).
  void MoveTo(int32_t x, int32_t y) {
    // The pointer and the event must name the same spot, since the monitor can ask the pointer
    // system as well. Screen (5, 5) becomes client (4, 3).
    Pointer.Position = {x, y};
    Form->MouseEvent(0, x - 1, y - 2, 0, 0);
  }
  void HideChanged(TMouseMonitor* m) { Log.push_back(m->CursorHidden() ? "hidden" : "shown"); }
  void Entered(TMouseMonitor*) { Log.push_back("enter"); }
  void Left(TMouseMonitor*) { Log.push_back("leave"); }

  TFakePointer Pointer;
  TKxForm* Form = nullptr;
  TMouseMonitor* Monitor = nullptr;
  std::vector<std::string> Log;

private:
  TPointerSystem* FSavedPointer = nullptr;
  TTimerFactory FSavedFactory = nullptr;
};

TEST_F(MouseMonitorTest, ARestingPointerHidesTheCursorOnThePollAfterTheInterval) {
  MakeMonitor();
  WatchEnterAndLeave();
  Monitor->SetHideInterval(3000);  // the idle period starts at 1000
  MoveTo(5, 5);
  EXPECT_TRUE(Monitor->Polling());
  Pointer.Now = 4000;  // 3000 ms: not yet more than the interval
  Monitor->Update();
  EXPECT_FALSE(Monitor->CursorHidden());
  // 3020 ms after the start, so past the interval. The second Update shows that a cursor already
  // hidden is not reported again.
  Pointer.Now = 4020;
  Monitor->Update();
  Monitor->Update();
  EXPECT_TRUE(Monitor->CursorHidden());
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "hidden"}));
}

TEST_F(MouseMonitorTest, AJiggleOfFourPixelsKeepsTheCursorHiddenAndAMoveOfFiveShowsIt) {
  MakeMonitor();
  WatchEnterAndLeave();
  MoveTo(5, 10);
  Monitor->SetHideInterval(100);  // records (5, 10) as the last activity
  Pointer.Now += 200;
  Monitor->Update();
  ASSERT_TRUE(Monitor->CursorHidden());
  MoveTo(8, 10);  // 3 pixels
  EXPECT_TRUE(Monitor->CursorHidden());
  // The offset from (5, 10) is 4 on each axis. The straight line would be about 5.7, so the axes
  // are judged separately.
  MoveTo(9, 6);  // 4 pixels both ways: still no move
  EXPECT_TRUE(Monitor->CursorHidden());
  MoveTo(5, 15);  // 5 pixels down
  EXPECT_FALSE(Monitor->CursorHidden());
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "hidden", "shown"}));
}

TEST_F(MouseMonitorTest, TheDistanceOfAMoveAcrossTheWholeCoordinateRangeDoesNotOverflow) {
  // From near the most negative coordinate to the most positive one: in 32 bits
  // the difference would overflow and could come out small.
  MakeMonitor();
  Monitor->SetHideInterval(50);
  Pointer.Position = {INT32_MIN + 2, INT32_MIN + 2};
  Monitor->SetCursorHidden(true);
  // Drops any entry made by hiding the cursor by hand, so the log shows what CheckMove alone
  // reports.
  Log.clear();
  Pointer.Position = {INT32_MAX, INT32_MAX};
  // The true difference is 4294967293 on each axis. Wrapped to 32 bits it would be -3, which looks
  // like a jiggle and would leave the cursor hidden.
  Monitor->CheckMove();
  EXPECT_FALSE(Monitor->CursorHidden());
  EXPECT_EQ(Log, (std::vector<std::string>{"shown"}));
}

TEST_F(MouseMonitorTest, LeavingAndEnteringAreReportedOnceEachAndStopAndStartThePoll) {
  MakeMonitor();
  WatchEnterAndLeave();
  MoveTo(5, 5);
  MoveTo(6, 6);
  EXPECT_TRUE(Monitor->Polling());
  MoveTo(50, 50);  // outside the 10 x 20 client area
  MoveTo(60, 60);
  EXPECT_FALSE(Monitor->Polling());
  MoveTo(3, 3);
  EXPECT_TRUE(Monitor->Polling());
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "leave", "enter"}));
}

TEST_F(MouseMonitorTest, HidingTheFormCountsAsLeaving) {
  MakeMonitor();
  WatchEnterAndLeave();
  MoveTo(5, 5);
  Form->SetVisible(false);
  EXPECT_FALSE(Monitor->Polling());
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(MouseMonitorTest, AHandlerSetWhileThePointerIsInsideStartsThePollWithoutAnEnter) {
  MakeMonitor();
  // No form event is sent here, so the monitor has to ask the pointer system where the pointer is
  // when a handler is set.
  Pointer.Position = {5, 5};
  WatchEnterAndLeave();
  EXPECT_TRUE(Monitor->MouseInside());
  EXPECT_TRUE(Monitor->Polling());
  EXPECT_TRUE(Log.empty());
}

TEST_F(MouseMonitorTest, AMonitorMadeToGoWithItsFormIsFreedWithIt) {
  MakeMonitor(true);
  WatchEnterAndLeave();
  MoveTo(5, 5);
  TMouseMonitor* m = Monitor;
  Monitor = nullptr;  // the form frees it
  // Freeing the form while the pointer is inside still reports the leave, so the handlers' target
  // must outlive the form.
  Free(Form);
  Form = nullptr;
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "leave"}));
  (void)m;
}

TEST_F(MouseMonitorTest, ADetachedMonitorHearsNothingMore) {
  MakeMonitor();
  WatchEnterAndLeave();
  MoveTo(5, 5);
  // Detaching with the pointer inside ends the stay with a leave and clears Form(). The monitor
  // itself still belongs to the test.
  Monitor->Detach();
  EXPECT_EQ(Monitor->Form(), nullptr);
  MoveTo(6, 6);
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(MouseMonitorTest, CaptureLostIsReportedWhenTheFormNoLongerHoldsTheCapture) {
  MakeMonitor();
  int32_t lost = 0;
  struct TCounter {
    int32_t* N;
    void Lost(TMouseMonitor*) { ++*N; }
  } counter{&lost};
  Monitor->OnCaptureLost = TMouseMonitorEvent::Of<&TCounter::Lost>(&counter);
  auto* fake = static_cast<TFakeController*>(Form->Controller());
  // The form's notice says just that the capture changed. Whether it was lost depends on what the
  // controller answers at that moment.
  fake->Captured = true;
  Form->Changed(fuCaptureChanged);
  EXPECT_EQ(lost, 0);
  fake->Captured = false;
  Form->Changed(fuCaptureChanged);
  EXPECT_EQ(lost, 1);
}

TEST_F(MouseMonitorTest, ANegativeHideIntervalIsNever) {
  MakeMonitor();
  WatchEnterAndLeave();
  // A negative interval is stored as 0, which turns hiding off: even 100 seconds of rest change
  // nothing.
  Monitor->SetHideInterval(-5);
  EXPECT_EQ(Monitor->HideInterval(), 0);
  MoveTo(5, 5);
  Pointer.Now += 100000;
  Monitor->Update();
  EXPECT_FALSE(Monitor->CursorHidden());
}

}  // namespace
