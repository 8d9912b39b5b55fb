/*
 * Checks TMouseMoveDetector against a clock set by hand, and TNavPanel against an in-memory host
 * and a bar that records its calls. TPanelRig ties the panel's picture and repaint callbacks to
 * its own vectors and lays the panel out. A test then adds settings text and calls Load, which
 * creates the bar through the global NavBarFactory and passes its bitmap out through those
 * callbacks. Mouse events go in as view pixels, reach the bar as bar pixels, and come back as a
 * TZelActionInfo. Two tests swap NavBarFactory to get the classic bar and must put it back,
 * because the variable is shared by the whole program.
 */
#include "ZelNavigationPanel3.h"

#include <gtest/gtest.h>

#include "kxCaptureLog.h"
#include "kxFakeNavBar.h"
#include "kxNavTestSupport.h"
#include "kxTestHost.h"

namespace {

// A scripted clock.
struct TTestClock {
  uint32_t Now = 1000;
  TMsClock Clock() {
    // The closure reads Now at each call, so a test moves time by assigning Now. It holds this, so
    // the clock has to be declared before the detector that uses it and stay in place.
    return [this] { return Now; };
  }
};

// A panel of an 800 x 600 view over the tests' host, with what it hands the
// overlay recorded.
class TPanelRig {
public:
  // The default position and alignment put the panel at the bottom centre of the view. The
  // callbacks are tied before any Load, because Load itself already hands out the first picture.
  explicit TPanelRig(TPointF position = {0, 100}, TPointF alignment = {0, 100}) : Panel(New<TNavPanel>()) {
    Panel->Accessor = Host.Host->Accessor();
    Panel->SetPicture = TNavSetPictureEvent::Of<&TPanelRig::SetPicture>(this);
    Panel->RepaintRequest = TNavRepaintEvent::Of<&TPanelRig::Repaint>(this);
    // The last argument is the panel's height in percent of the view: 10 % of 600 gives the 60
    // pixels that the expected rectangles build on.
    Panel->SetLayout(position, alignment, {0, 0, 800, 600}, 10);
    // The pictures are registered under "nav/" because a skin's file names are looked up in the
    // folder of its settings file. A classic skin finds them when it is loaded as nav/panel.ini.
    for (auto& [name, make] : TinySkinPictures()) Host.Pictures[u"nav/" + name] = make;
  }
  void AddFile(const WideString& name, const std::string& text) {
    Host.Source()->Files[name] = TBytes(text.begin(), text.end());
  }
  // A fake bar's settings: its names and a bitmap of 200 x 40.
  void AddFakeSettings(const WideString& name, const std::string& names = "home,backward,forward,pause,print,help,exit",
                       const std::string& common = "") {
    // The extra lines must follow the [Common] header directly to belong to that section, and each
    // has to bring its own line end, or the [Fake] header would be joined to it.
    AddFile(name, "[Common]\r\n" + common + "[Fake]\r\nNames=" + names + "\r\nWidth=200\r\nHeight=40\r\n");
  }
  // The buttons are named before Load, which resolves them against the names of the new bar. The
  // volume of 0.5 and the duration of 60000 are values that the tests look for again in the bar's
  // calls and in GetDuration.
  void Load(const WideString& name, std::vector<WideString> buttons = {u"home", u"forward"}) {
    Panel->SetButtons(std::move(buttons));
    Panel->Load(name, false, 0.5, 60000);
  }

  TTestHost Host;
  TFakePanelScreen Screen;
  TFakeNavBarFactory Factory;
  // Declared after the host, the screen and the factory, so the panel is made when they exist and
  // is destroyed before them.
  TOwned<TNavPanel> Panel;
  std::vector<TRect> PictureRects, Repaints;
  std::vector<TImage*> Pictures;
  int32_t NextIndex = 7;

private:
  void SetPicture(TImage* picture, const TImageDrawParams& params, int32_t& index, const TRect& rect) {
    Pictures.push_back(picture);
    PictureRects.push_back(rect);
    // An index of -1 asks for a new sprite, and the number given here comes back to the panel
    // through the reference. Later calls bring that number along and leave it unchanged.
    if (index == -1) index = NextIndex;
  }
  void Repaint(const TRect& rect) { Repaints.push_back(rect); }
};

}  // namespace

// --- Detector -----------------------------------------------------------------------

