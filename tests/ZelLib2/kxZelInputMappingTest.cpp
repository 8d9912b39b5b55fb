/*
 * Checks how settings text turns into key and mouse bindings. A test builds a mapping from a few
 * lines of a [main] section, feeds it events and compares the action that comes back. Key events
 * go through FindKey, mostly by way of KindOf; mouse events go through MouseAction, which fills a
 * TZelActionInfo. The mouse tests depend on the order of their calls, since a mapping remembers
 * where the mouse was first seen. The last test draws random settings and events and holds FindKey
 * against ModelKey, a second statement of the same key table.
 */
#include "kxZelInputMapping.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kxShowSettings.h"

namespace {

// Kinds of key event. Outside screen saver mode only Down finds a binding.
constexpr uint8_t Up = 0, Down = 1, Char = 2;
// Bits of the shift byte, joined with "|". A key lookup weighs Shift, Alt and Ctrl and passes over
// the rest, LeftHeld included.
constexpr uint8_t Shift = 2, Alt = 4, Ctrl = 8, LeftHeld = 16;

// The settings are freed when this returns, so the mapping has to take all it needs from them in
// its constructor.
TOwned<TInputMappingClass> MappingOf(std::initializer_list<const char*> mainLines) {
  AnsiString text = "[main]\r\n";
  for (const char* line : mainLines) text.append(line).append("\r\n");
  TOwned<TIniFile> settings(NewSettings(text));
  return MakeOwned<TInputMappingClass>(*settings);
}

// The kind bound to a key event; -1 when nothing is.
int32_t KindOf(TInputMappingClass& mapping, uint8_t shift, int32_t key, uint8_t eventKind = Down) {
  const TKeyMap* binding = mapping.FindKey(shift, key, eventKind);
  return binding ? binding->Action.Kind : -1;
}

TEST(TInputMappingClass, BindsTheKeysOfTheTable) {
  TOwned<TInputMappingClass> mapping = MappingOf({"opt_slidescount=7"});
  struct TCase {
    uint8_t Shift;
    int32_t Key;
    uint8_t EventKind;
    int32_t Kind;
  };
  // Beside the bindings stand their near misses: the same key with a modifier, on release or as a
  // character. P wants exactly Ctrl, so Ctrl with Shift finds nothing. Keys 256 and -1 lie just
  // outside the table's range of 0 to 255 and must give no binding.
  const TCase cases[] = {
      {0, vk::Escape, Down, akExit},
      {Shift, vk::Escape, Down, -1},
      {0, vk::Escape, Up, -1},
      {0, vk::Escape, Char, -1},
      {1 | LeftHeld, vk::Escape, Down, akExit},  // the Windows key and buttons are not looked at
      {0, vk::Space, Down, akPause},
      {Shift, vk::Space, Down, -1},
      {0, vk::Pause, Down, akPause},
      {Ctrl, vk::P, Down, akPause},
      {Ctrl | Shift, vk::P, Down, -1},
      {Alt, vk::P, Down, -1},
      {0, vk::P, Down, -1},
      {0, vk::MediaPlayPause, Down, akPause},
      {0, vk::MediaStop, Down, akStop},
      {0, vk::Left, Down, akPrevSlide},
      {0, vk::PageUp, Down, akPrevSlide},
      {0, vk::BrowserBack, Down, akPrevSlide},
      {0, vk::MediaPrev, Down, akPrevSlide},
      {0, vk::Right, Down, akNextSlide},
      {0, vk::PageDown, Down, akNextSlide},
      {0, vk::BrowserForward, Down, akNextSlide},
      {0, vk::MediaNext, Down, akNextSlide},
      {0, vk::Right, Up, -1},
      {0, vk::Home, Down, akGotoSlide},
      {0, vk::End, Down, akGotoSlide},
      {0, vk::F1, Down, akHelp},
      {0, 65, Down, -1},
      {0, 256, Down, -1},
      {0, -1, Down, -1},
  };
  for (const TCase& c : cases) {
    // The casts to int print numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "key " << c.Key << " shift " << int(c.Shift) << " kind " << int(c.EventKind));
    EXPECT_EQ(KindOf(*mapping, c.Shift, c.Key, c.EventKind), c.Kind);
  }
  // Home and End share the kind akGotoSlide, so only Number tells them apart.
  EXPECT_EQ(mapping->FindKey(0, vk::Home, Down)->Action.Number, 0);
  EXPECT_EQ(mapping->FindKey(0, vk::End, Down)->Action.Number, 7);  // the last slide, 1-based
}

TEST(TInputMappingClass, WithoutPermitControlOnlyEscapeAndF1) {
  TOwned<TInputMappingClass> mapping = MappingOf({"opt_synchpermitcontrol=0"});
  EXPECT_FALSE(mapping->PermitControl());
  EXPECT_EQ(KindOf(*mapping, 0, vk::Escape), akExit);
  EXPECT_EQ(KindOf(*mapping, 0, vk::F1), akHelp);
  for (int32_t key : {vk::Space, vk::Pause, vk::Left, vk::Right, vk::Home, vk::End, vk::MediaStop})
    EXPECT_EQ(KindOf(*mapping, 0, key), -1) << key;
  // This mapping has no line about permission and control is permitted by default, so F1 is
  // missing here because of opt_lockf1 alone.
  TOwned<TInputMappingClass> locked = MappingOf({"opt_lockf1=1"});
  EXPECT_EQ(KindOf(*locked, 0, vk::F1), -1);
}

TEST(TInputMappingClass, NewestBindingOfAKeyComesFirst) {
  TOwned<TInputMappingClass> mapping = MappingOf({});
  // Space already has akPause from the table; the added binding must hide it.
  mapping->AddKey(akPrint, vk::Space, 0, 0, Down);
  EXPECT_EQ(KindOf(*mapping, 0, vk::Space), akPrint);
  // Key 300 is beyond 255: nothing is bound and the result is null.
  EXPECT_EQ(mapping->AddKey(akPrint, 300, 0, 0, Down), nullptr);
}

TEST(TInputMappingClass, ScreenSaverModeExitsOnAnyKeyAndHeldButton) {
  TOwned<TInputMappingClass> mapping = MappingOf({"opt_ssaver=1"});
  EXPECT_TRUE(mapping->ScreenSaverMode());
  for (uint8_t kind : {Up, Down, Char}) EXPECT_EQ(KindOf(*mapping, 0, 65, kind), akExit);
  // A key outside the table exits too, so the screen saver case has to be decided before the range
  // of the key.
  EXPECT_EQ(KindOf(*mapping, 0, 1000), akExit);
  TZelActionInfo action;
  // The arguments are shift byte, X, action, event, button and Y. Events here are 0 for a move, 1
  // press, 2 release and 3 double click; buttons are 1 left, 4 right and 5 middle.
  mapping->MouseAction(0, 10, action, 0, 0, 10);  // the first event only records where the mouse is
  EXPECT_EQ(action.Kind, akNone);
  mapping->MouseAction(LeftHeld, 10, action, 1, 1, 10);
  EXPECT_EQ(action.Kind, akExit);
  mapping->MouseAction(Ctrl, 10, action, 0, 0, 10);
  EXPECT_EQ(action.Kind, akExit);
}

TEST(TInputMappingClass, MovementExitsBeyondFivePixels) {
  TOwned<TInputMappingClass> plain = MappingOf({});
  EXPECT_FALSE(plain->DetectsMoves());
  struct TCase {
    int32_t X, Y;
    uint8_t Kind;
  };
  // The distance is the sum of both offsets from the first event at 100,100. 103,102 gives 3 + 2 =
  // 5 and stays; 103,103 gives 3 + 3 = 6 and exits, though neither offset alone passes five. The
  // starting point does not move along with later events.
  const TCase cases[] = {{100, 100, akNone}, {103, 102, akNone}, {105, 100, akNone}, {103, 103, akExit},
                         {106, 100, akExit}, {94, 100, akExit}};
  TOwned<TInputMappingClass> mapping = MappingOf({"opt_exitonmove=1"});
  EXPECT_TRUE(mapping->DetectsMoves());
  for (const TCase& c : cases) {
    TZelActionInfo action;
    mapping->MouseAction(0, c.X, action, 0, 0, c.Y);
    EXPECT_EQ(action.Kind, c.Kind) << c.X << "," << c.Y;
  }
}

TEST(TInputMappingClass, ButtonsActOnRelease) {
  TOwned<TInputMappingClass> mapping = MappingOf({"opt_leftmouse=Next slide", "opt_rightmouse=Go to first"});
  // One action serves all the calls, so MouseAction must overwrite it: the double click has to
  // replace the akNextSlide left by the release before it.
  TZelActionInfo action;
  mapping->MouseAction(LeftHeld, 5, action, 1, 1, 5);  // press
  EXPECT_EQ(action.Kind, akNone);
  mapping->MouseAction(0, 5, action, 2, 1, 5);  // release
  EXPECT_EQ(action.Kind, akNextSlide);
  mapping->MouseAction(LeftHeld, 5, action, 3, 1, 5);  // a double click itself does not act
  EXPECT_EQ(action.Kind, akNone);
  // No press of the right button came first; the release is enough.
  mapping->MouseAction(0, 5, action, 2, 4, 5);
  EXPECT_EQ(action.Kind, akGotoSlide);
  EXPECT_EQ(action.Number, 0);
  mapping->MouseAction(0, 5, action, 2, 5, 5);  // middle
  EXPECT_EQ(action.Kind, akNone);
}

TEST(MouseActionFromName, NamesAreExact) {
  const std::pair<const char16_t*, uint8_t> cases[] = {
      {u"Exit", akExit},   {u"Next slide", akNextSlide}, {u"Prev. slide", akPrevSlide}, {u"Help", akHelp},
      {u"Pause", akPause}, {u"Go to first", akGotoSlide}, {u"exit", akNone},            {u"Next Slide", akNone},
      {u"", akNone},       {u"Exit ", akNone}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(MouseActionFromName(name).Kind, kind);
}

}  // namespace

namespace {

// The bindings as the key table gives them: kind and number of the action of
// a key event, -1 when nothing is bound.
std::pair<int32_t, int32_t> ModelKey(bool permit, bool lockF1, bool saver, int32_t count, uint8_t shift, int32_t key,
                                     uint8_t kind) {
  // The order of these tests matters: the screen saver exits even for keys out of range, and
  // Escape and F1 are settled before the permission is asked.
  if (saver) return {akExit, 0};
  if (key < 0 || key > 255 || kind != Down) return {-1, 0};
  // Other bits drop out: a shift byte of 17 (1 and LeftHeld) leaves 0 and counts as no modifier.
  const int32_t held = shift & (Shift | Alt | Ctrl);
  if (key == 27 && held == 0) return {akExit, 0};
  if (key == 112 && held == 0 && !lockF1) return {akHelp, 0};
  if (!permit) return {-1, 0};
  // P comes before the general refusal of modifiers because it is the one key that needs one.
  if (key == 80) return held == Ctrl ? std::pair<int32_t, int32_t>{akPause, 0} : std::pair<int32_t, int32_t>{-1, 0};
  if (held != 0) return {-1, 0};
  switch (key) {
    case 32: case 19: case 179: return {akPause, 0};
    case 178: return {akStop, 0};
    case 37: case 33: case 166: case 177: return {akPrevSlide, 0};
    case 39: case 34: case 167: case 176: return {akNextSlide, 0};
    case 36: return {akGotoSlide, 0};
    case 35: return {akGotoSlide, count};
    default: return {-1, 0};
  }
}

TEST(TInputMappingClass, RandomKeyEventsAgreeWithTheKeyTable) {
  // A fixed seed repeats the same rounds on every run, so a failure can be reproduced.
  std::mt19937 random(108);
  for (int32_t round = 0; round < 40; ++round) {
    const bool permit = random() % 2, lockF1 = random() % 2, saver = random() % 5 == 0;
    // From -10 to 99989: End must carry even a negative count unchanged.
    const int32_t count = static_cast<int32_t>(random() % 100000) - 10;
    // The strings need names of their own, since MappingOf is given pointers into them.
    const std::string lines[] = {"opt_synchpermitcontrol=" + std::to_string(permit),
                                 "opt_lockf1=" + std::to_string(lockF1), "opt_ssaver=" + std::to_string(saver),
                                 "opt_slidescount=" + std::to_string(count)};
    TOwned<TInputMappingClass> mapping =
        MappingOf({lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), lines[3].c_str()});
    for (int32_t i = 0; i < 3000; ++i) {
      const auto shift = static_cast<uint8_t>(random() % 256);
      // From -20 to 299, which passes both ends of the table.
      const int32_t key = static_cast<int32_t>(random() % 320) - 20;
      // The value 3 is none of the three named kinds and must find nothing outside screen saver
      // mode.
      const auto kind = static_cast<uint8_t>(random() % 4);
      const auto [expectedKind, expectedNumber] = ModelKey(permit, lockF1, saver, count, shift, key, kind);
      const TKeyMap* binding = mapping->FindKey(shift, key, kind);
      ASSERT_EQ(binding ? binding->Action.Kind : -1, expectedKind) << int(shift) << " " << key << " " << int(kind);
      if (binding) {
        EXPECT_EQ(binding->Action.Number, expectedNumber) << key;
      }
    }
  }
}

}  // namespace
