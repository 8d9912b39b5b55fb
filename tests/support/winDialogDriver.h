// Drives a modal dialog of the main thread as a user would, from a second
// thread: it waits (bounded) for a visible dialog window of the thread, then
// runs the test's steps on it, posting keys, characters and clicks. A dialog
// that never appears ends the wait with Found false; nothing waits forever.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <thread>

class TDialogDriver {
public:
  // steps runs on the driver thread with the dialog's window once it is shown.
  TDialogDriver(uint32_t threadId, std::function<void(HWND dialog)> steps, uint32_t timeoutMs = 10000);
  ~TDialogDriver();
  TDialogDriver(const TDialogDriver&) = delete;
  TDialogDriver& operator=(const TDialogDriver&) = delete;

  // Waits for the steps to end; true when the dialog was found.
  bool Join();

private:
  std::thread FThread;
  bool FFound = false;
  bool FJoined = false;
};

// A visible top-level dialog (#32770) of the thread; null when none is shown within timeoutMs.
HWND WaitForDialog(uint32_t threadId, uint32_t timeoutMs);
// The window that has the keyboard focus in the thread; null when none.
HWND FocusOfThread(uint32_t threadId);
// A click of the left button at client point (x, y): button down and up posted.
void PostClick(HWND window, int32_t x = 2, int32_t y = 2);
// A key pressed and released (WM_KEYDOWN, WM_KEYUP posted).
void PostKey(HWND window, WPARAM virtualKey);
// The characters of text posted as WM_CHAR.
void PostText(HWND window, const wchar_t* text);
// Waits until the thread has handled everything posted to window before this call.
void WaitUntilHandled(HWND window);
