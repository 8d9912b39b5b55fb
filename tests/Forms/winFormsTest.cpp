// The Windows form controller on the test display: styles, window, closing,
// capture, cursors and the taskbar button.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "kxHooks.h"
#include "kxScreen.h"
#include "kxWatchdog.h"
#include "winApplication.h"
#include "winCursors.h"
#include "winForms.h"

namespace {

constexpr DWORD Framed = WS_CAPTION | WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Borderless style 0 gets only the second of these flags, so its cases spell it out.
constexpr DWORD Edge = WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;
constexpr DWORD Tool = Edge | WS_EX_TOOLWINDOW;

TEST(WinFormStyles, BorderStyleIconsAndFlags) {
  // The defaults let a case name just the flags it changes.
  struct TFlags {
    bool StayOnTop = false, Visible = false;
    uint8_t State = wsNormal;
  };
  // Icons is a set of bits: 1 gives the system menu, 8 the help button, and 2 and 4 the two boxes.
  // Icons 7 on style 1 thus gives the menu and both boxes, while 6 gives none of them. The border
  // style limits the result further: style 5 drops the maximise box, and style 6 drops both.
  const struct {
    uint8_t BorderStyle, Icons;
    TFlags Flags;
    DWORD Style, ExStyle;
  } cases[] = {
      {0, 7, {}, WS_POPUP, WS_EX_CONTROLPARENT},  // no icons without a frame
      {0, 15, {}, WS_POPUP, WS_EX_CONTROLPARENT},
      {1, 7, {}, Framed | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, Edge},
      {1, 6, {}, Framed, Edge},  // the boxes need the system menu
      {1, 8, {}, Framed, Edge | WS_EX_CONTEXTHELP},
      {2, 7, {}, Framed | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, Tool},
      {3, 1, {}, Framed | WS_SYSMENU, Tool},
      {4, 7, {}, WS_POPUP | WS_BORDER, Edge},
      {5, 7, {}, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, Edge},
      {6, 15, {}, WS_CAPTION | WS_SYSMENU, Edge | WS_EX_CONTEXTHELP},
      {1, 1, {.StayOnTop = true}, Framed | WS_SYSMENU, Edge | WS_EX_TOPMOST},
      {1, 1, {.Visible = true, .State = wsMinimized}, Framed | WS_SYSMENU | WS_VISIBLE | WS_MINIMIZE, Edge},
      {0, 0, {.State = wsMaximized}, WS_POPUP | WS_MAXIMIZE, WS_EX_CONTROLPARENT},
  };
  for (const auto& c : cases) {
    const TFormStyles s = ComputeFormStyles(c.BorderStyle, c.Icons, c.Flags.StayOnTop, c.Flags.Visible, c.Flags.State);
    EXPECT_EQ(s.Style, c.Style) << "border style " << int(c.BorderStyle) << ", icons " << int(c.Icons);
    EXPECT_EQ(s.ExStyle, c.ExStyle) << "border style " << int(c.BorderStyle) << ", icons " << int(c.Icons);
  }
  // The table covers styles 0 to 6; 7 is the first value out of range.
  EXPECT_THROW(ComputeFormStyles(7, 7, false, false, wsNormal), EAbort);
  EXPECT_EQ(ShowCommandToSW(WindowStateShowCommand(wsNormal)), SW_SHOWNORMAL);
  EXPECT_EQ(ShowCommandToSW(WindowStateShowCommand(wsMinimized)), SW_SHOWMINIMIZED);
  EXPECT_EQ(ShowCommandToSW(WindowStateShowCommand(wsMaximized)), SW_SHOWMAXIMIZED);
}

// A form whose close query answers a set action.
class TClosingForm : public TKxForm {
public:
  // Passing the factory here gives the form a Windows controller without installing one for the
  // whole program, which the last test relies on.
  TClosingForm() : TKxForm(CreateWinFormController) {}
  // The answer is read at each query, so a test can change it between two closes of the same form.
  void CloseQuery(int32_t& action) override { action = Answer; }
  int32_t Answer = caHide;
};

// The events a form fired, in order.
class TEventLog {
public:
  // Subscribing and unsubscribing must use the same list, or a handler pointing at a deleted log
  // could stay behind.
  static constexpr int32_t AllEvents[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23};
  explicit TEventLog(TKxForm* form) : FForm(form) {
    form->Events()->SubscribeIDs(AllEvents, TEventHandler::Of<&TEventLog::Handle>(this));
  }
  void Detach() {
    // The handler is built anew from the same method and object, which is enough to match the one
    // subscribed. A form already destroyed has cleared FForm, so it is not touched here.
    if (FForm) FForm->Events()->UnsubscribeIDs(AllEvents, TEventHandler::Of<&TEventLog::Handle>(this));
    FForm = nullptr;
  }
  int32_t Count(int32_t id) const {
    int32_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (int32_t i : Ids) n += i == id;
    return n;
  }
  std::vector<int32_t> Ids;
  // Moves the left edge of a proposed rectangle by this much.
  int32_t Widen = 0;

private:
  void Handle(TCommonObject*, int32_t id, void* data) {
    Ids.push_back(id);
    // The data pointer is cast for this one event. Writing to Left changes the proposal for
    // whoever fired the event, and with Widen at 0 it stays as it was.
    if (id == kxFormEvent::AdjustBounds) static_cast<TAdjustBoundsData*>(data)->Left -= Widen;
    // The form is going away, so a later Detach must not reach through the pointer.
    if (id == kxFormEvent::Destroyed) FForm = nullptr;
  }
  TKxForm* FForm;
};

// Gives each test an initialised application, a form that has no window yet and a log of its
// events. A test that lets the form free itself must set Form to null, or TearDown would use and
// free it again.
class WinFormTest : public testing::Test {
protected:
  void SetUp() override {
    App = CreateApplication();
    App->Initialize();
    Form = New<TClosingForm>();
    Log = new TEventLog(Form);
  }
  void TearDown() override {
    if (Form) {
      // The log is detached before the form is freed and deleted after that, so no event can reach
      // a deleted log. The application goes last because its window owns the form's.
      Log->Detach();
      Free(Form);
    }
    delete Log;
    App->Finalize();
    Free(App);
  }
  // The cast holds because TClosingForm always passes CreateWinFormController.
  TWinFormController& Controller() { return *static_cast<TWinFormController*>(Form->Controller()); }
  // The handle is fetched at each call, since a recreated window has a new one.
  HWND Window() { return Controller().GetHandle(); }
  void Pump() {
    TWatchdog watchdog(10000, "the form's messages");
    App->ProcessMessages();
  }
  // Border style 0 unless framed: the test display closes framed windows slowly.
  HWND ShowAt(int32_t left, int32_t top, int32_t width, int32_t height, bool framed = false) {
    if (!framed) Form->SetBorderStyle(0);
    Form->SetBounds(left, top, width, height);
    Form->Show();
    // Delivers the messages posted while showing, so that a test starts with a settled window.
    Pump();
    return Window();
  }

