// The drawer and window-mode choice on fakes: the window, the drawers, the
// desktop and the form's frame are the tests'.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <typeinfo>

#include "kxDrawController2.h"
#include "kxFakeDrawDevice.h"
#include "kxFakeDrawer.h"
#include "kxFakeFormController.h"
#include "kxFakeScreen.h"
#include "kxScreenMetrics.h"
#include "kxWatchdog.h"
#include "kxZelShowViewer.h"

namespace {

// Runs TWinFormControllerAllocator through its Allocate call and checks which drawer and
// controller it leaves behind, what rectangle and border it gives the form, and how it behaves off
// the GUI thread. TAllocatorRig installs a fake screen, builds a form and an allocator on it, and
// holds the controller and drawer pointers that Allocate reads and replaces, so consecutive calls
// on one rig act as reallocations. TFakeChoice decides which drawers can be made, and the two
// empty drawer classes exist to be told apart by typeid. THandOffRig adds a second thread that
// calls Allocate while the test's thread serves the posted work.
class TFakeD3DDrawer : public TFakeDrawer {
public:
  TFakeD3DDrawer() { DeviceReady = true; }
};
class TFakeSoftwareDrawer : public TFakeDrawer {
public:
  TFakeSoftwareDrawer() { DeviceReady = true; }
};

class TFakeChoice : public TDrawerChoice {
public:
  TFakeChoice(bool direct3D, bool composition) : FDirect3D(direct3D), FComposition(composition) {}
  // A null result stands for a machine without Direct3D; the allocator is then expected to fall
  // back to NewSoftwareDrawer.
  TDeviceDrawer* NewDirect3DDrawer() override { return FDirect3D ? New<TFakeD3DDrawer>() : nullptr; }
  TDeviceDrawer* NewSoftwareDrawer() override { return New<TFakeSoftwareDrawer>(); }
  bool IsDirect3DDrawer(const TDeviceDrawer* drawer) override {
    // The null test must come first, because typeid on a dereferenced null pointer of a
    // polymorphic type throws std::bad_typeid.
    return drawer && typeid(*drawer) == typeid(TFakeD3DDrawer);
  }
  bool CompositionEnabled() override { return FComposition; }

private:
  bool FDirect3D, FComposition;
};

// A window whose frame is 16 x 39 pixels around its client area.
class TFramedController : public TFakeController {
public:
  using TFakeController::TFakeController;
  // The frame is the same whatever the border style: a form with bounds of 816 x 639 reports a
  // client area of 800 x 600, even when it is borderless.
  TRect GetClientRect() override {
    const TRect b = Form->BoundsRect();
    return {0, 0, b.Right - b.Left - 16, b.Bottom - b.Top - 39};
  }
};
TFormController* MakeFramedController(TKxForm* form) { return New<TFramedController>(form); }

// The forms' border styles the allocator gives.
constexpr uint8_t BorderNone = 0, BorderSizeable = 1, BorderCaption = 5;

// A window whose frame follows its border style: 16 x 39 sizeable (the style a
// form is made with), 6 x 25 with a fixed frame and caption, none without.
class TStyledFrameController : public TFakeController {
public:
  using TFakeController::TFakeController;
  // The style is read on each call, so the same bounds give another client area once the style
  // changes: 336 x 279 holds 320 x 240 while sizeable, but 330 x 254 with the fixed frame.
  TRect GetClientRect() override {
    const TRect b = Form->BoundsRect();
    const TSize frame = Form->BorderStyle() == BorderSizeable  ? TSize{16, 39}
                        : Form->BorderStyle() == BorderCaption ? TSize{6, 25}
                                                               : TSize{0, 0};
    return {0, 0, b.Right - b.Left - frame.Width, b.Bottom - b.Top - frame.Height};
  }
};
TFormController* MakeStyledFrameController(TKxForm* form) { return New<TStyledFrameController>(form); }

enum class TKind { None, D3D, Software };

// Any drawer that is not exactly a TFakeD3DDrawer counts as software, which is enough here because
// TFakeChoice and NewOfKind make no third kind.
TKind KindOf(const TDeviceDrawer* drawer) {
  if (!drawer) return TKind::None;
  return typeid(*drawer) == typeid(TFakeD3DDrawer) ? TKind::D3D : TKind::Software;
}

TDeviceDrawer* NewOfKind(TKind kind) {
  if (kind == TKind::D3D) return New<TFakeD3DDrawer>();
  if (kind == TKind::Software) return New<TFakeSoftwareDrawer>();
  return nullptr;
}

enum class TCtl { None, Window, FullScreen, Exclusive };

// typeid compares the exact dynamic type, so a derived controller is not taken for its base and
// the order of the tests does not matter. A controller of an unlisted class gives None, the same
// as null.
TCtl ClassOf(const TDrawController* controller) {
  if (!controller) return TCtl::None;
  if (typeid(*controller) == typeid(TWinExclusiveDrawController)) return TCtl::Exclusive;
  if (typeid(*controller) == typeid(TWinFullScrenDrawController)) return TCtl::FullScreen;
  return typeid(*controller) == typeid(TWinDrawController) ? TCtl::Window : TCtl::None;
}

// The engine's wrapper only tells the allocator whether it was abandoned.
bool NoAllocation(void*, TZelDrawController*, TDrawController*&, TDeviceDrawer*&, TSize&, int32_t, bool&, int32_t) {
  return false;
}

struct TAllocatorRig {
  TFakeScreen Screen;
  // Installed by a member initializer, and declared before Form and Allocator, so that both are
  // built with the fake screen current. The screen system it replaces is kept for the destructor.
  TScreenSystem* SavedScreen = SetScreenSystem(&Screen);
  TOwned<TKxForm> Form;
  TFakeDrawDevice* Device = New<TFakeDrawDevice>();
  TOwned<TWinFormControllerAllocator> Allocator;
  // What the engine's wrapper owns.
  TDrawController* Controller = nullptr;
  TDeviceDrawer* Drawer = nullptr;

