/*
 * Tells whether the session is locked by following the session-change messages sent to the
 * application window. The first IsSessionLocked call creates the manager, which registers the
 * window, hooks the message and subscribes to the end of the application's loop. The hook then
 * keeps the lock flag current until the loop ends or the manager is disposed of, whichever comes
 * first.
 */
#include "winSessionInformation.h"

#include "winApplication.h"
#include "winSysUtils.h"

namespace {

constexpr UINT WmWtsSessionChange = 0x02B1;
constexpr WPARAM WtsSessionLock = 7, WtsSessionUnlock = 8;
constexpr DWORD NotifyForThisSession = 0;
constexpr uint32_t SessionMessages[] = {WmWtsSessionChange};

using TRegisterNotification = BOOL(WINAPI*)(HWND, DWORD);
using TUnregisterNotification = BOOL(WINAPI*)(HWND);

TSessionManager* SessionManager = nullptr;

template <class T>
T Export(HMODULE library, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(library ? GetProcAddress(library, name) : nullptr));
}

}  // namespace

TSessionManager::TSessionManager() {
  FLibrary = LoadSystemLibrary(L"wtsapi32.dll");
  auto registerNotification = Export<TRegisterNotification>(FLibrary, "WTSRegisterSessionNotification");
  // Each early return leaves FRegistered false, while the loaded library is kept until Unregister
  // frees it.
  if (!registerNotification) return;
  KX_ASSERT_MSG(KxApplication != nullptr, "WinApllication not Initializaed");
  FApplication = KxApplication;
  FWindow = FApplication->GetHandle();
  if (!registerNotification(FWindow, NotifyForThisSession)) return;
  FApplication->AddHooks(SessionMessages, THookHandler::Of<&TSessionManager::HandleSessionChange>(this));
  FApplication->Subscribe(TApplication::LoopEndedEvent, TEventHandler::Of<&TSessionManager::HandleLoopEnded>(this));
  FRegistered = true;
}

void TSessionManager::Dispose() {
  Unregister();
  TCommonObject::Dispose();
}

void TSessionManager::HandleSessionChange(TWindowHandle window, TWndMessage& message, bool& handled) {
  // Other session changes leave the flag as it was, and handled is not touched.
  if (message.WParam == WtsSessionLock) FLocked = true;
  else if (message.WParam == WtsSessionUnlock) FLocked = false;
}

void TSessionManager::HandleLoopEnded(TCommonObject* sender, int32_t eventID, void* data) {
  KX_ASSERT_MSG(eventID == TApplication::LoopEndedEvent, "TSessionManager: an event it did not subscribe to");
  Unregister();
}

void TSessionManager::Unregister() {
  if (FRegistered) {
    // Cleared first, so the call from Dispose after the loop's end does not undo the registration
    // twice.
    FRegistered = false;
    if (auto unregister = Export<TUnregisterNotification>(FLibrary, "WTSUnRegisterSessionNotification"))
      unregister(FWindow);
    // The application may be gone already, and its hooks and subscriptions with it.
    if (KxApplication == FApplication) {
      FApplication->RemoveHooks(SessionMessages, THookHandler::Of<&TSessionManager::HandleSessionChange>(this));
      FApplication->Unsubscribe(TApplication::LoopEndedEvent,
                                TEventHandler::Of<&TSessionManager::HandleLoopEnded>(this));
    }
  }
  // Outside the test above because the library may be loaded without a registration. It must
  // follow the unregister call, whose code lives in it.
  if (FLibrary) FreeLibrary(FLibrary);
  FLibrary = nullptr;
}

bool IsSessionLocked() {
  if (!SessionManager) SessionManager = New<TSessionManager>();
  return SessionManager->Locked();
}

void winSessionInformationFinalize() { FreeAndNil(SessionManager); }
