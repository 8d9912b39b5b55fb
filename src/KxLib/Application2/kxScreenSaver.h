// The screen-saver hooks of the main form and the state behind them.
//
// The hooks are four procedure variables that do nothing and answer false until
// the platform's screen-saver unit installs its procedures; they say whether
// they changed anything. The state keeps the system's original "screen saver
// active" setting and puts exactly that back: a user whose screen saver was off
// never gets it switched on. The system settings are changed for the session
// only (never written to the user's profile), so a crash changes nothing that lasts.
#pragma once

#include <cstdint>

using TScreenSaverHook = bool (*)();
// A show made as a screen saver tells the system that a screen saver runs.
extern TScreenSaverHook EnterScreenSaverMode;
// Any other show keeps the system's screen saver from starting.
extern TScreenSaverHook DisableScreenSaver;
extern TScreenSaverHook RestoreScreenSaver;
// Whether another copy of this program file is running.
extern TScreenSaverHook IsAnotherInstanceRunning;

// The system's screen-saver settings (SystemParametersInfo on Windows).
class TScreenSaverSystem {
public:
  virtual ~TScreenSaverSystem() = default;
  // False when the system cannot tell.
  virtual bool GetActive(bool& active) = 0;
  virtual void SetActive(bool active) = 0;
  virtual void SetRunning(bool running) = 0;
};

class TScreenSaverState {
public:
  explicit TScreenSaverState(TScreenSaverSystem* system) : FSystem(system) {}

  // Screen saver active and running; false when running was set already.
  bool EnterScreenSaverMode();
  // Screen saver inactive; false when running or disabled was set already.
  bool DisableScreenSaver();
  // The original setting back; false unless disabled was set.
  bool RestoreScreenSaver();
  // What the program changed, put back (at shut-down).
  void RestoreAll();

  bool RunningSet() const { return FRunningSet; }
  bool Disabled() const { return FDisabled; }

private:
  // Reads the setting the first time the state changes it.
  void RememberOriginal();

  TScreenSaverSystem* FSystem;
  bool FRunningSet = false;
  bool FDisabled = false;
  bool FOriginalKnown = false;
  bool FOriginalActive = true;  // a system that cannot tell is taken as the default, active
};

// The hooks' defaults, and their clearing at shut-down.
void kxScreenSaverInitialize();
void kxScreenSaverFinalize();
