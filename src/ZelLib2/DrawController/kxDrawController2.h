// The window draw controller: binds one drawer to the show window.
//
// The engine draws on its thread, but a drawer's device may only be made and
// released on the GUI thread, and must be made again when the window is
// resized, deactivated or lost. The controller keeps the state flags that the
// engine reads every frame (kxDrawManager2.h), runs initialisation and release
// on the GUI thread (posting a request to itself from any other), retries a
// failed initialisation three times at least 100 ms apart and then asks for
// another drawer (flag 16).
//
// Threads: GetState and Draw run on the engine thread; TryInit, Release and
// the message hooks on the GUI thread. All of them hold the controller's lock,
// so a frame never overlaps a device (re)initialisation. Lock order: the
// controller's lock, then the drawer's.
//
// The window is reached through TWinDrawDevice: its handle and active flag,
// the clock, the window calls and the GUI thread's request queue. The
// Windows one is TKxDrawDevice (winFormDrawDevice); the tests have a fake.
#pragma once

#include <cstdint>
#include <functional>

#include "kxDrawManager2.h"
#include "kxMessages.h"
#include "qpThreads2.h"

// A message hook: before the window handles the message (it may handle it
// and set the flag) or after.
using TDrawMessageHook = std::function<void(TWndMessage& message, bool& handled)>;

// Window placement flags (the platform's values).
constexpr uint32_t PlaceNoActivate = 0x0010;
constexpr uint32_t PlaceNoOwnerZOrder = 0x0200;
constexpr uint32_t PlaceNoSendChanging = 0x0400;

enum class TWindowLayer { Topmost, NotTopmost, Top };

class TWinDrawDevice : public TCommonObject {
public:
  virtual TWindowHandle GetHandle() = 0;
  virtual bool IsActive() = 0;

  // Milliseconds, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  virtual bool OnGuiThread() = 0;
  // The controller's channel in the GUI thread's queue: Post (any thread)
  // makes the GUI thread run the handler later; posts of one channel may merge.
  virtual int32_t Subscribe(std::function<void()> handler) = 0;
  virtual void Unsubscribe(int32_t channel) = 0;
  virtual void Post(int32_t channel) = 0;

  // The client size; empty when there is no window.
  virtual TSize ClientSize() = 0;
  // The bounds of a display monitor by index; empty when unknown.
  virtual TRect MonitorRect(int32_t monitor) = 0;
  virtual bool IsForeground() = 0;
  virtual bool IsTopmost() = 0;
  // Moves the window into a layer, over rect when given (else in place).
  virtual void PlaceWindow(TWindowLayer layer, const TRect* rect, uint32_t flags) = 0;
  // The update rectangle, and the window validated.
  virtual TRect TakeUpdateRect() = 0;

  // Filled by the controller.
  TDrawMessageHook BeforeMessage;
  TDrawMessageHook AfterMessage;
};

class TWinDrawController : public TDrawController {
public:
  TWinDrawController(TWinDrawDevice* device, int32_t monitor);

  uint8_t GetState() override;
  TSize GetSize() override;
  void SetDrawer(TDeviceDrawer* drawer, bool owned) override;
  void Draw(TDrawItem* item) override;
  // Under the controller's lock, only while the device is ready; a device
  // failure marks it not ready and asks for a new one, as a frame's does.
  TImage* Capture(TDrawItem* item) override;

  virtual void Release();
  virtual void TryInit();
  virtual void BeforeMessage(TWndMessage& message, bool& handled);
  virtual void AfterMessage(TWndMessage& message, bool& handled);
  virtual bool IsExclusive() { return false; }
  virtual bool KeepTopmost() { return false; }

  // On the GUI thread TryInit at once, elsewhere PostInit.
  void RequestInit();
  void PostInit();
  // On the GUI thread Release at once, elsewhere PostRelease.
  void RequestRelease();
  void PostRelease();
  // The request event (GUI thread).
  void HandleRequests();

  TDeviceDrawer* Drawer() const { return FDrawer; }
  TWinDrawDevice* Device() const { return FDevice; }
  int32_t Monitor() const { return FMonitor; }
  uint8_t StateFlags() const { return FState; }
  int32_t RetriesLeft() const { return FRetriesLeft; }
  bool InitRequested() const { return FInitRequested; }
  bool ReleaseRequested() const { return FReleaseRequested; }
  const TRect& PaintRect() const { return FPaintRect; }
  TSafeCriticalSection& Lock() { return *FLock; }

protected:
  void Dispose() override;
  // The drawer's InitDevice on a window device made for the call.
  void InitDrawer(TWindowHandle window, const TRect& rect, bool exclusive);
  TRect OwnMonitorRect() { return FDevice->MonitorRect(FMonitor); }

  TWinDrawDevice* FDevice;
  TDeviceDrawer* FDrawer = nullptr;
  bool FOwnsDrawer = false;
  TOwned<TSafeCriticalSection> FLock;
  uint8_t FState = DrawStateRepaint | DrawStateNeedsDrawer;
  TRect FPaintRect{};
  int32_t FChannel = 0;
  bool FInInit = false;
  bool FInitRequested = false;
  bool FReleaseRequested = false;
  int32_t FRetriesLeft = 0;
  uint32_t FNextTry = 0;
  int32_t FMonitor;
  bool FDrawFailureLogged = false;
};

// Full screen in a window: topmost while it is active.
class TWinFullScrenDrawController : public TWinDrawController {
public:
  using TWinDrawController::TWinDrawController;
  void BeforeMessage(TWndMessage& message, bool& handled) override;
  bool KeepTopmost() override { return true; }
};

// Full screen in the device's exclusive mode; drawn as in a window while the
// window is inactive.
class TWinExclusiveDrawController : public TWinDrawController {
public:
  using TWinDrawController::TWinDrawController;
  uint8_t GetState() override;
  void BeforeMessage(TWndMessage& message, bool& handled) override;
  bool IsExclusive() override { return !FSuspended; }
  bool KeepTopmost() override { return true; }
  bool Suspended() const { return FSuspended; }

private:
  bool FSuspended = false;
};
