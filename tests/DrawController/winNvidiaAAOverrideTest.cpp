// The driver override in a program that Wine reports as Windows XP (a
// per-program version in the test prefix). Wine writes its own device map at
// every program start (one display device, "\Device\Video0", whose key has no
// description), so the test gives that key an NVIDIA description; a second
// device and a path outside the machine cannot be seeded here and are covered
// by the native tests. What a real driver does with the values cannot be seen.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "kxTestSupport.h"

namespace {

const wchar_t* const Probe = L"winNvidiaOverrideProbe.exe";

std::wstring ReadText(const std::wstring& key, const wchar_t* name) {
  wchar_t text[512] = {};
  DWORD size = sizeof text - sizeof(wchar_t), type = 0;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
  const bool read = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return read ? text : std::wstring();
}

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
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &handle), ERROR_SUCCESS);
  RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(handle);
}

const char* const Suffixes[] = {":D3DOGL_67207556", ":D3DOGL_70835937", ":D3D_60461791"};

struct TOverrideFixture : testing::Test {
  std::wstring Device0;
  std::wstring OldDescription;
  std::wstring AppKey = std::wstring(L"Software\\Wine\\AppDefaults\\") + Probe;

  void SetUp() override {
    const std::wstring path = ReadText(L"HARDWARE\\DEVICEMAP\\VIDEO", L"\\Device\\Video0");
    const std::wstring prefix = L"\\Registry\\Machine\\";
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << "Wine's device map changed";
    Device0 = path.substr(prefix.size());
    OldDescription = ReadText(Device0, L"Device Description");
    Seed(L"NVIDIA GeForce FX 5200", L"winxp64");
  }
  void TearDown() override {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Device0.c_str(), 0, KEY_ALL_ACCESS, &handle) == ERROR_SUCCESS) {
      for (const char* suffix : Suffixes) RegDeleteValueA(handle, (std::string("_winNvidiaOverrideProbe.exe") + suffix).c_str());
      if (OldDescription.empty())
        RegDeleteValueW(handle, L"Device Description");
      else
        RegSetValueExW(handle, L"Device Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(OldDescription.c_str()),
                       static_cast<DWORD>((OldDescription.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(handle);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, AppKey.c_str());
  }
  void Seed(const std::wstring& description, const std::wstring& version) {
    SetString(HKEY_LOCAL_MACHINE, Device0, L"Device Description", description);
    SetString(HKEY_CURRENT_USER, AppKey, L"Version", version);
  }
  // What the probe saw while it ran.
  std::string RunProbe() {
    std::string seen;
    const std::string exe = TestBinDir() + "/winNvidiaOverrideProbe.exe";
    EXPECT_EQ(RunProgramClosingBoxes(exe, "", 60000, nullptr, &seen), 0);
    return seen;
  }
  static std::string Line(const char* suffix, const char* state) {
    return std::string("Video0 _winNvidiaOverrideProbe.exe") + suffix + " " + state + "\n";
  }
  // The value as the registry holds it now: "type=T bytes=HEX" or "missing".
  std::string Now(const char* suffix) const {
    const std::string name = std::string("_winNvidiaOverrideProbe.exe") + suffix;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Device0.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "no key";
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

// Written for the run; at its end a number and a value of no bytes come back
// as they were, and the value that did not exist goes.
TEST_F(TNvidiaOverrideUnderWine, WrittenForTheRunAndRestoredOrDeletedAtItsEnd) {
  const DWORD seven = 7;
  SetValue(Device0, L"_winNvidiaOverrideProbe.exe:D3DOGL_67207556", REG_DWORD, &seven, 4);
  SetValue(Device0, L"_winNvidiaOverrideProbe.exe:D3DOGL_70835937", REG_BINARY, nullptr, 0);
  const std::string seen = RunProbe();
  EXPECT_NE(seen.find(Line(Suffixes[0], "type=3 bytes=00000000")), std::string::npos) << seen;
  EXPECT_NE(seen.find(Line(Suffixes[1], "type=3 bytes=00000000")), std::string::npos) << seen;
  EXPECT_NE(seen.find(Line(Suffixes[2], "type=3 bytes=92529260")), std::string::npos) << seen;
  EXPECT_EQ(Now(Suffixes[0]), "type=4 bytes=07000000");
  EXPECT_EQ(Now(Suffixes[1]), "type=3 bytes=");
  EXPECT_EQ(Now(Suffixes[2]), "missing");
}

TEST_F(TNvidiaOverrideUnderWine, AnotherSystemOrDriverChangesNothing) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"NVIDIA GeForce FX 5200", L"win10"},
                                                             {L"Radeon 9600", L"winxp64"}};
  for (const auto& [description, version] : cases) {
    SCOPED_TRACE(testing::Message() << (description[0] == L'R' ? "another driver" : "Windows 10"));
    Seed(description, version);
    const std::string seen = RunProbe();
    for (const char* suffix : Suffixes) EXPECT_NE(seen.find(Line(suffix, "missing")), std::string::npos) << seen;
  }
}

}  // namespace
