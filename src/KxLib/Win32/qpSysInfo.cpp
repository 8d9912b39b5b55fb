/*
 * Asks the system for its version twice at start-up, through a wide-text and a byte-text query,
 * and reduces the byte-text answer to one ordered class. Until qpSysInfoInitialize has run, the
 * class is wvUnknown and IsWin2000OrLater answers false.
 */
#include "qpSysInfo.h"

TOSVersionInfo OSVersionInfo;
uint32_t OSPlatform = 0;
uint32_t OSMajorVersion = 0;
uint32_t OSMinorVersion = 0;
uint32_t OSBuildNumber = 0;
AnsiString OSServicePack;

namespace {
TWindowsVersion WindowsVersion = wvUnknown;
}

TWindowsVersion ClassifyWindowsVersion(uint32_t major, uint32_t minor, const AnsiString& servicePack) {
  switch (major) {
    case 3:
      return wvWinNT3;
    case 4:
      if (minor < 10) return wvWin95;
      // Minor 10 to 89 lands here: 4.10 with service pack "A" gives wvWin98SE.
      if (minor < 90) return servicePack == "A" ? wvWin98SE : wvWin98;
      return wvWinME;
    case 5:
      if (minor == 0) return wvWin2000;
      if (minor == 1) return wvWinXP;
      if (minor == 2) return wvWin2003;
      return wvUnknown;
    default:
      return wvVistaOrLater;
  }
}

TWindowsVersion GetWindowsVersion() { return WindowsVersion; }

bool IsWin2000OrLater() { return WindowsVersion >= wvWin2000; }

WideString ExpandEnvironmentW(const WideString& text) { return qpSysInfoOS::ExpandEnvironment(text); }

void qpSysInfoInitialize() {
  OSVersionInfo = TOSVersionInfo();
  qpSysInfoOS::QueryVersionW(OSVersionInfo);
  OSPlatform = OSMajorVersion = OSMinorVersion = OSBuildNumber = 0;
  OSServicePack.clear();
  qpSysInfoOS::QueryVersionA(OSPlatform, OSMajorVersion, OSMinorVersion, OSBuildNumber, OSServicePack);
  // Windows 9x packs the version into the high word: 0x040A08AE becomes 0x08AE, build 2222.
  if (OSPlatform == PlatformWindows) OSBuildNumber &= 0xFFFF;
  if (OSServicePack.size() > 128) OSServicePack.resize(128);
  // Has to come last, as it reads the globals filled above.
  WindowsVersion = ClassifyWindowsVersion(OSMajorVersion, OSMinorVersion, OSServicePack);
}
