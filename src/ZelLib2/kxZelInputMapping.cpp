/*
 * Turns the "main" settings into key bindings, two mouse-button actions and optional exit rules
 * once, in the constructor, and then answers each key or mouse event from that state. Bindings
 * hang in one owned chain per virtual key code, newest first, and FindKey takes the first that
 * matches. Screen-saver mode is tested before the chains, so the ordinary bindings are still built
 * then but FindKey does not consult them. The answers are only actions or bindings; carrying them
 * out is the caller's part.
 */
#include "kxZelInputMapping.h"

#include <vector>

#include "kxClipbrd.h"
#include "kxColors.h"
#include "kxImage.h"
#include "kxInput.h"
#include "kxIniStorage.h"
#include "kxTextProducer2.h"

namespace {

constexpr uint8_t KeyUp = 0;
constexpr uint8_t MouseUp = 2;
constexpr int32_t LeftButton = 1;
constexpr int32_t RightButton = 4;

// Bound with the mask ShiftAltCtrl, so Value 0 demands that none of the three modifiers is held
// and CtrlOnly demands Ctrl alone. Ctrl+P gives 8 & 14 = 8 and matches; with a further modifier
// bit 2 it gives 10 and does not.
struct TKeyBinding {
  uint8_t Kind;
  int32_t Key;
  uint8_t Value;  // of the Shift, Alt and Ctrl bits
};

// The keys "opt_synchpermitcontrol" binds, all on key down.
constexpr TKeyBinding ControlKeys[] = {
    {akPause, vk::Space, 0},        {akPause, vk::Pause, 0},           {akPause, vk::P, CtrlOnly},
    {akPause, vk::MediaPlayPause, 0}, {akStop, vk::MediaStop, 0},        {akPrevSlide, vk::Left, 0},
    {akPrevSlide, vk::PageUp, 0},   {akPrevSlide, vk::BrowserBack, 0}, {akPrevSlide, vk::MediaPrev, 0},
    {akNextSlide, vk::Right, 0},    {akNextSlide, vk::PageDown, 0},    {akNextSlide, vk::BrowserForward, 0},
    {akNextSlide, vk::MediaNext, 0}, {akGotoSlide, vk::Home, 0},
};

TZelActionInfo Exit() { return MakeActionInfo(akExit, 0); }

}  // namespace

TZelActionInfo MouseActionFromName(const WideString& name) {
  struct TName {
    const char16_t* Text;
    uint8_t Kind;
  };
  static constexpr TName Names[] = {{u"Exit", akExit}, {u"Next slide", akNextSlide}, {u"Prev. slide", akPrevSlide},
                                    {u"Help", akHelp}, {u"Pause", akPause},          {u"Go to first", akGotoSlide}};
  // The comparison is exact, case included; a missing setting is read as an empty text, matches no
  // entry and ends as akNone.
  for (const TName& entry : Names)
    if (name == entry.Text) return MakeActionInfo(entry.Kind, 0);
  return MakeActionInfo(akNone, 0);
}

TImage* MakePrintScreenNotice() {
  TFontParams font = DefaultFontParams;
  font.Face = u"Courier New";
  font.Style = FontStyleBold;
  try {
    TOwned<TTextProducer> producer(New<TTextProducer>());
    producer->SetText(CreateSimpleVectorText(font, {u"Author of this slide show does not permit",
                                                    u"copying of any graphical information!"}),
                      true);
    producer->Alignment = 1;
    return producer->Produce(RGBAToColor(255, 0, 0, 255), RGBAToColor(255, 255, 0, 255), 0.25);
  } catch (const Exception&) {
    return nullptr;  // no vectorizer or fonts: the copy stays as the system made it
  }
}

// --- TInputMappingClass ---------------------------------------------------------------

