/*
 * Keeps a drawer's device usable across frames, window messages and failures. A request is a flag
 * plus a post to the GUI thread; HandleRequests answers it there, and GetState repeats the post
 * while a flag stays set. TryInit is where the ready flag gets set, while Draw and Capture clear
 * it on a device failure and post for a new device. The full-screen classes add window layering
 * and the change between exclusive and windowed mode. A thread holding the lock takes it again, as
 * from SetDrawer through RequestInit to TryInit, so the lock must be re-entrant.
 */
#include "kxDrawController2.h"

#include <algorithm>

#include "Dev3DCore.h"
#include "kxLog.h"

namespace {

constexpr int32_t InitRetries = 3;
constexpr uint32_t RetryPause = 100;      // ms after a failure while retries are left
constexpr uint32_t ExhaustedPause = 50;   // ms after that
constexpr uint32_t ResizePause = 100;     // ms a resized window waits before its device is made again
// The operation of a device that cannot be made now (a locked workstation):
// tried again without spending a retry.
const char* const CantInit = "Can`t Init";

// Before in the wrapping clock.
bool Before(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then) < 0; }

// Empty rectangles have to be sorted out by the caller: {0,0,0,0} with {10,10,20,20} would give
// {0,0,20,20}.
TRect Union(const TRect& a, const TRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// Only the low word tells active from inactive; in the activate message the high word holds the
// minimised state.
bool Activated(const TWndMessage& message) { return (message.WParam & 0xFFFF) != 0; }

}  // namespace

TWinDrawController::TWinDrawController(TWinDrawDevice* device, int32_t monitor)
    : FDevice(device), FLock(MakeOwned<TSafeCriticalSection>()), FMonitor(monitor) {
  KX_ASSERT(device);
  device->BeforeMessage = [this](TWndMessage& m, bool& handled) { BeforeMessage(m, handled); };
  device->AfterMessage = [this](TWndMessage& m, bool& handled) { AfterMessage(m, handled); };
  FChannel = device->Subscribe([this] { HandleRequests(); });
}

void TWinDrawController::Dispose() {
  // An owned drawer is freed here, before the hooks and the channel that capture this are taken
  // off the device.
  SetDrawer(nullptr, false);
  FDevice->Unsubscribe(FChannel);
  FDevice->BeforeMessage = nullptr;
  FDevice->AfterMessage = nullptr;
  TDrawController::Dispose();
}

uint8_t TWinDrawController::GetState() {
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  if (FDevice->IsActive())
    FState |= DrawStateActive;
  else
    FState &= ~DrawStateActive;
  // Copied before the recreated flag is cleared, so one call reports each re-creation and the next
  // no longer does.
  const uint8_t state = FState;
  FState &= ~DrawStateRecreated;
  // A post lost or made too early is repeated every frame.
  if (FInitRequested || FReleaseRequested) FDevice->Post(FChannel);
  return state;
}

TSize TWinDrawController::GetSize() {
  const TSize size = FDevice->ClientSize();
  return size.Width > 0 && size.Height > 0 ? size : DefaultDrawSize;
}

void TWinDrawController::SetDrawer(TDeviceDrawer* drawer, bool owned) {
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  // Setting the same drawer again must not free it; only its ownership changes.
  if (FOwnsDrawer && FDrawer != drawer) Free(FDrawer);
  FDrawer = drawer;
  FOwnsDrawer = owned;
  if (!drawer) return;
  // A plain assignment, so the ready and needs-drawer flags of the previous drawer go too; TryInit
  // would refuse to run with the latter set.
  FState = DrawStateRepaint;
  FRetriesLeft = InitRetries;
  FNextTry = FDevice->TickCount();
  RequestInit();
}

void TWinDrawController::Draw(TDrawItem* item) {
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  if (!FDrawer) return;
  if (FState & DrawStateReady) {
    try {
      if (FState & DrawStateRepaint) {
        FDrawer->Invalidate(FPaintRect);
        // Cleared after Invalidate returns, so a device failure inside it leaves the repaint for a
        // later frame.
        FState &= ~DrawStateRepaint;
      }
      FDrawer->Draw(item);
      return;
    } catch (const EDeviceLost&) {
    } catch (const EDeviceError&) {
    } catch (const Exception& e) {
      // The item's own failure ends this frame; the device is fine.
      if (!FDrawFailureLogged) GetLog()->Add(u"Draw failed: " + WideString(e.Message.begin(), e.Message.end()));
      FDrawFailureLogged = true;
      return;
    }
  }
  // Reached when the device was not ready or has just failed. The frame is dropped, and the new
  // device is left to the GUI thread.
  FState &= ~DrawStateReady;
  PostInit();
}

