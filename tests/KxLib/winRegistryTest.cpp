/*
 * Runs the registry wrapper against the real registry. Each test starts with a new wrapper and a
 * newly created key, opens the key with the access it needs, and compares what it reads with what
 * was stored. Values are written through the wrapper or, where the exact type and bytes matter,
 * through Store. Variables are often filled before a read, so that a successful read which leaves
 * old data and a refused read which changes it both show up.
 */
#include <gtest/gtest.h>

#include <string>

#include "qpStringUtils.h"
#include "winRegistry.h"

namespace {

// A key of this test run under HKCU, removed afterwards.
class RegistryTest : public testing::Test {
protected:
  // The process id in the path keeps two test programs running at once from deleting each other's
  // key. If the key cannot be created, the failed ASSERT keeps the test body from running.
  void SetUp() override {
    Path = u"Software\\KxPlayerTests\\Registry" + WideString(u"_") + Decimal(GetCurrentProcessId());
    ASSERT_TRUE(Reg->CreateKey(HKEY_CURRENT_USER, Path));
  }
  void TearDown() override {
    // The handle is closed before the deletion because Windows removes a deleted key completely
    // only when its last handle is gone, and the next test creates the same path again.
    Reg->CloseKey();
    RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(Path.c_str()));
  }
  // Widening character by character is enough, since to_string yields nothing but ASCII digits
  // here.
  static WideString Decimal(uint32_t n) {
    const std::string s = std::to_string(n);
    return WideString(s.begin(), s.end());
  }
  // Stores raw bytes under name with the system's own call.
  void Store(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    // A failed ASSERT in this helper leaves the helper alone, and the calling test goes on to its
    // own checks.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(Path.c_str()), 0, KEY_WRITE, &key), 0);
    // The size counts bytes, and the data is stored exactly as given, without an added zero.
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), 0);
    RegCloseKey(key);
  }

  WideString Path;
  TOwned<TRegistry> Reg = MakeOwned<TRegistry>();
};

TEST_F(RegistryTest, StringsRoundTripAndKeepWhatTheirStoredFormSays) {
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path, rmAll));
  EXPECT_TRUE(Reg->WriteString(u"Text", u"abc"));
  // Three characters and the terminating zero at two bytes each: (3 + 1) * 2 = 8.
  EXPECT_EQ(Reg->GetDataSize(u"Text"), 8);
  WideString s = u"old";
  EXPECT_TRUE(Reg->ReadString(u"Text", s));
  EXPECT_EQ(s, u"abc");
  AnsiString a;
  EXPECT_TRUE(Reg->ReadAnsiString(u"Text", a));
  EXPECT_EQ(a, "abc");

  EXPECT_TRUE(Reg->WriteString(u"Empty", u""));
  s = u"old";
  EXPECT_TRUE(Reg->ReadString(u"Empty", s));
  EXPECT_EQ(s, u"");

  // Stored without its terminating zero, or with no bytes at all.
  Store(L"Bare", REG_SZ, L"xyz", 6);
  // The 6 bytes hold x, y and z alone, so the end of the string has to come from the stored size.
  EXPECT_TRUE(Reg->ReadString(u"Bare", s));
  EXPECT_EQ(s, u"xyz");
  Store(L"Nothing", REG_SZ, nullptr, 0);
  s = u"old";
  EXPECT_TRUE(Reg->ReadString(u"Nothing", s));
  EXPECT_EQ(s, u"");
  Store(L"Expand", REG_EXPAND_SZ, L"%TEMP%", 14);
  // The variable must come back by name, not replaced by its value. The 14 bytes are the six
  // characters of %TEMP% and a zero.
  EXPECT_TRUE(Reg->ReadString(u"Expand", s));
  EXPECT_EQ(s, u"%TEMP%");
}