TEST(TMouseMoveDetector, CountsOnlyMovesOfMoreThanFivePixels) {
  TTestClock clock;
  TMouseMoveDetector* d = New<TMouseMoveDetector>();
  TOwned<TMouseMoveDetector> owned(d);
  d->Clock = clock.Clock();
  d->IdleTime = 100;
  EXPECT_FALSE(d->MouseAt(10, 10)) << "the first position is only recorded";
  EXPECT_EQ(d->Count, 1);
  // The clock already stands at 1000, so 0 shows that recording the first position does not count
  // as a move in time.
  EXPECT_EQ(d->LastMoveTime, 0u);
  clock.Now = 1050;
  EXPECT_FALSE(d->MouseAt(13, 12)) << "d = 5";
  EXPECT_EQ(d->LastX, 10);
  // The distance is the sum of both axes: from (10, 10) to (7, 8) it is 3 + 2 = 5. Measured from
  // the previous point (13, 12) it would be 6 + 4 = 10 and would count, so this step shows that
  // small moves do not shift the reference.
  EXPECT_FALSE(d->MouseAt(7, 8)) << "d = 5 from the reference, which stayed";
  EXPECT_TRUE(d->MouseAt(13, 13)) << "d = 6";
  EXPECT_EQ(d->Count, 2);
  EXPECT_EQ(d->LastMoveTime, 1050u);
  clock.Now = 1150;
  // The rest must be longer than IdleTime: 1150 - 1050 = 100 is not enough, 101 is.
  EXPECT_FALSE(d->IsIdle()) << "exactly IdleTime";
  clock.Now = 1151;
  EXPECT_TRUE(d->IsIdle());
}

// IdleTime keeps its default here. The comparison is strict, so 0 ms after the move is not yet
// idle and 1 ms is.
TEST(TMouseMoveDetector, RestsOneMillisecondAfterTheLastMoveWithIdleTime0) {
  TTestClock clock;
  TOwned<TMouseMoveDetector> d(New<TMouseMoveDetector>());
  d->Clock = clock.Clock();
  d->MouseAt(0, 0);
  d->MouseAt(100, 0);
  EXPECT_FALSE(d->IsIdle());
  clock.Now += 1;
  EXPECT_TRUE(d->IsIdle());
}

// The second start lies 16 ms before the 32-bit clock wraps, so after 500 ms Now reads 484. The
// elapsed time has to come from an unsigned difference; comparing the times themselves would fail
// there.
TEST(TMouseMoveDetector, SetIdleBothWaysAcrossTheClockWrap) {
  for (uint32_t start : {1000u, 0xFFFFFFF0u}) {
    TTestClock clock;
    clock.Now = start;
    TOwned<TMouseMoveDetector> d(New<TMouseMoveDetector>());
    d->Clock = clock.Clock();
    d->IdleTime = 3000;
    d->SetIdle(true);
    EXPECT_TRUE(d->IsIdle()) << "at rest at once";
    clock.Now += 500;
    d->SetIdle(false);
    clock.Now += 2000;
    // This question comes 2000 ms after SetIdle(false) and starts the count. Had the count started
    // at SetIdle(false), the next check, 5000 ms after it, would already report idle.
    EXPECT_FALSE(d->IsIdle()) << "the idle time starts at the first question";
    clock.Now += 3000;
    EXPECT_FALSE(d->IsIdle());
    clock.Now += 1;
    EXPECT_TRUE(d->IsIdle()) << start;
    // The detector has not seen a position yet, so this call only sets the reference and the next
    // one, 40 pixels away, is the move.
    d->MouseAt(0, 0);
    d->MouseAt(0, 40);
    EXPECT_FALSE(d->IsIdle());
    clock.Now += 3001;
    EXPECT_TRUE(d->IsIdle()) << start;
  }
}

// --- Panel with the recording bar ---------------------------------------------------

TEST(TNavPanel, LoadsTheBarOfTheSettingsFile) {
  TPanelRig rig;
  rig.AddFakeSettings(u"nav/panel.ini", "home,backward,forward");
  // The two axes differ so that a mix-up shows: 144 / 96 gives the expected 1.5, while the
  // horizontal 120 would give 1.25.
  rig.Screen.PixelsPerInch = {120, 144};
  // The bar's names number home 0, backward 1 and forward 2. "Home" differs in case and "exit" is
  // absent, so what remains is 2,0 in the order asked for, not in the skin's order.
  rig.Load(u"nav/panel.ini", {u"forward", u"Home", u"exit", u"home"});
  ASSERT_NE(rig.Factory.Last, nullptr);
  EXPECT_EQ(rig.Factory.Kinds, std::vector<WideString>{u""});
  EXPECT_EQ(rig.Factory.Last->Folder, u"nav/");
  // Names the bar lacks are skipped (the comparison keeps case); the scale is
  // the vertical pixels per inch / 96.
  EXPECT_EQ(rig.Factory.Last->Calls, (std::vector<std::string>{"LoadSkin", "SetWidth 800", "SetScale 1.500000",
                                                                "SetButtons 2,0", "Update 0", "SetVolume 0.500000"}));
  EXPECT_EQ(rig.Panel->GetDuration(rig.Panel->Bar()), 60000);
}