TImage* TWinDrawController::Capture(TDrawItem* item) {
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  if (!FDrawer || !(FState & DrawStateReady)) return nullptr;
  try {
    return CaptureFrame(FDrawer, item);
  } catch (const EDeviceLost&) {
  } catch (const EDeviceError&) {
  }
  FState &= ~DrawStateReady;
  PostInit();
  return nullptr;
}

void TWinDrawController::RequestInit() {
  if (FDevice->OnGuiThread()) {
    // Set before the try, so that a try which returns early, during the pause for instance, leaves
    // the request pending.
    FInitRequested = true;
    TryInit();
  } else {
    PostInit();
  }
}

void TWinDrawController::PostInit() {
  FInitRequested = true;
  FDevice->Post(FChannel);
}

void TWinDrawController::RequestRelease() {
  if (FDevice->OnGuiThread())
    Release();
  else
    PostRelease();
}

void TWinDrawController::PostRelease() {
  // Drops an earlier init request, which HandleRequests would otherwise carry out right after the
  // release. A caller that wants both calls PostInit afterwards.
  FInitRequested = false;
  FReleaseRequested = true;
  FDevice->Post(FChannel);
}

void TWinDrawController::HandleRequests() {
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  if (FReleaseRequested) Release();
  if (FInitRequested) TryInit();
}

void TWinDrawController::Release() {
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  FReleaseRequested = false;
  FState &= ~DrawStateReady;
  if (FDrawer) FDrawer->CloseDevice();
}

void TWinDrawController::InitDrawer(TWindowHandle window, const TRect& rect, bool exclusive) {
  TOwned<TSysDevice> device(New<TSysDevice>(window));
  FDrawer->InitDevice(device.Get(), rect, exclusive);
}

void TWinDrawController::TryInit() {
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  // Placing the window can send it messages at once, and their hooks may call back into TryInit on
  // this thread. The re-entrant lock does not stop that, so this flag does.
  if (FInInit) return;
  if (FState & DrawStateNeedsDrawer) {
    FInitRequested = false;  // a new drawer must come first
    return;
  }
  struct TInInit {
    bool& Flag;
    explicit TInInit(bool& flag) : Flag(flag) { Flag = true; }
    ~TInInit() { Flag = false; }
  } inInit(FInInit);
  const uint32_t now = FDevice->TickCount();
  // The comparison survives the clock's wrap: at 0xFFFFFFF0 a pause of 100 gives 0x54, and the
  // signed difference is still -100.
  if (Before(now, FNextTry)) return;  // the request stays
  FState &= ~DrawStateReady;
  FNextTry = now + (FRetriesLeft > 0 ? RetryPause : ExhaustedPause);
  bool counted = true;
  if (FDrawer) {
    try {
      if (TWindowHandle window = FDevice->GetHandle()) {
        const TRect monitor = OwnMonitorRect();
        if (IsExclusive()) {
          FDevice->PlaceWindow(TWindowLayer::Topmost, &monitor, PlaceNoSendChanging | PlaceNoActivate);
          InitDrawer(window, monitor, true);
        } else {
          // A window that is not in the foreground is left in its layer, so making the device
          // again does not raise it over another program.
          if (KeepTopmost() && FDevice->IsForeground())
            FDevice->PlaceWindow(TWindowLayer::Topmost, &monitor, PlaceNoSendChanging | PlaceNoActivate);
          // The windowed rectangle has the monitor's corner but the client's size: a monitor at
          // 1920,0 and a client of 800 by 600 give {1920,0,2720,600}.
          const TSize client = FDevice->ClientSize();
          InitDrawer(window, {monitor.Left, monitor.Top, monitor.Left + client.Width, monitor.Top + client.Height},
                     false);
        }
        if (FDrawer->DeviceReady) FState |= DrawStateReady | DrawStateRecreated;
      }
    } catch (const EDeviceLost& e) {
      FState &= ~DrawStateReady;
      // The match is on the text, so the drawer has to raise exactly this message for the try to
      // go uncounted.
      counted = e.Message != CantInit;
    } catch (const Exception&) {
      FState &= ~DrawStateReady;
    }
  }
  if (FState & DrawStateReady) {
    FInitRequested = false;
    FRetriesLeft = InitRetries;  // later failures get their three tries again
    return;
  }
  FInitRequested = true;
  // No window handle, or a drawer that is not ready after InitDevice, counts as a failure too.
  // Counted failures at 0, 100 and 200 ms take the retries from 3 to 0; the third sets the flag,
  // and the next TryInit drops the request until SetDrawer starts afresh.
  if (counted && FRetriesLeft > 0 && --FRetriesLeft == 0) FState |= DrawStateNeedsDrawer;
}

