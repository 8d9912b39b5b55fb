/*
 * Runs the GUI thread's side of the program: it creates the application window, pumps messages and
 * passes them through the hook manager before and after the default procedure. Events from other
 * threads enter through the event list, which reaches its hook by the same window procedure. When
 * the loop ends, the window is destroyed first, then the queue is drained until no busy object
 * remains, and the channel is closed. The object may be destroyed only after that finalization.
 * The two global pointers let code without an object, such as the class procedure, find the
 * application.
 */
#include "winApplication.h"

#include "kxLog.h"
#include "kxTimer2.h"
#include "kxUTF8.h"
#include "qpSystem.h"
#include "qpTime.h"
#include "winTimer.h"
#include "winWndAPI.h"

TWinApplication* WinApplication = nullptr;
TKxApplication* KxApplication = nullptr;

namespace {

constexpr const char16_t* ApplicationClass = u"TKxApplication";

}  // namespace

// --- TWinApplication -------------------------------------------------------------

TWinApplication::TWinApplication() {
  KX_ASSERT_MSG(WinApplication == nullptr, "TWinApplication: an application exists already");
  WinApplication = this;
  // Made before the event list, which keeps this plain pointer and signals it on posts and sends.
  FWakeEvent.Reset(New<TEvent>());
  // The list hooks PostedEventMessage in its constructor, so winAppEventListInitialize must have
  // given that id its value by now.
  FEventList.Reset(New<TWinAppEventList>(this, FWakeEvent.Get()));
  FBusyLock.Reset(New<TCriticalSection>());
}

// Checked before anything is freed, so a refused destruction leaves the application whole.
void TWinApplication::BeforeDestruction() {
  KX_ASSERT_MSG(FFinalized, "Application MUST be finalesed before destroy!");
  TApplication::BeforeDestruction();
}

void TWinApplication::Dispose() {
  FBusyLock.Reset();
  // The list's disposal unhooks itself from this application, so it has to run before
  // TApplication::Dispose, and the wake event it points to goes after it.
  FEventList.Reset();
  FWakeEvent.Reset();
  FreeAndNil(FBusy);
  if (WinApplication == this) WinApplication = nullptr;
  TApplication::Dispose();
}

void TWinApplication::PostEvent(int32_t eventID, TCommonObject* data) {
  FEventList->PostEvent(GetHandle(), eventID, data);
}

void TWinApplication::SendEvent(int32_t eventID, TCommonObject* data) {
  FEventList->SendEvent(GetHandle(), eventID, data);
}

void TWinApplication::Initialize() { CreateHandle(); }

void TWinApplication::AddBusyObject(TCommonObject* object) {
  TLockGuard<TCriticalSection> guard(*FBusyLock);
  // The list exists exactly while at least one object is registered; HasBusyObjects relies on this
  // and tests just the pointer.
  if (!FBusy) FBusy = New<TList>();
  FBusy->Add(object);
}

void TWinApplication::RemoveBusyObject(TCommonObject* object) {
  TLockGuard<TCriticalSection> guard(*FBusyLock);
  KX_ASSERT_MSG(FBusy && FBusy->Remove(object) >= 0, "TWinApplication: not a busy object");
  if (FBusy->Count() == 0) FreeAndNil(FBusy);
}

bool TWinApplication::HasBusyObjects() {
  TLockGuard<TCriticalSection> guard(*FBusyLock);
  return FBusy != nullptr;
}

void TWinApplication::Finalize() {
  const uint32_t start = GetTickMs();
  bool timedOut = false;
  for (;;) {
    // The check comes before the drain: at 29999 ms the loop still goes round, at 30000 ms it
    // gives up. A slow handler or the 100 ms wait can push the real end later.
    if (TickDiff(GetTickMs(), start) > BusyWaitMs) {
      timedOut = true;
      break;
    }
    // Drained before the busy check because a busy object's thread may be blocked in SendEvent;
    // with the window gone, the drain is what completes its item and lets it finish.
    DrainQueue();
    if (!HasBusyObjects()) break;
    // A new event ends the wait early. RemoveBusyObject does not signal, so its effect is noticed
    // after at most 100 ms. The reset precedes the next drain, which finds what was queued before
    // the signal.
    if (FWakeEvent->WaitFor(100)) FWakeEvent->ResetEvent();
  }
  FEventList->Close();
  FFinalized = true;
  if (timedOut) {
    // Busy objects are still at work on other threads: nothing may be freed
    // under them, so the failed check cannot unwind; the process ends here, as
    // an assertion nobody handled ends it.
    try {
      AssertionFailure("Application finalization: busy objects did not finish within 30 s", __FILE__, __LINE__);
    } catch (const EAbort&) {
    }
    EndProgramWithReport(std::string());
  }
}

void TWinApplication::DrainQueue() {
  // A handler that raises is reported as in the loop, and the drain goes on.
  bool drained = false;
  // An exception leaves drained false and the loop starts again. It still moves forward, because
  // ProcessQueue has taken the raising item out of the queue and Deliver has completed it.
  while (!drained) Guarded([&] {
      FEventList->ProcessQueue();
      drained = true;
    });
}

void TWinApplication::HandleException(const std::exception& e) {
  // The window holding the mouse gives it up first, otherwise it would keep receiving the input
  // meant for the message box.
  if (HWND capture = GetCapture()) SendMessageW(capture, WM_CANCELMODE, 0, 0);
  const auto* ex = dynamic_cast<const Exception*>(&e);
  ShowExceptionBox(&e, ex ? ex->RaiseAddress() : nullptr);
}

