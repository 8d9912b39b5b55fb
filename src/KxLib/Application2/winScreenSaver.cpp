/*
 * Connects the screen-saver hooks to one TScreenSaverState that works through
 * SystemParametersInfoA. Start-up creates the state and installs three forwarding functions;
 * shut-down restores the settings and deletes the state.
 */
#include "winScreenSaver.h"

#include <windows.h>

#include "kxScreenSaver.h"

namespace {

// The settings are changed for the session only (fWinIni 0): nothing is
// written to the user's profile, so a crash leaves nothing changed for good.
class TWinScreenSaverSystem : public TScreenSaverSystem {
public:
  bool GetActive(bool& active) override {
    BOOL value = FALSE;
    if (!SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &value, 0)) return false;
    active = value != FALSE;
    return true;
  }
  void SetActive(bool active) override { SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active ? 1 : 0, nullptr, 0); }
  void SetRunning(bool running) override {
    BOOL previous = FALSE;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? 1 : 0, &previous, 0);
  }
};

TWinScreenSaverSystem WinSystem;
TScreenSaverState* State = nullptr;

// The hooks stay installed after shut-down, so each forwarder tests State and answers false when
// it is null.
bool StateEnterScreenSaverMode() { return State && State->EnterScreenSaverMode(); }
bool StateDisableScreenSaver() { return State && State->DisableScreenSaver(); }
bool StateRestoreScreenSaver() { return State && State->RestoreScreenSaver(); }

}  // namespace

void winScreenSaverInitialize() {
  State = new TScreenSaverState(&WinSystem);
  EnterScreenSaverMode = StateEnterScreenSaverMode;
  DisableScreenSaver = StateDisableScreenSaver;
  RestoreScreenSaver = StateRestoreScreenSaver;
}

void winScreenSaverFinalize() {
  // An exception while restoring is swallowed, so the state is still deleted and shut-down goes
  // on.
  try {
    if (State) State->RestoreAll();
  } catch (...) {
  }
  delete State;
  State = nullptr;
}
