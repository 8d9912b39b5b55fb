#include "winDumbWindow.h"

namespace {

constexpr const char16_t* DumbWindowClass = u"TDumbWindow";

// The window being created on this thread: its first message comes from inside
// CreateWindowEx, on the creating thread, before the object knows its handle.
thread_local TDumbWindow* Creating = nullptr;

// The class procedure.
LRESULT CALLBACK DumbWindowInitialProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ServeFirstMessage(Creating, window, msg, wParam, lParam);
}

}  // namespace

void TDumbWindow::HandleNeeded() {
  if (FHandle) return;
  if (!FThunk) FThunk = MakeWndProcThunk(&WndProcMethodOf<TDumbWindow, &TDumbWindow::MainWndProc>, this);
  TWndCreateParams params;
  params.ClassName = DumbWindowClass;
  params.Style = WS_POPUP;
  params.ExStyle = WS_EX_TOOLWINDOW;
  Creating = this;
  HWND window = WndAPI->CreateWindow(params, nullptr);
  Creating = nullptr;
  if (!window) FHandle = nullptr;
  KX_ASSERT_MSG(window != nullptr && FHandle == window, "TDumbWindow: the window could not be created");
}

LRESULT TDumbWindow::MainWndProc(TWndProcArgs& args) {
  TWndMessage message;
  message.Msg = args.Msg;
  message.WParam = args.WParam;
  message.LParam = args.LParam;
  try {
    WndProc(message);
  } catch (const Exception& e) {
    ShowExceptionBox(&e, e.RaiseAddress());
  } catch (const std::exception& e) {
    ShowExceptionBox(&e, nullptr);
  }
  if (args.Msg == WM_DESTROY) FHandle = nullptr;
  return message.Result;
}

void TDumbWindow::WndProc(TWndMessage& message) {
  message.Result = WndAPI->DefWindowProc(FHandle, message.Msg, message.WParam, message.LParam);
}

void TDumbWindow::SetBounds(const TRect& rect) {
  HandleNeeded();
  SetWindowPos(FHandle, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
               SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
}

void TDumbWindow::DestroyHandle() {
  if (!FHandle) return;
  HWND window = FHandle;
  if (WndAPI->DestroyWindow(window)) return;  // WM_DESTROY cleared the handle
  // Only the creating thread can destroy the window. Detach it from this object
  // (whose thunk is about to go) and let that thread close it.
  if (IsWindow(window)) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  FHandle = nullptr;
}

void TDumbWindow::Dispose() {
  DestroyHandle();
  FreeWndProcThunk(FThunk);
  TCommonObject::Dispose();
}

void winDumbWindowInitialize() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &DumbWindowInitialProc;
  wc.hInstance = ProgramInstance();
  wc.lpszClassName = WinText(DumbWindowClass);
  KX_ASSERT_MSG(WndAPI->RegisterClass(wc) != 0, "TDumbWindow: the window class could not be registered");
}

void winDumbWindowFinalize() { WndAPI->UnregisterClass(DumbWindowClass, ProgramInstance()); }