TEST_F(RegistryTest, AStringReadOfAnotherTypeIsRefused) {
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path, rmAll));
  const DWORD number = 7;
  Store(L"Number", REG_DWORD, &number, 4);
  // These four bytes would also pass for a UTF-16 string of one unit, 0x6261, and its zero, so
  // only the stored type tells that this is no string.
  Store(L"Blob", REG_BINARY, "ab\0", 4);
  for (const char16_t* name : {u"Number", u"Blob"}) {
    WideString s = u"kept";
    EXPECT_FALSE(Reg->ReadString(name, s));
    EXPECT_EQ(s, u"kept");
    AnsiString a = "kept";
    EXPECT_FALSE(Reg->ReadAnsiString(name, a));
    EXPECT_EQ(a, "kept");
  }
  // The size is reported for a value of any type, even where a string read is refused.
  EXPECT_EQ(Reg->GetDataSize(u"Number"), 4);
}

TEST_F(RegistryTest, BinaryReadsGiveTheBytesOfAValueOfAnyType) {
  // A display driver's setting saved before playback is put back after it,
  // whatever its type.
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path, rmAll));
  const DWORD number = 0x01020304;
  const uint64_t wide = 0x1122334455667788ull;
  Store(L"Number", REG_DWORD, &number, 4);
  Store(L"Wide", REG_QWORD, &wide, 8);
  Store(L"Expand", REG_EXPAND_SZ, L"%T%", 8);
  // The zero that the compiler adds closes the list: a, 0, b, 0, 0 are five units, or 10 bytes.
  Store(L"Multi", REG_MULTI_SZ, L"a\0b\0", 10);
  ASSERT_TRUE(Reg->WriteString(u"Text", u"ab"));
  // Numbers are stored with the lowest byte first, so 0x01020304 reads as 4, 3, 2, 1. Strings keep
  // their zeros: "ab" gives 2 * 2 + 2 = 6 bytes.
  const struct {
    const char16_t* Name;
    TBytes Bytes;
  } cases[] = {
      {u"Number", {4, 3, 2, 1}},
      {u"Wide", {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {u"Expand", {'%', 0, 'T', 0, '%', 0, 0, 0}},
      {u"Multi", {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {u"Text", {'a', 0, 'b', 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The leading 9 reveals a read that appends to the vector instead of replacing its contents.
    TBytes bytes{9};
    EXPECT_TRUE(Reg->ReadBinary(c.Name, bytes)) << WideToAnsiCopy(c.Name, 1, 100);
    EXPECT_EQ(bytes, c.Bytes) << WideToAnsiCopy(c.Name, 1, 100);
  }
}

TEST_F(RegistryTest, BinaryValuesRoundTripAndMissingOnesKeepTheCallersData) {
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path, rmAll));
  const TBytes data{0, 1, 2, 250, 255};
  EXPECT_TRUE(Reg->WriteBinary(u"Blob", data));
  TBytes read;
  EXPECT_TRUE(Reg->ReadBinary(u"Blob", read));
  EXPECT_EQ(read, data);
  EXPECT_TRUE(Reg->WriteBinary(u"EmptyBlob", {}));
  read = {9};
  // An existing value without bytes is a successful read that empties the vector, whereas a
  // missing value, below, leaves it alone.
  EXPECT_TRUE(Reg->ReadBinary(u"EmptyBlob", read));
  EXPECT_TRUE(read.empty());

  TBytes kept{4, 5};
  EXPECT_FALSE(Reg->ReadBinary(u"Missing", kept));
  EXPECT_EQ(kept, (TBytes{4, 5}));
  WideString s = u"kept";
  EXPECT_FALSE(Reg->ReadString(u"Missing", s));
  EXPECT_EQ(s, u"kept");
  // A missing value answers -1 because 0 is a possible size of an existing one.
  EXPECT_EQ(Reg->GetDataSize(u"Missing"), -1);

  EXPECT_TRUE(Reg->ValueExists(u"Blob"));
  EXPECT_TRUE(Reg->DeleteValue(u"Blob"));
  EXPECT_FALSE(Reg->ValueExists(u"Blob"));
  EXPECT_FALSE(Reg->DeleteValue(u"Blob"));
}

TEST_F(RegistryTest, WithoutAnOpenKeyEverythingAnswersFalse) {
  EXPECT_FALSE(Reg->ValueExists(u"Text"));
  EXPECT_FALSE(Reg->OpenKey(HKEY_CURRENT_USER, Path + u"\\Missing", rmRead));
  // A failed open must leave no key open; the calls below depend on that.
  EXPECT_FALSE(Reg->IsOpen());
  EXPECT_FALSE(Reg->WriteBinary(u"Blob", {1}));
  EXPECT_FALSE(Reg->WriteString(u"Text", u"a"));
  EXPECT_FALSE(Reg->DeleteValue(u"Text"));
  EXPECT_EQ(Reg->GetDataSize(u"Text"), -1);
  TBytes kept{3};
  EXPECT_FALSE(Reg->ReadBinary(u"Text", kept));
  EXPECT_EQ(kept, TBytes{3});
}

TEST_F(RegistryTest, ReopeningClosesThePreviousKeyAndReadAccessCannotWrite) {
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path, rmAll));
  ASSERT_TRUE(Reg->CreateKey(HKEY_CURRENT_USER, Path + u"\\Sub"));
  const HKEY first = Reg->Key();
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path + u"\\Sub", rmRead));
  // The first handle was closed: the system gave its number to the new key, or refuses it.
  DWORD size = 0;
  EXPECT_TRUE(Reg->Key() == first ||
              RegQueryValueExW(first, L"x", nullptr, nullptr, nullptr, &size) == ERROR_INVALID_HANDLE);
  // The key is now open for reading only, so the write has to be refused.
  EXPECT_FALSE(Reg->WriteString(u"Text", u"a"));
  WideString name;
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path, rmRead));
  EXPECT_TRUE(RegistryGate()->EnumKeyName(Reg->Key(), 0, name));
  EXPECT_EQ(name, u"Sub");
  // "Sub" is the only subkey, so index 1 is already past the end.
  EXPECT_FALSE(RegistryGate()->EnumKeyName(Reg->Key(), 1, name));
}

