// The draw controllers' view of a real form window on the test display.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kxEventually.h"
#include "kxWatchdog.h"
#include "winApplication.h"
#include "winFormDrawDevice.h"
#include "winForms.h"

namespace {

class TFormDrawDeviceTest : public testing::Test {
protected:
  // The order counts: the device is given the form's controller, so the form comes first. It is
  // shown and its first messages are pumped before the device is bound, which keeps them out of
  // what the tests observe.
  void SetUp() override {
    App = CreateApplication();
    App->Initialize();
    Form = New<TKxForm>(CreateWinFormController);
    Form->SetBorderStyle(0);
    Form->SetBounds(40, 30, 200, 100);
    Form->Show();
    Pump();
    Device = New<TKxDrawDevice>(&Controller(), App);
  }
  void TearDown() override {
    // Freed in reverse order, the device before the form whose controller it was given. One test
    // has already set it to null by then.
    Free(Device);
    Free(Form);
    App->Finalize();
    Free(App);
  }
  TWinFormController& Controller() { return *static_cast<TWinFormController*>(Form->Controller()); }
  HWND Window() { return static_cast<HWND>(Device->GetHandle()); }
  void Pump() {
    TWatchdog watchdog(10000, "the form's messages");
    App->ProcessMessages();
  }

  TKxApplication* App = nullptr;
  TKxForm* Form = nullptr;
  TKxDrawDevice* Device = nullptr;
};

TEST_F(TFormDrawDeviceTest, TheWindowsMessagesReachTheHooks) {
  ASSERT_EQ(Window(), Controller().GetHandle());
  std::vector<uint32_t> before, after;
  // With handled set, the hook's own Result is what SendMessageW returns to the sender.
  Device->BeforeMessage = [&](TWndMessage& m, bool& handled) {
    before.push_back(m.Msg);
    if (m.Msg == WM_ERASEBKGND) {
      m.Result = 1;
      handled = true;
    }
  };
  Device->AfterMessage = [&](TWndMessage& m, bool&) { after.push_back(m.Msg); };
  EXPECT_EQ(SendMessageW(Window(), WM_ERASEBKGND, 0, 0), 1);
  // SetWindowPos sends WM_SIZE before it returns, so no pumping is needed before the check.
  SetWindowPos(Window(), nullptr, 0, 0, 220, 110, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_NE(std::find(before.begin(), before.end(), WM_ERASEBKGND), before.end());
  EXPECT_NE(std::find(after.begin(), after.end(), WM_SIZE), after.end());
  // The form has border style 0 and so no frame: client size and window size are equal.
  EXPECT_EQ(Device->ClientSize(), (TSize{220, 110}));
  // Hooks cleared, the messages go on as before.
  Device->BeforeMessage = nullptr;
  // The hooks refer to vectors local to this test, while the device lives on until TearDown.
  Device->AfterMessage = nullptr;
  before.clear();
  SendMessageW(Window(), WM_ERASEBKGND, 0, 0);
  EXPECT_TRUE(before.empty());
}

TEST_F(TFormDrawDeviceTest, TheWindowStaysWhileTheDeviceIsBound) {
  Form->SetShowInTaskBar(false);
  // This change needs a new window, which is refused with EAbort while the device is bound to the
  // present one.
  EXPECT_THROW(Form->SetShowInTaskBar(true), EAbort);
  FreeAndNil(Device);
  Form->SetShowInTaskBar(true);  // unbound: the window may be made again
  EXPECT_TRUE(Form->ShowInTaskbar());
}

TEST_F(TFormDrawDeviceTest, PostsFromAnyThreadRunOnTheGuiThread) {
  std::atomic<int32_t> runs{0};
  // A plain variable is enough: the callback writes it on the GUI thread, which is also the thread
  // that reads it.
  DWORD runThread = 0;
  const int32_t channel = Device->Subscribe([&] {
    runThread = GetCurrentThreadId();
    ++runs;
  });
  const int32_t other = Device->Subscribe([&] { runs += 100; });
  EXPECT_TRUE(Device->OnGuiThread());
  bool workerOnGui = true;
  std::thread worker([&] {
    workerOnGui = Device->OnGuiThread();
    Device->Post(channel);
  });
  worker.join();
  EXPECT_FALSE(workerOnGui);
  // A post arrives as a window message, so messages have to be pumped until it has run.
  ASSERT_TRUE(Eventually([&] {
    Pump();
    return runs.load() > 0;
  }));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(runThread, GetCurrentThreadId());
  Device->Unsubscribe(channel);
  Device->Post(channel);
  Device->Post(other);
  ASSERT_TRUE(Eventually([&] {
    Pump();
    return runs.load() > 1;
  }));
  // 1 from the first post and 100 from the other channel. Had the unsubscribed channel run again,
  // the sum would differ.
  EXPECT_EQ(runs.load(), 101);
  Device->Unsubscribe(other);
}

TEST_F(TFormDrawDeviceTest, PlacesTheWindowAndTakesItsUpdateRectangle) {
  const TRect over{60, 50, 260, 150};
  Device->PlaceWindow(TWindowLayer::Topmost, &over, PlaceNoActivate);
  EXPECT_TRUE(Device->IsTopmost());
  RECT r{};
  GetWindowRect(Window(), &r);
  EXPECT_EQ((TRect{r.left, r.top, r.right, r.bottom}), over);
  const TRect back{40, 30, 240, 130};
  Device->PlaceWindow(TWindowLayer::NotTopmost, &back, PlaceNoActivate);
  // A null rectangle changes only the stacking order, so the window must still be at the position
  // set just before.
  Device->PlaceWindow(TWindowLayer::Top, nullptr, PlaceNoActivate | PlaceNoOwnerZOrder);
  GetWindowRect(Window(), &r);
  EXPECT_EQ((TRect{r.left, r.top, r.right, r.bottom}), back);  // in place

  Pump();
  const RECT dirty{10, 20, 30, 40};
  InvalidateRect(Window(), &dirty, FALSE);
  EXPECT_EQ(Device->TakeUpdateRect(), (TRect{10, 20, 30, 40}));
  EXPECT_FALSE(GetUpdateRect(Window(), nullptr, FALSE));  // validated
  // Taking the rectangle also validates the window, so a second call finds nothing.
  EXPECT_EQ(Device->TakeUpdateRect(), TRect{});
}

TEST_F(TFormDrawDeviceTest, AControllerCollectsTheWindowsPaintsAndNeverErases) {
  // Local to the test, so it is gone before TearDown frees the device it uses. No drawer is set:
  // paints are collected without one.
  TOwned<TWinDrawController> controller(New<TWinDrawController>(Device, 0));
  Pump();
  const RECT a{0, 0, 10, 10}, b{20, 20, 30, 30};
  InvalidateRect(Window(), &a, FALSE);
  // UpdateWindow sends the paint at once. Without it Windows would merge both areas into a single
  // paint, and the joining in the controller would go untested.
  UpdateWindow(Window());
  InvalidateRect(Window(), &b, FALSE);
  UpdateWindow(Window());
  EXPECT_EQ(controller->PaintRect(), (TRect{0, 0, 30, 30}));
  EXPECT_EQ(SendMessageW(Window(), WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(Device->MonitorRect(0).Right - Device->MonitorRect(0).Left, GetSystemMetrics(SM_CXSCREEN));
}

}  // namespace
