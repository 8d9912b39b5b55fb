/*
 * Tests the overlay that lies over a show: the anchor arithmetic, the logo, the navigation panel
 * with its fades and mouse input, and the stack of dialogs. An overlay test makes a TOverlayRig,
 * has Build create the overlay from option lines and then drives it by hand. Mouse feeds input,
 * adding to Now passes time, Update moves the fades on and Draw records the calls in the fake
 * drawer. A fade shows a new level only after an Update, so the expected opacities are exact sums
 * of the time added.
 */
#include "ZelThirdSlide3.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kxFakeDrawer.h"
#include "kxFakeNavBar.h"
#include "kxShowSettings.h"
#include "kxTestHost.h"
#include "kxZelSlide.h"

namespace {

// An overlay of an 800 x 600 view over the tests' host, on a scripted clock,
// with the recording bar behind its panel ("panel.ini": 200 x 40 pixels).
class TOverlayRig {
public:
  // The initializer list saves the global clock before the body replaces it, so FSavedClock holds
  // the one found. The new clock reads Now through this, which ties it to the rig's life.
  TOverlayRig() : Host({800, 600}), FSavedClock(OverlayClock) {
    OverlayClock = [this] { return Now; };
    const std::string panel = "[Fake]\r\nNames=home,forward\r\nWidth=200\r\nHeight=40\r\n";
    Host.Source()->Files[u"panel.ini"] = TBytes(panel.begin(), panel.end());
    Host.AddPicture(u"logo.png", 80, 60, A8R8G8B8, [](int32_t, int32_t) { return 0xFF808080u; });
  }
  ~TOverlayRig() {
    // The overlay goes first, while the clock and the repaint event it was given still point into
    // a living rig.
    Overlay.Reset();
    OverlayClock = FSavedClock;
  }

  // Each string is one line of the [main] section. The ini object lives only for this call, and a
  // further call replaces the overlay made before.
  void Build(std::initializer_list<const char*> main, TRect view = {0, 0, 800, 600}, bool logoOnly = false) {
    AnsiString text = "[main]\r\n" + JoinLines(main);
    TOwned<TIniFile> settings(NewSettings(text));
    Overlay.Reset(BuildOverlay(Host.Host->Accessor(), settings.Get(), view, logoOnly, {}, {}, {},
                               TNavRepaintEvent::Of<&TOverlayRig::Repaint>(this),
                               {view.Right - view.Left, view.Bottom - view.Top}, 1, 60000));
  }
  // The panel's sprite opacity.
  float PanelOpacity() const { return Overlay->Sprites()[static_cast<size_t>(Overlay->PanelSprite)].Params.Opacity; }
  TZelDialog* NewDialog(const WideString& name, bool pause = false) { return New<TZelDialog>(Host.Host, name, pause); }
  void Draw() { Drawer.Draw(Overlay.Get()); }
  // The order of arguments differs from MouseEvent, which takes the state first. The hit object
  // and the text are dropped; the action stays in LastAction for the test to read.
  bool Mouse(int32_t kind, int32_t x, int32_t y, int32_t button = 1, uint8_t state = 0) {
    TZelObject* hit = nullptr;
    WideString text;
    return Overlay->MouseEvent(state, x, y, kind, button, hit, text, LastAction);
  }

  TTestHost Host;
  TFakePanelScreen Screen;
  TFakeNavBarFactory Factory;
  TFakeDrawer Drawer;
  uint32_t Now = 5000;
  TOwned<TThirdSlide> Overlay;
  std::vector<TRect> Repaints;
  TZelActionInfo LastAction;

private:
  void Repaint(const TRect& rect) { Repaints.push_back(rect); }
  TMsClock FSavedClock;
};

}  // namespace

// --- Anchors ------------------------------------------------------------------------