void TWinDrawController::BeforeMessage(TWndMessage& message, bool& handled) {
  if (handled) return;
  if (message.Msg == kxWM::Paint) {
    // The message goes no further than this hook, so the window must be validated here or Windows
    // would keep sending paint messages.
    const TRect update = FDevice->TakeUpdateRect();
    message.Result = 0;
    handled = true;
    TLockGuard<TSafeCriticalSection> lock(*FLock);
    // With the flag clear the old rectangle has already been handed to the drawer and is replaced.
    // Otherwise areas add up until the next frame: {0,0,10,10} and {20,5,30,15} become
    // {0,0,30,15}.
    if (!(FState & DrawStateRepaint)) {
      FPaintRect = update;
      FState |= DrawStateRepaint;
    } else if (RectIsEmpty(FPaintRect)) {
      FPaintRect = RectIsEmpty(update) ? TRect{} : update;
    } else if (!RectIsEmpty(update)) {
      FPaintRect = Union(FPaintRect, update);
    }
  } else if (message.Msg == kxWM::EraseBkgnd) {
    message.Result = 1;  // the background is never erased
    handled = true;
  }
}

void TWinDrawController::AfterMessage(TWndMessage& message, bool& handled) {
  if (message.Msg != kxWM::Size) return;
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  if (!FDrawer) return;
  // Each size message moves the time on, so a drag makes the device again only after a rest of 100
  // ms, and the old one draws meanwhile. Without a ready device the time stays, so that resizing
  // cannot put off a retry.
  if (FState & DrawStateReady) FNextTry = FDevice->TickCount() + ResizePause;
  RequestInit();  // the device is made again for the new size
}

// --- Full screen ---------------------------------------------------------------------

void TWinFullScrenDrawController::BeforeMessage(TWndMessage& message, bool& handled) {
  TWinDrawController::BeforeMessage(message, handled);
  if (message.Msg == kxWM::CancelMode) {
    // Windows sends this message when a dialog opens, for one, and a topmost window over the whole
    // monitor would cover it.
    if (FDevice->IsTopmost()) {
      const TRect monitor = OwnMonitorRect();
      FDevice->PlaceWindow(TWindowLayer::NotTopmost, &monitor,
                           PlaceNoSendChanging | PlaceNoOwnerZOrder | PlaceNoActivate);
    }
  } else if (message.Msg == kxWM::NcActivate) {
    if (Activated(message)) {
      if (!FDevice->IsTopmost()) {
        const TRect monitor = OwnMonitorRect();
        FDevice->PlaceWindow(TWindowLayer::Topmost, &monitor, PlaceNoActivate);
      }
    } else if (FDevice->IsTopmost()) {
      FDevice->PlaceWindow(TWindowLayer::NotTopmost, nullptr, PlaceNoOwnerZOrder | PlaceNoActivate);
    }
  }
}

// --- Exclusive full screen ---------------------------------------------------------------

uint8_t TWinExclusiveDrawController::GetState() {
  const uint8_t state = TWinDrawController::GetState();
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  // The active flag follows the exclusive mode here, whatever the window's own activity was in the
  // base's answer.
  return IsExclusive() ? state | DrawStateActive : state & ~DrawStateActive;
}

void TWinExclusiveDrawController::BeforeMessage(TWndMessage& message, bool& handled) {
  TWinDrawController::BeforeMessage(message, handled);
  if (handled) return;
  TLockGuard<TSafeCriticalSection> lock(*FLock);
  if (message.Msg == kxWM::Activate) {
    if (Activated(message) && !(FState & DrawStateReady)) RequestInit();
  } else if (message.Msg == kxWM::CancelMode) {
    if (!IsExclusive()) return;
    // Set before RequestInit, because TryInit asks IsExclusive which kind of device to make.
    FSuspended = true;
    if (FDevice->IsTopmost()) {
      const TRect monitor = OwnMonitorRect();
      FDevice->PlaceWindow(TWindowLayer::NotTopmost, &monitor, PlaceNoActivate);
    }
    RequestInit();  // drawn as in a window
  } else if (message.Msg == kxWM::NcActivate) {
    if (!Activated(message)) {
      if (FDevice->IsTopmost())
        FDevice->PlaceWindow(TWindowLayer::NotTopmost, nullptr, PlaceNoOwnerZOrder | PlaceNoActivate);
      // After CancelMode the controller is already suspended, and its windowed device is kept.
      if (!FSuspended) {
        FSuspended = true;
        RequestRelease();
        // Must follow RequestRelease, which off the GUI thread clears the init request. Posting
        // lets the deactivation finish before the windowed device is made.
        PostInit();
      }
    } else {
      FSuspended = false;
      RequestInit();  // exclusive mode again
    }
  }
}
