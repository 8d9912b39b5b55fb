// The program's main form on a show of the demo's material (its button skin,
// picture and navigation panel), driven by the mouse as a user drives it: the
// real pointer moved and clicked through the system's input, the form's mouse
// monitor on its own 20 ms poll, the engine drawing into the window. The idle
// time runs on a clock of the test's, so that a second of rest is a step.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../ZelLib2/kxShowFixtures.h"
#include "MainUnit.h"
#include "kxFormUtils.h"
#include "kxShowSettings.h"
#include "kxUTF8.h"
#include "kxZelEngine.h"
#include "kxZelLoader2.h"
#include "kxZelShowViewer.h"
#include "qpTime.h"
#include "winApplication.h"
#include "winDemoShow.h"
#include "winForms.h"
#include "winZelMainSystem.h"

namespace {
// Its own names: the area's tests compile together.
namespace mouse {

constexpr int32_t Width = 640;
constexpr int32_t Height = 480;
constexpr int32_t SlideMs = 600000;

// Where the slide's objects lie in the client area: the button (its centre
// 40 % of the half height above the middle), the picture below the middle and
// the navigation panel along the bottom edge.
constexpr TPoint OnButton{Width / 2, 144};
constexpr TPoint OnPicture{Width / 2, 336};
constexpr TPoint OnPanel{Width / 2, Height - 20};
constexpr TPoint OnNothing{40, 40};

std::string MaterialFolder() {
  const std::string show = DemoShowPath();
  return show.substr(0, show.find_last_of("\\/")) + "\\show\\";
}

AnsiString Material(const std::string& name) { return ReadFileBytes(UTF8ToWide(MaterialFolder() + name)); }

// Two slides of ten minutes in a window without border, no transition, the
// demo's navigation bar at the bottom; on the first slide a skinned button that
// opens a dialog and a picture that goes to the second slide when clicked.
AnsiString Project(const AnsiString& extraMain) {
  return JoinLines({"[main]", "opt_slidescount=2", "opt_synchpos1=600000", "opt_synchpos2=1200000",
                    "opt_exefn=C:\\Show\\mouse.exe", "opt_scr_full=0", "opt_scr_width=640", "opt_scr_height=480",
                    "opt_withoutborder=1", "opt_repeat=stop", "opt_fx_enable=0", "PathToButtons=buttons\\",
                    "opt_fcp=1", "opt_nav_inifile=nav\\skin.ini", "opt_cp=bottom", "opt_nav_showbg=1",
                    "opt_newnavbuttons_count=3", "opt_newnavbutton1=backward", "opt_newnavbutton2=home",
                    "opt_newnavbutton3=forward", "opt_customdialogscount=1", "custom_dialog1=about"}) +
         extraMain +
         JoinLines({"[Slide1]", "UsePersonal=1", "Pers_Fon=1", "bstyle=1", "bname=2105376",
                    "object b: button", "  Theme=aqua", "  Action=opendialog('about')", "  object k: keypoint",
                    "    ScaleX=12", "    ScaleY=12", "    Position=0, -40", "  end", "  object c: text",
                    "    Text=About", "    TextColor=255, 255, 255", "    object k: keypoint", "    end", "  end",
                    "end", "object card: image", "  ImageName=card.jpg", "  FitMode=PlaceInto",
                    "  Action=gotoslide(2)", "  object k: keypoint", "    ScaleX=30", "    ScaleY=30",
                    "    Position=0, 40", "  end", "end", "[Slide2]", "[dialog_1_]", "object box: box",
                    "  Size=200, 100", "  FitMode=None", "  Color1=240, 240, 240", "end"});
}

WideString WriteMouseShow(const AnsiString& extraMain) {
  std::vector<TShowEntry> entries = {{u"Project.zel", Project(extraMain)}, {u"card.jpg", Material("card.jpg")}};
  for (const char* state : {"Normal", "Hover", "Click"}) {
    const std::string name = std::string("buttons\\aqua\\") + state + ".bmp";
    entries.push_back({UTF8ToWide(name), Material(name)});
  }
  entries.push_back({u"buttons\\aqua\\btn.ini", Material("buttons\\aqua\\btn.ini")});
  entries.push_back({u"nav\\skin.ini", Material("nav\\skin.ini")});
  entries.push_back({u"nav\\back.bmp", Material("nav\\back.bmp")});
  for (const char* button : {"fwd", "bwd", "home", "cell"})
    for (const char* state : {"normal", "hover", "pressed", "disabled"}) {
      const std::string name = std::string("nav\\") + button + "_" + state + ".bmp";
      entries.push_back({UTF8ToWide(name), Material(name)});
    }
  return WriteShow("MZ", entries);
}

// The clock of the monitor and of the form's quiet second; the pointer is the system's.
uint32_t FakeNow = 0;
uint32_t FakeClock() { return FakeNow; }

class TRealPointerFakeClock : public TPointerSystem {
public:
  TPoint GetCursorPosition() override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }
  uint32_t GetTickMs() override { return FakeNow; }
};

// The program's viewer, with the mouse events the form posts recorded on the way.
class TRecordingViewer : public TShowViewerPort {
public:
  void PostMouse(TFormShift shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                 const TZelActionInfo& action) override {
    Posted.push_back({x, y});
    TShowViewerPort::PostMouse(shift, x, y, button, kind, action);
  }
  std::vector<TPoint> Posted;
};

class DemoMouseTest : public testing::Test {
protected:
  void SetUp() override {
    App = CreateApplication();
    App->Initialize();
    FSavedPointer = SetPointerSystem(&Pointer);
    FakeNow = GetTickMs();
  }
  void TearDown() override {
    if (Form) {
      Viewer.Detach();
      System.Form = nullptr;
      TCommonObject::Free(Form);
    }
    SetCurrentShow(nullptr);
    SetPointerSystem(FSavedPointer);
    if (!App->IsFinalized()) App->Finalize();
    TCommonObject::Free(App);
  }

