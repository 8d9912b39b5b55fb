// A window program that makes the fault named by its command line ("[context] fault").
#include <windows.h>

#include <string>

#include "FaultProbe.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  std::string request;
  for (const wchar_t* p = commandLine; *p; ++p) request += static_cast<char>(*p);
  return RunFaultProbe(request.c_str());
}