  TKxApplication* App = nullptr;
  TClosingForm* Form = nullptr;
  TEventLog* Log = nullptr;
};

// The outer rectangle in screen coordinates, frame included, which is what the form's bounds are
// compared with.
TRect WindowRect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return TRect{r.left, r.top, r.right, r.bottom};
}

TEST_F(WinFormTest, ANewFormIsThreeQuartersOfTheWorkAreaCentredAndHasNoWindow) {
  RECT area;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  // Multiplied before dividing, so that little is lost to rounding: a work area 1280 wide and a
  // frame of 4 give 1276 * 3 / 4 = 957.
  const int32_t width = (area.right - area.left - GetSystemMetrics(SM_CXFRAME)) * 3 / 4;
  const int32_t height =
      (area.bottom - area.top + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYFRAME)) * 3 / 4;
  TRect expected;
  GetScreen()->CenteredRect(width, height, expected);
  EXPECT_EQ(Form->BoundsRect(), expected);
  EXPECT_FALSE(Controller().HandleAllocated());
  // Without a window the form records its changes.
  EXPECT_FALSE(Controller().SetWindowState(wsMaximized));
  EXPECT_FALSE(Controller().SetBorderStyle(2));
  // The refused state change leaves no trace in the form.
  EXPECT_EQ(Form->WindowState(), wsNormal);
  // These two need a window and throw when there is none, instead of returning false.
  EXPECT_THROW(Controller().Invalidate(), EAbort);
  EXPECT_THROW(Controller().SetCapture(), EAbort);
}

