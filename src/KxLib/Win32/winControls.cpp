/*
 * Gives each control object its own window and routes that window's messages to the object's
 * virtual WndProc. AfterConstruction registers the class and creates the window; the first message
 * finds its control through CreatingControl, subclasses the window and goes to WndProc like the
 * later ones. WndProc passes messages on to the procedure that FillClass supplied, and
 * WM_NCDESTROY ends the link between window and object.
 */
#include "winControls.h"

#include "qpExceptions.h"
#include "winSysUtils.h"

namespace {

TWinControl* CreatingControl = nullptr;  // the control whose window is being made (main thread only)

// Exceptions end here because they must not unwind through the system's message dispatch; a
// message that failed answers 0.
LRESULT KX_THUNK_METHOD ControlWndProc(void* object, TWndProcArgs* args) noexcept {
  try {
    return static_cast<TWinControl*>(object)->WndProc(*args);
  } catch (const std::exception& e) {
    DebugOutput(std::string("TWinControl: ") + e.what());
  } catch (...) {
  }
  return 0;
}

}  // namespace

LRESULT CALLBACK ControlInitialWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  KX_ASSERT_MSG(IsMainThread(), "TWinControl: a window made off the main thread");
  TWinControl* self = CreatingControl;
  if (!self) return DefWindowProcW(window, msg, wParam, lParam);
  // Cleared before the message is handled, so that another window of such a class made meanwhile
  // is not taken for this control's.
  CreatingControl = nullptr;
  // Set here because CreateWindowEx has not returned yet, and the handlers of the creation
  // messages may already need the handle.
  self->FHandle = window;
  self->FPrevProc = SubclassWindow(window, &ControlWndProc, self);
  // Subclassing takes effect from the next message on, so the current one is handed over directly.
  TWndProcArgs args{window, msg, wParam, lParam};
  return ControlWndProc(self, &args);
}

// The window is made here and not in the constructor, because FillClass, CreateParams and WndProc
// must resolve to the derived class.
void TWinControl::AfterConstruction() {
  TCommonObject::AfterConstruction();
  KX_ASSERT_MSG(IsMainThread(), "TWinControl: made off the main thread");
  FClassName = ClassNameW(this);
  CreateHandle();
  SetParent(FParent);
  if (FParent) SendMessageW(FHandle, WM_SETFONT, static_cast<WPARAM>(SendMessageW(FParent, WM_GETFONT, 0, 0)), 0);
}

void TWinControl::CreateParams(TCreateParams& params) {
  params = TCreateParams{};
  params.Style = WS_CHILD;
}

void TWinControl::CreateHandle() {
  WNDCLASSW wc{};
  FillClass(wc);
  // Saved before the field is overwritten below: WndProc needs the original procedure to give the
  // window its default behaviour.
  FClassProc = wc.lpfnWndProc;
  WNDCLASSW registered{};
  const bool known = GetClassInfoW(ProgramInstance(), WinText(FClassName), &registered) != 0;
  // A class that already has the initial procedure is reused by later controls of the same name.
  // One with another procedure would never attach its windows to a control, so it is replaced.
  if (!known || registered.lpfnWndProc != &ControlInitialWndProc) {
    if (known) UnregisterClassW(WinText(FClassName), ProgramInstance());
    wc.hInstance = ProgramInstance();
    wc.lpfnWndProc = &ControlInitialWndProc;
    wc.lpszClassName = WinText(FClassName);
    if (!RegisterClassW(&wc)) RaiseOSError();
  }
  TCreateParams params;
  CreateParams(params);
  CreatingControl = this;
  HWND window = CreateWindowExFPU(params.ExStyle, WinText(FClassName), WinText(params.Caption), params.Style,
                                  params.Left, params.Top, params.Width, params.Height, FParent, nullptr,
                                  ProgramInstance(), reinterpret_cast<void*>(static_cast<uintptr_t>(params.Param)));
  // Read at once, before another call can change it.
  const DWORD error = GetLastError();
  // If creation failed before the first message, the pointer is still set and would tie the next
  // such window to this control.
  CreatingControl = nullptr;
  if (!window) RaiseOSError(error);
}