TEST(TNavPanel, AsksForTheVideoBarWithItsHeight) {
  TPanelRig rig;
  rig.AddFakeSettings(u"panel.ini", "home", "VideoStyle=1\r\n");
  rig.Panel->Load(u"panel.ini", true, 1, 0);
  EXPECT_TRUE(rig.Panel->VideoStyle);
  EXPECT_EQ(rig.Factory.Kinds, std::vector<WideString>{u"video"});
  EXPECT_EQ(rig.Factory.Last->Folder, u"");
  // The third call, where the classic bar gets SetScale. The height is again 10 % of 600.
  EXPECT_EQ(rig.Factory.Last->Calls[2], "SetHeight 60");
  // At its own size at the bottom centre.
  ASSERT_EQ(rig.PictureRects.size(), 1u);
  // The 200 x 40 bitmap is not stretched to the height of 60 as a classic bar is: left is (800 -
  // 200) / 2 = 300 and top is 600 - 40 = 560.
  EXPECT_EQ(rig.PictureRects[0], (TRect{300, 560, 500, 600}));
}

// Both kinds of slash count, whichever comes last, and the delimiter stays in the result so that a
// file name can be appended directly. A bare file name gives an empty folder.
TEST(TNavPanel, TakesTheFolderUpToTheLastDelimiter) {
  EXPECT_EQ(NavFolderOf(u"panel.ini"), u"");
  EXPECT_EQ(NavFolderOf(u"nav\\skins/panel.ini"), u"nav\\skins/");
  EXPECT_EQ(NavFolderOf(u"nav/skins\\panel.ini"), u"nav/skins\\");
  EXPECT_EQ(NavFolderOf(u"/panel.ini"), u"/");
}

TEST(TNavPanel, PlacesTheBitmapByItsAnchorAndMapsRepaints) {
  TPanelRig rig;
  rig.AddFakeSettings(u"panel.ini");
  rig.Load(u"panel.ini");
  // Height 10 % of 600; width 60 x 200 / 40; bottom centre of the view.
  ASSERT_EQ(rig.PictureRects.size(), 1u);
  EXPECT_EQ(rig.PictureRects[0], (TRect{250, 540, 550, 600}));
  EXPECT_EQ(rig.Panel->PanelRect, rig.PictureRects[0]);
  EXPECT_EQ(rig.Panel->SpriteIndex, 7);
  EXPECT_EQ(rig.Pictures[0], rig.Panel->PanelPicture());
  EXPECT_EQ(rig.Panel->PanelPicture()->Width(), 200);
  EXPECT_EQ(rig.Repaints.back(), (TRect{250, 540, 550, 600}));

  // Bar pixels scale by 1.5: left and top truncated, right and bottom rounded up.
  rig.Factory.Last->Changed({10, 5, 21, 15});
  // Top is 540 + 5 x 1.5 = 547.5, cut to 547; right is 250 + 21 x 1.5 = 281.5, raised to 282.
  // Rounding outwards keeps view pixels that the changed area only partly covers inside the
  // repaint.
  EXPECT_EQ(rig.Repaints.back(), (TRect{265, 547, 282, 563}));
  ASSERT_EQ(rig.PictureRects.size(), 2u);
  EXPECT_EQ(rig.Pictures[1], rig.Panel->PanelPicture()) << "a new picture for each change";
}