  // The form plays the show, its window in place; the pointer rests at start
  // on the client point, and the quiet second after the start is over.
  void Play(const AnsiString& extraMain, TPoint start) {
    TMainFormStart how;
    how.ProgramPath = UTF8ToWide(PlayerPath());
    how.ShowName = WriteMouseShow(extraMain);
    Form = New<TMainForm>(Viewer, System, how, &CreateWinFormController);
    Form->Clock = FakeClock;
    System.Form = Form;
    Viewer.Attach(Form);
    Window = static_cast<TCustomWinFormController*>(Form->Controller())->GetHandle();
    // The window comes up centred on the screen: the pointer rests where the
    // start point will lie, as the show hides the cursor at load.
    const TPoint origin{(GetSystemMetrics(SM_CXSCREEN) - Width) / 2, (GetSystemMetrics(SM_CYSCREEN) - Height) / 2};
    SetCursorPos(origin.X + start.X, origin.Y + start.Y);
    Form->Start();
    ASSERT_TRUE(PumpUntil([&] {
      RECT client{};
      return IsWindowVisible(Window) && GetClientRect(Window, &client) && client.right == Width &&
             client.bottom == Height && Viewer.Viewer()->Engine() && Viewer.Viewer()->Engine()->Active();
    })) << "the show did not come up";
    ASSERT_EQ(ScreenOfClient({0, 0}).X, origin.X);
    ASSERT_EQ(ScreenOfClient({0, 0}).Y, origin.Y);
    FakeNow += TMainForm::MouseQuietMs;
    Pump(100);
    Viewer.Posted.clear();
  }

  TPoint ScreenOfClient(TPoint client) {
    POINT p{client.X, client.Y};
    ClientToScreen(Window, &p);
    return {p.x, p.y};
  }

