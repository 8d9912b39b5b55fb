// Key, mouse and wheel translation against a scripted input system.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kxInput.h"

namespace {

// Feeds hand-built window messages to TranslateMouseMessage, TranslateWheelMessage and
// TranslateKeyMessage and compares the handler calls that come out. TFakeInput stands in for the
// key state, the code page and the window origin, so a result depends on the message and on the
// fields a test sets. TInputRecorder supplies the three handlers and flattens their arguments into
// TCall, so one record type serves them all. InputTest installs the fake before a test and puts
// the former input system back afterwards. The recorder has to be cleared between cases, or the
// calls pile up.
constexpr int32_t VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12, VkLWin = 0x5B, VkRWin = 0x5C;
// These bits arrive in WParam. Alt and the Windows keys have no bit here and must come from
// IsKeyDown: holding VkMenu turns the expected flags from 66 into 70.
constexpr uintptr_t MkLButton = 0x01, MkRButton = 0x02, MkShift = 0x04, MkControl = 0x08, MkMButton = 0x10;

// Keys held down, a Unicode window or not, an ANSI code page that maps 0xC0 to
// CYRILLIC CAPITAL A, and a client area whose origin is at (100, 200) on screen.
class TFakeInput : public TInputSystem {
public:
  std::set<int32_t> Down;
  bool Unicode = true;
  bool IsKeyDown(int32_t vk) override { return Down.count(vk) != 0; }
  bool IsUnicodeWindow(TWindowHandle) override { return Unicode; }
  // One byte maps to something other than its own value, so a translated 0xC0 can be told from one
  // passed through.
  WideChar AnsiCharToWide(uint8_t ch) override { return ch == 0xC0 ? u'\u0410' : WideChar(ch); }
  TPoint ScreenToClient(TWindowHandle, TPoint p) override { return TPoint{p.X - 100, p.Y - 200}; }
};

struct TCall {
  TShiftFlags Shift;
  int32_t A, B, C, D;  // key: char, kind; mouse: x, y, button, action; wheel: x, y, notches
  bool operator==(const TCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TCall& c) {
  return os << "{" << int(c.Shift) << ", " << c.A << ", " << c.B << ", " << c.C << ", " << c.D << "}";
}

class TInputRecorder : public TCommonObject {
public:
  std::vector<TCall> Calls;
  WideChar Replace = 0;  // a character the key handler puts in on its first call
  void OnKey(TShiftFlags shift, WideChar& ch, uint8_t kind) {
    Calls.push_back({shift, ch, kind, 0, 0});
    // Calls already holds the present call, so size 1 means the first since the last clear(). The
    // new value goes back to the translator through the reference; the record keeps the old one.
    if (Replace && Calls.size() == 1) ch = Replace;
  }
  void OnMouse(TShiftFlags shift, int32_t x, int32_t y, uint8_t button, uint8_t action) {
    Calls.push_back({shift, x, y, button, action});
  }
  void OnWheel(TShiftFlags shift, int32_t x, int32_t y, int32_t notches) { Calls.push_back({shift, x, y, notches, 0}); }
  TKeyHandler Key() { return TKeyHandler::Of<&TInputRecorder::OnKey>(this); }
  TMouseHandler Mouse() { return TMouseHandler::Of<&TInputRecorder::OnMouse>(this); }
  TWheelHandler Wheel() { return TWheelHandler::Of<&TInputRecorder::OnWheel>(this); }
};

class InputTest : public testing::Test {
protected:
  // Fake is a member of the fixture and dies with it, so TearDown must take this pointer out
  // again.
  void SetUp() override { FSaved = SetInputSystem(&Fake); }
  void TearDown() override { SetInputSystem(FSaved); }

  // Packs the low 16 bits of y above those of x: (-5, 7) gives 0x0007FFFB in the low 32 bits. A
  // translator has to sign-extend each half to get -5 back and not 65531, and to ignore 0xDEAD
  // higher up.
  static intptr_t Position(int32_t x, int32_t y) {
    // The 64-bit parameter carries more than the two 16-bit halves.
    return static_cast<intptr_t>((uint64_t(0xDEAD) << 32) | (uint32_t(uint16_t(y)) << 16) | uint16_t(x));
  }