  explicit TAllocatorRig(TAllocatorSwitches switches = {}, bool direct3D = true, bool composition = false,
                         std::vector<TFakeScreen::TMonitor> monitors = {{{0, 0, 1280, 1024}, true}},
                         TFormControllerFactory controllers = MakeFramedController)
      : Form(New<TKxForm>(controllers)) {
    Screen.Monitors = std::move(monitors);
    // The global screen has to read the monitor list again after it is filled and before the
    // allocator is made.
    GetScreen()->UpdateMonitors();
    Allocator.Reset(New<TWinFormControllerAllocator>(Form.Get(), Device,
                                                     std::make_unique<TFakeChoice>(direct3D, composition), switches));
  }
  // The controller goes before the drawer it draws with, and both go before the allocator. The
  // fake screen is a member of the rig, so the saved screen system must be back in place before
  // the members are destroyed.
  ~TAllocatorRig() {
    FreeAndNil(Controller);
    FreeAndNil(Drawer);
    Allocator.Reset();
    // The global screen keeps no monitor of this desktop.
    Screen.Monitors.clear();
    GetScreen()->UpdateMonitors();
    SetScreenSystem(SavedScreen);
    // The saved screen system can be null when none was installed before the rig, and then there
    // are no monitors to read.
    if (CurrentScreenSystem()) GetScreen()->UpdateMonitors();
    kxScreenMetricsInitialize();
  }
  // Controller, Drawer and prefer are passed on by reference and carry the outcome back. The size
  // is a copy, so a change the allocator makes to it stays in this call. The null first argument
  // means there is no owner whose abandonment could end a wait.
  bool Allocate(int32_t mode, bool& prefer, int32_t reason = AllocateFirst, TSize size = {800, 600}) {
    return Allocator->Allocate(nullptr, Controller, Drawer, size, mode, prefer, reason);
  }
  // The cast is unchecked: call it only when Controller is set, since the callers use the result
  // at once.
  TWinDrawController* Window() { return static_cast<TWinDrawController*>(Controller); }
};

TEST(TWinFormControllerAllocator, ChoosesTheDrawerAndTheControllerOfTheMode) {
  struct TCase {
    const char* What;
    // 0 is full screen, 1 a window with a border and 2 a borderless window. Modes 1 and 2 share
    // one controller class.
    int32_t Mode;
    bool Prefer;
    TKind Before;
    // 0 in the rows that allocate normally, 1 in those where the drawer in Before has failed.
    // After a failure Direct3D gives way to software, and software gives way to nothing.
    int32_t Reason;
    bool Direct3D, Gdi, NoExclusive, Composition;
    bool Result;
    TKind After;
    TCtl Controller;
    // The preference is cleared when software takes the place of a wanted Direct3D drawer, on a
    // first allocation or after a failure. It stays true when the earlier drawer was already
    // software and Direct3D cannot be had, as in the two "on after software" rows that end with
    // software.
    bool PreferAfter;
  } cases[] = {
      {"window, Direct3D", 1, true, TKind::None, 0, true, false, false, false, true, TKind::D3D, TCtl::Window, true},
      {"borderless window", 2, true, TKind::None, 0, true, false, false, false, true, TKind::D3D, TCtl::Window, true},
      {"software preferred", 1, false, TKind::None, 0, true, false, false, false, true, TKind::Software, TCtl::Window,
       false},
      {"no Direct3D", 1, true, TKind::None, 0, false, false, false, false, true, TKind::Software, TCtl::Window, false},
      {"\"gdi\"", 0, true, TKind::None, 0, true, true, false, false, true, TKind::Software, TCtl::FullScreen, false},
      {"full screen, exclusive", 0, true, TKind::None, 0, true, false, false, false, true, TKind::D3D,
       TCtl::Exclusive, true},
      {"composition: topmost window", 0, true, TKind::None, 0, true, false, false, true, true, TKind::D3D,
       TCtl::FullScreen, true},
      {"\"noexclusive\"", 0, true, TKind::None, 0, true, false, true, false, true, TKind::D3D, TCtl::FullScreen, true},
      {"software full screen", 0, false, TKind::None, 0, true, false, false, false, true, TKind::Software,
       TCtl::FullScreen, false},
      {"Direct3D keeps failing", 1, true, TKind::D3D, 1, true, false, false, false, true, TKind::Software,
       TCtl::Window, false},
      {"Direct3D fails full screen", 0, true, TKind::D3D, 1, true, false, false, false, true, TKind::Software,
       TCtl::FullScreen, false},
      {"software keeps failing", 1, false, TKind::Software, 1, true, false, false, false, false, TKind::None,
       TCtl::None, false},
      {"acceleration off after Direct3D", 1, false, TKind::D3D, 0, true, false, false, false, true, TKind::Software,
       TCtl::Window, false},
      {"acceleration on after software", 1, true, TKind::Software, 0, true, false, false, false, true, TKind::D3D,
       TCtl::Window, true},
      {"on after software, \"gdi\"", 1, true, TKind::Software, 0, true, true, false, false, true, TKind::Software,
       TCtl::Window, true},
      {"on after software, no Direct3D", 1, true, TKind::Software, 0, false, false, false, false, true,
       TKind::Software, TCtl::Window, true},
      {"Direct3D again", 1, true, TKind::D3D, 0, true, false, false, false, true, TKind::D3D, TCtl::Window, true},
  };
  for (const TCase& c : cases) {
    TAllocatorSwitches switches;
    switches.Gdi = c.Gdi;
    switches.NoExclusive = c.NoExclusive;
    TAllocatorRig rig(switches, c.Direct3D, c.Composition);
    rig.Drawer = NewOfKind(c.Before);
    TDeviceDrawer* before = rig.Drawer;
    // The earlier controller is a plain window one even in the full screen row, so there the
    // allocator has to replace the controller as well as the drawer.
    if (before) {
      // The drawer of an earlier allocation, in its controller.
      rig.Controller = New<TWinDrawController>(rig.Device, 0);
      rig.Controller->SetDrawer(before, false);
    }
    bool prefer = c.Prefer;
    EXPECT_EQ(rig.Allocate(c.Mode, prefer, c.Reason), c.Result) << c.What;
    EXPECT_EQ(KindOf(rig.Drawer), c.After) << c.What;
    EXPECT_EQ(ClassOf(rig.Controller), c.Controller) << c.What;
    EXPECT_EQ(prefer, c.PreferAfter) << c.What;
    // The row that fails leaves both pointers null, so there is nothing to look into.
    if (rig.Controller) {
      // The controller draws with the drawer, which the engine's wrapper owns.
      EXPECT_EQ(rig.Window()->Drawer(), rig.Drawer) << c.What;
      EXPECT_TRUE(rig.Window()->StateFlags() & DrawStateReady) << c.What;
      // Asserted rather than expected, because the next line calls the handler.
      ASSERT_TRUE(rig.Drawer->OnPaint) << c.What;
      EXPECT_EQ(rig.Drawer->OnPaint(rig.Drawer, nullptr, PaintBeginFrame), DrawResultOk) << c.What;
    }
  }
}

TEST(TWinFormControllerAllocator, AnUnchangedChoiceKeepsItsObjects) {
  TAllocatorRig rig;
  bool prefer = true;
  ASSERT_TRUE(rig.Allocate(1, prefer));
  TDrawController* controller = rig.Controller;
  TDeviceDrawer* drawer = rig.Drawer;
  // Counted after the first allocation, so only a further initialization by the second call would
  // change the number.
  const size_t inits = static_cast<TFakeDrawer*>(drawer)->Count(TDrawerSlot::InitDevice);
  ASSERT_TRUE(rig.Allocate(2, prefer));
  EXPECT_EQ(rig.Controller, controller);
  EXPECT_EQ(rig.Drawer, drawer);
  EXPECT_EQ(static_cast<TFakeDrawer*>(drawer)->Count(TDrawerSlot::InitDevice), inits);  // not made again
  // A new mode's controller takes the same drawer.
  ASSERT_TRUE(rig.Allocate(0, prefer));
  EXPECT_EQ(ClassOf(rig.Controller), TCtl::Exclusive);
  EXPECT_EQ(rig.Drawer, drawer);
  EXPECT_EQ(rig.Window()->Drawer(), drawer);
  // A window controller that outlived the change to mode 0 would still hold its channel and make
  // this 3.
  EXPECT_EQ(rig.Device->Channels(), 2u);  // the allocator's and one controller's
}

TEST(TWinFormControllerAllocator, PlacesTheWindowOnItsMonitor) {
  // The primary monitor is the second one and is 1024 high against 720, so a window placed on the
  // wrong monitor differs in its left edge and, when centred, in its top edge too.
  const std::vector<TFakeScreen::TMonitor> two = {{{0, 0, 1280, 720}, false}, {{1280, 0, 2560, 1024}, true}};
  struct TCase {
    const char* What;
    int32_t Mode;
    TSize Size;
    TAllocatorSwitches Switches;
    TRect Bounds;
    uint8_t Border;
    bool Hidden;
  } cases[] = {
      // Scaled down to 1280 x 720 less the frame, proportions kept, centred.
      {"bordered 1024 x 768", 1, {1024, 768}, {.Display = 1}, {178, 0, 1102, 720}, 5, true},
      {"resizable", 1, {800, 600}, {.Resize = true, .Display = 2}, {1512, 192, 2328, 831}, 1, true},
      {"borderless", 2, {800, 600}, {.Display = 2}, {1520, 212, 2320, 812}, 0, true},
      {"\"display\" 3 of 2: the primary one", 2, {800, 600}, {.Display = 3}, {1520, 212, 2320, 812}, 0, true},
      {"the whole desktop", 2, {2000, 500}, {.DesktopAlign = true}, {280, 262, 2280, 762}, 0, true},
      {"full screen", 0, {1, 1}, {.NoExclusive = true, .Display = 1}, {0, 0, 1280, 720}, 0, false},
      {"exclusive", 0, {1, 1}, {}, {1280, 0, 2560, 1024}, 0, true},
  };
  // For the first row, the frame leaves 1264 x 681 of the monitor. Height is the tighter limit, so
  // 1024 x 768 shrinks to 908 x 681, which is 924 x 720 with the frame, and the left edge is (1280
  // - 924) / 2 = 178. The borderless rows stay at exactly 800 x 600, although the fake controller
  // reports a frame for them too.
  for (const TCase& c : cases) {
    TAllocatorRig rig(c.Switches, true, false, two);
    bool prefer = true;
    ASSERT_TRUE(rig.Allocate(c.Mode, prefer, AllocateFirst, c.Size)) << c.What;
    EXPECT_EQ(rig.Allocator->DrawRect(), c.Bounds) << c.What;
    EXPECT_EQ(rig.Form->BorderStyle(), c.Border) << c.What;
    EXPECT_EQ(rig.Allocator->Hidden, c.Hidden) << c.What;
    // Display counts from 1 while Monitor() counts from 0. With no display given, or with number 3
    // of 2, the primary monitor at index 1 is expected.
    EXPECT_EQ(rig.Window()->Monitor(), c.Switches.Display == 1 ? 0 : 1) << c.What;
  }
}

TEST(TWinFormControllerAllocator, TheClientAreaIsTheShowsSizeInTheFrameOfTheStyleItGets) {
  struct TCase {
    const char* What;
    int32_t Mode;
    TAllocatorSwitches Switches;
    uint8_t Border;
  } cases[] = {
      {"fixed frame", 1, {}, BorderCaption},
      {"resizable", 1, {.Resize = true}, BorderSizeable},
      {"borderless", 2, {}, BorderNone},
  };
  // The form starts out sizeable, so a frame measured before the new style is set would be 16 x
  // 39. For the fixed frame that would give bounds of 336 x 279 and a client area of 330 x 254
  // instead of 320 x 240.
  for (const TCase& c : cases) {
    TAllocatorRig rig(c.Switches, true, false, {{{0, 0, 1280, 1024}, true}}, MakeStyledFrameController);
    bool prefer = true;
    ASSERT_TRUE(rig.Allocate(c.Mode, prefer, AllocateFirst, {320, 240})) << c.What;
    ASSERT_EQ(rig.Form->BorderStyle(), c.Border) << c.What;
    // The test applies the rectangle itself, so that the client area is measured from the bounds
    // and the style the allocator chose.
    rig.Form->SetBoundsRect(rig.Allocator->DrawRect());
    const TRect client = rig.Form->GetClientRect();
    EXPECT_EQ(client.Right - client.Left, 320) << c.What;
    EXPECT_EQ(client.Bottom - client.Top, 240) << c.What;
  }
}

// An allocation on the engine's thread, while the test's thread is the GUI thread.
struct THandOffRig : TAllocatorRig {
  TWatchdog Watchdog{30000, "allocator hand-off"};
  TOwned<TZelDrawController> Owner{New<TZelDrawController>(TDrawerAllocateEvent(&NoAllocation, nullptr))};
  bool Prefer = true;
  std::optional<bool> Result;  // set by the engine's thread when Allocate returns
  // Each test has to join this thread before the rig goes out of scope, since destroying a
  // joinable std::thread ends the program. The join also makes it valid to read Result, which has
  // no lock.
  std::thread Engine;