TEST(TNavPanel, PlacesNothingWithoutAreaOrLayout) {
  {
    TPanelRig rig;
    rig.Panel->ViewScale = 0;
    rig.AddFakeSettings(u"panel.ini");
    rig.Load(u"panel.ini");
    EXPECT_TRUE(rig.PictureRects.empty());
    EXPECT_EQ(rig.Panel->MouseDown(1, 16, 400, 590).Kind, akNone);
    EXPECT_FALSE(rig.Panel->MouseOver);
    // The six calls are those Load makes: LoadSkin, SetWidth, SetScale, SetButtons, Update and
    // SetVolume. A seventh would be the press above.
    EXPECT_EQ(rig.Factory.Last->Calls.size(), 6u) << "no mouse event reaches the bar";
  }
  {
    TPanelRig rig;
    // The rig's constructor has already called SetLayout, so the flag is cleared by hand, before
    // Load would place the bitmap.
    rig.Panel->Placed = false;
    rig.AddFakeSettings(u"panel.ini");
    rig.Load(u"panel.ini");
    EXPECT_TRUE(rig.PictureRects.empty());
  }
}

// BarCall reads button, shift state, x, y and kind (0 move, 1 down, 2 up). Bar pixels are rounded
// to the nearest: (120 - 250) / 1.5 = -86.67 gives -87 and (100 - 540) / 1.5 = -293.33 gives -293.
// Leaving the panel sends one last move so that the bar can drop its hover, and a held button
// keeps the moves coming until the release.
TEST(TNavPanel, RoutesMouseEventsToTheBar) {
  struct TStep {
    char Kind;  // m move, d down, u up
    int32_t Button, X, Y;
    const char* BarCall;  // null: the bar sees nothing
    bool MouseOver;
    uint8_t Action;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
  };
  // The panel lies at (250, 540)-(550, 600); bar pixels are screen / 1.5.
  const TCase cases[] = {
      {"a move over the panel and out",
       {{'m', 0, 400, 570, "Mouse 1 0 100 20 0", true, akNavPanel},
        {'m', 0, 100, 100, "Mouse 1 0 -100 -293 0", false, akNone},
        {'m', 0, 120, 100, nullptr, false, akNone}}},
      {"a drag leaving the panel, released outside",
       {{'m', 0, 400, 570, "Mouse 1 0 100 20 0", true, akNavPanel},
        {'d', 1, 400, 570, "Mouse 1 16 100 20 1", true, akNavPanel},
        {'m', 0, 100, 100, "Mouse 1 16 -100 -293 0", false, akNone},
        {'m', 0, 120, 100, "Mouse 1 16 -87 -293 0", false, akNone},
        {'u', 1, 120, 100, "Mouse 1 16 -87 -293 2", false, akNone},
        {'m', 0, 130, 100, nullptr, false, akNone}}},
      {"a right click on the panel",
       {{'d', 2, 400, 570, nullptr, true, akNone}, {'u', 2, 400, 570, nullptr, true, akNone}}},
      {"a press outside", {{'d', 1, 100, 100, nullptr, false, akNone}, {'u', 1, 400, 570, "Mouse 1 16 100 20 2", true, akNavPanel}}},
  };
  for (const TCase& c : cases) {
    TPanelRig rig;
    rig.AddFakeSettings(u"panel.ini");
    rig.Load(u"panel.ini");
    std::vector<std::string>& calls = rig.Factory.Last->Calls;
    for (const TStep& s : c.Steps) {
      const size_t before = calls.size();
      TZelActionInfo action;
      // The shift state of a move follows the panel's own Pressed flag, so the 16 in the expected
      // calls of a drag also proves that the panel remembers the press after the pointer has left.
      if (s.Kind == 'm') action = rig.Panel->MouseMove(rig.Panel->Pressed ? 16 : 0, s.X, s.Y);
      if (s.Kind == 'd') action = rig.Panel->MouseDown(s.Button, 16, s.X, s.Y);
      if (s.Kind == 'u') action = rig.Panel->MouseUp(s.Button, 16, s.X, s.Y);
      // The count is checked as well as the text, so an event delivered twice fails even if its
      // last call looks right.
      if (s.BarCall) {
        ASSERT_EQ(calls.size(), before + 1) << c.Name;
        EXPECT_EQ(calls.back(), s.BarCall) << c.Name;
      } else {
        EXPECT_EQ(calls.size(), before) << c.Name << " " << s.X;
      }
      EXPECT_EQ(rig.Panel->MouseOver, s.MouseOver) << c.Name << " " << s.X;
      EXPECT_EQ(action.Kind, s.Action) << c.Name << " " << s.X;
    }
    EXPECT_FALSE(rig.Panel->Pressed) << c.Name;
  }
}

