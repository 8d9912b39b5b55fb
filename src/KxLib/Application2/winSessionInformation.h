// Whether the user's session is locked, from the session notifications of
// WtsApi32 to the application window. Without WtsApi32 the session never reads
// as locked.
#pragma once

#include <windows.h>

#include "kxApplication.h"
#include "kxHooks.h"

class TKxApplication;

class TSessionManager : public TCommonObject {
public:
  // Asserts that the application exists when notifications can be had.
  TSessionManager();
  bool Locked() const { return FLocked; }
  bool Registered() const { return FRegistered; }

protected:
  void Dispose() override;

private:
  void HandleSessionChange(TWindowHandle window, TWndMessage& message, bool& handled);
  // Application event 0: the message loop has ended.
  void HandleLoopEnded(TCommonObject* sender, int32_t eventID, void* data);
  void Unregister();

  bool FLocked = false;
  bool FRegistered = false;
  HMODULE FLibrary = nullptr;
  TKxApplication* FApplication = nullptr;  // whose window is registered
  HWND FWindow = nullptr;
};

// Makes the tracker on first use.
bool IsSessionLocked();

void winSessionInformationFinalize();