  THandOffRig() {
    // Set before the thread starts, so that Allocate finds itself off the GUI thread and posts its
    // work. The constructor returns only once something has been posted, so the tests begin with
    // the request already queued.
    Device->Gui = false;
    Engine = std::thread([this] {
      TSize size{640, 480};
      Result = Allocator->Allocate(Owner.Get(), Controller, Drawer, size, 1, Prefer, AllocateFirst);
    });
    while (Device->Posts == 0) std::this_thread::yield();
  }
};

TEST(TWinFormControllerAllocator, HandsItsWorkToTheGuiThreadAndWaits) {
  THandOffRig rig;
  // Nothing is made on the engine's thread: the GUI thread makes it.
  EXPECT_EQ(rig.Drawer, nullptr);
  // Must come before the join: the engine's thread is waiting for this work, and joining first
  // would leave both threads waiting.
  rig.Device->RunPosted();
  rig.Engine.join();
  // An empty optional does not equal true, so this also fails if Allocate never returned a value.
  EXPECT_EQ(rig.Result, true);
  EXPECT_EQ(ClassOf(rig.Controller), TCtl::Window);
  EXPECT_EQ(KindOf(rig.Drawer), TKind::D3D);
}

TEST(TWinFormControllerAllocator, AnAbandonedWaitEndsBeforeTheGuiThreadTakesItUp) {
  THandOffRig rig;
  // The GUI thread is stopping the engine and does not serve its queue.
  rig.Owner->SetAbandoned(true);
  // The join comes before the queue is served, so it can finish only if abandoning the owner ends
  // the wait by itself.
  rig.Engine.join();
  EXPECT_EQ(rig.Result, false);
  // By now the thread's function has returned and its local size is gone, so the late work must
  // not touch what the call passed in.
  rig.Device->RunPosted();  // what comes late changes nothing
  EXPECT_EQ(rig.Controller, nullptr);
  EXPECT_EQ(rig.Drawer, nullptr);
}

}  // namespace
