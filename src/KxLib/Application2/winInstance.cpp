/*
 * Detects another running copy of the program through a named mutex derived from the module's file
 * name. Start-up opens or creates the mutex before installing the check as
 * IsAnotherInstanceRunning.
 */
#include "winInstance.h"

#include <windows.h>

#include "kxInstance.h"
#include "kxScreenSaver.h"
#include "qpFileUtils.h"
#include "qpStringUtils.h"
#include "winSysUtils.h"

using qpStringUtilsOS::WideToAnsi;

namespace {

AnsiString MutexName;
HANDLE Mutex = nullptr;  // released only by the process's end

bool MutexIsElsewhere() {
  // The zero timeout polls without blocking. A mutex abandoned by an ended owner counts as won
  // here, and the owning thread succeeds again on each repeated call.
  const DWORD result = WaitForSingleObject(Mutex, 0);
  return result != WAIT_OBJECT_0 && result != WAIT_ABANDONED;
}

}  // namespace

const AnsiString& InstanceMutexNameA() { return MutexName; }

void winInstanceInitialize() {
  MutexName = WideToAnsi(InstanceMutexName(ModuleFileNameW(nullptr)));
  if (!Mutex) {
    Mutex = OpenMutexA(MUTEX_ALL_ACCESS, TRUE, MutexName.c_str());
    if (!Mutex) Mutex = CreateMutexSimple(nullptr, TRUE, MutexName.c_str());
  }
  IsAnotherInstanceRunning = MutexIsElsewhere;
}

void winInstanceFinalize() { MutexName.clear(); }
