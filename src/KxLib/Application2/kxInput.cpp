/*
 * Turns raw key, mouse and wheel messages into handler calls. Each translator returns false for a
 * message it does not handle and true otherwise, even with an empty handler. Shift flags combine
 * bits of the message with key states asked from the installed input system, so one has to be in
 * place before handlers are served. Only the key translator changes the message.
 */
#include "kxInput.h"

uint32_t WheelMessage = kxWM::MouseWheel;

namespace {

TInputSystem* InstalledInputSystem = nullptr;

TInputSystem& Input() {
  KX_ASSERT_MSG(InstalledInputSystem != nullptr, "Input translation: no input system installed");
  return *InstalledInputSystem;
}

// Virtual-key codes and MK_ bits of the platform.
constexpr int32_t VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12, VkLWin = 0x5B, VkRWin = 0x5C;
constexpr uintptr_t MkLButton = 0x01, MkRButton = 0x02, MkShift = 0x04, MkControl = 0x08, MkMButton = 0x10;

TShiftFlags WinKeyState() { return Input().IsKeyDown(VkLWin) || Input().IsKeyDown(VkRWin) ? ssWin : 0; }

// The kind of a key message; false for other messages.
bool KeyKindOf(uint32_t msg, uint8_t& kind) {
  switch (msg) {
    case kxWM::KeyDown:
    case kxWM::SysKeyDown: kind = kkKeyDown; return true;
    case kxWM::KeyUp:
    case kxWM::SysKeyUp: kind = kkKeyUp; return true;
    case kxWM::Char:
    case kxWM::SysChar: kind = kkChar; return true;
    default: return false;
  }
}

// The character the handler sees first for one delivery of a key message.
WideChar KeyChar(TWindowHandle window, uintptr_t wParam, TShiftFlags shift, uint8_t kind) {
  // A non-Unicode window delivers a character as an ANSI byte, which needs converting. With Ctrl
  // held the low word is taken as it is; for key down and up it is the virtual-key code.
  if (kind == kkChar && !(shift & ssCtrl) && !Input().IsUnicodeWindow(window))
    return Input().AnsiCharToWide(static_cast<uint8_t>(wParam & 0xFF));
  return static_cast<WideChar>(wParam & 0xFFFF);
}

}  // namespace

TInputSystem* SetInputSystem(TInputSystem* system) {
  TInputSystem* previous = InstalledInputSystem;
  InstalledInputSystem = system;
  return previous;
}

TShiftFlags MouseShiftState(uintptr_t keys) {
  TShiftFlags shift = WinKeyState();
  if (keys & MkShift) shift |= ssShift;
  if (keys & MkControl) shift |= ssCtrl;
  if (keys & MkLButton) shift |= ssLeft;
  if (keys & MkRButton) shift |= ssRight;
  if (keys & MkMButton) shift |= ssMiddle;
  if (Input().IsKeyDown(VkMenu)) shift |= ssAlt;
  return shift;
}

TShiftFlags KeyShiftState(intptr_t lParam) {
  TShiftFlags shift = WinKeyState();
  if (Input().IsKeyDown(VkShift)) shift |= ssShift;
  if (Input().IsKeyDown(VkControl)) shift |= ssCtrl;
  // Bit 29 is the context code, which Windows sets while Alt is held.
  if (static_cast<uintptr_t>(lParam) & (uintptr_t(1) << 29)) shift |= ssAlt;
  return shift;
}

bool TranslateKeyMessage(TWindowHandle window, TWndMessage& message, const TKeyHandler& handler) {
  uint8_t kind;
  if (!KeyKindOf(message.Msg, kind)) return false;
  const TShiftFlags shift = KeyShiftState(message.LParam);
  WideChar ch = KeyChar(window, message.WParam, shift, kind);
  if (handler) handler(shift, ch, kind);
  if (kind == kkKeyDown && (shift & ssCtrl)) {
    // Ctrl with a key is delivered twice: Ctrl+A gives 0x41 as key down, then 0x41 as a character.
    // Changes to this second copy are dropped.
    WideChar again = KeyChar(window, message.WParam, shift, kkChar);
    if (handler) handler(shift, again, kkChar);
  }
  // Only the low word is replaced: a handler that sets ch to 0 turns WParam 0x41 into 0.
  message.WParam = (message.WParam & ~uintptr_t(0xFFFF)) | ch;
  return true;
}

bool TranslateMouseMessage(TWindowHandle window, const TWndMessage& message, const TMouseHandler& handler) {
  uint8_t button, action;
  switch (message.Msg) {
    case kxWM::MouseMove: button = mbNone; action = maMove; break;
    case kxWM::LButtonDown: button = mbLeft; action = maDown; break;
    case kxWM::LButtonUp: button = mbLeft; action = maUp; break;
    case kxWM::LButtonDblClk: button = mbLeft; action = maDoubleClick; break;
    case kxWM::RButtonDown: button = mbRight; action = maDown; break;
    case kxWM::RButtonUp: button = mbRight; action = maUp; break;
    case kxWM::RButtonDblClk: button = mbRight; action = maDoubleClick; break;
    case kxWM::MButtonDown: button = mbMiddle; action = maDown; break;
    case kxWM::MButtonUp: button = mbMiddle; action = maUp; break;
    case kxWM::MButtonDblClk: button = mbMiddle; action = maDoubleClick; break;
    default: return false;
  }
  if (!handler) return true;
  const TShiftFlags shift = MouseShiftState(message.WParam);
  // The coordinates are signed words: while the mouse is captured, a point left of the client area
  // can give 0xFFF6, which is -10.
  const int32_t x = LowSigned16(static_cast<uintptr_t>(message.LParam));
  const int32_t y = HighSigned16(static_cast<uintptr_t>(message.LParam));
  // The platform sends the double click in place of the second button down, so that down is
  // supplied here first.
  if (action == maDoubleClick) handler(shift, x, y, button, maDown);
  handler(shift, x, y, button, action);
  return true;
}

bool TranslateWheelMessage(TWindowHandle window, const TWndMessage& message, const TWheelHandler& handler) {
  if (message.Msg != kxWM::MouseWheel && message.Msg != WheelMessage) return false;
  if (!handler) return true;
  TPoint position{LowSigned16(static_cast<uintptr_t>(message.LParam)),
                  HighSigned16(static_cast<uintptr_t>(message.LParam))};
  // Wheel positions arrive in screen coordinates, unlike those of the other mouse messages;
  // without a window they stay so.
  if (window) position = Input().ScreenToClient(window, position);
  const TShiftFlags shift = MouseShiftState(message.WParam & 0xFFFF);
  // One notch is 120 and the division drops the rest: -240 gives -2, while 60 gives 0 and still
  // reaches the handler.
  const int32_t notches = HighSigned16(message.WParam) / 120;
  handler(shift, position.X, position.Y, notches);
  return true;
}
