// The load callback: one global routine that long loading and picture-making
// loops call after each piece of work (a row, a block, an item). It may yield
// the processor so that the program stays responsive, and its answer false
// stops the loop, which then reports its work as cancelled by its own means.
//
// The callback is one atomic function pointer, read by every loader thread;
// SetLoadCallBackMode installs one of the four built-in routines.
#pragma once

#include <atomic>
#include <cstdint>

#include "qpTypes.h"

// Called with the object doing the work; true to go on, false to stop.
using TLoadCallBack = bool (*)(TCommonObject* sender);

extern std::atomic<TLoadCallBack> LoadCallBack;

// Asks the current callback.
inline bool CallLoadCallBack(TCommonObject* sender) { return LoadCallBack.load(std::memory_order_acquire)(sender); }

// Modes and their routines.
enum : uint8_t {
  lcmContinue = 0,     // answers true at once (the mode at start)
  lcmYieldSoftly = 1,  // Sleep(0) when more than 5 ms passed since the last yield; true
  lcmYieldFirmly = 2,  // Sleep(1) likewise; true. The process runs with high priority meanwhile
  lcmCancel = 3,       // answers false, so every loop that asks stops
};

// Installs the routine of a mode (nothing when it is the current one). Entering
// lcmYieldFirmly raises the process to high priority, leaving it restores
// normal priority. A mode above 3 is an assertion failure.
void SetLoadCallBackMode(uint8_t mode);
uint8_t LoadCallBackMode();

// The platform part (winLoadCallBack.cpp): the priority class of the process,
// high or normal. The native stand-in leaves the process alone.
void SetProcessPriorityHigh(bool high);

// Unit start-up: mode 0.
void qpLoadCallBackInitialize();
