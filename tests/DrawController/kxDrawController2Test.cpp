/*
 * Drives the draw controllers with a fake window device and a fake drawer, so the clock, the
 * message queue and device failures are all set by hand. Setting a drawer, a window message or a
 * failed frame leads to a request to initialise the device. On the GUI thread the request is tried
 * at once if enough time has passed; otherwise it stays open, and each state query posts it again
 * until the queue runs it. The tests read the outcome from the state flags and from the drawer's
 * recorded calls, for windowed, exclusive and full-screen controllers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kxCaptureLog.h"
#include "kxDrawController2.h"
#include "kxFakeDrawDevice.h"
#include "kxFakeDrawer.h"
#include "kxTestSupport.h"
#include "qpStreams.h"

namespace {

// Stands for the content of a frame. Without OnDraw it draws nothing; tests set OnDraw to throw,
// or to look at the drawer in the middle of a frame.
class TItem : public TDrawItem {
public:
  std::function<void()> OnDraw;
  void Draw(TDeviceDrawer*) override {
    if (OnDraw) OnDraw();
  }
};

// The controller gets plain pointers to the device and the drawer, so it is made last and released
// first. The fake clock starts at 1000.
template <class TController>
struct TControllerRig {
  TOwned<TFakeDrawDevice> Device{New<TFakeDrawDevice>()};
  TOwned<TFakeDrawer> Drawer{New<TFakeDrawer>()};
  TOwned<TController> Controller{New<TController>(Device.Get(), 0)};
  int32_t Failures = 0;  // InitDevice raises while above 0

  TControllerRig() {
    Drawer->OnCall[TDrawerSlot::InitDevice] = [this] {
      // Counts down only while positive, so it never goes below 0: with Failures = 1 the first try
      // throws and the second succeeds.
      if (Failures > 0 && Failures-- > 0) throw EDeviceError("no device");
    };
  }
  ~TControllerRig() { Controller.Reset(); }
  std::vector<TFakeDrawer::TCall> Inits() { return Drawer->CallsOf(TDrawerSlot::InitDevice); }
  // The GUI thread at a time: the clock, then the queue.
  void At(uint32_t time) {
    Device->Now = time;
    Device->RunPosted();
  }
  // One engine frame followed by one turn of the GUI thread. GetState posts a request that is
  // still open, and RunPosted then carries it out if its time has come.
  void Frame() {
    Controller->GetState();
    Device->RunPosted();
  }
};

using TWindowedRig = TControllerRig<TWinDrawController>;

TEST(TWinDrawController, ThreeFailedTriesAtLeast100msApartAskForAnotherDrawer) {
  TWindowedRig rig;
  rig.Failures = 100;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);  // tries at once: t = 1000
  // Frames 1 ms apart offer 300 chances, yet only the two at 1100 and 1200 become tries. The last
  // hundred show that no fourth try follows.
  for (uint32_t t = 1001; t <= 1300; ++t) {
    rig.Device->Now = t;
    rig.Frame();
  }
  const auto inits = rig.Inits();
  ASSERT_EQ(inits.size(), 3u);
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateNeedsDrawer, DrawStateNeedsDrawer);
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateReady, 0);
  EXPECT_FALSE(rig.Controller->InitRequested());
  // The tries happened at 1000, 1100 and 1200.
  TWindowedRig timed;
  timed.Failures = 100;
  std::vector<uint32_t> times;
  // Takes the place of the rig's own hook, to note the clock at each try.
  timed.Drawer->OnCall[TDrawerSlot::InitDevice] = [&] {
    times.push_back(timed.Device->Now);
    throw EDeviceError("no device");
  };
  timed.Controller->SetDrawer(timed.Drawer.Get(), false);
  for (uint32_t t = 1001; t <= 1300; ++t) {
    timed.Device->Now = t;
    timed.Frame();
  }
  EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1100, 1200}));
}

TEST(TWinDrawController, ASuccessRestoresTheRetries) {
  TWindowedRig rig;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  EXPECT_EQ(rig.Controller->StateFlags(), DrawStateRepaint | DrawStateReady | DrawStateRecreated);
  EXPECT_EQ(rig.Controller->RetriesLeft(), 3);
  // The device goes three times later: the third failure asks for another drawer.
  rig.Failures = 100;
  uint32_t t = 2000;
  for (int32_t i = 0; i < 3; ++i, t += 100) {
    rig.Device->Now = t;
    // The queue is not run in this loop, so the tries happen inside RequestInit. The steps of 100
    // ms are just long enough for each one to be allowed at once.
    rig.Controller->RequestInit();
  }
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateNeedsDrawer, DrawStateNeedsDrawer);
}

TEST(TWinDrawController, ADeviceThatCannotBeMadeNowIsTriedAgainWithoutSpendingRetries) {
  TWindowedRig rig;
  // EDeviceLost, unlike EDeviceError, means the device can't be had for the moment, so it must not
  // use up the three tries.
  rig.Drawer->OnCall[TDrawerSlot::InitDevice] = [] { throw EDeviceLost("Can`t Init"); };
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  for (uint32_t t = 1100; t <= 2000; t += 100) rig.At(t), rig.Frame();
  // One try at 1000 and one at each of the ten steps from 1100 to 2000. At and Frame both run the
  // queue in a step, but the 100 ms gap lets only one try through.
  EXPECT_EQ(rig.Inits().size(), 11u);
  EXPECT_EQ(rig.Controller->RetriesLeft(), 3);
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateNeedsDrawer, 0);
  EXPECT_TRUE(rig.Controller->InitRequested());
}

TEST(TWinDrawController, TheClockWrapsBetweenTries) {
  TWindowedRig rig;
  rig.Failures = 1;
  // 64 ms before the 32-bit clock wraps. Elapsed time has to be an unsigned difference: 0x24 -
  // 0xFFFFFFC0 = 0x64 = 100. Comparing the clock with "last try + 100" would compare it with 0x24,
  // and the frame at 0xFFFFFFF0 would pass too early.
  rig.Device->Now = 0xFFFFFFC0u;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  EXPECT_EQ(rig.Inits().size(), 1u);
  rig.At(0xFFFFFFF0u);
  rig.Frame();
  EXPECT_EQ(rig.Inits().size(), 1u);  // 48 ms later
  rig.Device->Now = 0x24;             // 100 ms later, past the wrap
  rig.Frame();
  EXPECT_EQ(rig.Inits().size(), 2u);
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateReady, DrawStateReady);
}

TEST(TWinDrawController, AResizedWindowWaits100msBeforeItsDeviceIsMadeAgain) {
  TWindowedRig rig;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  ASSERT_EQ(rig.Inits().size(), 1u);
  rig.Device->Client = {1024, 768};
  // The last init was at 1000, so the gap between tries is long over; the wait seen below comes
  // from the resize itself. It ends at exactly 100 ms: the frame at 5091 is too early, the one at
  // 5100 is not.
  rig.Device->Now = 5000;
  rig.Device->Send(kxWM::Size);
  EXPECT_EQ(rig.Inits().size(), 1u);
  for (uint32_t t = 5001; t < 5100; t += 10) {
    rig.Device->Now = t;
    rig.Frame();
    EXPECT_EQ(rig.Controller->StateFlags() & DrawStateReady, DrawStateReady);  // frames go on meanwhile
  }
  EXPECT_EQ(rig.Inits().size(), 1u);
  rig.Device->Now = 5100;
  rig.Frame();
  ASSERT_EQ(rig.Inits().size(), 2u);
  EXPECT_EQ(rig.Inits()[1].Rect, (TRect{0, 0, 1024, 768}));
  EXPECT_FALSE(rig.Inits()[1].Flag);
}

TEST(TWinDrawController, PaintRectanglesJoinIntoOneInvalidate) {
  TWindowedRig rig;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  TOwned<TItem> item(New<TItem>());
  rig.Controller->Draw(item.Get());  // the new drawer's repaint, with an empty rectangle
  rig.Drawer->ClearCalls();
  bool handled = false;
  rig.Device->Update = {0, 0, 10, 10};
  // Result 0 with handled set means the controller answers the paint itself and only remembers the
  // rectangle for the next frame.
  EXPECT_EQ(rig.Device->Send(kxWM::Paint, 0, &handled).Result, 0);
  EXPECT_TRUE(handled);
  rig.Device->Update = {20, 20, 30, 30};
  rig.Device->Send(kxWM::Paint);
  EXPECT_EQ(rig.Device->Send(kxWM::EraseBkgnd).Result, 1);
  rig.Controller->Draw(item.Get());
  const auto invalidates = rig.Drawer->CallsOf(TDrawerSlot::Invalidate);
  ASSERT_EQ(invalidates.size(), 1u);
  // The smallest rectangle around both, including the area between them that neither paint named.
  EXPECT_EQ(invalidates[0].Rect, (TRect{0, 0, 30, 30}));
  rig.Controller->Draw(item.Get());
  // Still one call: the first Draw used the collected rectangle up.
  EXPECT_EQ(rig.Drawer->CallsOf(TDrawerSlot::Invalidate).size(), 1u);
}

TEST(TWinDrawController, OnlyDeviceFailuresOfAFrameReinitialise) {
  TCaptureLogScope log;
  TWindowedRig rig;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  TOwned<TItem> item(New<TItem>());
  item->OnDraw = [] { throw EStreamError("an item's own failure"); };
  rig.Controller->Draw(item.Get());
  rig.Controller->Draw(item.Get());
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateReady, DrawStateReady);
  int32_t lines = 0;
  for (const WideString& line : log.Log->Lines()) lines += line.find(u"an item's own failure") != WideString::npos;
  // Two frames failed in the same way, but the message is logged once.
  EXPECT_EQ(lines, 1);
  item->OnDraw = [] { throw EDeviceLost(); };
  rig.Device->Gui = false;  // the engine thread
  // Off the GUI thread the device can't be made again on the spot. The lost state and the posted
  // request therefore stay visible until the queue is run.
  rig.Controller->Draw(item.Get());
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateReady, 0);
  EXPECT_TRUE(rig.Controller->InitRequested());
  EXPECT_GT(rig.Device->Posts, 0);
  rig.Device->Gui = true;
  rig.At(1100);
  EXPECT_EQ(rig.Inits().size(), 2u);
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateReady, DrawStateReady);
}

TEST(TWinDrawController, CapturesOnlyOnAReadyDeviceAndAFailedOneIsMadeAgain) {
  TWindowedRig rig;
  TOwned<TItem> item(New<TItem>());
  EXPECT_EQ(rig.Controller->Capture(item.Get()), nullptr);  // no drawer yet
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  ASSERT_EQ(rig.Controller->StateFlags() & DrawStateReady, DrawStateReady);
  bool captured = false;
  item->OnDraw = [&] { captured = rig.Drawer->Capturing; };
  // The caller owns the returned picture.
  TOwned<TImage> picture(rig.Controller->Capture(item.Get()));
  EXPECT_NE(picture.Get(), nullptr);
  EXPECT_TRUE(captured);
  EXPECT_FALSE(rig.Drawer->Capturing);
  item->OnDraw = [] { throw EDeviceLost(); };
  // Keeps the new init from running inside Capture, so the request can be seen open.
  rig.Device->Gui = false;
  EXPECT_EQ(rig.Controller->Capture(item.Get()), nullptr);
  EXPECT_EQ(rig.Controller->StateFlags() & DrawStateReady, 0);
  EXPECT_TRUE(rig.Controller->InitRequested());
  EXPECT_EQ(rig.Controller->Capture(item.Get()), nullptr);  // not ready: nothing is drawn
}

TEST(TWinDrawController, StateReadsActiveClearsRecreatedAndRepostsOpenRequests) {
  TWindowedRig rig;
  rig.Device->Gui = false;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);  // from the engine thread: posted
  EXPECT_EQ(rig.Inits().size(), 0u);
  rig.Device->Posts = 0;  // the post got lost
  rig.Device->Active = false;
  // Active is off and no init has run yet, so only the repaint flag is left.
  EXPECT_EQ(rig.Controller->GetState(), DrawStateRepaint);
  EXPECT_EQ(rig.Device->Posts, 1);  // repeated every frame
  rig.Device->Gui = true;
  rig.Device->RunPosted();
  rig.Device->Active = true;
  EXPECT_EQ(rig.Controller->GetState(), DrawStateRepaint | DrawStateReady | DrawStateRecreated | DrawStateActive);
  // Recreated is reported by a single read, so whoever calls GetState has to act on it then.
  EXPECT_EQ(rig.Controller->GetState(), DrawStateRepaint | DrawStateReady | DrawStateActive);
  EXPECT_EQ(rig.Controller->GetSize(), (TSize{800, 600}));
  rig.Device->Client = {};
  // An empty client area gives the default size instead of 0 x 0.
  EXPECT_EQ(rig.Controller->GetSize(), DefaultDrawSize);
}

TEST(TWinDrawController, ConcurrentFramesAndRequests) {
  TWindowedRig rig;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  TOwned<TItem> item(New<TItem>());
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    while (!stop) {
      rig.Controller->GetState();
      rig.Controller->Draw(item.Get());
    }
  });
  for (int32_t i = 0; i < 200; ++i) {
    rig.Device->Send(kxWM::Size);
    // Lets the resize wait run out, so the request can be carried out in this round.
    rig.Device->Now += 100;
    while (rig.Device->Posts == 0) std::this_thread::yield();  // the engine's frame asks again
    rig.Device->RunPosted();
  }
  stop = true;
  // The thread uses the rig, the item and the flag by reference, so it has to end before they do.
  engine.join();
  // The exact count depends on how the threads interleave, so only more than half of the 200
  // rounds is asked for.
  EXPECT_GT(rig.Inits().size(), 100u);
}

using TExclusiveRig = TControllerRig<TWinExclusiveDrawController>;

TEST(TWinExclusiveDrawController, SwitchingAwayDrawsWindowedAndBackExclusive) {
  TExclusiveRig rig;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  ASSERT_EQ(rig.Inits().size(), 1u);
  // Flag is true for an exclusive device and false for a windowed one.
  EXPECT_TRUE(rig.Inits()[0].Flag);
  EXPECT_EQ(rig.Inits()[0].Rect, (TRect{0, 0, 1280, 1024}));
  EXPECT_TRUE(rig.Device->Topmost);
  EXPECT_EQ(rig.Controller->GetState() & DrawStateActive, DrawStateActive);
  // Away: released, then drawn as in a window.
  rig.Device->Send(kxWM::NcActivate, 0);
  EXPECT_FALSE(rig.Device->Topmost);
  EXPECT_TRUE(rig.Controller->Suspended());
  EXPECT_EQ(rig.Drawer->Count(TDrawerSlot::CloseDevice), 1u);  // released at once
  rig.At(1200);
  ASSERT_EQ(rig.Inits().size(), 2u);
  EXPECT_FALSE(rig.Inits()[1].Flag);
  EXPECT_EQ(rig.Controller->GetState() & DrawStateActive, 0);
  // Back: exclusive again.
  rig.Device->Now = 1400;
  // 200 ms after the last init, past the 100 ms gap, so the device is made again inside Send
  // without running the queue.
  rig.Device->Send(kxWM::NcActivate, 1);
  ASSERT_EQ(rig.Inits().size(), 3u);
  EXPECT_TRUE(rig.Inits()[2].Flag);
  EXPECT_TRUE(rig.Device->Topmost);
  // Cancel mode while exclusive: suspended, windowed.
  rig.Device->Now = 1600;
  rig.Device->Send(kxWM::CancelMode);
  EXPECT_TRUE(rig.Controller->Suspended());
  ASSERT_EQ(rig.Inits().size(), 4u);
  EXPECT_FALSE(rig.Inits()[3].Flag);
}

TEST(TWinFullScrenDrawController, KeepsItsWindowTopmostWhileActive) {
  TControllerRig<TWinFullScrenDrawController> rig;
  rig.Controller->SetDrawer(rig.Drawer.Get(), false);
  EXPECT_TRUE(rig.Device->Topmost);  // foreground at initialisation
  // It covers the whole monitor, but its device is still a windowed one.
  EXPECT_FALSE(rig.Inits()[0].Flag);
  rig.Device->Send(kxWM::NcActivate, 0);
  EXPECT_FALSE(rig.Device->Topmost);
  // Losing activation changes only the stacking order; the window keeps its position and size.
  // Coming back sets the monitor's rectangle again.
  EXPECT_FALSE(rig.Device->Placements.back().WithRect);
  rig.Device->Send(kxWM::NcActivate, 1);
  EXPECT_TRUE(rig.Device->Topmost);
  EXPECT_EQ(rig.Device->Placements.back().Rect, (TRect{0, 0, 1280, 1024}));
  rig.Device->Send(kxWM::CancelMode);
  EXPECT_FALSE(rig.Device->Topmost);
  EXPECT_EQ(rig.Device->Placements.back().Flags, PlaceNoSendChanging | PlaceNoOwnerZOrder | PlaceNoActivate);
}

}  // namespace