TEST(GetAnchorPoints, GivesTheNineAnchors) {
  struct TCase {
    int32_t Code;
    TPointF P, A;
  };
  // Coordinates are percentages of half the area, from -100 at the left or top to 100 at the right
  // or bottom. A margin of 20 pulls P in to 80 while A stays at 100. Codes 0 to 7 run clockwise
  // from the top left and 8 is the centre. The unknown code 9 also gives the centre, and 130 = 128
  // + 2 and 136 = 128 + 8 act as 2 and 8.
  const TCase cases[] = {
      {0, {-80, -80}, {-100, -100}}, {1, {0, -80}, {0, -100}},  {2, {80, -80}, {100, -100}}, {3, {80, 0}, {100, 0}},
      {4, {80, 80}, {100, 100}},     {5, {0, 80}, {0, 100}},    {6, {-80, 80}, {-100, 100}}, {7, {-80, 0}, {-100, 0}},
      {8, {0, 0}, {0, 0}},           {9, {0, 0}, {0, 0}},       {130, {80, -80}, {100, -100}}, {136, {0, 0}, {0, 0}},
  };
  for (const TCase& c : cases) {
    TPointF p, a;
    GetAnchorPoints(c.Code, 20, p, a);
    EXPECT_EQ(p.X, c.P.X) << c.Code;
    EXPECT_EQ(p.Y, c.P.Y) << c.Code;
    EXPECT_EQ(a.X, c.A.X) << c.Code;
    EXPECT_EQ(a.Y, c.A.Y) << c.Code;
  }
}

TEST(PlaceAnchored, RoundsTiesToEven) {
  // Centre of 101 is 50.5 -> 50; half of 3 is 1.5 -> 2, of 5 2.5 -> 2.
  EXPECT_EQ(PlaceAnchored({0, 0}, {0, 0}, {0, 0, 101, 103}, 3, 3), (TRect{48, 50, 51, 53}));
  // Down the height, the centre of 103 is 51.5 and goes to the even 52; less the 2 taken as half
  // of 5, that is a top of 50. The full 5 is then added, so rounding never changes the size.
  EXPECT_EQ(PlaceAnchored({0, 0}, {0, 0}, {0, 0, 101, 103}, 5, 5), (TRect{48, 50, 53, 55}));
  EXPECT_EQ(PlaceAnchored({100, 100}, {100, 100}, {10, 20, 110, 220}, 30, 40), (TRect{70, 190, 110, 220}));
}

// --- Logo ---------------------------------------------------------------------------

TEST(TThirdSlide, PlacesTheLogoByItsPosition) {
  struct TCase {
    const char* Pos;
    const char* Offset;
    TRect Rect;
  };
  // Positions 0 to 3 are the middles of the left, top, right and bottom edges, 4 is the centre and
  // 5 to 8 are the corners clockwise from the top left; the unknown 9 falls back to the centre.
  // The offset is a percentage of half the view: 10 % of 400 moves the left logo in by 40 pixels,
  // and the centred one stays.
  const TCase cases[] = {
      {"0", "0", {0, 270, 80, 330}},     {"1", "0", {360, 0, 440, 60}},    {"2", "0", {720, 270, 800, 330}},
      {"3", "0", {360, 540, 440, 600}},  {"4", "0", {360, 270, 440, 330}}, {"5", "0", {0, 0, 80, 60}},
      {"6", "0", {720, 0, 800, 60}},     {"7", "0", {720, 540, 800, 600}}, {"8", "0", {0, 540, 80, 600}},
      {"9", "0", {360, 270, 440, 330}},  {"0", "10", {40, 270, 120, 330}}, {"4", "10", {360, 270, 440, 330}},
  };
  for (const TCase& c : cases) {
    TOverlayRig rig;
    const std::string pos = std::string("opt_logo_pos=") + c.Pos, offset = std::string("opt_logo_offset=") + c.Offset;
    rig.Build({"opt_logo=1", "opt_logo_fn=logo.png", pos.c_str(), offset.c_str(), "opt_logo_opacity=40"});
    ASSERT_EQ(rig.Overlay->LogoSprite, 0) << c.Pos;
    const TThirdSlide::TSprite& s = rig.Overlay->Sprites()[0];
    EXPECT_EQ(s.Position.X, c.Rect.Left) << c.Pos << " " << c.Offset;
    EXPECT_EQ(s.Position.Y, c.Rect.Top) << c.Pos << " " << c.Offset;
    // The picture is 80 x 60 already, so it is drawn unscaled. The right and bottom in the table
    // are not compared.
    EXPECT_EQ(s.XAxis.X, 1);
    EXPECT_EQ(s.Params.Opacity, 40);
  }
}

