// The show's keys and mouse buttons: which key events and button releases
// become actions, by the settings of section "main" of the show being loaded.
//
//   "opt_leftmouse", "opt_rightmouse"  the action of a button release, by name
//   "opt_synchpermitcontrol" (1)       the navigation keys are bound
//   "opt_lockf1" (0)                   F1 is not bound to help
//   "opt_ssaver" (0)                   screen saver: every key and every mouse
//                                      event with a button or modifier held exits
//   "opt_exitonmove" (0)               a mouse movement exits (as for screen savers)
//   "opt_lockprintscr" (0)             a Print Screen copy is replaced by a notice
//
// Key events are (shift state, virtual key code, kind: 0 up, 1 down, 2
// character); a binding matches when the kind is its kind and the shift state
// masked by its mask is its value. GUI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ZelNavigationPanel3.h"
#include "kxZelEngineTypes.h"

class TIniStorage;
class TImage;

// Virtual key codes the mapping and the main form use.
namespace vk {
constexpr int32_t Return = 13, Pause = 19, Escape = 27, Space = 32, PageUp = 33, PageDown = 34, End = 35, Home = 36,
                  Left = 37, Right = 39, Snapshot = 44, P = 80, F1 = 112, BrowserBack = 166, BrowserForward = 167,
                  MediaNext = 176, MediaPrev = 177, MediaStop = 178, MediaPlayPause = 179;
}

// Modifier bits of the shift state.
constexpr uint8_t ShiftAltCtrl = 2 | 4 | 8;
constexpr uint8_t CtrlOnly = 8;

// One key binding; the next binding of the same key is owned by it.
class TKeyMap : public TCommonObject {
public:
  TKeyMap(uint8_t mask, uint8_t value, uint8_t eventKind, TZelActionInfo action)
      : Mask(mask), Value(value), EventKind(eventKind), Action(std::move(action)) {}

  bool Match(uint8_t shift, uint8_t eventKind) const { return eventKind == EventKind && (shift & Mask) == Value; }

  TOwned<TKeyMap> Next;
  uint8_t Mask;
  uint8_t Value;
  uint8_t EventKind;
  TZelActionInfo Action;
};

// The action a mouse-button setting names: "Exit", "Next slide", "Prev. slide",
// "Help", "Pause", "Go to first"; none (kind 0) for any other text.
TZelActionInfo MouseActionFromName(const WideString& name);

// The notice that replaces a forbidden screen copy (the caller owns it); null
// when the text cannot be drawn.
TImage* MakePrintScreenNotice();

class TInputMappingClass : public TCommonObject {
public:
  static constexpr int32_t KeyCount = 256;

  // Reads section "main" of the settings and makes the bindings.
  explicit TInputMappingClass(const TIniStorage& settings);

  // A new binding at the head of the key's chain (null for a key code outside
  // 0..255); its action's number may be set afterwards.
  TKeyMap* AddKey(uint8_t kind, int32_t keyCode, uint8_t mask, uint8_t value, uint8_t eventKind);
  // The binding of a key event, null when none. A Print Screen key-up under
  // the lock puts the notice on the clipboard first.
  TKeyMap* FindKey(uint8_t shift, int32_t keyCode, uint8_t eventKind);
  // The action of a mouse event (kind 0: none): exit in screen-saver mode with
  // a button or modifier held, or on a movement; else a button release gives
  // its button's action.
  void MouseAction(uint8_t shift, int32_t x, TZelActionInfo& action, uint8_t eventKind, int32_t button, int32_t y);

  bool PermitControl() const { return FPermitControl; }
  bool ScreenSaverMode() const { return FScreenSaverMode; }
  bool PrintScreenLock() const { return FPrintScreenLock; }
  bool DetectsMoves() const { return FMoveDetector.Get() != nullptr; }

protected:
  void Dispose() override;

private:
  std::array<TOwned<TKeyMap>, KeyCount> FKeys;
  bool FPrintScreenLock = false;
  TZelActionInfo FLeftAction;
  TZelActionInfo FRightAction;
  // Only for screen savers and exit on move: a move of more than 5 pixels
  // (Manhattan) after the first event exits.
  TOwned<TMouseMoveDetector> FMoveDetector;
  bool FPermitControl = true;
  bool FScreenSaverMode = false;
  TOwned<TKeyMap> FScreenSaverKey;
};
