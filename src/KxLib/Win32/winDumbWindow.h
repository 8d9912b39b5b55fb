// TDumbWindow: an invisible helper window served by a method of its object, the
// window that Direct3D and DirectSound devices bind to. Any thread may create
// one; its messages then arrive on that thread, the window's own.
//
// Any thread may free it or destroy its window too. Only the window's own
// thread can destroy the window, and that thread may be inside the window
// procedure just then, so the window is served through a record of its own
// (its thunk calls the record, which calls the object while the object holds on
// to the window):
// - on the window's thread, DestroyHandle (and Free) destroy the window at once;
// - on another thread, they wait while the window's thread is inside WndProc,
//   then let go of the window, which from then on hands every message to
//   DefWindowProcW, and post it a private message on which its own thread
//   destroys it. The record and its thunk end with the window's last message
//   (WM_NCDESTROY); when the window's thread ends first (and the system
//   destroys the window with it), the next release of any helper window, or
//   the unit's shut-down, frees them.
// So a window's procedure never points into freed memory. WndProc must not wait
// for a thread that frees the object: that thread waits for WndProc to return.
// The report of a failure that WndProc raises (an error box with a message
// loop of its own) comes after that wait has ended.
// A window whose thread lives on but takes no more messages stays until that
// thread ends.
#pragma once

#include <atomic>

#include "kxMessages.h"
#include "qpTypes.h"
#include "winWndAPI.h"

class TDumbWindowLink;

class TDumbWindow : public TCommonObject {
public:
  TDumbWindow() = default;

  // Creates the window when it does not exist (asserts when that fails).
  void HandleNeeded();
  // Moves the window to rect, keeping it hidden; creates it first when needed.
  void SetBounds(const TRect& rect);
  // Destroys the window: at once on its own thread, else by that thread (above).
  void DestroyHandle();
  // The window: set from its first message on, still during its last one
  // (WM_NCDESTROY), null afterwards and null once the object has let go of it.
  // Any thread may read it: it is the object's own, never read through the
  // record, which the window's thread may free as soon as it is let go.
  HWND Handle() const { return FHandle.load(); }

protected:
  // The window ends before anything of the object is disposed, so that WndProc
  // of a descendant never sees a disposed object.
  void BeforeDestruction() override;
  // Handles one message; Result starts at 0. Descendants handle theirs first and
  // pass the rest on to this one, which gives it to DefWindowProcW.
  virtual void WndProc(TWndMessage& message);

private:
  friend class TDumbWindowLink;

  // Written by the record under its lock, while the record serves the object.
  std::atomic<HWND> FHandle{nullptr};
  // The record of the current window; only the object's own calls read or
  // change it.
  TDumbWindowLink* FLink = nullptr;
};

// The private message on which a helper window that its object let go of is
// destroyed by its own thread.
extern UINT DumbWindowReleaseMessage;

// Unit start-up and shut-down: the window class "TDumbWindow" and the message.
void winDumbWindowInitialize();
void winDumbWindowFinalize();
