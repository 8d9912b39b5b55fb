/*
 * Gives a form its window and keeps the two in step. Operations on the form act on the window, and
 * the window's messages come back as updates to the form's fields, so changes made by the user or
 * the system arrive the same way. A message passes the hooks, the controller's own handling, the
 * default procedure with a follow-up, and the post hooks. Freeing a form from its close goes
 * through a posted message, held back while a handler of the window is still running.
 * winFormsInitialize must run before the first window is made.
 */
#include "winForms.h"

#include <random>

#include "kxHooks.h"
#include "kxSaturate.h"
#include "kxScreen.h"
#include "qpSysInfo.h"
#include "qpThreads2.h"
#include "winApplication.h"
#include "winCursors.h"

HBRUSH FormBackgroundBrush = nullptr;
UINT TaskbarButtonCreatedMessage = 0;
UINT FreeFormMessage = 0;

namespace {

constexpr const char16_t* FormClassName = u"TKxForm";

// The bits of the window's styles that the form decides; an outside change of
// them is undone.
constexpr DWORD FormStyleMask = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                                WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Visible, minimised, maximised and topmost bits are in neither mask, so the system can change
// them and the controller reads them back.
constexpr DWORD FormExStyleMask = WS_EX_CONTROLPARENT | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE;
static_assert(FormStyleMask == 0x86CF0000 && FormExStyleMask == 0x00010180);

// The border style whose sizing frame cannot be dragged.
constexpr uint8_t FixedFrameStyle = 3;

// Zero means the window class is not registered.
ATOM FormClassAtom = 0;
// Guards Creating, which can name one controller at a time.
TCriticalSection* CreationLock = nullptr;
// The controller whose window is being created: the window's first message
// comes from inside CreateWindowEx, before the controller knows its handle.
TWinFormController* Creating = nullptr;

// The class procedure.
LRESULT CALLBACK FormInitialProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ServeFirstMessage(Creating, window, msg, wParam, lParam);
}

void RegisterFormClass() {
  // Registered with the first window and kept until winFormsFinalize. FormBackgroundBrush must be
  // set by then, because the class takes its value here.
  if (FormClassAtom) return;
  WNDCLASSW wc = {};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &FormInitialProc;
  wc.hInstance = ProgramInstance();
  wc.hIcon = LoadIconW(ProgramInstance(), L"MAINICON");
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = FormBackgroundBrush;
  wc.lpszClassName = WinText(FormClassName);
  FormClassAtom = WndAPI->RegisterClass(wc);
  if (!FormClassAtom) RaiseOSError();
}

HWND ApplicationWindow() { return WinApplication ? WinApplication->GetHandle() : nullptr; }

uint8_t PlacementWindowState(HWND window) {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(placement);
  // A failed query counts as a normal window.
  if (!GetWindowPlacement(window, &placement)) return wsNormal;
  switch (placement.showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: return wsMinimized;
    case SW_SHOWMAXIMIZED: return wsMaximized;
    default: return wsNormal;
  }
}

// Where an exception escapes the window's handling: the application's handler,
// else the report; the window goes on.
void ReportException(const std::exception& e) noexcept {
  // Called from the window procedure, where no exception may pass into the system's code; with
  // noexcept, one that escaped would end the process.
  try {
    if (WinApplication) {
      WinApplication->HandleException(e);
      return;
    }
    const auto* ex = dynamic_cast<const Exception*>(&e);
    ShowExceptionBox(&e, ex ? ex->RaiseAddress() : nullptr);
  } catch (...) {
    // The report itself failed.
  }
}

// The border hit codes are contiguous, 10 (HTLEFT) to 17 (HTBOTTOMRIGHT): HTTOP, 12, is inside,
// HTCAPTION, 2, is not.
bool IsSizingBorder(LRESULT hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

// Clears a flag byte's bit 0 when the scope ends, also by an exception.
class TStyleLockScope {
public:
  // Scopes on the same byte must not nest: the end of the inner one would clear the bit for the
  // outer one too.
  explicit TStyleLockScope(uint8_t& lock) : FLock(lock) { FLock |= 1; }
  ~TStyleLockScope() { FLock &= ~1; }

private:
  uint8_t& FLock;
};

}  // namespace