TEST_F(WinFormTest, AFormAppearsWithItsCaptionAndBoundsAndFollowsItsWindow) {
  Form->SetCaption(u"Holiday");
  HWND window = ShowAt(120, 80, 400, 300, true);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(Form->Visible());
  EXPECT_EQ(Log->Count(kxFormEvent::Visibility), 1);
  wchar_t text[32] = {};
  GetWindowTextW(window, text, 32);
  EXPECT_STREQ(text, L"Holiday");
  EXPECT_EQ(WindowRect(window), (TRect{120, 80, 520, 380}));
  EXPECT_EQ(Form->BoundsRect(), (TRect{120, 80, 520, 380}));
  // The owner is the application's window; an owned window gets no taskbar button of its own.
  EXPECT_EQ(GetWindow(window, GW_OWNER), App->GetHandle());
  EXPECT_NE(GetClassLongPtrW(window, GCLP_HICON), 0u) << "the program's icon";
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & (WS_THICKFRAME | WS_MAXIMIZEBOX),
            static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX));

  // With a window the caption comes back from it: set twice, it fires once.
  Log->Ids.clear();
  Form->SetCaption(u"Second");
  Form->SetCaption(u"Second");
  EXPECT_EQ(Form->Caption(), u"Second");
  EXPECT_EQ(Log->Ids, std::vector<int32_t>{kxFormEvent::Caption});

  // Bounds go to the window, which reports them back; no adjustment is asked.
  Log->Ids.clear();
  // The last two arguments are a width and a height: 140 + 300 = 440 and 90 + 200 = 290.
  Form->SetBounds(140, 90, 300, 200);
  EXPECT_EQ(WindowRect(window), (TRect{140, 90, 440, 290}));
  EXPECT_EQ(Form->BoundsRect(), (TRect{140, 90, 440, 290}));
  EXPECT_EQ(Log->Count(kxFormEvent::AdjustBounds), 0);
  // One event each, although the change goes to the window and comes back from it.
  EXPECT_EQ(Log->Count(kxFormEvent::Moved), 1);
  EXPECT_EQ(Log->Count(kxFormEvent::Resized), 1);

  // Window state and stay-on-top go through the window too.
  EXPECT_TRUE(Controller().SetWindowState(wsMaximized));
  EXPECT_TRUE(IsZoomed(window));
  EXPECT_EQ(Form->WindowState(), wsMaximized);
  EXPECT_TRUE(Controller().SetWindowState(wsNormal));
  Form->SetStayOnTop(true);
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_TRUE(Form->StayOnTop());

  Controller().Activate();
  // Delivers what the activation posted before the flag is read.
  Pump();
  EXPECT_TRUE(Form->Active());
  // Deactivation of a minimised window: the high word of WParam is set.
  SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, TRUE), 0);
  // WParam was 0x10000, not zero, so the form must look at the low word alone to see WA_INACTIVE.
  EXPECT_FALSE(Form->Active());

  Form->SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(Form->Visible());
  // A hidden window's state cannot change.
  EXPECT_FALSE(Controller().SetWindowState(wsMaximized));
  EXPECT_FALSE(IsZoomed(window));
  EXPECT_EQ(Form->WindowState(), wsNormal);
}

TEST_F(WinFormTest, AnOutsideStyleChangeIsUndone) {
  HWND window = ShowAt(100, 100, 300, 200, true);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  // The window is framed, so the bits removed here were really set.
  SetWindowLongW(window, GWL_STYLE, (style & ~(WS_CAPTION | WS_THICKFRAME | WS_SYSMENU)) | WS_POPUP);
  // No messages are pumped in between, so the old style must be back by the time SetWindowLongW
  // returns.
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), style);
  SetWindowLongW(window, GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), exStyle);
  // Visibility is not the form's to force.
  SetWindowLongW(window, GWL_STYLE, style & ~WS_VISIBLE);
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), style & ~WS_VISIBLE);
}

TEST_F(WinFormTest, TheControllerRewritesTheStylesOfABorderStyleOrIconChange) {
  // Starts without a frame, so the caption found below must come from the change to style 5.
  HWND window = ShowAt(100, 100, 300, 200);
  Log->Ids.clear();
  Form->SetBorderStyle(5);
  const DWORD style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  // Style 5 has a fixed frame and no maximise box, whatever the icons ask for.
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
  EXPECT_EQ(Form->BorderStyle(), 5);
  EXPECT_EQ(Log->Count(kxFormEvent::BorderStyle), 2);  // recorded, then again once the window has it

  Form->SetBorderIcons(0);
  // Without the system menu bit the minimise box goes too.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & (WS_SYSMENU | WS_MINIMIZEBOX), 0u);
  EXPECT_EQ(Form->BorderIcons(), 0);
  EXPECT_THROW(Form->SetBorderStyle(9), EAbort);
  // The rejected style must not have been recorded before the throw.
  EXPECT_EQ(Form->BorderStyle(), 5);
}