// The main form moves the engine's pointer to (2147483647, 2147483647) when
// it leaves the window: from over a panel that starts left of the view the
// bar still gets that move in its own pixels.
TEST(TNavPanel, TheFarMoveOfALeavingPointerReachesTheBarInRange) {
  TPanelRig rig;
  rig.AddFakeSettings(u"panel.ini");
  rig.Load(u"panel.ini");
  // The rectangle is set by hand to start left of the view while keeping the width of 300, so the
  // scale remains 1.5.
  rig.Panel->PanelRect = {-100, 540, 200, 600};
  std::vector<std::string>& calls = rig.Factory.Last->Calls;
  // The pointer must be over the panel first; otherwise the far move would count as one outside it
  // and would not be passed on.
  EXPECT_EQ(rig.Panel->MouseMove(0, 0, 570).Kind, akNavPanel);
  EXPECT_EQ(rig.Panel->MouseMove(0, 2147483647, 2147483647).Kind, akNone);
  // The distance from the left edge, 2147483647 + 100, does not fit 32 signed bits, so it has to
  // be widened before the division: 2147483747 / 1.5 gives 1431655831. For y, 2147483107 / 1.5
  // gives 1431655405.
  EXPECT_EQ(calls.back(), "Mouse 1 0 1431655831 1431655405 0");
  EXPECT_FALSE(rig.Panel->MouseOver);
}

TEST(TNavPanel, TurnsButtonsIntoActions) {
  struct TCase {
    std::string Names;
    std::vector<WideString> Buttons;
    // An index into the buttons actually shown, after names the skin lacks are dropped: with
    // {print, forward} on a skin without print, slot 0 is forward. A slot past the end gives
    // akNavPanel, and -1 means pause for the video bar alone.
    int32_t Slot;
    bool Video;
    uint8_t Kind;
  };
  const std::vector<WideString> all = {u"home", u"backward", u"forward", u"pause", u"print", u"help", u"exit"};
  const TCase cases[] = {
      {"home,backward,forward,pause,print,help,exit", all, 0, false, akGotoSlide},
      {"home,backward,forward,pause,print,help,exit", all, 1, false, akPrevSlide},
      {"home,backward,forward,pause,print,help,exit", all, 2, false, akNextSlide},
      {"home,backward,forward,pause,print,help,exit", all, 3, false, akPause},
      {"home,backward,forward,pause,print,help,exit", all, 4, false, akPrint},
      {"home,backward,forward,pause,print,help,exit", all, 5, false, akHelp},
      {"home,backward,forward,pause,print,help,exit", all, 6, false, akExit},
      // The slot names the shown button, not the skin's order.
      {"home,backward,forward,pause,print,help,exit", {u"exit", u"help"}, 1, false, akHelp},
      {"home,backward,forward", {u"forward"}, 0, false, akNextSlide},
      {"home,backward,forward", {u"print", u"forward"}, 0, false, akNextSlide},
      {"home,backward,forward", {u"forward"}, 3, false, akNavPanel},
      {"home,backward,forward", {u"forward"}, -1, false, akNavPanel},
      {"home,backward,forward", {u"forward"}, -1, true, akPause},
      {"home,unknown", {u"unknown"}, 0, false, akNavPanel},
  };
  for (const TCase& c : cases) {
    TPanelRig rig;
    rig.AddFakeSettings(u"panel.ini", c.Names, c.Video ? "VideoStyle=1\r\n" : "");
    rig.Load(u"panel.ini", c.Buttons);
    // The bar receives the address of the slot, not its value. This holds because c refers to an
    // element of cases, which outlives the rig.
    rig.Factory.Last->ClickOnUp = &c.Slot;
    // The click goes to the centre of the actual rectangle, since a video bar is placed at another
    // size than a classic one: (400, 580) against (400, 570).
    const TRect r = rig.Panel->PanelRect;
    const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
    rig.Panel->MouseDown(1, 16, x, y);
    EXPECT_EQ(rig.Panel->MouseUp(1, 0, x, y).Kind, c.Kind) << c.Names << " slot " << c.Slot;
  }
}

// Without the file the factory is not even asked, so the panel is left with a null bar. Update and
// the mouse methods must still be callable in that state and report no action.
TEST(TNavPanel, HasNoBarWithoutItsSettingsFile) {
  TPanelRig rig;
  rig.Load(u"missing.ini");
  EXPECT_EQ(rig.Panel->Bar(), nullptr);
  EXPECT_TRUE(rig.Factory.Kinds.empty());
  rig.Panel->Update(100);
  EXPECT_EQ(rig.Panel->MouseDown(1, 16, 400, 570).Kind, akNone);
  EXPECT_EQ(rig.Panel->MouseUp(1, 0, 400, 570).Kind, akNone);
  EXPECT_FALSE(rig.Panel->MouseOver);
  EXPECT_TRUE(rig.PictureRects.empty());
}

