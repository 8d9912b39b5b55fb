// The draw controllers' view of a form's window (TWinDrawDevice): its handle
// and active flag, the system clock, the window's placement and update
// rectangle, the form's message hooks and the application's event channel to
// the GUI thread.
//
// Threads: made and freed on the GUI thread, while the form's window exists.
// GetHandle, IsActive, TickCount, OnGuiThread, ClientSize, MonitorRect and
// Post may be called from any thread; the placement calls, TakeUpdateRect,
// Subscribe and Unsubscribe only on the GUI thread. The hooks run on the GUI
// thread inside the window procedure.
#pragma once

#include <atomic>
#include <map>

#include "kxApplication.h"
#include "kxDrawController2.h"
#include "kxHooks.h"

class TWinFormController;

class TKxDrawDevice : public TWinDrawDevice {
public:
  // The controller is required (an assertion); its window is made when there
  // is none and stays bound to the device (no re-creation) until it is freed.
  // The application carries the posted requests (the program's by default).
  explicit TKxDrawDevice(TWinFormController* controller, TApplication* application = nullptr);

  TWindowHandle GetHandle() override { return FHandle; }
  bool IsActive() override;
  uint32_t TickCount() override;
  bool OnGuiThread() override;
  int32_t Subscribe(std::function<void()> handler) override;
  void Unsubscribe(int32_t channel) override;
  void Post(int32_t channel) override;
  TSize ClientSize() override;
  TRect MonitorRect(int32_t monitor) override;
  bool IsForeground() override;
  bool IsTopmost() override;
  void PlaceWindow(TWindowLayer layer, const TRect* rect, uint32_t flags) override;
  TRect TakeUpdateRect() override;

protected:
  void Dispose() override;

private:
  void HookBefore(TWindowHandle window, TWndMessage& message, bool& handled);
  void HookAfter(TWindowHandle window, TWndMessage& message);
  // The application's event of a channel: runs its handler.
  void Deliver(TCommonObject* sender, int32_t eventID, void* data);

  TWinFormController* const FController;
  TApplication* const FApplication;
  TWindowHandle const FHandle;
  // The channels' handlers: written by Subscribe and Unsubscribe, read when an
  // event is delivered, all on the GUI thread.
  std::map<int32_t, std::function<void()>> FHandlers;
};
