// A window program that makes the fault named by its argument.
#include <windows.h>

#include <string>

#include "FaultProbe.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  std::string action;
  for (const wchar_t* p = commandLine; *p; ++p) action += static_cast<char>(*p);
  return RunFaultProbe(action.c_str());
}
