/*
 * Provides replaceable hooks that answer false by default, and a small state machine over the
 * system's screen-saver settings. The state moves from untouched to disabled or running; running
 * blocks further changes until RestoreAll, and both ways back write the setting remembered before
 * the first change.
 */
#include "kxScreenSaver.h"

namespace {
bool NothingDone() { return false; }
}  // namespace

TScreenSaverHook EnterScreenSaverMode = NothingDone;
TScreenSaverHook DisableScreenSaver = NothingDone;
TScreenSaverHook RestoreScreenSaver = NothingDone;
TScreenSaverHook IsAnotherInstanceRunning = NothingDone;

void kxScreenSaverInitialize() {
  EnterScreenSaverMode = NothingDone;
  DisableScreenSaver = NothingDone;
  RestoreScreenSaver = NothingDone;
  IsAnotherInstanceRunning = NothingDone;
}

void kxScreenSaverFinalize() {
  // From here on the hooks are null and must not be called.
  EnterScreenSaverMode = nullptr;
  DisableScreenSaver = nullptr;
  RestoreScreenSaver = nullptr;
  IsAnotherInstanceRunning = nullptr;
}

void TScreenSaverState::RememberOriginal() {
  // A second read would return the program's own change as the original.
  if (FOriginalKnown) return;
  bool active = true;
  if (FSystem->GetActive(active)) FOriginalActive = active;
  FOriginalKnown = true;
}

bool TScreenSaverState::EnterScreenSaverMode() {
  if (FRunningSet) return false;
  RememberOriginal();
  FSystem->SetActive(true);
  FSystem->SetRunning(true);
  FRunningSet = true;
  // Running replaces disabled, so RestoreScreenSaver answers false from here and only RestoreAll
  // undoes both.
  FDisabled = false;
  return true;
}

bool TScreenSaverState::DisableScreenSaver() {
  if (FRunningSet || FDisabled) return false;
  RememberOriginal();
  FSystem->SetActive(false);
  FDisabled = true;
  return true;
}

bool TScreenSaverState::RestoreScreenSaver() {
  if (!FDisabled) return false;
  FSystem->SetActive(FOriginalActive);
  FDisabled = false;
  return true;
}

void TScreenSaverState::RestoreAll() {
  if (FRunningSet) {
    FSystem->SetRunning(false);
    FSystem->SetActive(FOriginalActive);
  } else if (FDisabled) {
    FSystem->SetActive(FOriginalActive);
  }
  FRunningSet = false;
  FDisabled = false;
}