// --- The window ------------------------------------------------------------------

TWinFormController::TWinFormController(TKxForm* form) : TCustomWinFormController(form) {}

TRect TWinFormController::GetDefaultBounds() {
  TPoint screen = GetScreen()->GetScreenSize();
  // The whole screen stands as the area if GetWorkArea leaves it unchanged.
  TRect area{0, 0, screen.X, screen.Y};
  GetScreen()->GetWorkArea(area);
  // Three quarters of the work area, less the frame. For a 1920 by 1040 area, a frame of 4 and a
  // caption of 23, the width is 1916 * 3 / 4 = 1437 and the height 1059 * 3 / 4 = 794. The 64-bit
  // arithmetic keeps the product from overflowing before it is saturated.
  const int64_t width = (int64_t{area.Right} - area.Left - GetSystemMetrics(SM_CXFRAME)) * 3 / 4;
  const int64_t height =
      (int64_t{area.Bottom} - area.Top + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYFRAME)) * 3 / 4;
  TRect bounds;
  GetScreen()->CenteredRect(SaturateToInt32(width), SaturateToInt32(height), bounds);
  return bounds;
}

void TWinFormController::HandleNeeded() {
  // Does nothing when a window exists. On success FHandle is not assigned here: GetHandle and the
  // other callers rely on it being set while the first messages are served through Creating.
  if (FHandle) return;
  RegisterFormClass();
  const TRect& bounds = Form->BoundsRect();
  const TFormStyles styles = FormStyles(*Form);
  TWndCreateParams params;
  params.ClassName = FormClassName;
  params.WindowName = Form->Caption();
  params.Style = styles.Style;
  params.ExStyle = styles.ExStyle;
  params.X = bounds.Left;
  params.Y = bounds.Top;
  params.Width = SaturatedExtent(bounds.Left, bounds.Right);
  params.Height = SaturatedExtent(bounds.Top, bounds.Bottom);
  // A top-level window with an owner gets no taskbar button of its own, so a form kept off the
  // taskbar is owned by the application window.
  params.Parent = Form->ShowInTaskbar() ? nullptr : ApplicationWindow();
  // Made once and reused when the window is re-created; Dispose frees it.
  if (!FThunk) FThunk = MakeWndProcThunk(&WndProcMethodOf<TWinFormController, &TWinFormController::MainWndProc>, this);
  HWND window = nullptr;
  DWORD error = 0;
  {
    TLockGuard<TCriticalSection> lock(*CreationLock);
    Creating = this;
    try {
      window = WndAPI->CreateWindow(params, nullptr);
    } catch (...) {
      // A pointer left behind would hand the next window's first message to this controller.
      Creating = nullptr;
      throw;
    }
    Creating = nullptr;
    // Read while the lock is still held, since releasing it could change the thread's last error.
    if (!window) error = GetLastError();
  }
  if (!window) {
    // The window may have received messages, and the controller its handle, before the creation
    // failed.
    FHandle = nullptr;
    RaiseOSError(error);
  }
  // SWP_FRAMECHANGED makes the system compute the frame anew for the bounds and styles just given.
  SetWindowPos(window, nullptr, params.X, params.Y, params.Width, params.Height,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
  if (GetWindowsVersion() >= wvWin2000)
    WndAPI->SendMessage(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

HWND TWinFormController::GetHandle() {
  HandleNeeded();
  return FHandle;
}

void TWinFormController::DestroyHandle() {
  if (!FHandle) return;
  // While this is set, the messages caused by the destruction do not update the form. Otherwise a
  // form re-created by RecreateHandle could lose its visibility or placement.
  FDestroying = true;
  try {
    WndAPI->DestroyWindow(FHandle);
  } catch (...) {
    FDestroying = false;
    throw;
  }
  FDestroying = false;
  FHandle = nullptr;
  FFreePending = false;
}

void TWinFormController::RecreateHandle() {
  // Checked before the window is destroyed, so a refused call leaves it as it was. The new window
  // takes its bounds, caption and styles from the form's fields.
  KX_ASSERT_MSG(!DeviceBound(), "The form's window is bound to a drawing device: it cannot be re-created");
  DestroyHandle();
  HandleNeeded();
}

void TWinFormController::UnbindDevice() {
  KX_ASSERT_MSG(FDeviceBindings > 0, "No drawing device is bound to the form's window");
  --FDeviceBindings;
}

void TWinFormController::Dispose() {
  // The window goes first, because its procedure is the thunk that is freed below.
  DestroyHandle();
  ReleaseTaskbarList();
  FreeWndProcThunk(FThunk);
  TCustomWinFormController::Dispose();
}

// --- Window procedure --------------------------------------------------------------

LRESULT TWinFormController::MainWndProc(TWndProcArgs& args) {
  // FDepth counts the calls of ServeMessage in progress. Say a handler at depth 1 shows a modal
  // box and the free request arrives in its loop: it is noted and dropped, and when the handler
  // returns and the depth reaches 0, the request is posted again with the same token.
  if (args.Msg == FreeFormMessage && IsOwnFreeRequest(args.WParam, args.LParam)) {
    if (FDepth > 0) {
      // A nested message loop (a message box, a modal dialog) opened by one of
      // this window's handlers delivered it: the handler still runs on the form.
      FFreeDeferred = true;
      return 0;
    }
    // Frees this controller, its window and its thunk: nothing of them may follow.
    try {
      Free(Form);
    } catch (const std::exception& e) {
      ReportException(e);
    }
    return 0;
  }
  ++FDepth;
  const LRESULT result = ServeMessage(args);
  if (--FDepth == 0 && FFreeDeferred) {
    // The outermost call has returned: the free may come from the message loop now.
    FFreeDeferred = false;
    // The handler may have destroyed the window meanwhile, which also cancels the pending request.
    if (FHandle && FFreePending) PostFreeMessage();
  }
  return result;
}

LRESULT TWinFormController::ServeMessage(TWndProcArgs& args) {
  TWndMessage message;
  message.Msg = args.Msg;
  message.WParam = args.WParam;
  message.LParam = args.LParam;
  bool handled = false;
  // The two try blocks are separate so that an exception from a hook or handler does not skip the
  // default procedure, unless handled was already set, nor the post hooks.
  try {
    HookManager->CallHooks(this, args.Window, message, handled);
    if (!handled) HandleMessage(args.Window, message, handled);
  } catch (const std::exception& e) {
    ReportException(e);
  }
  try {
    if (!handled) {
      // Takes the fields from message, so what a hook changed in them reaches the default
      // procedure.
      message.Result = WndAPI->DefWindowProc(args.Window, message.Msg, message.WParam, message.LParam);
      AfterDefault(args.Window, message);
    }
    HookManager->CallPostHooks(this, args.Window, message);
  } catch (const std::exception& e) {
    ReportException(e);
  }
  return message.Result;
}

void TWinFormController::HandleMessage(HWND window, TWndMessage& message, bool& handled) {
  // The translators end the handling here but leave handled false, so the default procedure still
  // sees the message.
  if (TranslateMouseMessage(window, message, TMouseHandler::Of<&TWinFormController::MouseAdapter>(this))) return;
  if (TranslateWheelMessage(window, message, TWheelHandler::Of<&TKxForm::WheelEvent>(Form))) return;
  if (TranslateKeyMessage(window, message, TKeyHandler::Of<&TKxForm::KeyEvent>(Form))) return;
  // The id is registered at run time and cannot be a case label below.
  if (message.Msg == TaskbarButtonCreatedMessage) {
    RenewTaskbarList(window);
    return;
  }
  switch (message.Msg) {
    case WM_DESTROY:
      // Also reached when the system destroys the window without DestroyHandle, for instance along
      // with its owner. The form is then without a window, and HandleNeeded can make a new one.
      FHandle = nullptr;
      FFreePending = false;
      ReleaseTaskbarList();
      break;
    case WM_ACTIVATE:
      if (!FDestroying) {
        const TFormUpdate batch[] = {
            {.Kind = fuVisible, .Visible = IsWindowVisible(window) != FALSE},
            {.Kind = fuWindowState, .WindowState = PlacementWindowState(window)},
        };
        ApplyUpdates(batch);
      }
      break;
    case WM_CLOSE:
      // Set before Close: if the close query raises, the default procedure must not run, because
      // it would destroy the window.
      handled = true;
      Close();
      break;
    case WM_SETCURSOR:
      // Outside the client area the default procedure picks the cursor, such as the sizing arrows
      // on the border.
      if (LOWORD(message.LParam) == HTCLIENT) {
        ::SetCursor(LoadFormCursor(Form->Cursor()));
        message.Result = 1;
        handled = true;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      if (!FDestroying) ReportPlacement(window);
      break;
    case WM_STYLECHANGING:
      // Bit 0 is set while WriteStyles makes the form's own change, which passes untouched.
      if (!(FStyleLock & 1)) ForceStyles(message.WParam, *reinterpret_cast<STYLESTRUCT*>(message.LParam));
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself: a drag of the border can arrive
      // as 0xF001 to 0xF008, and the mask reduces these to SC_SIZE, 0xF000.
      if ((message.WParam & 0xFFF0) == SC_SIZE && Form->BorderStyle() == FixedFrameStyle) {
        message.Result = 0;
        handled = true;
      }
      break;
    case WM_SIZING: {
      RECT& r = *reinterpret_cast<RECT*>(message.LParam);
      TRect proposed{r.left, r.top, r.right, r.bottom};
      Form->AdjustBounds(proposed);
      // The system reads the rectangle back from the same memory, so the form's limits apply while
      // the user is still dragging.
      r = RECT{proposed.Left, proposed.Top, proposed.Right, proposed.Bottom};
      break;
    }
    case WM_CAPTURECHANGED:
      if (!FDestroying) NotifyChanged(fuCaptureChanged);
      break;
  }
}

void TWinFormController::AfterDefault(HWND window, TWndMessage& message) {
  if (FDestroying) return;
  switch (message.Msg) {
    case WM_ACTIVATE:
      // The low word is the activation; the high word tells whether the window is minimised.
      ApplyUpdate({.Kind = LOWORD(message.WParam) != WA_INACTIVE ? fuActivated : fuDeactivated});
      break;
    case WM_SETTEXT: {
      TFormUpdate update{.Kind = fuCaption};
      // Read back after the default procedure has stored the text, so the form's caption is what
      // the window really holds.
      WndAPI->GetWindowText(window, update.Caption);
      ApplyUpdate(update);
      break;
    }
    case WM_SHOWWINDOW: ApplyUpdate({.Kind = fuVisible, .Visible = message.WParam != 0}); break;
    case WM_CANCELMODE: ApplyUpdate({.Kind = GetActiveWindow() == window ? fuActivated : fuDeactivated}); break;
    case WM_NCHITTEST:
      // Turning a border hit such as HTLEFT into HTCLIENT means no sizing cursor and no drag start
      // there; the WM_SYSCOMMAND case blocks the system menu's way.
      if (Form->BorderStyle() == FixedFrameStyle && IsSizingBorder(message.Result)) message.Result = HTCLIENT;
      break;
  }
}

void TWinFormController::ReportPlacement(HWND window) {
  RECT r;
  WndAPI->GetWindowBounds(window, r);
  // Asked of the window, since another program or the system can change the topmost bit without
  // the form.
  const bool topmost = (WndAPI->GetWindowLong(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  const TFormUpdate batch[] = {
      {.Kind = fuMoved, .Left = r.left, .Top = r.top},
      {.Kind = fuResized, .Width = SaturatedExtent(r.left, r.right), .Height = SaturatedExtent(r.top, r.bottom)},
      {.Kind = fuStayOnTop, .StayOnTop = topmost},
      {.Kind = fuWindowState, .WindowState = PlacementWindowState(window)},
  };
  ApplyUpdates(batch);
}

void TWinFormController::ForceStyles(WPARAM which, STYLESTRUCT& styles) {
  // Bits inside the mask come from the form, the rest from the request. If an outside call clears
  // both WS_SYSMENU and WS_VISIBLE on a form with a system menu, WS_SYSMENU comes back while
  // WS_VISIBLE stays cleared.
  const TFormStyles computed = FormStyles(*Form);
  if (static_cast<int>(which) == GWL_STYLE)
    styles.styleNew = (styles.styleNew & ~FormStyleMask) | (computed.Style & FormStyleMask);
  else if (static_cast<int>(which) == GWL_EXSTYLE)
    styles.styleNew = (styles.styleNew & ~FormExStyleMask) | (computed.ExStyle & FormExStyleMask);
}

void TWinFormController::MouseAdapter(TShiftFlags shift, int32_t x, int32_t y, uint8_t button, uint8_t action) {
  bool release = false;
  // The first press takes the mouse, and it is given up when the last of the three buttons is up:
  // with left and right held, releasing left leaves ssRight in shift and the capture stays.
  if (AutoCapture) {
    if (action == maDown && !IsCaptured())
      SetCapture();
    else if (action == maUp && !(shift & (ssLeft | ssRight | ssMiddle)))
      release = true;
  }
  try {
    Form->MouseEvent(shift, x, y, button, action);
  } catch (...) {
    // The capture is released on an exception too, or the window would keep the mouse. IsCaptured
    // is asked after the event, because the handler may already have given the capture away.
    if (release && IsCaptured()) ::ReleaseCapture();
    throw;
  }
  if (release && IsCaptured()) ::ReleaseCapture();
}

// --- Taskbar button ----------------------------------------------------------------

void TWinFormController::RenewTaskbarList(HWND window) {
  // The message comes again when the taskbar makes a new button, so the interface from the
  // previous one is released first.
  ReleaseTaskbarList();
  ITaskbarList3* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&list))) ||
      !list)
    return;
  FTaskbarList = list;
  list->HrInit();
  list->SetProgressState(window, static_cast<TBPFLAG>(ProgressState));
  // States without an amount are left out: setting a value would turn an indeterminate bar into a
  // normal one.
  if (ProgressState >= TBPF_NORMAL && ProgressState <= TBPF_PAUSED) {
    constexpr ULONGLONG Total = 2147483647;
    // A value of 0.25 gives 536870912 of 2147483647 after rounding, and 1.7 is held to 1, the full
    // bar.
    const double fraction = ProgressValue >= 0 ? (ProgressValue <= 1 ? ProgressValue : 1) : 0;  // NaN gives 0
    list->SetProgressValue(window, static_cast<ULONGLONG>(RoundToInt32(fraction * Total)), Total);
  }
}

void TWinFormController::ReleaseTaskbarList() {
  if (!FTaskbarList) return;
  FTaskbarList->Release();
  FTaskbarList = nullptr;
}

// --- Closing -----------------------------------------------------------------------

void TWinFormController::PostFreeRequest() {
  // Any program on the desktop can post a message to the window: only a
  // request that carries this token frees the form.
  std::random_device random;
  FFreeToken[0] = random();
  FFreeToken[1] = random();
  // Set before posting, since IsOwnFreeRequest refuses a request while nothing is pending.
  FFreePending = true;
  PostFreeMessage();
}

void TWinFormController::PostFreeMessage() {
  WndAPI->PostMessage(FHandle, FreeFormMessage, FFreeToken[0], static_cast<LPARAM>(FFreeToken[1]));
}

bool TWinFormController::IsOwnFreeRequest(WPARAM wParam, LPARAM lParam) const {
  // The token's second half is 32 bits wide, so the upper half of a 64-bit lParam must be zero.
  // Shifting by 16 twice also works where uintptr_t has 32 bits, for which one shift by 32 is
  // undefined.
  return FFreePending && wParam == FFreeToken[0] && static_cast<uint32_t>(lParam) == FFreeToken[1] &&
         (static_cast<uintptr_t>(lParam) >> 16 >> 16) == 0;
}

bool TWinFormController::Close() {
  // A close query that leaves the action alone hides the form.
  int32_t action = caHide;
  Form->CloseQuery(action);
  switch (action) {
    case caNone: return false;
    case caHide: Form->SetVisible(false); return true;
    case caFree:
      if (FHandle) {
        // Close may be running inside one of this window's handlers, so the form is freed later,
        // from the message loop.
        PostFreeRequest();
      } else {
        // No member may be touched after this; the return below uses none.
        Free(Form);  // frees this controller too
      }
      return true;
    case caMinimize: SetWindowState(wsMinimized); return true;
    default: KX_ASSERT_MSG(false, "Unknown close action");
  }
  return false;
}

// --- Operations of the form ------------------------------------------------------

bool TWinFormController::IsCaptured() { return FHandle && GetCapture() == FHandle; }

void TWinFormController::ClientToScreen(const TPoint& point, TPoint& result) {
  // Converting a point creates the window if there is none yet.
  HandleNeeded();
  POINT p{point.X, point.Y};
  ::ClientToScreen(FHandle, &p);
  result = TPoint{p.x, p.y};
}

void TWinFormController::ScreenToClient(const TPoint& point, TPoint& result) {
  HandleNeeded();
  POINT p{point.X, point.Y};
  ::ScreenToClient(FHandle, &p);
  result = TPoint{p.x, p.y};
}

bool TWinFormController::SetBounds(const TRect& rect) {
  // False means there was no window to change. With one, the form's bounds follow from
  // WM_WINDOWPOSCHANGED through ReportPlacement.
  if (!FHandle) return false;
  SetWindowPos(FHandle, nullptr, rect.Left, rect.Top, SaturatedExtent(rect.Left, rect.Right),
               SaturatedExtent(rect.Top, rect.Bottom), SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
  return true;
}

bool TWinFormController::SetCaption(const WideString& text) {
  if (!FHandle) return false;
  // The form's caption is updated by the WM_SETTEXT this sends, in AfterDefault.
  WndAPI->SetWindowText(FHandle, text);
  return true;
}

bool TWinFormController::SetCursor(int32_t index) {
  // The form's field comes first because both this method and WM_SETCURSOR load the cursor from
  // it.
  ApplyUpdate({.Kind = fuCursor, .Cursor = index});
  if (FHandle) {
    POINT p;
    // The system asks for a cursor when the mouse moves; if it rests over the client area, the new
    // one is set at once.
    if (GetCursorPos(&p) && WindowFromPoint(p) == FHandle &&
        WndAPI->SendMessage(FHandle, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTCLIENT)
      ::SetCursor(LoadFormCursor(Form->Cursor()));
  }
  return true;
}

bool TWinFormController::SetVisible(bool value) {
  if (value == Form->Visible()) return false;
  if (value) {
    HandleNeeded();
    // The form's visible flag is not written here: WM_SHOWWINDOW reports it. The stored window
    // state decides whether the form appears normal, minimised or maximised.
    WndAPI->ShowWindow(FHandle, WindowStateShowCommand(Form->WindowState()), true);
  } else {
    if (!FHandle) return false;
    WndAPI->ShowWindow(FHandle, TShowCommand::Hide, true);
  }
  return true;
}

bool TWinFormController::SetShowInTaskbar(bool value) {
  if (!FHandle) return false;
  if (value == Form->ShowInTaskbar()) return true;
  KX_ASSERT_MSG(!DeviceBound(), "The form's window is bound to a drawing device: its taskbar presence cannot change");
  // The update precedes the re-creation, because HandleNeeded reads ShowInTaskbar to choose the
  // owner.
  ApplyUpdate({.Kind = fuShowInTaskbar, .ShowInTaskbar = value});
  RecreateHandle();
  return true;
}

bool TWinFormController::SetStayOnTop(bool value) {
  if (!FHandle) return false;
  ApplyUpdate({.Kind = fuStayOnTop, .StayOnTop = value});
  SetWindowPos(FHandle, value ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

bool TWinFormController::SetWindowState(uint8_t state) {
  // A hidden window is refused, as the show command below would make it visible.
  if (!FHandle || !IsWindowVisible(FHandle)) return false;
  ApplyUpdate({.Kind = fuWindowState, .WindowState = state});
  WndAPI->ShowWindow(FHandle, WindowStateShowCommand(state), true);
  return true;
}

void TWinFormController::WriteStyles(uint8_t kind) {
  // The caller must have updated the form's field first, since the styles are computed from it.
  const TFormStyles styles = FormStyles(*Form);
  {
    TStyleLockScope lock(FStyleLock);
    WndAPI->SetWindowLong(FHandle, GWL_STYLE, static_cast<LONG_PTR>(styles.Style));
    WndAPI->SetWindowLong(FHandle, GWL_EXSTYLE, static_cast<LONG_PTR>(styles.ExStyle));
    // The system keeps the old frame after SetWindowLong until SWP_FRAMECHANGED makes it
    // recompute; position, size and order stay as they are.
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  }
  NotifyChanged(kind);
}

bool TWinFormController::SetBorderStyle(uint8_t style) {
  if (!FHandle) return false;
  ComputeFormStyles(style, 0, false, false, wsNormal);  // asserts an unknown style before anything changes
  ApplyUpdate({.Kind = fuBorderStyle, .BorderStyle = style});
  WriteStyles(fuBorderStyle);
  return true;
}

bool TWinFormController::SetBorderIcons(uint8_t icons) {
  if (!FHandle) return false;
  ApplyUpdate({.Kind = fuBorderIcons, .BorderIcons = icons});
  WriteStyles(fuBorderIcons);
  return true;
}

void TWinFormController::Activate() {
  KX_ASSERT_MSG(FHandle != nullptr, "Activate: the form has no window");
  SetActiveWindow(FHandle);
}

void TWinFormController::SetCapture() {
  KX_ASSERT_MSG(FHandle != nullptr, "SetCapture: the form has no window");
  ::SetCapture(FHandle);
  // WM_CAPTURECHANGED goes to the window that loses the mouse, so the gain has to be reported
  // here.
  if (GetCapture() == FHandle) NotifyChanged(fuCaptureChanged);
}

void TWinFormController::ReleaseCapture() {
  KX_ASSERT_MSG(FHandle != nullptr, "ReleaseCapture: the form has no window");
  // Leaves a capture held by another window alone.
  if (GetCapture() == FHandle) ::ReleaseCapture();
}

void TWinFormController::Invalidate() {
  KX_ASSERT_MSG(FHandle != nullptr, "Invalidate: the form has no window");
  ::InvalidateRect(FHandle, nullptr, FALSE);
}

void TWinFormController::InvalidateRect(const TRect& rect) {
  KX_ASSERT_MSG(FHandle != nullptr, "InvalidateRect: the form has no window");
  const RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
  ::InvalidateRect(FHandle, &r, FALSE);
}

TRect TWinFormController::GetClientRect() {
  HandleNeeded();
  RECT r = {};
  ::GetClientRect(FHandle, &r);
  return TRect{r.left, r.top, r.right, r.bottom};
}

// --- Factory and unit --------------------------------------------------------------

TFormController* CreateWinFormController(TKxForm* form) { return New<TWinFormController>(form); }

void InstallWinFormControllers() { SetFormControllerFactory(&CreateWinFormController); }

void winFormsInitialize() {
  // WndAPI and HookManager must exist before this runs. The brush below is a system one and is not
  // deleted at shut-down.
  TaskbarButtonCreatedMessage = WndAPI->RegisterWindowMessage(u"TaskbarButtonCreated");
  FormBackgroundBrush = GetSysColorBrush(COLOR_BTNFACE);
  FreeFormMessage = static_cast<UINT>(HookManager->NewMessageID());
  CreationLock = New<TCriticalSection>();
}

void winFormsFinalize() {
  // The class can be unregistered only once the form windows are gone, and HandleNeeded must not
  // run after this because its lock is freed.
  if (FormClassAtom) WndAPI->UnregisterClass(FormClassName, ProgramInstance());
  FormClassAtom = 0;
  Free(CreationLock);
  CreationLock = nullptr;
}
