// TDumbWindow: an invisible helper window served by a method of its object, the
// window that Direct3D and DirectSound devices bind to. Any thread may create
// one; its messages then arrive on that thread.
#pragma once

#include "kxMessages.h"
#include "qpTypes.h"
#include "winWndAPI.h"

class TDumbWindow : public TCommonObject {
public:
  TDumbWindow() = default;

  // Creates the window when it does not exist (asserts when that fails).
  void HandleNeeded();
  // Moves the window to rect, keeping it hidden; creates it first when needed.
  void SetBounds(const TRect& rect);
  void DestroyHandle();
  HWND Handle() const { return FHandle; }

protected:
  void Dispose() override;
  // Handles one message; Result starts at 0. Descendants handle theirs first and
  // pass the rest on to this one, which gives it to DefWindowProcW.
  virtual void WndProc(TWndMessage& message);

private:
  friend LRESULT ServeFirstMessage<TDumbWindow>(TDumbWindow*& creating, HWND window, UINT msg, WPARAM wParam,
                                                LPARAM lParam);
  LRESULT MainWndProc(TWndProcArgs& args);

  HWND FHandle = nullptr;
  WNDPROC FThunk = nullptr;
};

// Unit start-up and shut-down: the window class "TDumbWindow".
void winDumbWindowInitialize();
void winDumbWindowFinalize();
