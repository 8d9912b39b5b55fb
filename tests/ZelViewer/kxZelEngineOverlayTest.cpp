// The engine with the overlay its unit builds: frames, clicks on the panel and
// the dialogs that actions open and close, through the engine.
#include <gtest/gtest.h>

#include "ZelThirdSlide3.h"
#include "kxCaptureLog.h"
#include "kxFakeNavBar.h"
#include "kxTestHost.h"
#include "kxWatchdog.h"
#include "kxZelEngine.h"
#include "kxZelEngineTestSupport.h"
#include "kxZelSlide.h"

namespace {

// The unit's builder, over a host that holds the panel's skin and the logo
// (the engine's shows come from the disk).
TOverlayBuilder RealBuilder = nullptr;
TTestHost* OverlayHost = nullptr;

TEngineOverlay* BuildOnHost(const TOverlayRequest& request) {
  TOverlayRequest onHost = request;
  onHost.Accessor = OverlayHost->Host->Accessor();
  return RealBuilder(onHost);
}

struct TEngineOverlayTest : testing::Test {
  TEngineOverlayTest() : FSavedClock(OverlayClock) {
    OverlayClock = [this] { return Now; };
    const std::string panel = "[Fake]\r\nNames=help,forward\r\nWidth=200\r\nHeight=40\r\n";
    Host.Source()->Files[u"panel.ini"] = TBytes(panel.begin(), panel.end());
    Host.AddPicture(u"logo.png", 80, 60, A8R8G8B8, [](int32_t, int32_t) { return 0xFF808080u; });
    ZelThirdSlide3Initialize();
    RealBuilder = OverlayBuilder;
    OverlayHost = &Host;
    OverlayBuilder = BuildOnHost;
  }
  ~TEngineOverlayTest() override {
    OverlayClock = FSavedClock;
    OverlayHost = nullptr;
  }

  void Open() {
    H.Open(ThreeSlides({"opt_fcp=1", "opt_nav_inifile=panel.ini", "opt_cp=Bottom", "opt_newnavbuttons_count=2",
                        "opt_newnavbutton1=help", "opt_newnavbutton2=forward", "opt_logo=1", "opt_logo_fn=logo.png",
                        "[dialog_help]"}));
    ASSERT_TRUE(H.Clock);
    ASSERT_TRUE(H.StepUntil([&] { return E->WindowCount() == 3 || E->SlidesLoaded(); }));
  }
  TThirdSlide* Overlay() const { return dynamic_cast<TThirdSlide*>(E->Overlay()); }
  // A press and a release at the panel's centre.
  void ClickPanel() {
    const TRect& r = Overlay()->PanelRect;
    const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
    E->HandleMouse(TEngineMouseData(0, x, y, 1, 1));
    E->HandleMouse(TEngineMouseData(16, x, y, 1, 2));
  }

  TWatchdog Watchdog{120000, "engine overlay test"};
  TCaptureLogScope Log;
  TFakePanelScreen Screen;
  TFakeNavBarFactory Factory;
  TTestHost Host{{640, 480}};
  uint32_t Now = 5000;
  TEngineHarness H{false};  // the slide unit builds the slides and the dialogs
  TZelEngine* E = H.Engine;

private:
  TMsClock FSavedClock;
};

}  // namespace

TEST_F(TEngineOverlayTest, AFrameDrawsTheOverlayLast) {
  Open();
  TThirdSlide* overlay = Overlay();
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(overlay->NavPanel());
  ASSERT_TRUE(H.StepUntil([&] { return H.Allocator.Drawer && H.Allocator.Drawer->Draws.size() >= 2; }));
  H.Allocator.Drawer->ClearCalls();
  overlay->Changed[0] = 1;
  ASSERT_TRUE(H.StepUntil([&] { return H.Allocator.Drawer->Draws.size() >= 2; }));
  const auto& draws = H.Allocator.Drawer->Draws;
  EXPECT_EQ(draws[draws.size() - 2].Image, overlay->LogoPicture());
  EXPECT_EQ(draws.back().Image, overlay->NavPanel()->PanelPicture());
}

TEST_F(TEngineOverlayTest, APanelClickBecomesItsActionAndDialogsOpenAndClose) {
  Open();
  TThirdSlide* overlay = Overlay();
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(Factory.Last);
  // The bar's first slot is "help".
  const int32_t slot = 0;
  Factory.Last->ClickOnUp = &slot;
  H.ClearNotices();
  ClickPanel();
  ASSERT_TRUE(overlay->HasDialog());
  EXPECT_EQ(overlay->TopDialog()->DialogName, u"help");
  EXPECT_TRUE(E->IsDialogShown());
  // The press the panel took is no click on the slides: no slide action follows.
  for (const TPostedNotice& n : H.Notices())
    if (n.Code == NoticeAction) {
      EXPECT_EQ(n.Values[0], akNavPanel);
    }

  // Closing fades the dialog out from its first frame on, then removes it.
  EXPECT_TRUE(E->ExecuteAction(MakeActionInfo(akCloseDialog, 0)));
  E->MainLoop();
  Now += TThirdSlide::DialogFadeTime + 1;
  ASSERT_TRUE(H.StepUntil([&] { return !overlay->HasDialog(); }, 200));
  EXPECT_FALSE(E->IsDialogShown());
}
