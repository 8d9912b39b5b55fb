// A window program: a helper window on a worker thread raises in its window
// procedure while the main thread frees it. The error box that reports the
// failure runs its message loop on the worker, and that loop soon needs the
// main thread (a message sent to a window of the main thread). The free must
// not hold the worker's report up, nor the report the free.
// Exit code 0 when the main thread answered the message and everything ended;
// 2 when the program was stuck after 10 s; 3 when the message went unanswered.
#include <windows.h>

#include <atomic>
#include <thread>

#include "qpUnits.h"
#include "winDumbWindow.h"

namespace {

KX_COMMON_EXCEPTION(EWindowProbeFailure, TCommonException);

constexpr UINT AskMain = WM_USER + 1;     // to the main thread's window: answers 1
constexpr UINT RelayToMain = WM_USER + 2;  // to the worker's relay: sends AskMain to the main window
constexpr UINT Raise = WM_USER + 3;        // to the helper window: raises

HWND MainWindow = nullptr;
HWND Relay = nullptr;
std::atomic<bool> Raising{false};
std::atomic<bool> Answered{false};
std::atomic<bool> Freed{false};

LRESULT CALLBACK ProbeWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == AskMain) return 1;
  if (msg == RelayToMain) {
    Answered = SendMessageW(MainWindow, AskMain, 0, 0) == 1;
    return 0;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

HWND NewProbeWindow() {
  return CreateWindowExW(0, L"DumbWindowProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

class TRaisingWindow : public TDumbWindow {
protected:
  void WndProc(TWndMessage& message) override {
    if (message.Msg != Raise) return TDumbWindow::WndProc(message);
    Raising = true;
    Sleep(100);  // the free on the main thread is waiting by now
    throw EWindowProbeFailure("the window procedure fails");
  }
};

// Takes the calling thread's messages until done() (at most 10 s).
template <class TDone>
void ServeUntil(TDone done) {
  const ULONGLONG start = GetTickCount64();
  MSG msg;
  while (!done() && GetTickCount64() - start < 10000) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(1);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  InitializeUnits();
  std::thread([] {
    Sleep(10000);
    TerminateProcess(GetCurrentProcess(), 2);
  }).detach();
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ProbeWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DumbWindowProbe";
  RegisterClassW(&wc);
  MainWindow = NewProbeWindow();

  std::atomic<TRaisingWindow*> made{nullptr};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    Relay = NewProbeWindow();
    auto* w = New<TRaisingWindow>();
    w->HandleNeeded();
    const HWND window = w->Handle();
    made = w;
    SendMessageW(window, Raise, 0, 0);  // returns once the box is closed
    // A box that is closed while it takes a posted message drops that message,
    // which may have been the free's release: posted again, for that case.
    while (!Freed) Sleep(1);
    PostMessageW(window, DumbWindowReleaseMessage, 0, 0);
    ServeUntil([window] { return !IsWindow(window); });
    DestroyWindow(Relay);
    workerDone = true;
  });
  while (!Raising) Sleep(1);
  // Sent, not posted: the box's loop takes sent messages even when it is
  // closed at once (a posted one it may drop then).
  std::thread asker([] { SendMessageW(Relay, RelayToMain, 0, 0); });
  Free(made.load());
  Freed = true;
  ServeUntil([&workerDone] { return workerDone.load(); });
  worker.join();
  asker.join();
  DestroyWindow(MainWindow);
  FinalizeUnits();
  return Answered && workerDone ? 0 : 3;
}
