// Translation of the platform's keyboard, mouse and wheel messages into the
// portable key, mouse and wheel events of the form model, with one shift-state
// byte for keys and buttons. Each translator returns true when it recognised
// the message; none marks it handled.
#pragma once

#include <cstdint>

#include "kxMessages.h"
#include "kxMethod.h"
#include "qpTypes.h"

// Shift state bits.
using TShiftFlags = uint8_t;
constexpr TShiftFlags ssWin = 1;  // a Windows key, left or right
constexpr TShiftFlags ssShift = 2;
constexpr TShiftFlags ssAlt = 4;
constexpr TShiftFlags ssCtrl = 8;
constexpr TShiftFlags ssLeft = 16;
constexpr TShiftFlags ssRight = 32;
constexpr TShiftFlags ssMiddle = 64;

enum TKeyKind : uint8_t { kkKeyUp = 0, kkKeyDown = 1, kkChar = 2 };
enum TMouseButton : uint8_t { mbNone = 0, mbLeft = 1, mbRight = 4, mbMiddle = 5 };
enum TMouseAction : uint8_t { maMove = 0, maDown = 1, maUp = 2, maDoubleClick = 3 };

// A key handler may change the character (or set it to 0 to suppress it).
using TKeyHandler = TMethod<void(TShiftFlags shift, WideChar& ch, uint8_t kind)>;
// Coordinates are client pixels of the window.
using TMouseHandler = TMethod<void(TShiftFlags shift, int32_t x, int32_t y, uint8_t button, uint8_t action)>;
using TWheelHandler = TMethod<void(TShiftFlags shift, int32_t x, int32_t y, int32_t notches)>;

// The message id treated as a wheel message besides WM_MOUSEWHEEL: the
// registered "MSWHEEL_ROLLMSG" once the Windows part has started.
extern uint32_t WheelMessage;

// What the translators ask the platform (winInput.cpp on Windows; the tests
// install their own).
class TInputSystem {
public:
  virtual ~TInputSystem() = default;
  // True while the key of the virtual-key code is down (GetKeyState negative).
  virtual bool IsKeyDown(int32_t virtualKey) = 0;
  virtual bool IsUnicodeWindow(TWindowHandle window) = 0;
  // The UTF-16 unit of a byte of the ANSI code page.
  virtual WideChar AnsiCharToWide(uint8_t ch) = 0;
  virtual TPoint ScreenToClient(TWindowHandle window, TPoint point) = 0;
};

// Installs the platform's answers; returns the previous ones.
TInputSystem* SetInputSystem(TInputSystem* system);

// From the MK_ bits of a mouse message's WParam, with the Windows and Alt keys
// from the key state.
TShiftFlags MouseShiftState(uintptr_t keys);
// Windows key, Shift and Ctrl from the key state, Alt from bit 29 of LParam.
TShiftFlags KeyShiftState(intptr_t lParam);

// Key down, key up and character messages. The handler sees kind 1 of a key
// pressed with Ctrl a second time as kind 2 (the character is then the
// virtual-key code). The character the handler leaves replaces the low 16 bits
// of message.WParam.
bool TranslateKeyMessage(TWindowHandle window, TWndMessage& message, const TKeyHandler& handler);
// Moves, button presses, releases and double clicks (a double click reaches the
// handler as a press, then as the double click).
bool TranslateMouseMessage(TWindowHandle window, const TWndMessage& message, const TMouseHandler& handler);
// WM_MOUSEWHEEL and WheelMessage: whole notches of 120, truncated toward zero.
bool TranslateWheelMessage(TWindowHandle window, const TWndMessage& message, const TWheelHandler& handler);