TEST(TThirdSlide, HalvesALargeLogoWhileItStaysTwiceTheTarget) {
  TOverlayRig rig;
  rig.Host.AddPicture(u"big.png", 1600, 1200, A8R8G8B8, [](int32_t x, int32_t) { return x < 800 ? 0xFFFF0000u : 0xFF0000FFu; });
  rig.Build({"opt_logo=1", "opt_logo_fn=big.png", "opt_logo_pos=4", "opt_logo_size=10"});
  ASSERT_EQ(rig.Overlay->LogoSprite, 0);
  // 1600 x 1200 -> 800 x 600 -> 400 x 300 -> 200 x 150 -> 100 x 75 (2 x 80 > 100).
  ASSERT_NE(rig.Overlay->LogoPicture(), nullptr);
  EXPECT_EQ(rig.Overlay->LogoPicture()->Width(), 100);
  EXPECT_EQ(rig.Overlay->LogoPicture()->Height(), 75);
  rig.Draw();
  ASSERT_EQ(rig.Drawer.Draws.size(), 1u);
  const TFakeDrawer::TDrawCall& d = rig.Drawer.Draws[0];
  EXPECT_EQ(d.Image, rig.Overlay->LogoPicture());
  // The axes do the scaling the halving left over: 80 / 100 = 0.8 across and 60 / 75 = 0.8 down.
  // Centred, that starts at (800 - 80) / 2 = 360 and (600 - 60) / 2 = 270.
  EXPECT_FLOAT_EQ(d.XAxis.X * 100, 80);
  EXPECT_FLOAT_EQ(d.YAxis.Y * 75, 60);
  EXPECT_EQ(d.Position.X, 360);
  EXPECT_EQ(d.Position.Y, 270);
}