TEST_F(WinFormTest, BorderStyleThreeCannotBeSized) {
  // A form with the default border style at the same bounds, for comparison: one screen point then
  // lies on the right-hand border of both windows.
  auto* sizable = New<TKxForm>(CreateWinFormController);
  sizable->SetBounds(100, 100, 300, 200);
  sizable->Show();
  Form->SetBorderStyle(3);
  HWND window = ShowAt(100, 100, 300, 200, true);
  // With bounds {100, 100, 400, 300} the point tested below is (398, 200).
  const TRect bounds = WindowRect(window);
  // A point on the right-hand sizing border: the framed form of style 1 sizes there.
  const LPARAM border = MAKELPARAM(bounds.Right - 2, (bounds.Top + bounds.Bottom) / 2);
  HWND sizableWindow = static_cast<TWinFormController*>(sizable->Controller())->GetHandle();
  EXPECT_EQ(SendMessageW(sizableWindow, WM_NCHITTEST, 0, border), HTRIGHT);
  // The border answers as client area, so pressing the mouse there starts no sizing.
  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, border), HTCLIENT);
  Free(sizable);
  {
    // The default handling of SC_SIZE enters a modal loop that waits for input. Coming back at
    // once with 0 and the same bounds shows that it was not entered.
    TWatchdog watchdog(5000, "the Size command of border style 3");
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SIZE, 0), 0);
  }
  EXPECT_EQ(WindowRect(window), bounds);

  // Dragging the frame proposes a rectangle that subscribers of event 23 may change.
  Log->Widen = 25;
  Log->Ids.clear();
  RECT proposed{100, 100, 420, 300};
  // LParam points to the proposed rectangle, which the window procedure changes in place: left
  // goes from 100 to 100 - 25 = 75.
  SendMessageW(window, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
  EXPECT_EQ(proposed.left, 75);
  EXPECT_EQ(Log->Count(kxFormEvent::AdjustBounds), 1);
}

TEST_F(WinFormTest, CloseQueryTwoFreesTheFormAfterItsWindowProcedureHasReturned) {
  HWND window = ShowAt(100, 100, 300, 200);
  Form->Answer = caFree;
  SendMessageW(window, WM_CLOSE, 0, 0);
  // SendMessageW has returned, so the window procedure is done, yet the form lives on: closing
  // only posted a request, which Pump delivers.
  EXPECT_EQ(Log->Count(kxFormEvent::Destroyed), 0);
  EXPECT_TRUE(IsWindow(window));
  Pump();
  EXPECT_EQ(Log->Count(kxFormEvent::Destroyed), 1);
  EXPECT_FALSE(IsWindow(window));
  Form = nullptr;
}

// A handler of the form's window that runs a nested message loop, as a message
// box or a modal dialog does, after asking for the form to be freed.
struct TNestedLoopHandler {
  // Runs inside the form's window procedure. Closing the form and pumping here delivers the free
  // request while that outer call is still on the stack, where freeing the form would pull the
  // controller away from under it.
  void Hook(TWindowHandle, TWndMessage&, bool& handled) {
    handled = true;
    Form->Close();  // posts the free request
    App->ProcessMessages();
    MSG left;
    // PM_NOREMOVE just looks. An empty result means the nested loop has already taken the request
    // out of the queue.
    DeliveredInside = !PeekMessageW(&left, Window, FreeFormMessage, FreeFormMessage, PM_NOREMOVE);
    // The count comes first so that a destroyed form is not asked for its visibility.
    AliveAfterLoop = Log->Count(kxFormEvent::Destroyed) == 0 && Form->Visible();
    // Done here while the controller still exists; the form is freed at the next pump.
    HookManager->RemoveMessageHooks(Form->Controller(), Messages, Handler());
  }
  // Each call builds an equal handler, so the one given for removal matches the one added.
  THookHandler Handler() { return THookHandler::Of<&TNestedLoopHandler::Hook>(this); }
  static constexpr uint32_t Messages[] = {WM_USER + 9};
  TKxForm* Form;
  TKxApplication* App;
  TEventLog* Log;
  HWND Window;
  // Both results start as false, so a hook that never ran fails the test.
  bool DeliveredInside = false;
  bool AliveAfterLoop = false;
};