// --- Panel with the classic bar -----------------------------------------------------

TEST(TNavPanel, ShowsTheClassicBarOfASubfolder) {
  TPanelRig rig;
  rig.AddFile(u"nav/panel.ini", TinySkin(3));
  // The classic bar, not the fake: the real factory entry.
  TNavBarFactory fake = NavBarFactory;
  // Only Load consults the factory, so the swap surrounds just that call. It is undone before the
  // first ASSERT, which would leave the test on failure and skip the restoring line.
  NavBarFactory = [](const WideString&) -> TCustomNavBar* { return New<TNavBar>(); };
  rig.Load(u"nav/panel.ini", {u"pause", u"home"});
  NavBarFactory = fake;
  auto* bar = dynamic_cast<TNavBar*>(rig.Panel->Bar());
  ASSERT_NE(bar, nullptr);
  // The skin defines three actions, but only the two buttons asked for become objects. The width
  // follows from them: margins of 1 on both sides and two buttons of 4 make 10.
  EXPECT_EQ(bar->Objects()->Count, 2);
  ASSERT_EQ(rig.PictureRects.size(), 1u);
  // 10 x 6 pixels at a height of 60: 100 wide, at the bottom centre.
  EXPECT_EQ(rig.PictureRects[0], (TRect{350, 540, 450, 600}));
  EXPECT_EQ(rig.Panel->PanelPicture()->Width(), 10);
  // The first button starts at (1, 1) behind the margin, and its 2 x 2 picture is centred in the 4
  // x 4 background, so (2, 2) is the picture's first pixel.
  EXPECT_EQ(NavPixel(bar->Bitmap(), 2, 2), BtnColors[nbsNormal]);
  // A click on the first shown button (pause) at bar pixel (2, 2).
  rig.Panel->MouseMove(0, 370, 560);
  // The bar is shown ten times enlarged: (370 - 350) / 10 = 2 and (560 - 540) / 10 = 2.
  rig.Panel->MouseDown(1, 16, 370, 560);
  EXPECT_EQ(rig.Panel->MouseUp(1, 0, 370, 560).Kind, akPause);
}

TEST(TNavPanel, DropsTheBarOfAMalformedSkinAndSaysWhy) {
  TCaptureLogScope log;
  TPanelRig rig;
  TNavBarFactory fake = NavBarFactory;
  NavBarFactory = [](const WideString&) -> TCustomNavBar* { return New<TNavBar>(); };
  // The first skin puts the buttons in cell 5,5 of a 3 x 1 grid; the second gives bounds of three
  // numbers where four are needed. Both must end as a missing bar and a log line, not as an
  // exception out of Load.
  for (const std::string& skin : {std::string("[Common]\r\nColsCount=3\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=5,5\r\n"),
                                  TinySkin(1, "", "[Action-home]\r\nBtnTextureNormalBounds=0,0,20\r\n")}) {
    // Both skins use the same name, so the second replaces the first in the host and is loaded
    // into the same panel.
    rig.AddFile(u"panel.ini", skin);
    rig.Load(u"panel.ini", {u"home"});
    EXPECT_EQ(rig.Panel->Bar(), nullptr);
    EXPECT_EQ(rig.Panel->MouseDown(1, 16, 400, 570).Kind, akNone);
  }
  NavBarFactory = fake;
  EXPECT_TRUE(log.Log->Has(u"Navigation panel \"panel.ini\" not loaded: The buttons' cell (5:5) lies outside the grid"));
  EXPECT_TRUE(log.Log->Has(u"But ZEL found only 3 values."));
}

TEST(TNavPanel, ReloadingEmptiesTheOldSprite) {
  TPanelRig rig;
  rig.AddFakeSettings(u"panel.ini");
  rig.Load(u"panel.ini");
  ASSERT_EQ(rig.Pictures.size(), 1u);
  rig.Load(u"missing.ini");
  // One call comes from the first load and one from the reload, which has no bar to show but still
  // has to report that the old picture is gone. Without that call the overlay would keep a pointer
  // to a freed picture.
  ASSERT_EQ(rig.Pictures.size(), 2u);
  EXPECT_EQ(rig.Pictures[1], nullptr) << "the overlay's sprite lets the freed picture go";
  EXPECT_EQ(rig.Panel->PanelPicture(), nullptr);
}
