/*
 * Finds a thread's dialog by polling and feeds it input through its message queue. The driver
 * thread waits for the window, notes that it was found and runs the steps; Join then hands the
 * outcome back to the caller. Posting returns before the input is handled, so steps that read a
 * result call WaitUntilHandled first.
 */
#include "winDialogDriver.h"

#include <chrono>
#include <cwchar>

namespace {

struct TFindDialog {
  HWND Found = nullptr;
};

BOOL CALLBACK FindDialogOfThread(HWND window, LPARAM data) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (IsWindowVisible(window) && std::wcscmp(className, L"#32770") == 0) {
    reinterpret_cast<TFindDialog*>(data)->Found = window;
    // FALSE stops the enumeration, so the first match is kept.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND WaitForDialog(uint32_t threadId, uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    TFindDialog find;
    EnumThreadWindows(threadId, FindDialogOfThread, reinterpret_cast<LPARAM>(&find));
    if (find.Found) return find.Found;
    Sleep(20);
  }
  return nullptr;
}

HWND FocusOfThread(uint32_t threadId) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

void PostClick(HWND window, int32_t x, int32_t y) {
  const LPARAM point = MAKELPARAM(x, y);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(window, WM_LBUTTONUP, 0, point);
}

void PostKey(HWND window, WPARAM virtualKey) {
  const UINT scan = MapVirtualKeyW(static_cast<UINT>(virtualKey), 0);
  PostMessageW(window, WM_KEYDOWN, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16));
  // Bits 0 to 15 hold the repeat count and 16 to 23 the scan code; 3 << 30 marks a key that was
  // down and is now released. Enter, scan code 0x1C, gives 0x1C0001 down and 0xC01C0001 up.
  PostMessageW(window, WM_KEYUP, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16) | (3LL << 30));
}

void PostText(HWND window, const wchar_t* text) {
  for (; *text; ++text) PostMessageW(window, WM_CHAR, *text, 1);
}

void WaitUntilHandled(HWND window) {
  // A sent message is handled after the thread's earlier posted ones only when
  // the thread is in its loop; a short pause lets the posted ones go first.
  Sleep(100);
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result);
}

TDialogDriver::TDialogDriver(uint32_t threadId, std::function<void(HWND dialog)> steps, uint32_t timeoutMs) {
  FThread = std::thread([this, threadId, steps = std::move(steps), timeoutMs] {
    HWND dialog = WaitForDialog(threadId, timeoutMs);
    if (!dialog) return;
    FFound = true;
    steps(dialog);
  });
}

// FFound is read only after the thread has ended, so it needs no lock. FJoined lets the destructor
// call this again after a test has.
bool TDialogDriver::Join() {
  if (!FJoined) {
    FThread.join();
    FJoined = true;
  }
  return FFound;
}

TDialogDriver::~TDialogDriver() { Join(); }