TInputMappingClass::TInputMappingClass(const TIniStorage& settings) {
  const WideString main = u"main";
  FLeftAction = MouseActionFromName(settings.ReadString(main, u"opt_leftmouse", u""));
  FRightAction = MouseActionFromName(settings.ReadString(main, u"opt_rightmouse", u""));
  FScreenSaverMode = settings.ReadBool(main, u"opt_ssaver", false);
  // FindKey hands this binding out without calling Match, so its mask, value and kind filter
  // nothing: key-ups and characters exit as well.
  if (FScreenSaverMode) FScreenSaverKey.Reset(New<TKeyMap>(0, 0, kkKeyDown, Exit()));
  // The pointer doubles as the flag: MouseAction and DetectsMoves take null as "moves do not
  // exit".
  if (FScreenSaverMode || settings.ReadBool(main, u"opt_exitonmove", false))
    FMoveDetector.Reset(New<TMouseMoveDetector>());
  FPrintScreenLock = settings.ReadBool(main, u"opt_lockprintscr", false);
  FPermitControl = settings.ReadBool(main, u"opt_synchpermitcontrol", true);

  // Bound outside the permit test, so Escape still leaves a show whose navigation keys are off.
  AddKey(akExit, vk::Escape, ShiftAltCtrl, 0, kkKeyDown);
  if (FPermitControl) {
    for (const TKeyBinding& key : ControlKeys) AddKey(key.Kind, key.Key, ShiftAltCtrl, key.Value, kkKeyDown);
    // End is 35 and so within the table; AddKey cannot answer null here, and its result may be
    // used at once.
    AddKey(akGotoSlide, vk::End, ShiftAltCtrl, 0, kkKeyDown)->Action.Number =
        settings.ReadInteger(main, u"opt_slidescount", 0);
  }
  if (!settings.ReadBool(main, u"opt_lockf1", false)) AddKey(akHelp, vk::F1, ShiftAltCtrl, 0, kkKeyDown);
}

void TInputMappingClass::Dispose() {
  // Freeing the head frees the whole chain, as each binding owns its Next.
  for (TOwned<TKeyMap>& chain : FKeys) chain.Reset();
  FScreenSaverKey.Reset();
  FMoveDetector.Reset();
  TCommonObject::Dispose();
}

TKeyMap* TInputMappingClass::AddKey(uint8_t kind, int32_t keyCode, uint8_t mask, uint8_t value, uint8_t eventKind) {
  if (keyCode < 0 || keyCode >= KeyCount) return nullptr;
  TOwned<TKeyMap> binding(New<TKeyMap>(mask, value, eventKind, MakeActionInfo(kind, 0)));
  TOwned<TKeyMap>& chain = FKeys[static_cast<size_t>(keyCode)];
  // The old chain must move into Next before the slot is overwritten, or it would be freed.
  // Binding A and then B to one key gives B, A, so B wins where both match.
  binding->Next = std::move(chain);
  chain = std::move(binding);
  return chain.Get();
}

TKeyMap* TInputMappingClass::FindKey(uint8_t shift, int32_t keyCode, uint8_t eventKind) {
  // Stands before the returns below, so the notice also replaces the copy in screen-saver mode.
  // The lookup then goes on as for any other key.
  if (FPrintScreenLock && keyCode == vk::Snapshot && eventKind == KeyUp && Clipbrd) {
    TOwned<TImage> notice(MakePrintScreenNotice());
    if (notice) Clipbrd->PutImage(notice.Get());
  }
  if (FScreenSaverMode) return FScreenSaverKey.Get();
  if (keyCode < 0 || keyCode >= KeyCount) return nullptr;
  for (TKeyMap* binding = FKeys[static_cast<size_t>(keyCode)].Get(); binding; binding = binding->Next.Get())
    if (binding->Match(shift, eventKind)) return binding;
  return nullptr;
}

void TInputMappingClass::MouseAction(uint8_t shift, int32_t x, TZelActionInfo& action, uint8_t eventKind,
                                     int32_t button, int32_t y) {
  // Set first, so each path that finds nothing, such as the release of another button, reports no
  // action instead of the caller's old value.
  action = MakeActionInfo(akNone, 0);
  if (FScreenSaverMode && shift != 0) {
    action = Exit();
    return;
  }
  // Must come before the release filter: the detector has to see plain moves too, and behind the
  // filter it would get releases only.
  if (FMoveDetector && FMoveDetector->MouseAt(x, y)) {
    action = Exit();
    return;
  }
  if (eventKind != MouseUp) return;
  if (button == LeftButton) action = FLeftAction;
  if (button == RightButton) action = FRightAction;
}