TEST(TThirdSlide, ShowsNoLogoOfNoSizeOrInAViewWithoutHeight) {
  for (const char* size : {"opt_logo_size=0", "opt_logo_size=-1"}) {
    TOverlayRig rig;
    rig.Build({"opt_logo=1", "opt_logo_fn=logo.png", size});
    EXPECT_EQ(rig.Overlay->LogoSprite, -1) << size;
    EXPECT_TRUE(rig.Overlay->Sprites().empty());
  }
  TOverlayRig rig;
  rig.Build({"opt_logo=1", "opt_logo_fn=logo.png"}, {0, 0, 800, 0});
  EXPECT_EQ(rig.Overlay->LogoSprite, -1);
  // Two rigs are alive here. This one is destroyed first and puts back the first rig's clock,
  // which then puts back the original.
  TOverlayRig tiny;
  tiny.Host.AddPicture(u"dot.png", 4, 4, A8R8G8B8, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  // A target far below one pixel is still a valid size, unlike 0: the sprite exists and its
  // picture goes from 4 to 2 to 1.
  tiny.Build({"opt_logo=1", "opt_logo_fn=dot.png", "opt_logo_size=0.0001"});
  EXPECT_EQ(tiny.Overlay->LogoSprite, 0);
  EXPECT_EQ(tiny.Overlay->LogoPicture()->Width(), 1) << "the halving stops at 1 x 1";
  // The rig's logo.png exists, so only the size can be the reason for the -1.
  for (float size : {NAN, INFINITY, -INFINITY})
    EXPECT_EQ(tiny.Overlay->AddLogo(u"logo.png", DefaultImageDrawParams, size, {}, {}), -1);
  // Still just the sprite of dot.png: a refused logo leaves no entry behind.
  EXPECT_EQ(tiny.Overlay->Sprites().size(), 1u);
}

// --- Panel --------------------------------------------------------------------------

TEST(TThirdSlide, DrawsThePanelsPictureAtItsRectangle) {
  TOverlayRig rig;
  rig.Build({"opt_fcp=1", "opt_nav_inifile=panel.ini", "opt_cp=bottom", "opt_newnavbuttons_count=2",
             "opt_newnavbutton1=forward", "opt_newnavbutton2=home", "opt_logo=1", "opt_logo_fn=logo.png"});
  ASSERT_NE(rig.Factory.Last, nullptr);
  // These are indexes into Names of panel.ini, home 0 and forward 1, in the order of the button
  // options and not of the file.
  EXPECT_EQ(rig.Factory.Last->ShownButtons, (std::vector<int32_t>{1, 0}));
  // The logo took sprite 0, so the panel is drawn second and lies above it.
  EXPECT_EQ(rig.Overlay->PanelSprite, 1);
  // The 200 x 40 bar is scaled by 1.5 to 300 x 60: centred across at (800 - 300) / 2 = 250, with
  // its top at 600 - 60 = 540.
  EXPECT_EQ(rig.Overlay->PanelRect, (TRect{250, 540, 550, 600}));
  rig.Draw();
  ASSERT_EQ(rig.Drawer.Draws.size(), 2u);
  const TFakeDrawer::TDrawCall& d = rig.Drawer.Draws[1];
  EXPECT_EQ(d.Image, rig.Overlay->NavPanel()->PanelPicture());
  EXPECT_EQ(d.Position.X, 250);
  EXPECT_EQ(d.Position.Y, 540);
  EXPECT_FLOAT_EQ(d.XAxis.X, 1.5f);
  EXPECT_FLOAT_EQ(d.YAxis.Y, 1.5f);
  EXPECT_EQ(d.Params.Opacity, 100);

  // While a picture is captured only the logo is drawn.
  rig.Drawer.ClearCalls();
  rig.Overlay->HidePanelSprite = true;
  rig.Draw();
  ASSERT_EQ(rig.Drawer.Draws.size(), 1u);
  EXPECT_EQ(rig.Drawer.Draws[0].Image, rig.Overlay->LogoPicture());
}

TEST(TThirdSlide, CentresThePanelWithoutTheOffsetAndBoundsTheButtonList) {
  TOverlayRig rig;
  rig.Build({"opt_fcp=1", "opt_nav_inifile=panel.ini", "opt_cp=CENTER", "opt_nav_offset=20",
             "opt_newnavbuttons_count=2000000000", "opt_newnavbutton1=home"});
  // With the offset of 20 ignored, the top is (600 - 60) / 2 = 270.
  EXPECT_EQ(rig.Overlay->PanelRect, (TRect{250, 270, 550, 330}));
  // The count option promises two billion buttons but only one is named; the list has to end with
  // that one.
  EXPECT_EQ(rig.Factory.Last->ShownButtons, std::vector<int32_t>{0});
}

TEST(TThirdSlide, RoutesMouseEventsToThePanel) {
  TOverlayRig rig;
  rig.Build({"opt_fcp=1", "opt_nav_inifile=panel.ini", "opt_cp=Bottom", "opt_nav_hideinterval=1"});
  std::vector<std::string>& calls = rig.Factory.Last->Calls;
  // Building the overlay may already have logged calls, so later checks count from here. The
  // reference above sees new entries as they come.
  const size_t loaded = calls.size();
  EXPECT_FALSE(rig.Mouse(0, 100, 100));
  EXPECT_EQ(rig.Overlay->GetNavState(), 1);
  // A right press over the panel is the overlay's, but no action and not the bar's.
  EXPECT_TRUE(rig.Mouse(1, 400, 570, 2, 32));
  EXPECT_EQ(rig.LastAction.Kind, akNone);
  EXPECT_EQ(calls.size(), loaded);
  EXPECT_EQ(rig.Overlay->GetNavState(), 2);
  EXPECT_TRUE(rig.Mouse(1, 400, 570, 1, 16));
  EXPECT_EQ(rig.LastAction.Kind, akNavPanel);
  // The bar gets the point in its own unscaled pixels: (400 - 250) / 1.5 = 100 and (570 - 540) /
  // 1.5 = 20.
  EXPECT_EQ(calls.back(), "Mouse 1 16 100 20 1");
  // Kind 3 reaches only the detector.
  EXPECT_TRUE(rig.Mouse(3, 400, 570));
  EXPECT_EQ(calls.size(), loaded + 1);
  EXPECT_THROW(rig.Mouse(4, 400, 570), EAbort);
  // The hide interval is in seconds, so 1001 ms is just past it. The mouse is still over the
  // panel, but no Update runs here to start the idle time again.
  rig.Now += 1001;
  EXPECT_EQ(rig.Overlay->GetNavState(), 0);
}

TEST(TThirdSlide, ReversesAPanelFadeFromTheOpacityReached) {
  // The second start lies 512 ms before the 32-bit clock wraps, so the idle wait of 1001 ms runs
  // across zero. Elapsed time has to come from an unsigned difference, not from comparing the
  // ticks.
  for (uint32_t start : {5000u, 0xFFFFFE00u}) {
    TOverlayRig rig;
    rig.Now = start;
    rig.Build({"opt_fcp=1", "opt_nav_inifile=panel.ini", "opt_hidenavbar=1", "opt_nav_hideinterval=1",
               "opt_nav_hidefadeout=1000", "opt_nav_fadein=500"});
    rig.Mouse(0, 10, 10);
    rig.Overlay->Update(0);
    EXPECT_EQ(rig.PanelOpacity(), 100);
    rig.Now += 1001;
    rig.Overlay->Update(0);  // at rest: the hiding fade starts
    EXPECT_TRUE(rig.Overlay->NavHidden);
    rig.Now += 300;
    rig.Overlay->Update(0);
    // 300 of the 1000 ms of the fade-out are gone, which leaves 100 - 30 = 70.
    EXPECT_FLOAT_EQ(rig.PanelOpacity(), 70) << start;
    EXPECT_EQ(rig.Repaints.back(), (TRect{250, 270, 550, 330}));
    rig.Mouse(0, 40, 10);
    rig.Overlay->Update(0);  // moved: the fade turns round
    EXPECT_FALSE(rig.Overlay->NavHidden);
    // No time has passed since the turn, so the level must still be 70; a fade-in begun from 0
    // would show here as a jump.
    rig.Overlay->Update(0);
    EXPECT_FLOAT_EQ(rig.PanelOpacity(), 70) << start;
    rig.Now += 75;
    rig.Overlay->Update(0);
    // The way back runs at the fade-in's own rate: 75 of 500 ms add 15. Another 75 ms bring it to
    // 100, so from 70 the whole return takes 150 ms and not 500.
    EXPECT_FLOAT_EQ(rig.PanelOpacity(), 85) << start;
    rig.Now += 75;
    rig.Overlay->Update(0);
    EXPECT_FLOAT_EQ(rig.PanelOpacity(), 100) << start;
  }
}

TEST(TThirdSlide, HidesThePanelOnStartupUntilTheMouseMoves) {
  TOverlayRig rig;
  rig.Build({"opt_fcp=1", "opt_nav_inifile=panel.ini", "opt_hidenavbar=1", "opt_nav_hideonstartup=1",
             "opt_nav_hideinterval=3"});
  EXPECT_EQ(rig.Overlay->NavOpacity, 0);
  rig.Overlay->Update(0);
  EXPECT_EQ(rig.PanelOpacity(), 0);
  rig.Mouse(0, 100, 100);  // the first position is only recorded
  rig.Overlay->Update(0);
  EXPECT_TRUE(rig.Overlay->NavHidden);
  rig.Mouse(0, 104, 101);  // 5 pixels
  rig.Overlay->Update(0);
  EXPECT_TRUE(rig.Overlay->NavHidden);
  // The distance is the sum of both axes, 4 across and 2 down from the first position. The last
  // step alone is one pixel, so small steps add up until they pass 5.
  rig.Mouse(0, 104, 102);  // 6 pixels
  rig.Overlay->Update(0);
  EXPECT_FALSE(rig.Overlay->NavHidden);
  rig.Now += 250;
  rig.Overlay->Update(0);
  // No opt_nav_fadein is given here, so half the opacity after 250 ms shows a default of 500 ms.
  EXPECT_FLOAT_EQ(rig.PanelOpacity(), 50);
  // Over the panel the idle time starts again at every frame.
  rig.Mouse(0, 400, 300);
  // Longer than the hide interval of 3 seconds, so the panel would hide if the mouse were
  // elsewhere.
  rig.Now += 5000;
  rig.Overlay->Update(0);
  EXPECT_FALSE(rig.Overlay->NavHidden);
  EXPECT_EQ(rig.PanelOpacity(), 100);
}

// --- Dialogs ------------------------------------------------------------------------

namespace {

// The dialogs' fade levels, bottom first.
std::vector<float> Levels(const TThirdSlide* o) {
  std::vector<float> levels;
  for (int32_t i = 0; i < o->DialogCount(); ++i) levels.push_back(o->Dialog(i)->FadeLevel);
  return levels;
}

}  // namespace

TEST(TThirdSlide, FadesADialogFromItsFirstFrameAndTogglesIt) {
  for (uint32_t start : {5000u, 0xFFFFFF80u}) {
    TOverlayRig rig;
    rig.Now = start;
    rig.Build({});
    rig.Overlay->OpenDialog(rig.NewDialog(u"a"));
    rig.Now += 500;
    rig.Overlay->Update(0);
    EXPECT_EQ(Levels(rig.Overlay.Get()), std::vector<float>{0}) << "not drawn yet";
    // The fade counts from the first drawn frame. The 500 ms that passed before it must not count,
    // or a slow start would swallow the fade.
    rig.Draw();
    rig.Overlay->Update(0);
    rig.Now += 100;
    rig.Overlay->Update(0);
    EXPECT_EQ(Levels(rig.Overlay.Get()), std::vector<float>{50});
    rig.Now += 100;
    rig.Overlay->Update(0);
    EXPECT_EQ(Levels(rig.Overlay.Get()), std::vector<float>{100});

    // Opening it again closes it; nothing opens while it fades out.
    rig.Overlay->OpenDialog(rig.NewDialog(u"a"));
    rig.Overlay->Update(0);
    rig.Now += 50;
    // While a fades out, b is turned away: the list below still has one level, 100 - 50 / 200 *
    // 100 = 75.
    rig.Overlay->OpenDialog(rig.NewDialog(u"b"));
    rig.Overlay->Update(0);
    EXPECT_EQ(Levels(rig.Overlay.Get()), std::vector<float>{75});
    rig.Now += 150;
    rig.Overlay->Update(0);
    EXPECT_EQ(Levels(rig.Overlay.Get()), std::vector<float>{0});
    // The Update that reaches 0 keeps the dialog in the list; the next one takes it out.
    rig.Overlay->Update(0);
    EXPECT_EQ(rig.Overlay->DialogCount(), 0) << start;
  }
}

TEST(TThirdSlide, FadesEachDialogOnItsOwn) {
  TOverlayRig rig;
  rig.Build({});
  rig.Overlay->OpenDialog(rig.NewDialog(u"a"));
  rig.Draw();
  rig.Overlay->Update(0);
  rig.Now += 100;
  rig.Overlay->Update(0);
  // Another opens while the first fades in: both go on to 100 %.
  rig.Overlay->OpenDialog(rig.NewDialog(u"b"));
  // The new dialog needs a drawn frame of its own before its fade can run, while a is already at
  // 50.
  rig.Draw();
  rig.Overlay->Update(0);
  EXPECT_EQ(Levels(rig.Overlay.Get()), (std::vector<float>{50, 0}));
  rig.Now += 100;
  rig.Overlay->Update(0);
  EXPECT_EQ(Levels(rig.Overlay.Get()), (std::vector<float>{100, 50}));
  // Closing the lower one leaves the upper one's fade running.
  rig.Overlay->CloseDialog(0);
  rig.Now += 100;
  rig.Overlay->Update(0);
  EXPECT_EQ(Levels(rig.Overlay.Get()), std::vector<float>{100});
  EXPECT_EQ(rig.Overlay->TopDialog()->DialogName, u"b");
}

TEST(TThirdSlide, ClosesTheNavigationDialogs) {
  TOverlayRig rig;
  rig.Build({});
  // The pausing dialogs are mixed with others, so the test shows that closing picks them by their
  // flag and not by their place.
  for (auto [name, pause] : {std::pair{u"p1", true}, {u"n1", false}, {u"p2", true}, {u"n2", false}})
    rig.Overlay->OpenDialog(rig.NewDialog(name, pause));
  EXPECT_TRUE(rig.Overlay->HasPausingDialog());
  rig.Draw();
  rig.Overlay->Update(0);
  rig.Now += 300;
  rig.Overlay->Update(0);
  EXPECT_EQ(Levels(rig.Overlay.Get()), (std::vector<float>{100, 100, 100, 100}));
  rig.Overlay->CloseNavigationDialogs();
  // The lower pausing dialog is gone at once, while the upper one stays to fade out. The list is
  // now n1, p2, n2, which puts p2 at index 1.
  ASSERT_EQ(rig.Overlay->DialogCount(), 3);
  int32_t index = 0;
  EXPECT_EQ(rig.Overlay->FindDialog(u"p1", index), nullptr);
  EXPECT_NE(rig.Overlay->FindDialog(u"p2", index), nullptr);
  EXPECT_EQ(index, 1);
  rig.Overlay->Update(0);
  rig.Now += 200;
  rig.Overlay->Update(0);
  // Repeated at the same time on purpose: the Update before leaves p2 at level 0 and this one
  // drops it.
  rig.Overlay->Update(0);
  ASSERT_EQ(rig.Overlay->DialogCount(), 2);
  EXPECT_FALSE(rig.Overlay->HasPausingDialog());
  EXPECT_EQ(rig.Overlay->Dialog(0)->DialogName, u"n1");
  EXPECT_EQ(rig.Overlay->TopDialog()->DialogName, u"n2");
  rig.Overlay->OpenDialog(nullptr);
  EXPECT_EQ(rig.Overlay->DialogCount(), 2);
  // An item that is no dialog is freed (the leak check sees it otherwise).
  rig.Overlay->OpenDialog(New<TZelSlide>(rig.Host.Host, 0));
  EXPECT_EQ(rig.Overlay->DialogCount(), 2);
  EXPECT_TRUE(rig.Overlay->HasDialog());
  // The engine's close starts the top dialog's fade.
  rig.Overlay->CloseTopDialog();
  rig.Overlay->Update(0);
  rig.Now += TThirdSlide::DialogFadeTime;
  rig.Overlay->Update(0);
  rig.Overlay->Update(0);
  ASSERT_EQ(rig.Overlay->DialogCount(), 1);
  EXPECT_EQ(rig.Overlay->TopDialog()->DialogName, u"n1");
}

TEST(TThirdSlide, DrawsDialogsBelowTheSpritesAndClearsItsFlags) {
  TOverlayRig rig;
  rig.Build({"opt_logo=1", "opt_logo_fn=logo.png"});
  EXPECT_TRUE(rig.Overlay->IsChanged());
  // The overlay owns the dialog once it is opened; this pointer serves only to find its paint
  // call.
  TZelDialog* a = rig.NewDialog(u"a");
  rig.Overlay->OpenDialog(a);
  rig.Draw();
  // Slots run in step with Calls, so an index in one can be compared with an index in the other.
  const std::vector<TDrawerSlot> slots = rig.Drawer.Slots();
  const auto dialog = std::find_if(rig.Drawer.Calls.begin(), rig.Drawer.Calls.end(), [&](const TFakeDrawer::TCall& c) {
    return c.Slot == TDrawerSlot::Paint && c.Item == a;
  });
  const auto logo = std::find(slots.begin(), slots.end(), TDrawerSlot::DrawImage);
  ASSERT_NE(dialog, rig.Drawer.Calls.end());
  ASSERT_NE(logo, slots.end());
  // An earlier call is painted underneath, so the dialog's index has to be the smaller. The logo
  // is the only sprite here, which makes the first image drawn its own.
  EXPECT_LT(dialog - rig.Drawer.Calls.begin(), logo - slots.begin());
  EXPECT_FALSE(rig.Overlay->IsChanged());
}
