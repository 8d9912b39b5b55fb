/*
 * Checks the mapping from version numbers to a Windows version constant, the version data of the
 * running system, and the expansion of environment variables in text. The classification gets its
 * numbers as arguments and can be tested for any system; the other two tests depend on the machine
 * they run on.
 */
#include <gtest/gtest.h>

#include "qpSysInfo.h"

namespace {

TEST(ClassifyWindowsVersion, CoversTheWholeTable) {
  struct {
    uint32_t Major, Minor;
    const char* ServicePack;
    TWindowsVersion Expected;
  } cases[] = {
      {3, 51, "", wvWinNT3},
      {4, 0, "", wvWin95},
      {4, 9, "A", wvWin95},  // the service pack counts only for 98
      {4, 10, "", wvWin98},
      {4, 10, "A", wvWin98SE},
      {4, 10, " A ", wvWin98},  // exactly "A"
      {4, 89, "A", wvWin98SE},
      {4, 90, "", wvWinME},
      {4, 200, "", wvWinME},
      {5, 0, "Service Pack 4", wvWin2000},
      {5, 1, "Service Pack 3", wvWinXP},
      {5, 2, "", wvWin2003},
      {5, 3, "", wvUnknown},
      {6, 0, "", wvVistaOrLater},
      {6, 1, "Service Pack 1", wvVistaOrLater},
      {10, 0, "", wvVistaOrLater},
      {2, 0, "", wvVistaOrLater},  // any other major version
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyWindowsVersion(c.Major, c.Minor, c.ServicePack), c.Expected) << c.Major << "." << c.Minor;
}

// Wine reports Windows 7; the native build reports the same on purpose.
TEST(GetWindowsVersion, ReportsTheRunningSystem) {
  EXPECT_EQ(OSPlatform, PlatformNT);
  EXPECT_EQ(OSMajorVersion, 6u);
  EXPECT_EQ(OSMinorVersion, 1u);
  EXPECT_EQ(OSBuildNumber, 7601u);
  EXPECT_EQ(OSServicePack, "Service Pack 1");
  EXPECT_EQ(OSVersionInfo.PlatformId, OSPlatform);
  EXPECT_EQ(OSVersionInfo.MajorVersion, OSMajorVersion);
  EXPECT_EQ(OSVersionInfo.MinorVersion, OSMinorVersion);
  // Major version 6 falls into the same class as 10, so this holds for the expected 6.1.
  EXPECT_EQ(GetWindowsVersion(), wvVistaOrLater);
  EXPECT_TRUE(IsWin2000OrLater());
}

TEST(ExpandEnvironmentW, ReplacesSetNamesAndKeepsTheRest) {
  // The brackets show that text around a name survives. The checks need a PATH that is set and
  // contains no percent sign itself.
  WideString path = ExpandEnvironmentW(u"<%PATH%>");
  EXPECT_GT(path.size(), 2u);
  EXPECT_EQ(path.find(u"%"), WideString::npos);
  EXPECT_EQ(path.front(), u'<');
  EXPECT_EQ(path.back(), u'>');
  // Unset names, lone percent signs and empty names stay exactly as written, including their
  // percent signs.
  const char16_t* unchanged[] = {u"", u"plain text", u"100%", u"%KX_SURELY_NOT_SET_VARIABLE%x", u"%%", u"a%b"};
  for (const char16_t* text : unchanged) EXPECT_EQ(ExpandEnvironmentW(text), WideString(text));
}

}  // namespace
