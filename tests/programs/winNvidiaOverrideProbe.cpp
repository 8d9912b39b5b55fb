// A console program that starts the units (the driver override among them),
// writes to its standard error handle the system version it sees ("os=2.5"
// and its file), then what the key of the display device mapped as
// "\Device\Video0" holds of the three driver values, a line per value
// ("Video0 name type=T bytes=HEX", "Video0 name missing"), and ends the units.
#include <windows.h>

#include <string>

#include "kxUTF8.h"
#include "qpFileUtils.h"
#include "qpSysInfo.h"
#include "qpSystem.h"
#include "qpUnits.h"

namespace {

std::string Describe(const wchar_t* key, const char* keyName) {
  std::string out;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return std::string(keyName) + " no key\n";
  for (const char* suffix : {":D3DOGL_67207556", ":D3DOGL_70835937", ":D3D_60461791"}) {
    const std::string name = std::string("_winNvidiaOverrideProbe.exe") + suffix;
    DWORD type = 0, size = 64;
    BYTE data[64];
    out += std::string(keyName) + " " + name;
    if (RegQueryValueExA(handle, name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS) {
      out += " missing\n";
      continue;
    }
    out += " type=" + std::to_string(type) + " bytes=";
    for (DWORD i = 0; i < size; ++i) {
      static const char Hex[] = "0123456789ABCDEF";
      out += Hex[data[i] >> 4];
      out += Hex[data[i] & 15];
    }
    out += "\n";
  }
  RegCloseKey(handle);
  return out;
}

}  // namespace

int main() {
  InitializeUnits();
  qpSystem::WriteStdErr("os=" + std::to_string(OSVersionInfo.PlatformId) + "." + std::to_string(OSVersionInfo.MajorVersion) +
                        " file=" + WideToUTF8(ProgramFileName) + "\n");
  wchar_t path[512] = {};
  DWORD size = sizeof path - sizeof(wchar_t);
  RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\VIDEO", L"\\Device\\Video0", RRF_RT_REG_SZ, nullptr, path,
               &size);
  const wchar_t* key = wcsncmp(path, L"\\Registry\\Machine\\", 18) == 0 ? path + 18 : path;
  qpSystem::WriteStdErr(Describe(key, "Video0"));
  FinalizeUnits();
  return 0;
}
