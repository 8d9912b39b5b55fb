// The version queries, the system information and environment expansion on Windows.
#include <windows.h>

#include <cstring>

#include "qpSysInfo.h"

namespace qpSysInfoOS {

// GetVersionEx is deprecated in the SDK headers but is the call whose answer the
// library's version classes are defined by.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool QueryVersionW(TOSVersionInfo& info) {
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof(v);
  if (!GetVersionExW(&v)) return false;
  info = {v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion};
  return true;
}

bool QueryVersionA(uint32_t& platform, uint32_t& major, uint32_t& minor, uint32_t& build, AnsiString& servicePack) {
  OSVERSIONINFOA v = {};
  v.dwOSVersionInfoSize = sizeof(v);
  if (!GetVersionExA(&v)) return false;
  platform = v.dwPlatformId;
  major = v.dwMajorVersion;
  minor = v.dwMinorVersion;
  build = v.dwBuildNumber;
  servicePack.assign(v.szCSDVersion, strnlen(v.szCSDVersion, sizeof(v.szCSDVersion)));
  return true;
}

#pragma GCC diagnostic pop

uint32_t ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

WideString ExpandEnvironment(const WideString& text) {
  auto* source = reinterpret_cast<const wchar_t*>(text.c_str());
  DWORD needed = ExpandEnvironmentStringsW(source, nullptr, 0);
  // The environment may grow between the two calls: size again until it fits.
  while (needed > 0) {
    WideString result(needed, u'\0');
    DWORD n = ExpandEnvironmentStringsW(source, reinterpret_cast<wchar_t*>(result.data()), needed);
    if (n == 0) break;
    if (n <= needed) {
      result.resize(n - 1);  // n counts the terminating null
      return result;
    }
    needed = n;
  }
  return WideString();
}

}  // namespace qpSysInfoOS
