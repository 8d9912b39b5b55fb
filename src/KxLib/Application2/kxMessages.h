// Window messages as the portable units see them: the message record that window
// procedures, hooks and timers share, and the ids of the messages they read.
// Parameters keep the full width of the platform's (pointer-sized on x86_64).
#pragma once

#include <cstdint>

// A window of the platform (an HWND on Windows); null for none.
using TWindowHandle = void*;

struct TWndMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

// The low and high 16 bits of a parameter, sign-extended (coordinates, wheel deltas).
inline int32_t LowSigned16(uintptr_t value) { return static_cast<int16_t>(value & 0xFFFF); }
inline int32_t HighSigned16(uintptr_t value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }

// The message ids the portable units handle (the platform's values).
namespace kxWM {
constexpr uint32_t Size = 0x0005;
constexpr uint32_t Activate = 0x0006;
constexpr uint32_t Paint = 0x000F;
constexpr uint32_t EraseBkgnd = 0x0014;
constexpr uint32_t CancelMode = 0x001F;
constexpr uint32_t NcActivate = 0x0086;
constexpr uint32_t KeyDown = 0x0100;
constexpr uint32_t KeyUp = 0x0101;
constexpr uint32_t Char = 0x0102;
constexpr uint32_t SysKeyDown = 0x0104;
constexpr uint32_t SysKeyUp = 0x0105;
constexpr uint32_t SysChar = 0x0106;
constexpr uint32_t Timer = 0x0113;
constexpr uint32_t MouseMove = 0x0200;
constexpr uint32_t LButtonDown = 0x0201;
constexpr uint32_t LButtonUp = 0x0202;
constexpr uint32_t LButtonDblClk = 0x0203;
constexpr uint32_t RButtonDown = 0x0204;
constexpr uint32_t RButtonUp = 0x0205;
constexpr uint32_t RButtonDblClk = 0x0206;
constexpr uint32_t MButtonDown = 0x0207;
constexpr uint32_t MButtonUp = 0x0208;
constexpr uint32_t MButtonDblClk = 0x0209;
constexpr uint32_t MouseWheel = 0x020A;
}  // namespace kxWM