  // The system's pointer to the client point, as the mouse moves it.
  void MoveTo(TPoint client) {
    const TPoint screen = ScreenOfClient(client);
    INPUT input{};
    input.type = INPUT_MOUSE;
    const int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Normalised coordinates, rounded up: the system maps them back truncating.
    input.mi.dx = static_cast<LONG>((static_cast<int64_t>(screen.X) * 65536 + w - 1) / w);
    input.mi.dy = static_cast<LONG>((static_cast<int64_t>(screen.Y) * 65536 + h - 1) / h);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(INPUT));
    EXPECT_TRUE(PumpUntil([&] {
      POINT p{};
      return GetCursorPos(&p) && p.x == screen.X && p.y == screen.Y;
    })) << "the pointer did not reach " << screen.X << ", " << screen.Y;
    Pump(60);  // the form's event, the engine's hit test, a poll of the monitor
  }
  void MoveBy(int32_t dx, int32_t dy) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(Window, &p);
    MoveTo({p.x + dx, p.y + dy});
  }
  void Click(bool right = false) {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
    Pump(100);
  }
  // A rest of the pointer of so many ms on the monitor's clock.
  void Rest(uint32_t ms) {
    FakeNow += ms;
    Pump(60);
  }

  void Pump(uint32_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      App->ProcessMessages();
      SleepMs(2);
    }
  }
  template <class F>
  bool PumpUntil(F condition, uint32_t limitMs = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      App->ProcessMessages();
      SleepMs(2);
    }
    return true;
  }

  TEngineHover Hover() { return Viewer.Hover(); }
  bool HoverIs(const char16_t* className) {
    return PumpUntil([&] { return Hover().ClassName == className; }, 5000);
  }
  bool CursorHidden() const { return Form->MouseMonitor()->CursorHidden(); }
  // Hidden by the next poll of the monitor.
  bool HiddenSoon() {
    return PumpUntil([&] { return CursorHidden(); }, 2000);
  }
  // What the window shows: the form's cursor (once the monitor's poll has
  // taken the engine's last answer) and the system's one.
  void ExpectCursor(int32_t cursor) {
    PumpUntil([&] { return Form->Cursor() == cursor; }, 2000);
    EXPECT_EQ(Form->Cursor(), cursor);
    if (cursor == -1)
      EXPECT_EQ(GetCursor(), nullptr);
    else
      EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, cursor == -21 ? IDC_HAND : IDC_ARROW));
  }
  // Within the limit; a click that reaches nothing is given 1.5 s to show.
  bool OnSecondSlide(uint32_t limitMs = 5000) {
    return PumpUntil([&] { return Viewer.LastPosition() >= SlideMs; }, limitMs);
  }

  TKxApplication* App = nullptr;
  TRealPointerFakeClock Pointer;
  TWinMainSystem System;
  TRecordingViewer Viewer;
  TMainForm* Form = nullptr;
  HWND Window = nullptr;

private:
  TPointerSystem* FSavedPointer = nullptr;
};

// Hidden at start; a move of 6 pixels brings the cursor back, and a click on
// the button then reaches it; a second of rest hides it again and a jiggle of
// 3 pixels does not show it.
TEST_F(DemoMouseTest, HiddenAtStartShownByAMoveAndHiddenAgainByRest) {
  Play("opt_hidecursor=2\r\nopt_hc2_hideinterval=1\r\nopt_hc2_hideonstartup=1\r\n", {OnButton.X - 6, OnButton.Y});
  EXPECT_TRUE(CursorHidden());
  EXPECT_EQ(Form->Cursor(), -1);
  MoveBy(6, 0);
  EXPECT_FALSE(CursorHidden());
  ASSERT_FALSE(Viewer.DialogShown());
  Click();
  EXPECT_TRUE(PumpUntil([&] { return Viewer.DialogShown(); }, 5000)) << "the button opened no dialog";
  EXPECT_TRUE(HoverIs(u"TZelButton"));
  ExpectCursor(0);
  Rest(1000);
  EXPECT_FALSE(CursorHidden()) << "hidden before the interval was over";
  Rest(1);
  EXPECT_TRUE(HiddenSoon());
  ExpectCursor(-1);
  const size_t posted = Viewer.Posted.size();
  MoveBy(3, 0);
  EXPECT_TRUE(CursorHidden());
  ExpectCursor(-1);
  EXPECT_EQ(Viewer.Posted.size(), posted) << "a move without an action reached the engine while hidden";
}