TEST_F(WinFormTest, AFreeDeliveredByANestedLoopWaitsUntilTheOutermostWindowProcedureReturned) {
  HWND window = ShowAt(100, 100, 300, 200);
  Form->Answer = caFree;
  // The hook keeps a pointer to this local, so the hook has to be gone before the test ends.
  TNestedLoopHandler nested{.Form = Form, .App = App, .Log = Log, .Window = window};
  HookManager->AddMessageHooks(Form->Controller(), TNestedLoopHandler::Messages, nested.Handler());
  SendMessageW(window, WM_USER + 9, 0, 0);
  EXPECT_TRUE(nested.DeliveredInside);
  EXPECT_TRUE(nested.AliveAfterLoop);
  EXPECT_EQ(Log->Count(kxFormEvent::Destroyed), 0);
  // Posted again once the outermost call returned: the message loop frees the form.
  MSG again;
  EXPECT_TRUE(PeekMessageW(&again, window, FreeFormMessage, FreeFormMessage, PM_NOREMOVE));
  // The peek above left the request in the queue, so this pump finds it and frees the form.
  Pump();
  EXPECT_EQ(Log->Count(kxFormEvent::Destroyed), 1);
  EXPECT_FALSE(IsWindow(window));
  Form = nullptr;
}

TEST_F(WinFormTest, AFreeRequestWithoutTheFormsTokenIsIgnored) {
  HWND window = ShowAt(100, 100, 300, 200);
  // Anyone can post the message: without the token the form stays.
  PostMessageW(window, FreeFormMessage, 0, 0);
  PostMessageW(window, FreeFormMessage, 0x12345678, 0x9ABCDEF0);
  Pump();
  EXPECT_EQ(Log->Count(kxFormEvent::Destroyed), 0);
  EXPECT_TRUE(IsWindow(window));
  // A request that was answered cannot be replayed on the next window either.
  Form->Answer = caFree;
  // Posts a genuine request, which is taken out of the queue below before the form can act on it.
  Form->Close();
  MSG posted;
  ASSERT_TRUE(PeekMessageW(&posted, window, FreeFormMessage, FreeFormMessage, PM_REMOVE));
  // Gives the form a new window. The parameters that were valid for the old one must now be
  // refused.
  Controller().RecreateHandle();
  HWND second = Window();
  PostMessageW(second, FreeFormMessage, posted.wParam, posted.lParam);
  Pump();
  EXPECT_EQ(Log->Count(kxFormEvent::Destroyed), 0);
  EXPECT_TRUE(IsWindow(second));
}

TEST_F(WinFormTest, TheOtherCloseActions) {
  HWND window = ShowAt(100, 100, 300, 200);
  Form->Answer = caNone;
  // With caNone, Close returns false and the window stays as it is.
  EXPECT_FALSE(Form->Close());
  EXPECT_TRUE(IsWindowVisible(window));
  Form->Answer = caMinimize;
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_EQ(Form->WindowState(), wsMinimized);
  Form->Answer = caHide;
  // Sent to the minimised window, so hiding must work from that state too.
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(Form->Visible());
  // An answer outside the known actions makes Close throw.
  Form->Answer = 7;
  EXPECT_THROW(Form->Close(), EAbort);
  // Without a window, action 2 frees the form at once.
  Controller().DestroyHandle();
  Form->Answer = caFree;
  // No window procedure can be running, so nothing has to be postponed. The form is gone when
  // Close returns, and just the log may be asked from here on.
  EXPECT_TRUE(Form->Close());
  EXPECT_EQ(Log->Count(kxFormEvent::Destroyed), 1);
  Form = nullptr;
}

