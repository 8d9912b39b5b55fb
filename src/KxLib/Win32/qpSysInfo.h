// What Windows the program runs on, worked out once at start-up, and the
// expansion of environment variables in text.
#pragma once

#include <cstdint>

#include "qpTypes.h"

// The running Windows as a small number. Version sets used across the library:
// Windows 9x family 1..5, NT family 6..10, Windows 2000 or later 7..10, Windows
// XP or later 8..10, Windows Vista or later 10. Value 2 is not used.
enum TWindowsVersion : uint8_t {
  wvUnknown = 0,
  wvWin95 = 1,
  wvWin98 = 3,
  wvWin98SE = 4,
  wvWinME = 5,
  wvWinNT3 = 6,
  wvWin2000 = 7,
  wvWinXP = 8,
  wvWin2003 = 9,
  wvVistaOrLater = 10,
};

// The system's platform ids.
enum : uint32_t {
  PlatformWin32s = 0,
  PlatformWindows = 1,  // the Windows 9x family
  PlatformNT = 2,
};

// Version record of the wide-text query.
struct TOSVersionInfo {
  uint32_t PlatformId = 0;
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
};

// Filled at start-up, read-only afterwards.
extern TOSVersionInfo OSVersionInfo;  // from the wide-text query
// From the byte-text query:
extern uint32_t OSPlatform;
extern uint32_t OSMajorVersion;
extern uint32_t OSMinorVersion;
extern uint32_t OSBuildNumber;    // only its low 16 bits on the Windows 9x platform
extern AnsiString OSServicePack;  // at most 128 characters

// The version class of a version record (a pure function of its fields).
TWindowsVersion ClassifyWindowsVersion(uint32_t major, uint32_t minor, const AnsiString& servicePack);
// The class worked out at start-up.
TWindowsVersion GetWindowsVersion();
bool IsWin2000OrLater();

// Environment variables ("%NAME%") expanded; a name that is not set stays as written.
WideString ExpandEnvironmentW(const WideString& text);

// Unit start-up: the two version records, then the version class.
void qpSysInfoInitialize();

// The system's side of the unit (winSysInfo.cpp, posixSysInfo.cpp). The native
// build reports the Windows that the product is tested on (6.1, NT platform).
namespace qpSysInfoOS {
bool QueryVersionW(TOSVersionInfo& info);
bool QueryVersionA(uint32_t& platform, uint32_t& major, uint32_t& minor, uint32_t& build, AnsiString& servicePack);
// The number of processors, from the system information.
uint32_t ProcessorCount();
// Empty when the expansion fails.
WideString ExpandEnvironment(const WideString& text);
}  // namespace qpSysInfoOS
