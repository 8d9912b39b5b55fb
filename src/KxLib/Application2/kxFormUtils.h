// The mouse monitor of a form: tells its owner when the pointer enters or
// leaves the form's client area and when it has rested for a set time, so the
// owner can hide the cursor during a show and bring it back on a move. It runs
// on the GUI thread only (form events and the timer multiplexer).
//
// While the pointer is over the form the monitor polls every 20 ms; outside it
// waits for the form's mouse and visibility events.
#pragma once

#include <cstdint>

#include "kxForms.h"
#include "kxMethod.h"
#include "kxTimer2.h"

// What the monitor asks the platform: the pointer's screen position and the
// clock (GetTickMs). The Windows unit installs the system's answers.
class TPointerSystem {
public:
  virtual ~TPointerSystem() = default;
  virtual TPoint GetCursorPosition() = 0;
  virtual uint32_t GetTickMs() = 0;
};
// Installs the answers the monitors use; returns the previous ones.
TPointerSystem* SetPointerSystem(TPointerSystem* system);

class TMouseMonitor;
using TMouseMonitorEvent = TMethod<void(TMouseMonitor* monitor)>;

class TMouseMonitor : public TCommonObject {
public:
  // Asserts a form; with freeWithForm the monitor frees itself when the form is destroyed.
  TMouseMonitor(TKxForm* form, bool freeWithForm);

  // When the pointer is inside already, it counts as inside (no enter call) and the poll starts.
  void SetOnMouseEnter(const TMouseMonitorEvent& handler);
  void SetOnMouseLeave(const TMouseMonitorEvent& handler);
  // Milliseconds of rest before the cursor counts as hidden; below 0 is 0 (never).
  void SetHideInterval(int32_t milliseconds);
  // Records the pointer and the time as the last activity; calls OnHideChanged when the state changes.
  void SetCursorHidden(bool hidden);

  // Attached, the form visible and the pointer in its client rectangle.
  bool IsMouseInside();
  // The poll: OnPoll, enter and leave, the 20 ms poll on or off, the idle hide.
  void Update();
  // After a mouse event: a move of more than 4 pixels from the last activity shows the cursor.
  void CheckMove();
  // Stops watching the form (the pointer then counts as outside); frees the
  // monitor when it was made to go with the form.
  void Detach();

  TKxForm* Form() const { return FForm; }
  bool MouseInside() const { return FMouseInside; }
  bool CursorHidden() const { return FCursorHidden; }
  int32_t HideInterval() const { return FHideInterval; }
  bool Polling() const { return FPollEvent != nullptr; }

  TMouseMonitorEvent OnCaptureLost;
  TMouseMonitorEvent OnHideChanged;
  TMouseMonitorEvent OnPoll;

  // The poll's period in milliseconds, and the largest jiggle that is no move.
  static constexpr int32_t PollInterval = 20;
  static constexpr int64_t MoveThreshold = 4;

protected:
  void Dispose() override;

private:
  void HandleFormEvent(TCommonObject* sender, int32_t eventID, void* data);
  void HandlePoll(TMultiTimerEvent* event) { Update(); }
  void MarkInsideAndUpdate();
  TEventHandler FormHandler() { return TEventHandler::Of<&TMouseMonitor::HandleFormEvent>(this); }

  TKxForm* FForm = nullptr;
  bool FFreeWithForm = false;
  TMultiTimerEvent* FPollEvent = nullptr;
  bool FMouseInside = false;
  TMouseMonitorEvent FOnMouseEnter;
  TMouseMonitorEvent FOnMouseLeave;
  int32_t FHideInterval = 0;
  bool FCursorHidden = false;
  // Far from any real position, so that the first one counts as a move.
  TPoint FLastPos{static_cast<int32_t>(0x80000001), static_cast<int32_t>(0x80000001)};
  uint32_t FLastActivity = 0;
};