TEST_F(WinFormTest, MouseCaptureFollowsTheButtons) {
  HWND window = ShowAt(100, 100, 300, 200);
  // Client coordinates, as button messages carry them.
  const LPARAM at = MAKELPARAM(10, 12);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  EXPECT_EQ(GetCapture(), window);
  EXPECT_TRUE(Form->IsCaptured());
  EXPECT_EQ(Log->Count(kxFormEvent::CaptureChanged), 1);
  EXPECT_EQ(Log->Count(kxFormEvent::Mouse), 1);
  SendMessageW(window, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, at);
  // WParam names the buttons still held after the event. MK_RBUTTON is set, so the capture is
  // kept.
  SendMessageW(window, WM_LBUTTONUP, MK_RBUTTON, at);
  EXPECT_EQ(GetCapture(), window) << "the right button is still held";
  SendMessageW(window, WM_RBUTTONUP, 0, at);
  EXPECT_EQ(GetCapture(), nullptr);
  // One event for gaining the capture and one for losing it; the second button's press and the
  // first release add none.
  EXPECT_EQ(Log->Count(kxFormEvent::CaptureChanged), 2);

  // A double click arrives as a press: it captures too.
  SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  EXPECT_EQ(GetCapture(), window);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
  EXPECT_EQ(GetCapture(), nullptr);

  // With this off a press no longer captures, but the explicit calls below still do.
  Controller().AutoCapture = false;
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
  Form->Controller()->SetCapture();
  EXPECT_TRUE(Form->IsCaptured());
  Form->Controller()->ReleaseCapture();
  EXPECT_FALSE(Form->IsCaptured());
}

TEST_F(WinFormTest, KeysAndTheWheelReachTheForm) {
  HWND window = ShowAt(100, 100, 300, 200);
  SendMessageW(window, WM_CHAR, 'a', 1);
  // The wheel turns by 240, two notches of 120, in one message and so gives one event. Its
  // position is in screen coordinates, and (150, 150) lies inside the window.
  SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(150, 150));
  EXPECT_EQ(Log->Count(kxFormEvent::Key), 1);
  EXPECT_EQ(Log->Count(kxFormEvent::Wheel), 1);
}

TEST_F(WinFormTest, TheCursorOfTheClientAreaIsTheFormsCursor) {
  HWND window = ShowAt(100, 100, 300, 200);
  const struct {
    int32_t Index;
    HCURSOR Expected;
  } cases[] = {
      {-21, LoadCursorW(nullptr, IDC_HAND)},
      {-23, LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(106))},
      {-1, nullptr},
      {5, LoadCursorW(nullptr, IDC_ARROW)},
  };
  for (const auto& c : cases) {
    Form->SetCursor(c.Index);
    EXPECT_EQ(Form->Cursor(), c.Index);
    ::SetCursor(LoadCursorW(nullptr, IDC_CROSS));
    // The answer 1 tells Windows that the cursor has been set and stops further handling. The
    // cross set just before is none of the expected cursors, so a message that did nothing would
    // be noticed.
    EXPECT_EQ(SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              1);
    EXPECT_EQ(GetCursor(), c.Expected) << c.Index;
  }
  // Keeps the -23 case from passing with null on both sides.
  EXPECT_NE(LoadFormCursor(-23), nullptr);
  // One event for each of the four cases.
  EXPECT_EQ(Log->Count(kxFormEvent::Cursor), 4);
}

TEST_F(WinFormTest, TaskbarPresenceRecreatesTheWindowUnlessADeviceIsBound) {
  Form->SetCaption(u"Show");
  HWND window = ShowAt(100, 100, 300, 200);
  Log->Ids.clear();
  Form->SetShowInTaskBar(true);
  HWND own = Window();
  // The owner is fixed by making a new window, so the old handle is dead and has to be fetched
  // again.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(GetWindow(own, GW_OWNER), nullptr);
  EXPECT_TRUE(IsWindowVisible(own));
  EXPECT_TRUE(Form->Visible());
  EXPECT_EQ(WindowRect(own), (TRect{100, 100, 400, 300}));
  EXPECT_EQ(Form->Caption(), u"Show");
  // The new window may also be activated, as any window shown on top; when that
  // arrives depends on the machine's load, so only the other events are compared.
  std::erase(Log->Ids, kxFormEvent::Activated);
  // Hiding, showing and placing the replacement window must stay silent: to subscribers, just the
  // taskbar setting changed.
  EXPECT_EQ(Log->Ids, std::vector<int32_t>{kxFormEvent::Taskbar});

  Form->SetShowInTaskBar(false);
  HWND owned = Window();
  EXPECT_EQ(GetWindow(owned, GW_OWNER), App->GetHandle());

  // A bound device is tied to the present window, so a change that needs a new window throws and
  // leaves both the window and the setting as they were.
  Controller().BindDevice();
  EXPECT_THROW(Form->SetShowInTaskBar(true), EAbort);
  EXPECT_EQ(Window(), owned);
  EXPECT_FALSE(Form->ShowInTaskbar());
  Controller().UnbindDevice();
  // Binding and unbinding go in pairs; one unbind too many throws.
  EXPECT_THROW(Controller().UnbindDevice(), EAbort);
}