// Hidden at once and for good: a click the input mapping maps is carried out,
// one it does not map reaches the engine not at all (the picture's own action
// would go to the second slide).
TEST_F(DemoMouseTest, HiddenForGoodAMappedClickMovesOnAndAnUnmappedOneIsNotPosted) {
  Play("opt_hidecursor=1\r\nopt_rightmouse=Next slide\r\n", OnPicture);
  EXPECT_TRUE(CursorHidden());
  EXPECT_EQ(Form->MouseMonitor()->HideInterval(), 0);
  MoveBy(20, 0);
  Click();
  EXPECT_FALSE(OnSecondSlide(1500));
  EXPECT_TRUE(Viewer.Posted.empty());
  Click(true);
  EXPECT_TRUE(OnSecondSlide());
  EXPECT_TRUE(Viewer.Posted.empty());
  EXPECT_TRUE(CursorHidden());
  ExpectCursor(-1);
}

// The hand over the clickable picture, the default over the skinned button;
// over the navigation panel the cursor stays while rest hides it elsewhere;
// leaving the window moves the engine's pointer far away and ends its hover.
// The panel hides itself when the mouse rests (but not while the mouse is
// over it): the engine reports it under a pointer at rest only then.
TEST_F(DemoMouseTest, TheHandOverThePictureThePanelKeepsTheCursorAndLeavingEndsTheHover) {
  Play("opt_hidecursor=2\r\nopt_hc2_hideinterval=1\r\nopt_hidenavbar=1\r\nopt_nav_hideinterval=3\r\n", OnNothing);
  EXPECT_FALSE(CursorHidden());
  MoveTo(OnPicture);
  ASSERT_TRUE(HoverIs(u"TZelImage"));
  EXPECT_TRUE(Hover().Over);
  ExpectCursor(-21);
  MoveTo(OnButton);
  ASSERT_TRUE(HoverIs(u"TZelButton"));
  ExpectCursor(0);

  MoveTo(OnPanel);
  ASSERT_TRUE(HoverIs(u"NavPanel"));
  Rest(1001);
  EXPECT_FALSE(CursorHidden()) << "hidden over the navigation panel";
  ExpectCursor(0);
  MoveTo(OnNothing);
  ASSERT_TRUE(HoverIs(u""));
  Rest(1001);
  EXPECT_TRUE(HiddenSoon());
  ExpectCursor(-1);

  MoveTo(OnPicture);  // shows the cursor (more than 4 pixels) but reaches the engine no more
  EXPECT_FALSE(CursorHidden());
  MoveBy(1, 0);
  ASSERT_TRUE(HoverIs(u"TZelImage"));
  Viewer.Posted.clear();
  // Out of the window: the monitor's poll sees the pointer gone.
  RECT r{};
  GetWindowRect(Window, &r);
  SetCursorPos(r.right + 50, r.bottom + 50);
  EXPECT_TRUE(PumpUntil([&] { return !Form->MouseMonitor()->MouseInside(); }, 2000));
  ASSERT_FALSE(Viewer.Posted.empty());
  EXPECT_EQ(Viewer.Posted.back().X, TMainForm::FarAway);
  EXPECT_EQ(Viewer.Posted.back().Y, TMainForm::FarAway);
  EXPECT_TRUE(PumpUntil([&] { return Hover() == TEngineHover(); }, 5000)) << "the engine still hovers";
}

}  // namespace mouse
}  // namespace