void TWinControl::Dispose() {
  // WM_NCDESTROY arrives before DestroyWindow returns, so WndProc detaches the window while the
  // object still exists. If the window went earlier, FHandle is already null.
  if (FHandle) DestroyWindow(FHandle);
  TCommonObject::Dispose();
}

LRESULT TWinControl::WndProc(TWndProcArgs& args) {
  // DefWindowProc keeps no font, so the control remembers it and answers WM_GETFONT itself.
  if (args.Msg == WM_SETFONT) FFont = reinterpret_cast<HFONT>(args.WParam);
  if (args.Msg == WM_GETFONT && FFont) return reinterpret_cast<LRESULT>(FFont);
  const LRESULT result = WndAPI->CallWindowProc(FClassProc, args.Window, args.Msg, args.WParam, args.LParam);
  // This is the last message a window gets, so the subclass is removed only after the class
  // procedure has handled it.
  if (args.Msg == WM_NCDESTROY) {
    UnsubclassWindow(args.Window, FPrevProc, &ControlWndProc, this);
    FPrevProc = nullptr;
    FHandle = nullptr;
  }
  return result;
}

TRect TWinControl::GetBounds() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!FHandle || !GetWindowPlacement(FHandle, &placement)) return {};
  const RECT& r = placement.rcNormalPosition;
  return {r.left, r.top, r.right, r.bottom};
}

void TWinControl::SetBounds(const TRect& rect) {
  SetWindowPos(FHandle, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void TWinControl::SetText(const WideString& text) { SetWindowTextW(FHandle, WinText(text)); }

void TWinControl::SetParent(HWND parent) {
  FParent = parent;
  ::SetParent(FHandle, parent);
}

void TWinControl::SetVisible(bool visible) { ShowWindow(FHandle, visible ? SW_SHOW : SW_HIDE); }

// --- TWinLabel ---------------------------------------------------------------------

void TWinLabel::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Width = 31;
  params.Height = 13;
  params.ExStyle |= WS_EX_TRANSPARENT;
}

void TWinLabel::FillClass(WNDCLASSW& wndClass) {
  // With a null instance the lookup covers the system's classes; the program's own are the
  // fallback.
  if (!GetClassInfoW(nullptr, L"STATIC", &wndClass) && !GetClassInfoW(ProgramInstance(), L"STATIC", &wndClass))
    RaiseOSError();
}

LRESULT TWinLabel::WndProc(TWndProcArgs& args) {
  // Claims the background is erased without painting, so what lies behind the transparent label
  // stays visible.
  if (args.Msg == WM_ERASEBKGND) return 1;
  // Read before the release: the system drops the capture while it handles the button.
  const bool captured = args.Msg == WM_LBUTTONUP && GetCapture() == args.Window;
  const LRESULT result = TWinControl::WndProc(args);
  if (captured && OnClick) {
    RECT client{};
    ::GetClientRect(args.Window, &client);
    // With the capture held the pointer may be outside the window, so the coordinates are signed:
    // a low word of 0xFFFB is -5, which is no click.
    const POINT p{LowSigned16(static_cast<uintptr_t>(args.LParam)), HighSigned16(static_cast<uintptr_t>(args.LParam))};
    if (PtInRect(&client, p)) OnClick(this);
  }
  return result;
}

// --- TWinPanel ---------------------------------------------------------------------

void TWinPanel::FillClass(WNDCLASSW& wndClass) {
  wndClass = WNDCLASSW{};
  wndClass.style = CS_DBLCLKS;
  wndClass.lpfnWndProc = DefWindowProcW;
  wndClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // Without a brush DefWindowProc leaves the background unpainted.
  wndClass.hbrBackground = nullptr;
}