void TWinApplication::AddHooks(std::span<const uint32_t> messages, const THookHandler& handler) {
  HookManager->AddMessageHooks(this, messages, handler);
}

void TWinApplication::RemoveHooks(std::span<const uint32_t> messages, const THookHandler& handler) {
  HookManager->RemoveMessageHooks(this, messages, handler);
}

// --- TKxApplication ----------------------------------------------------------------

TKxApplication::TKxApplication() {
  KX_ASSERT_MSG(KxApplication == nullptr, "TKxApplication: an application exists already");
  KxApplication = this;
}

void TKxApplication::Dispose() {
  if (KxApplication == this) KxApplication = nullptr;
  TWinApplication::Dispose();
}

// The class procedure of the application window.
LRESULT CALLBACK AppWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Set by the constructor, so messages that arrive inside CreateWindow, before FHandle is
  // assigned, already reach the object.
  TKxApplication* app = KxApplication;
  if (!app) return DefWindowProcW(window, msg, wParam, lParam);
  return app->WindowProc(window, msg, wParam, lParam);
}

LRESULT TKxApplication::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWndMessage message;
  message.Msg = msg;
  message.WParam = wParam;
  message.LParam = lParam;
  bool handled = false;
  // A hook that raises is reported and the message goes on: unless handled was set before the
  // exception, the default procedure still runs, and the post hooks follow in either case.
  Guarded([&] { HookManager->CallHooks(this, window, message, handled); });
  if (!handled) message.Result = DefWindowProcW(window, message.Msg, message.WParam, message.LParam);
  Guarded([&] { HookManager->CallPostHooks(this, window, message); });
  return message.Result;
}

void TKxApplication::CreateHandle() {
  WNDCLASSW wc = {};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
  wc.lpfnWndProc = &AppWndProc;
  wc.hInstance = ProgramInstance();
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = WinText(ApplicationClass);
  if (!WndAPI->RegisterClass(wc)) RaiseOSError();
  TWndCreateParams params;
  params.ClassName = ApplicationClass;
  params.Style = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  params.ExStyle = WS_EX_TOOLWINDOW;
  FHandle = WndAPI->CreateWindow(params, nullptr);
  if (!FHandle) {
    // Read before UnregisterClass, which could overwrite the thread's last error. Removing the
    // class lets a later attempt register it again.
    const uint32_t error = GetLastError();
    WndAPI->UnregisterClass(ApplicationClass, ProgramInstance());
    RaiseOSError(error);
  }
  // A title set before the window existed was just stored; it is applied here.
  if (!FTitle.empty()) WndAPI->SetWindowText(FHandle, FTitle);
}

void TKxApplication::SetTitle(const WideString& title) {
  FTitle = title;
  if (FHandle) WndAPI->SetWindowText(FHandle, FTitle);
}

void TKxApplication::DispatchOne(const MSG& msg) {
  // The guard is around a single message, so an exception costs that message and not the loop.
  Guarded([&] {
    WndAPI->TranslateMessage(msg);
    WndAPI->DispatchMessage(msg);
  });
}

void TKxApplication::Run() {
  MSG msg;
  while (!Terminated()) {
    const int32_t received = WndAPI->GetMessage(msg, nullptr, 0, 0);
    if (received > 0) {
      DispatchOne(msg);
    } else {
      // 0 is WM_QUIT. A failure fills no message: the loop ends as for WM_QUIT
      // rather than dispatch what the record held before.
      if (received < 0) ReportLoopFailure(GetLastError());
      FTerminated = true;
    }
  }
  // Fired before Finalize, while the window still exists for the subscribers.
  Guarded([&] { Fire(this, LoopEndedEvent, nullptr); });
  Finalize();
}

void TKxApplication::ReportLoopFailure(uint32_t error) {
  const std::string text = Exception::Fmt("Message loop: GetMessageW failed (error %u); the loop ends", error);
  DebugOutput(text);
  GetLog()->Add(UTF8ToWide(text));
}

void TKxApplication::ProcessMessages() {
  MSG msg;
  while (WndAPI->PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // PM_REMOVE has taken WM_QUIT off the queue. Without the flag, an outer Run would go back to
      // GetMessage and wait for a quit that has already been consumed.
      FTerminated = true;
      return;
    }
    DispatchOne(msg);
  }
}

void TKxApplication::Terminate() {
  // PostQuitMessage acts on the calling thread's queue, hence the other way from a foreign thread.
  // FTerminated changes later, when the loop reads the WM_QUIT.
  if (IsMainThread()) PostQuitMessage(0);
  else PostThreadMessageW(MainThreadId(), WM_QUIT, 0, 0);
}

void TKxApplication::Finalize() {
  // From here on posted events cannot reach a window and wait for the drain.
  if (FHandle) WndAPI->DestroyWindow(FHandle);
  FHandle = nullptr;
  // A class cannot be unregistered while a window of it exists, so this follows DestroyWindow.
  WndAPI->UnregisterClass(ApplicationClass, ProgramInstance());
  TWinApplication::Finalize();
}

// --- Unit ----------------------------------------------------------------------

TKxApplication* CreateApplication() { return New<TKxApplication>(); }

void winApplicationInitialize() { TimerFactory = &NewWinTimer; }

void winApplicationFinalize() {
  TimerFactory = nullptr;
  Free(Application);  // asserts unless it was finalized
}
