/*
 * Answers the input translation's questions about keys, windows and characters with direct Windows
 * calls, through one static object. Start-up installs that object and may replace WheelMessage;
 * shut-down withdraws it and restores the standard wheel message.
 */
#include "winInput.h"

#include <windows.h>

#include "kxInput.h"

namespace {

class TWinInputSystem : public TInputSystem {
public:
  // GetKeyState sets the top bit of its 16-bit result while the key is down, so a held key reads
  // as negative.
  bool IsKeyDown(int32_t virtualKey) override { return GetKeyState(virtualKey) < 0; }
  bool IsUnicodeWindow(TWindowHandle window) override { return IsWindowUnicode(static_cast<HWND>(window)) != FALSE; }
  WideChar AnsiCharToWide(uint8_t ch) override {
    wchar_t wide = 0;
    char narrow = static_cast<char>(ch);
    // A byte that does not convert keeps its own value: 0xE9 becomes U+00E9.
    return MultiByteToWideChar(CP_ACP, 0, &narrow, 1, &wide, 1) == 1 ? static_cast<WideChar>(wide) : WideChar(ch);
  }
  TPoint ScreenToClient(TWindowHandle window, TPoint point) override {
    POINT p{point.X, point.Y};
    ::ScreenToClient(static_cast<HWND>(window), &p);
    return TPoint{p.x, p.y};
  }
};

TWinInputSystem WinInput;

}  // namespace

void winInputInitialize() {
  SetInputSystem(&WinInput);
  // A refused registration (0) must not turn WM_NULL into a wheel message.
  if (UINT id = RegisterWindowMessageW(L"MSWHEEL_ROLLMSG")) WheelMessage = id;
}

void winInputFinalize() {
  SetInputSystem(nullptr);
  WheelMessage = kxWM::MouseWheel;
}