TEST_F(RegistryTest, TheAnsiGateReadsAndWritesTheSameValues) {
  TRegApiGate9x gate;
  HKEY key = nullptr;
  ASSERT_TRUE(gate.OpenKey(HKEY_CURRENT_USER, Path, KEY_ALL_ACCESS, key));
  EXPECT_TRUE(gate.SetValue(key, u"Ansi", REG_SZ, "hello", 6));
  // The buffer is zeroed so that the string comparison finds an end even if the query stores
  // nothing.
  char buffer[16] = {};
  // On the way in the size is the room in the buffer.
  DWORD size = sizeof(buffer), type = 0;
  EXPECT_TRUE(gate.QueryValue(key, u"Ansi", &type, buffer, &size));
  EXPECT_STREQ(buffer, "hello");
  WideString name;
  EXPECT_TRUE(gate.EnumValue(key, 0, name));
  EXPECT_EQ(name, u"Ansi");
  EXPECT_TRUE(gate.DeleteValue(key, u"Ansi"));
  EXPECT_EQ(gate.CloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, TheDisplayDriverViewOfTheMachineSoftwareKeyOpens) {
  // The 32-bit view of HKLM\SOFTWARE, where a 32-bit player finds the driver's keys.
  EXPECT_TRUE(Reg->OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE", rmRead, DisplayDriverKeyView));
  EXPECT_TRUE(Reg->IsOpen());
}

TEST_F(RegistryTest, SaveKeyWritesAHiveFile) {
  ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, Path, rmAll));
  ASSERT_TRUE(Reg->WriteString(u"Text", u"abc"));
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + L"kxsavekey" + std::to_wstring(GetCurrentProcessId()) + L".hiv";
  // The system's call for saving a key refuses a file that already exists, so a leftover has to go
  // first.
  DeleteFileW(file.c_str());
  // Saving a key needs the backup privilege enabled, as the system documents.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The number of a privilege is assigned by the running system, so it is looked up by name.
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid));
  // This call reports success even if the account does not hold the privilege; that case shows up
  // as a failed SaveKey below.
  AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
  CloseHandle(token);
  EXPECT_TRUE(RegistryGate()->SaveKey(Reg->Key(), reinterpret_cast<const WideChar*>(file.c_str())));
  EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(file.c_str());
}

}  // namespace
