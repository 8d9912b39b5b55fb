/*
 * Joins a folder and a bare DLL name into a backslashed wide path and checks whether this process
 * has it loaded.
 */
#include <windows.h>

#include "kxModuleProbe.h"
#include "kxUTF8.h"

WideString ModulePathIn(const std::string& dir, const char* name) {
  WideString path = UTF8ToWide(dir + "/" + name + ".dll");
  for (char16_t& c : path)
    if (c == u'/') c = u'\\';
  return path;
}

bool ModuleLoaded(const WideString& path) {
  return GetModuleHandleW(reinterpret_cast<const wchar_t*>(path.c_str())) != nullptr;
}