TEST_F(WinFormTest, ThePostedTaskbarButtonMessageMakesTheTaskbarList) {
  // The taskbar list is a COM object, so COM must be ready on this thread before the message
  // arrives.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  HWND window = ShowAt(100, 100, 300, 200);
  // The progress is set before there is a list, so it is already waiting when the button message
  // comes.
  Controller().ProgressState = TBPF_NORMAL;
  Controller().ProgressValue = 0.5f;
  EXPECT_EQ(Controller().TaskbarList(), nullptr);
  PostMessageW(window, TaskbarButtonCreatedMessage, 0, 0);
  Pump();
  EXPECT_NE(Controller().TaskbarList(), nullptr);
  // Destroying the window also lets go of the list, which has to happen before CoUninitialize.
  Controller().DestroyHandle();
  EXPECT_EQ(Controller().TaskbarList(), nullptr);
  CoUninitialize();
}

TEST_F(WinFormTest, HooksOfTheControllerSeeTheMessagesFirst) {
  HWND window = ShowAt(100, 100, 300, 200);
  struct TKeepOpen {
    void Hook(TWindowHandle, TWndMessage&, bool& handled) {
      ++Calls;
      // Marks the message as dealt with. The form's own answer, caHide, would otherwise hide the
      // window, so a visible window shows that the close query's result was not applied.
      handled = true;
    }
    int32_t Calls = 0;
  } keep;
  const uint32_t messages[] = {WM_CLOSE};
  auto handler = THookHandler::Of<&TKeepOpen::Hook>(&keep);
  HookManager->AddMessageHooks(&Controller(), messages, handler);
  SendMessageW(window, WM_CLOSE, 0, 0);
  // The hook points at a local, while the form lives on until TearDown, so it must be removed
  // here.
  HookManager->RemoveMessageHooks(&Controller(), messages, handler);
  EXPECT_EQ(keep.Calls, 1);
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(WinFormTest, AnExceptionOfAHookIsReportedAndTheWindowGoesOn) {
  HWND window = ShowAt(100, 100, 300, 200);
  struct THooks {
    // Leaves handled unset, so the message is cut short by the exception alone.
    void Raise(TWindowHandle, TWndMessage&, bool&) { throw EAbort("hook"); }
    void After(TWindowHandle, TWndMessage&) { ++PostCalls; }
    int32_t PostCalls = 0;
  } hooks;
  const uint32_t messages[] = {WM_USER + 7};
  auto raise = THookHandler::Of<&THooks::Raise>(&hooks);
  auto after = TPostHookHandler::Of<&THooks::After>(&hooks);
  HookManager->AddMessageHooks(&Controller(), messages, raise);
  HookManager->AddPostHook(&Controller(), after);
  // The exception must be caught inside the window procedure: if it came out of this call, the
  // test would fail and the hooks would stay in place.
  SendMessageW(window, WM_USER + 7, 0, 0);
  HookManager->RemovePostHook(&Controller(), after);
  HookManager->RemoveMessageHooks(&Controller(), messages, raise);
  // The post hook still runs once after a hook has thrown.
  EXPECT_EQ(hooks.PostCalls, 1);
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST(WinForms, TheInstalledFactoryMakesWindowsControllers) {
  EXPECT_EQ(FreeFormMessage, 5122u);  // after the application's event message
  EXPECT_NE(TaskbarButtonCreatedMessage, 0u);
  // The tests above pass their factory to each form, so none is installed yet.
  ASSERT_EQ(FormControllerFactory(), nullptr);
  InstallWinFormControllers();
  TKxForm* form = New<TKxForm>();
  // The form was made without a factory argument, so its controller must come from the installed
  // one.
  EXPECT_NE(dynamic_cast<TWinFormController*>(form->Controller()), nullptr);
  Free(form);
  kxFormsFinalize();
}

}  // namespace
