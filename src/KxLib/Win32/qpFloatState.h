// The floating-point control state of the calling thread: the x87 control word
// and, on x86_64, the SSE control register (MXCSR), which on x86_64 is what
// ordinary floating-point code runs under. Foreign code (drivers, hooks, media
// libraries) may change either; these guards keep the caller's state.
#pragma once

#include <cstdint>

// Saves the state and restores it when it ends.
class TFPUStateGuard {
public:
  TFPUStateGuard();
  ~TFPUStateGuard();
  TFPUStateGuard(const TFPUStateGuard&) = delete;
  TFPUStateGuard& operator=(const TFPUStateGuard&) = delete;

private:
  uint16_t FControlWord = 0;
  uint32_t FMXCSR = 0;
};

// Runs a foreign call under the state it was written for: round to nearest,
// double precision, every exception masked (x87 control word 0x27F, MXCSR
// 0x1F80). When it ends, exceptions the call left pending are cleared and the
// caller's state comes back.
class TForeignFloatScope {
public:
  TForeignFloatScope();
  ~TForeignFloatScope();
  TForeignFloatScope(const TForeignFloatScope&) = delete;
  TForeignFloatScope& operator=(const TForeignFloatScope&) = delete;

private:
  TFPUStateGuard FSaved;
};
