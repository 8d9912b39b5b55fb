/*
 * Connects the draw controller to a real form: window messages, application events and Win32
 * window calls. The hook manager passes the form's messages to the BeforeMessage and AfterMessage
 * callbacks. Each subscribed channel is an application event whose handler Deliver looks up in
 * FHandlers. The window calls use the handle read at construction, which is why the form is bound
 * for as long as this object lives.
 */
#include "winFormDrawDevice.h"

#include <windows.h>

#include "kxForms.h"
#include "kxScreen.h"
#include "winForms.h"
#include "winWndAPI.h"

namespace {

HWND Window(TWindowHandle handle) { return static_cast<HWND>(handle); }

HWND InsertAfter(TWindowLayer layer) {
  switch (layer) {
    case TWindowLayer::Topmost:
      return HWND_TOPMOST;
    case TWindowLayer::NotTopmost:
      return HWND_NOTOPMOST;
    case TWindowLayer::Top:
      break;
  }
  return HWND_TOP;
}

// Used in the initialiser list, since an assertion in the constructor's body would come after the
// controller has been called for its handle.
TWinFormController* Checked(TWinFormController* controller) {
  KX_ASSERT(controller);
  return controller;
}

}  // namespace

TKxDrawDevice::TKxDrawDevice(TWinFormController* controller, TApplication* application)
    : FController(Checked(controller)),
      FApplication(application ? application : Application),
      FHandle(controller->GetHandle()) {
  KX_ASSERT(FApplication);
  // A re-created window would leave the drawer's device on a destroyed one.
  FController->BindDevice();
  HookManager->AddHook(FController, THookHandler::Of<&TKxDrawDevice::HookBefore>(this));
  HookManager->AddPostHook(FController, TPostHookHandler::Of<&TKxDrawDevice::HookAfter>(this));
}

void TKxDrawDevice::Dispose() {
  HookManager->RemovePostHook(FController, TPostHookHandler::Of<&TKxDrawDevice::HookAfter>(this));
  HookManager->RemoveHook(FController, THookHandler::Of<&TKxDrawDevice::HookBefore>(this));
  // The map is emptied before the loop, so a Deliver during the unsubscribing finds no handler to
  // run.
  for (auto& entry : std::exchange(FHandlers, {}))
    FApplication->Unsubscribe(entry.first, TEventHandler::Of<&TKxDrawDevice::Deliver>(this));
  FController->UnbindDevice();
  TWinDrawDevice::Dispose();
}

void TKxDrawDevice::HookBefore(TWindowHandle, TWndMessage& message, bool& handled) {
  if (BeforeMessage) BeforeMessage(message, handled);
}

void TKxDrawDevice::HookAfter(TWindowHandle, TWndMessage& message) {
  // A post hook has no handled flag to pass on, so whatever the callback sets here is dropped.
  bool handled = false;
  if (AfterMessage) AfterMessage(message, handled);
}

bool TKxDrawDevice::IsActive() { return FController->Form->Active(); }

uint32_t TKxDrawDevice::TickCount() { return GetTickCount(); }

bool TKxDrawDevice::OnGuiThread() { return IsMainThread(); }

int32_t TKxDrawDevice::Subscribe(std::function<void()> handler) {
  const int32_t channel = FApplication->NewEventID();
  // Stored before the event is subscribed, so that Deliver can find it from the first event on.
  FHandlers[channel] = std::move(handler);
  FApplication->Subscribe(channel, TEventHandler::Of<&TKxDrawDevice::Deliver>(this));
  return channel;
}

void TKxDrawDevice::Unsubscribe(int32_t channel) {
  // An unknown channel, or one already removed, ends here without reaching the application.
  if (FHandlers.erase(channel) == 0) return;
  FApplication->Unsubscribe(channel, TEventHandler::Of<&TKxDrawDevice::Deliver>(this));
}

void TKxDrawDevice::Post(int32_t channel) { FApplication->PostEvent(channel, nullptr); }

void TKxDrawDevice::Deliver(TCommonObject*, int32_t eventID, void*) {
  auto it = FHandlers.find(eventID);
  if (it == FHandlers.end() || !it->second) return;
  // The handler may unsubscribe its own channel: it runs from a copy.
  const std::function<void()> handler = it->second;
  handler();
}

TSize TKxDrawDevice::ClientSize() {
  RECT r{};
  // On failure the size is empty, which the controller's GetSize replaces with its default.
  if (!GetClientRect(Window(FHandle), &r)) return {};
  return {r.right - r.left, r.bottom - r.top};
}

TRect TKxDrawDevice::MonitorRect(int32_t monitor) {
  TRect rect{};
  if (TDisplayMonitor* m = GetScreen()->GetMonitor(monitor)) m->GetBoundsRect(rect);
  return rect;
}

bool TKxDrawDevice::IsForeground() { return GetForegroundWindow() == Window(FHandle); }

bool TKxDrawDevice::IsTopmost() { return (GetWindowLongPtrW(Window(FHandle), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

void TKxDrawDevice::PlaceWindow(TWindowLayer layer, const TRect* rect, uint32_t flags) {
  if (rect) {
    // SetWindowPos takes a width and height, not edges: {1920,0,3840,1080} is placed at 1920,0
    // with 1920 by 1080.
    SetWindowPos(Window(FHandle), InsertAfter(layer), rect->Left, rect->Top, rect->Right - rect->Left,
                 rect->Bottom - rect->Top, flags);
  } else {
    // The zeros are ignored because of the two added flags; only the layer changes.
    SetWindowPos(Window(FHandle), InsertAfter(layer), 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
  }
}

TRect TKxDrawDevice::TakeUpdateRect() {
  RECT r{};
  // Read before ValidateRect, which empties the update region. FALSE keeps the call from erasing
  // the background, and without an update region the result is an empty rectangle.
  if (!GetUpdateRect(Window(FHandle), &r, FALSE)) r = {};
  ValidateRect(Window(FHandle), nullptr);
  return {r.left, r.top, r.right, r.bottom};
}
