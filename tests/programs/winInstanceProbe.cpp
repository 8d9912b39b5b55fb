// A console program that starts the units and answers whether another copy of
// its own file runs: exit code 10 when one does, 11 when none does. With the
// argument "hold NAME" it signals the event NAME + "Ready" once its units are up
// and keeps its instance until the event NAME + "Release" is set (at most 20 s).
#include <windows.h>

#include <string>

#include "kxScreenSaver.h"
#include "qpUnits.h"

int main(int argc, char** argv) {
  InitializeUnits();
  const bool another = IsAnotherInstanceRunning();
  if (argc >= 3 && std::string(argv[1]) == "hold") {
    const std::string name = argv[2];
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "Ready").c_str());
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, (name + "Release").c_str());
    if (ready) SetEvent(ready);
    if (release) WaitForSingleObject(release, 20000);
  }
  FinalizeUnits();
  return another ? 10 : 11;
}
