#include "winDumbWindow.h"

#include "qpThreads2.h"

UINT DumbWindowReleaseMessage = 0;

// The record a helper window is served through (see the header). It is held by
// the object until the object lets go, and by the window from its first message
// to its last; whichever lets go last frees it, and with it the thunk.
class TDumbWindowLink : public TCommonObject {
public:
  // Made on the thread that creates the window.
  explicit TDumbWindowLink(TDumbWindow* owner);

  HWND Handle() const { return FHandle.load(); }
  bool OnOwnThread() const { return GetCurrentThreadId() == FThreadId; }
  // The object lets go (waiting while the window's thread is inside the window
  // procedure); a window that still exists is left to its own thread.
  void Release();

protected:
  void Dispose() override;

private:
  friend LRESULT ServeFirstMessage<TDumbWindowLink>(TDumbWindowLink*& creating, HWND window, UINT msg,
                                                    WPARAM wParam, LPARAM lParam);
  LRESULT MainWndProc(TWndProcArgs& args);
  // Under the lock: nothing holds the record any more.
  bool Unused() const { return !FOwner && !FHandle.load() && FDepth == 0; }
  bool ThreadEnded() const { return FThread && WaitForSingleObject(FThread, 0) == WAIT_OBJECT_0; }

  TOwned<TCriticalSection> FLock = MakeOwned<TCriticalSection>();
  TDumbWindow* FOwner;                  // null once the object has let go
  std::atomic<HWND> FHandle{nullptr};  // from the window's first message to its last
  WNDPROC FThunk = nullptr;
  const DWORD FThreadId;
  HANDLE FThread;     // the window's thread, to tell whether it has ended
  int32_t FDepth = 0;  // calls of the window procedure under way (nested ones too)
};

namespace {

constexpr const char16_t* DumbWindowClass = u"TDumbWindow";

// The window being created on this thread: its first message comes from inside
// CreateWindowEx, on the creating thread, before the record knows its handle.
thread_local TDumbWindowLink* Creating = nullptr;

// The class procedure.
LRESULT CALLBACK DumbWindowInitialProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ServeFirstMessage(Creating, window, msg, wParam, lParam);
}

}  // namespace

// --- TDumbWindowLink -------------------------------------------------------------

TDumbWindowLink::TDumbWindowLink(TDumbWindow* owner)
    : FOwner(owner), FThreadId(GetCurrentThreadId()), FThread(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId())) {
  FThunk = MakeWndProcThunk(&WndProcMethodOf<TDumbWindowLink, &TDumbWindowLink::MainWndProc>, this);
}

void TDumbWindowLink::Dispose() {
  FreeWndProcThunk(FThunk);
  if (FThread) CloseHandle(FThread);
  FLock.Reset();
  TCommonObject::Dispose();
}

LRESULT TDumbWindowLink::MainWndProc(TWndProcArgs& args) {
  FLock->Enter();
  ++FDepth;
  LRESULT result = 0;
  if (FOwner) result = FOwner->MainWndProc(args);
  else if (args.Msg == DumbWindowReleaseMessage) WndAPI->DestroyWindow(args.Window);
  else result = WndAPI->DefWindowProc(args.Window, args.Msg, args.WParam, args.LParam);
  if (args.Msg == WM_NCDESTROY) FHandle = nullptr;
  --FDepth;
  const bool unused = Unused();
  FLock->Leave();
  // Frees the thunk that called this too: the return does not go through it.
  if (unused) Free(this);
  return result;
}

void TDumbWindowLink::Release() {
  bool unused;
  {
    // The window's thread holds the lock while it is inside the window procedure.
    TLockGuard<TCriticalSection> guard(*FLock);
    FOwner = nullptr;
    if (HWND window = FHandle.load()) {
      if (ThreadEnded())
        FHandle = nullptr;  // the system destroyed the window with its thread
      else
        WndAPI->PostMessage(window, DumbWindowReleaseMessage, 0, 0);
    }
    unused = Unused();
  }
  if (unused) Free(this);
}

// --- TDumbWindow -----------------------------------------------------------------

HWND TDumbWindow::Handle() const { return FLink ? FLink->Handle() : nullptr; }

void TDumbWindow::HandleNeeded() {
  if (Handle()) return;
  DestroyHandle();  // lets go of the record of a window destroyed from outside
  FLink = New<TDumbWindowLink>(this);
  TWndCreateParams params;
  params.ClassName = DumbWindowClass;
  params.Style = WS_POPUP;
  params.ExStyle = WS_EX_TOOLWINDOW;
  Creating = FLink;
  HWND window = WndAPI->CreateWindow(params, nullptr);
  Creating = nullptr;
  if (!window) DestroyHandle();
  KX_ASSERT_MSG(window != nullptr && Handle() == window, "TDumbWindow: the window could not be created");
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
  return message.Result;
}

void TDumbWindow::WndProc(TWndMessage& message) {
  message.Result = WndAPI->DefWindowProc(Handle(), message.Msg, message.WParam, message.LParam);
}

void TDumbWindow::SetBounds(const TRect& rect) {
  HandleNeeded();
  SetWindowPos(Handle(), nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
               SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
}

void TDumbWindow::DestroyHandle() {
  if (!FLink) return;
  // On its own thread the window goes now, its last messages reaching the object.
  if (HWND window = FLink->Handle(); window && FLink->OnOwnThread()) WndAPI->DestroyWindow(window);
  // The window's thread may be inside the window procedure and read FLink there:
  // it is cleared only once Release has waited for that call and cut the owner off.
  TDumbWindowLink* link = FLink;
  link->Release();
  FLink = nullptr;
}

void TDumbWindow::BeforeDestruction() {
  TCommonObject::BeforeDestruction();
  DestroyHandle();
}

void winDumbWindowInitialize() {
  DumbWindowReleaseMessage = WndAPI->RegisterWindowMessage(u"TDumbWindow.Release");
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &DumbWindowInitialProc;
  wc.hInstance = ProgramInstance();
  wc.lpszClassName = WinText(DumbWindowClass);
  KX_ASSERT_MSG(WndAPI->RegisterClass(wc) != 0, "TDumbWindow: the window class could not be registered");
}

void winDumbWindowFinalize() { WndAPI->UnregisterClass(DumbWindowClass, ProgramInstance()); }
