// The driver override in a program that Wine reports as Windows XP (a
// per-program version in the test prefix), with a device map and two device
// keys seeded in the prefix's registry. What a real driver does with the
// values cannot be seen here.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "kxTestSupport.h"

namespace {

const wchar_t* const Probe = L"winNvidiaOverrideProbe.exe";
const wchar_t* const DeviceMapKey = L"HARDWARE\\DEVICEMAP\\VIDEO";
const wchar_t* const TestRoot = L"System\\KxDriverTest";

void SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

void SetValue(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(handle);
}

struct TOverrideFixture : testing::Test {
  std::wstring Device0 = std::wstring(TestRoot) + L"\\Video0";
  std::wstring Device1 = std::wstring(TestRoot) + L"\\Video1";
  std::wstring AppKey = std::wstring(L"Software\\Wine\\AppDefaults\\") + Probe;

  void SetUp() override {
    Seed(L"\\Registry\\Machine\\", L"NVIDIA GeForce FX 5200", L"winxp64");
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, TestRoot);
    HKEY map = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DeviceMapKey, 0, KEY_ALL_ACCESS, &map) == ERROR_SUCCESS) {
      RegDeleteValueW(map, L"\\Device\\Video0");
      RegDeleteValueW(map, L"\\Device\\Video1");
      RegCloseKey(map);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, AppKey.c_str());
  }
  void Seed(const std::wstring& prefix, const std::wstring& description, const std::wstring& version) {
    SetString(HKEY_LOCAL_MACHINE, DeviceMapKey, L"\\Device\\Video0", prefix + Device0);
    SetString(HKEY_LOCAL_MACHINE, DeviceMapKey, L"\\Device\\Video1", prefix + Device1);
    SetString(HKEY_LOCAL_MACHINE, Device0, L"Device Description", description);
    SetString(HKEY_LOCAL_MACHINE, Device1, L"Device Description", L"NVIDIA Quadro NVS");
    SetString(HKEY_CURRENT_USER, AppKey, L"Version", version);
  }
  // What the probe saw while it ran.
  std::string RunProbe() {
    std::string seen;
    const std::string exe = TestBinDir() + "/winNvidiaOverrideProbe.exe";
    EXPECT_EQ(RunProgramClosingBoxes(exe, "", 60000, nullptr, &seen), 0);
    return seen;
  }
  static std::string Line(const char* device, const char* suffix, const char* state) {
    return std::string(device) + " _winNvidiaOverrideProbe.exe" + suffix + " " + state + "\n";
  }
  // The value as the registry holds it now: "type=T bytes=HEX" or "missing".
  static std::string Now(const std::wstring& key, const char* suffix) {
    const std::string name = std::string("_winNvidiaOverrideProbe.exe") + suffix;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "no key";
    DWORD type = 0, size = 64;
    BYTE data[64];
    std::string out = "missing";
    if (RegQueryValueExA(handle, name.c_str(), nullptr, &type, data, &size) == ERROR_SUCCESS) {
      out = "type=" + std::to_string(type) + " bytes=";
      for (DWORD i = 0; i < size; ++i) {
        static const char Hex[] = "0123456789ABCDEF";
        out += Hex[data[i] >> 4];
        out += Hex[data[i] & 15];
      }
    }
    RegCloseKey(handle);
    return out;
  }
};

using TNvidiaOverrideUnderWine = TOverrideFixture;

TEST_F(TNvidiaOverrideUnderWine, WrittenForTheRunAndRestoredOrDeletedAtItsEnd) {
  const DWORD seven = 7;
  SetValue(Device0, L"_winNvidiaOverrideProbe.exe:D3DOGL_67207556", REG_DWORD, &seven, 4);
  SetValue(Device0, L"_winNvidiaOverrideProbe.exe:D3DOGL_70835937", REG_BINARY, nullptr, 0);
  const std::string seen = RunProbe();
  for (const char* device : {"Video0", "Video1"}) {
    EXPECT_NE(seen.find(Line(device, ":D3DOGL_67207556", "type=3 bytes=00000000")), std::string::npos) << seen;
    EXPECT_NE(seen.find(Line(device, ":D3DOGL_70835937", "type=3 bytes=00000000")), std::string::npos) << seen;
    EXPECT_NE(seen.find(Line(device, ":D3D_60461791", "type=3 bytes=92529260")), std::string::npos) << seen;
  }
  EXPECT_EQ(Now(Device0, ":D3DOGL_67207556"), "type=4 bytes=07000000");
  EXPECT_EQ(Now(Device0, ":D3DOGL_70835937"), "type=3 bytes=");
  EXPECT_EQ(Now(Device0, ":D3D_60461791"), "missing");
  for (const char* suffix : {":D3DOGL_67207556", ":D3DOGL_70835937", ":D3D_60461791"})
    EXPECT_EQ(Now(Device1, suffix), "missing");
}

TEST_F(TNvidiaOverrideUnderWine, OtherSystemsDriversAndPathsChangeNothing) {
  struct TCase {
    const char* Name;
    const wchar_t* Prefix;
    const wchar_t* Description;
    const wchar_t* Version;
  };
  const TCase cases[] = {{"Windows 10", L"\\Registry\\Machine\\", L"NVIDIA GeForce FX 5200", L"win10"},
                         {"another driver", L"\\Registry\\Machine\\", L"Radeon 9600", L"winxp64"},
                         {"a path outside the machine", L"\\Registry\\User\\", L"NVIDIA GeForce FX 5200", L"winxp64"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    Seed(c.Prefix, c.Description, c.Version);
    if (c.Prefix != std::wstring(L"\\Registry\\Machine\\"))  // Video1 must not count either
      SetString(HKEY_LOCAL_MACHINE, DeviceMapKey, L"\\Device\\Video1", std::wstring(c.Prefix) + Device1);
    const std::string seen = RunProbe();
    const bool nvidiaVideo1 = c.Description != std::wstring(L"Radeon 9600") && c.Version == std::wstring(L"winxp64") &&
                              c.Prefix == std::wstring(L"\\Registry\\Machine\\");
    EXPECT_NE(seen.find(Line("Video0", ":D3D_60461791", "missing")), std::string::npos) << seen;
    // Video1 is an NVIDIA device of its own: only a wrong system or path keeps it untouched.
    EXPECT_EQ(seen.find(Line("Video1", ":D3D_60461791", "missing")) == std::string::npos, nvidiaVideo1) << seen;
    EXPECT_EQ(Now(Device0, ":D3D_60461791"), "missing");
  }
}

}  // namespace