  TFakeInput Fake;
  TOwned<TInputRecorder> Rec = MakeOwned<TInputRecorder>();
  TWindowHandle Window = reinterpret_cast<TWindowHandle>(uintptr_t(0x1234));

private:
  TInputSystem* FSaved = nullptr;
};

TEST_F(InputTest, MouseMessages) {
  struct TCase {
    const char* Name;
    uint32_t Msg;
    uintptr_t Keys;
    std::set<int32_t> Down;
    std::vector<TCall> Expected;  // x = -5, y = 7 throughout
  };
  // Expected flags are sums: 1 Windows key, 2 Shift, 4 Alt, 8 Ctrl, 16 left, 32 right and 64
  // middle button, so 66 is middle plus Shift. Buttons are 1 left, 4 right and 5 middle; actions
  // are 0 move, 1 down, 2 up and 3 double click. A double click gives two calls, the down action
  // first.
  const TCase cases[] = {
      {"move with Shift and the middle button", kxWM::MouseMove, MkShift | MkMButton, {}, {{66, -5, 7, 0, 0}}},
      {"... and Alt", kxWM::MouseMove, MkShift | MkMButton, {VkMenu}, {{70, -5, 7, 0, 0}}},
      {"... and a Windows key", kxWM::MouseMove, MkShift | MkMButton, {VkRWin}, {{67, -5, 7, 0, 0}}},
      {"left down with Ctrl", kxWM::LButtonDown, MkLButton | MkControl, {}, {{24, -5, 7, 1, 1}}},
      {"left double click", kxWM::LButtonDblClk, MkLButton, {}, {{16, -5, 7, 1, 1}, {16, -5, 7, 1, 3}}},
      {"right up", kxWM::RButtonUp, 0, {}, {{0, -5, 7, 4, 2}}},
      {"right double click", kxWM::RButtonDblClk, MkRButton, {}, {{32, -5, 7, 4, 1}, {32, -5, 7, 4, 3}}},
      {"middle down", kxWM::MButtonDown, MkMButton, {VkLWin}, {{65, -5, 7, 5, 1}}},
      {"middle double click", kxWM::MButtonDblClk, 0, {}, {{0, -5, 7, 5, 1}, {0, -5, 7, 5, 3}}},
  };
  for (const TCase& c : cases) {
    Fake.Down = c.Down;
    Rec->Calls.clear();
    TWndMessage m;
    m.Msg = c.Msg;
    m.WParam = c.Keys;
    m.LParam = Position(-5, 7);
    EXPECT_TRUE(TranslateMouseMessage(Window, m, Rec->Mouse())) << c.Name;
    EXPECT_EQ(Rec->Calls, c.Expected) << c.Name;
  }
  TWndMessage other;
  other.Msg = kxWM::KeyDown;
  EXPECT_FALSE(TranslateMouseMessage(Window, other, Rec->Mouse()));
}

TEST_F(InputTest, WheelNotchesPositionAndShift) {
  struct TCase {
    int16_t Delta;
    int32_t Notches;
  };
  // Notches are the delta divided by 120 with the rest dropped towards zero: -119 gives 0 and -121
  // gives -1, where rounding down would give -1 and -2.
  const TCase cases[] = {{-240, -2}, {60, 0}, {120, 1}, {-119, 0}, {-121, -1}, {360, 3}, {-32768, -273}};
  for (const TCase& c : cases) {
    Rec->Calls.clear();
    TWndMessage m;
    m.Msg = kxWM::MouseWheel;
    m.WParam = (uintptr_t(uint16_t(c.Delta)) << 16) | MkControl;
    m.LParam = Position(90, -10);  // screen coordinates, sign-extended
    EXPECT_TRUE(TranslateWheelMessage(Window, m, Rec->Wheel()));
    // The fake's origin is taken off: 90 - 100 = -10 and -10 - 200 = -210. The 8 is Ctrl, from the
    // low word of WParam.
    EXPECT_EQ(Rec->Calls, (std::vector<TCall>{{8, -10, -210, c.Notches, 0}})) << c.Delta;
  }
  Rec->Calls.clear();
  TWndMessage m;
  m.Msg = WheelMessage;
  m.WParam = uintptr_t(120) << 16;
  m.LParam = Position(3, 4);
  EXPECT_TRUE(TranslateWheelMessage(nullptr, m, Rec->Wheel()));  // no window: screen coordinates stay
  EXPECT_EQ(Rec->Calls, (std::vector<TCall>{{0, 3, 4, 1, 0}}));
  m.Msg = kxWM::MouseMove;
  EXPECT_FALSE(TranslateWheelMessage(Window, m, Rec->Wheel()));
}

TEST_F(InputTest, KeyMessages) {
  // For key messages Alt comes from this bit of LParam: the Alt+F4 case expects flag 4 although
  // Down is empty.
  constexpr intptr_t AltBit = intptr_t(1) << 29;
  struct TCase {
    const char* Name;
    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
    std::set<int32_t> Down;
    bool Unicode;
    std::vector<TCall> Expected;
  };
  // Kind is 0 for a release, 1 for a press and 2 for a character. Ctrl+C comes twice, as a press
  // and then as a character, while plain C comes as a press alone. The ANSI byte 0xC0 becomes
  // 0x0410, except with Ctrl held, where it stays 0xC0.
  const TCase cases[] = {
      {"Ctrl+C pressed", kxWM::KeyDown, 0x43, 0, {VkControl}, true, {{8, 0x43, 1, 0, 0}, {8, 0x43, 2, 0, 0}}},
      {"C pressed", kxWM::KeyDown, 0x43, 0, {}, true, {{0, 0x43, 1, 0, 0}}},
      {"released with Shift", kxWM::KeyUp, 0x41, 0, {VkShift}, true, {{2, 0x41, 0, 0, 0}}},
      {"Alt+F4", kxWM::SysKeyDown, 0x73, AltBit, {}, true, {{4, 0x73, 1, 0, 0}}},
      {"system key up", kxWM::SysKeyUp, 0x12, AltBit, {VkLWin}, true, {{5, 0x12, 0, 0, 0}}},
      {"character of a Unicode window", kxWM::Char, 0x0410, 0, {}, true, {{0, 0x0410, 2, 0, 0}}},
      {"ANSI character", kxWM::Char, 0xC0, 0, {}, false, {{0, 0x0410, 2, 0, 0}}},
      {"ANSI character with Ctrl", kxWM::Char, 0xC0, 0, {VkControl}, false, {{8, 0xC0, 2, 0, 0}}},
      {"system character", kxWM::SysChar, 0x61, AltBit, {}, true, {{4, 0x61, 2, 0, 0}}},
  };
  for (const TCase& c : cases) {
    Fake.Down = c.Down;
    Fake.Unicode = c.Unicode;
    Rec->Calls.clear();
    TWndMessage m;
    m.Msg = c.Msg;
    m.WParam = c.WParam;
    m.LParam = c.LParam;
    EXPECT_TRUE(TranslateKeyMessage(Window, m, Rec->Key())) << c.Name;
    EXPECT_EQ(Rec->Calls, c.Expected) << c.Name;
  }
  TWndMessage other;
  other.Msg = kxWM::MouseMove;
  EXPECT_FALSE(TranslateKeyMessage(Window, other, Rec->Key()));
  // The one call is left from the last table case, so the refused message has called no handler.
  EXPECT_TRUE(Rec->Calls.size() == 1);
}

TEST_F(InputTest, TheCharacterTheHandlerLeavesReplacesTheLowWordOfWParam) {
  Fake.Unicode = false;
  TWndMessage m;
  m.Msg = kxWM::Char;
  // The 0x7777 shows that the write-back leaves the bits above the low word alone.
  m.WParam = (uintptr_t(0x7777) << 16) | 0xC0;
  EXPECT_TRUE(TranslateKeyMessage(Window, m, Rec->Key()));
  EXPECT_EQ(m.WParam, (uintptr_t(0x7777) << 16) | 0x0410);  // the ANSI character, translated

  Rec->Calls.clear();
  Rec->Replace = u'x';
  Fake.Down = {VkControl};
  m.Msg = kxWM::KeyDown;
  m.WParam = 0x43;
  EXPECT_TRUE(TranslateKeyMessage(Window, m, Rec->Key()));
  // The second delivery still sees the virtual-key code; the first call's change wins.
  EXPECT_EQ(Rec->Calls, (std::vector<TCall>{{8, 0x43, 1, 0, 0}, {8, 0x43, 2, 0, 0}}));
  EXPECT_EQ(m.WParam, uintptr_t(u'x'));
}

}  // namespace
