/*
 * Reads, writes and deletes the values of one registry key at a time through a shared gate object
 * that wraps the Win32 calls. TRegistry owns the open key handle and passes it to the gate, which
 * RegistryGate makes on first use; ReadAnsiString fetches its data through the static ANSI query
 * instead. A read takes two steps: QueryTypeAndSize learns the type and byte count, then a buffer
 * of that size is filled and trimmed to what came back. OpenKey must succeed first, otherwise the
 * value methods report failure. winRegistryInitialize binds an optional save function, and
 * winRegistryFinalize drops the shared state.
 */
#include "winRegistry.h"

#include <algorithm>

#include "qpStringUtils.h"
#include "qpSysInfo.h"
#include "winWndAPI.h"

using qpStringUtilsOS::AnsiToWide;
using qpStringUtilsOS::WideToAnsi;

namespace {

TRegApiGate* Gate = nullptr;

using TRegSaveKeyExW = LONG(WINAPI*)(HKEY, LPCWSTR, LPSECURITY_ATTRIBUTES, DWORD);
// Null until winRegistryInitialize has found the function; SaveKey then falls back to RegSaveKeyW.
TRegSaveKeyExW RegSaveKeyExWPtr = nullptr;

// Indexed by rmRead, rmWrite and rmAll, so the order must follow those constants. KEY_WRITE holds
// no right to query values: a key opened with rmWrite can be written but not read.
constexpr REGSAM ModeAccess[] = {KEY_READ, KEY_WRITE, KEY_ALL_ACCESS};
constexpr DWORD StandardFormat = 1;  // REG_STANDARD_FORMAT

REGSAM ViewAccess(TRegistryView view) { return view == TRegistryView::Bits32 ? KEY_WOW64_32KEY : 0; }

bool Ok(LONG result) { return result == ERROR_SUCCESS; }

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

// --- TRegApiGate ---------------------------------------------------------------

bool TRegApiGate::EnumKey(HKEY key, DWORD index, WideString& name) {
  // Room for 255 characters and the terminating zero, the longest name a key can have.
  wchar_t buffer[256] = {};
  if (!Ok(RegEnumKeyW(key, index, buffer, 256))) return false;
  name = reinterpret_cast<const WideChar*>(buffer);
  return true;
}

bool TRegApiGate::EnumKeyName(HKEY key, DWORD index, WideString& name) {
  WideString buffer(260, u'\0');
  // Counted in characters: on the way in the length includes room for the terminating zero, on
  // success it comes back without it.
  DWORD length = static_cast<DWORD>(buffer.size());
  LONG result = RegEnumKeyExW(key, index, reinterpret_cast<wchar_t*>(buffer.data()), &length, nullptr, nullptr,
                              nullptr, nullptr);
  if (result == ERROR_MORE_DATA) {
    // The system may report the length it needs, or leave the one it was given.
    length = length >= buffer.size() ? 16384 : length + 1;
    // A reported length of 300 gives 301 characters here, one for the zero; a length left at 260
    // says nothing about the need, so 16384 is taken.
    buffer.assign(length, u'\0');
    result = RegEnumKeyExW(key, index, reinterpret_cast<wchar_t*>(buffer.data()), &length, nullptr, nullptr,
                           nullptr, nullptr);
  }
  if (!Ok(result)) return false;
  // Cuts the unused tail, so the name carries no trailing zeros; the minimum keeps the resize from
  // growing the buffer.
  buffer.resize(std::min<size_t>(length, buffer.size()));
  name = buffer;
  return true;
}

bool TRegApiGate::CreateKey(HKEY root, const WideString& path, REGSAM access, HKEY& key) {
  return Ok(RegCreateKeyExW(root, WinText(path), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr));
}

bool TRegApiGate::DeleteKey(HKEY root, const WideString& path) { return Ok(RegDeleteKeyW(root, WinText(path))); }

bool TRegApiGate::OpenKey(HKEY root, const WideString& path, REGSAM access, HKEY& key) {
  return Ok(RegOpenKeyExW(root, WinText(path), 0, access, &key));
}

LONG TRegApiGate::CloseKey(HKEY key) { return RegCloseKey(key); }

bool TRegApiGate::SaveKey(HKEY key, const WideString& fileName) {
  if (RegSaveKeyExWPtr && GetWindowsVersion() >= wvWinXP)
    return Ok(RegSaveKeyExWPtr(key, WinText(fileName), nullptr, StandardFormat));
  return Ok(RegSaveKeyW(key, WinText(fileName), nullptr));
}

bool TRegApiGate::EnumValue(HKEY key, DWORD index, WideString& name) {
  // A value name has at most 16383 characters, so this buffer with its zero needs no second try,
  // unlike EnumKeyName.
  WideString buffer(16384, u'\0');
  DWORD length = static_cast<DWORD>(buffer.size());
  if (!Ok(RegEnumValueW(key, index, reinterpret_cast<wchar_t*>(buffer.data()), &length, nullptr, nullptr, nullptr,
                        nullptr)))
    return false;
  buffer.resize(std::min<size_t>(length, buffer.size()));
  name = buffer;
  return true;
}

bool TRegApiGate::DeleteValue(HKEY key, const WideString& name) { return Ok(RegDeleteValueW(key, WinText(name))); }

// The size is in bytes: the buffer's capacity going in, the stored size coming out. With null data
// only the type and size are fetched, which QueryTypeAndSize relies on.
bool TRegApiGate::QueryValue(HKEY key, const WideString& name, DWORD* type, void* data, DWORD* size) {
  return Ok(RegQueryValueExW(key, WinText(name), nullptr, type, static_cast<BYTE*>(data), size));
}

bool TRegApiGate::SetValue(HKEY key, const WideString& name, DWORD type, const void* data, DWORD size) {
  return Ok(RegSetValueExW(key, WinText(name), 0, type, static_cast<const BYTE*>(data), size));
}

// --- TRegApiGate9x ---------------------------------------------------------------

bool TRegApiGate9x::EnumKey(HKEY key, DWORD index, WideString& name) {
  char buffer[256] = {};
  if (!Ok(RegEnumKeyA(key, index, buffer, 255))) return false;
  name = AnsiToWide(buffer);
  return true;
}

bool TRegApiGate9x::CreateKey(HKEY root, const WideString& path, REGSAM access, HKEY& key) {
  return Ok(RegCreateKeyExA(root, WideToAnsi(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                            nullptr));
}

bool TRegApiGate9x::DeleteKey(HKEY root, const WideString& path) {
  return Ok(RegDeleteKeyA(root, WideToAnsi(path).c_str()));
}

bool TRegApiGate9x::OpenKey(HKEY root, const WideString& path, REGSAM access, HKEY& key) {
  return Ok(RegOpenKeyExA(root, WideToAnsi(path).c_str(), 0, access, &key));
}

bool TRegApiGate9x::EnumValue(HKEY key, DWORD index, WideString& name) {
  AnsiString buffer(16384, '\0');
  DWORD length = static_cast<DWORD>(buffer.size());
  if (!Ok(RegEnumValueA(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr))) return false;
  buffer.resize(std::min<size_t>(length, buffer.size()));
  name = AnsiToWide(buffer);
  return true;
}

bool TRegApiGate9x::DeleteValue(HKEY key, const WideString& name) {
  return Ok(RegDeleteValueA(key, WideToAnsi(name).c_str()));
}

bool TRegApiGate9x::QueryValueA(HKEY key, const AnsiString& name, DWORD* type, void* data, DWORD* size) {
  return Ok(RegQueryValueExA(key, name.c_str(), nullptr, type, static_cast<BYTE*>(data), size));
}

bool TRegApiGate9x::QueryValue(HKEY key, const WideString& name, DWORD* type, void* data, DWORD* size) {
  return QueryValueA(key, WideToAnsi(name), type, data, size);
}

bool TRegApiGate9x::SetValue(HKEY key, const WideString& name, DWORD type, const void* data, DWORD size) {
  return Ok(RegSetValueExA(key, WideToAnsi(name).c_str(), 0, type, static_cast<const BYTE*>(data), size));
}

TRegApiGate* RegistryGate() {
  if (!Gate) Gate = New<TRegApiGate>();
  return Gate;
}

// --- TRegistry -------------------------------------------------------------------

void TRegistry::Dispose() {
  // The object owns its key handle, so the handle has to be given back before the base class
  // disposes of the rest.
  CloseKey();
  TCommonObject::Dispose();
}

// The old key is closed before the new one is tried, so a failed open leaves the object without a
// key rather than with the previous one.
bool TRegistry::OpenKey(HKEY root, const WideString& path, uint8_t mode, TRegistryView view) {
  CloseKey();
  // A mode above rmAll is clamped to it: mode 5 picks index 2, KEY_ALL_ACCESS. The view flag is
  // added to the same mask.
  const REGSAM access = ModeAccess[std::min<size_t>(mode, 2)] | ViewAccess(view);
  HKEY key = nullptr;
  FOpen = RegistryGate()->OpenKey(root, path, access, key);
  FKey = FOpen ? key : nullptr;
  return FOpen;
}

// May be called repeatedly: FOpen guards the handle, so OpenKey and Dispose call it without asking
// whether a key is held.
void TRegistry::CloseKey() {
  if (!FOpen) return;
  RegistryGate()->CloseKey(FKey);
  FKey = nullptr;
  FOpen = false;
}

bool TRegistry::CreateKey(HKEY root, const WideString& path, TRegistryView view) {
  HKEY key = nullptr;
  // Asks for full access even though the key is closed at once, so it fails where the user may not
  // have all rights to the key.
  if (!RegistryGate()->CreateKey(root, path, KEY_ALL_ACCESS | ViewAccess(view), key)) return false;
  RegistryGate()->CloseKey(key);
  return true;
}

bool TRegistry::QueryTypeAndSize(const WideString& name, DWORD& type, DWORD& size) {
  if (!FOpen) return false;
  type = REG_NONE;
  size = 0;
  return RegistryGate()->QueryValue(FKey, name, &type, nullptr, &size);
}

int32_t TRegistry::GetDataSize(const WideString& name) {
  DWORD type = 0, size = 0;
  // A size that does not fit the signed result is reported as -1 too, since a cast would turn it
  // into a negative number.
  if (!QueryTypeAndSize(name, type, size) || size > INT32_MAX) return -1;
  return static_cast<int32_t>(size);
}

bool TRegistry::ReadString(const WideString& name, WideString& text) {
  if (!RegistryGate()->IsUnicode()) {
    AnsiString bytes;
    if (!ReadAnsiString(name, bytes)) return false;
    text = AnsiToWide(bytes);
    return true;
  }
  DWORD type = 0, size = 0;
  if (!QueryTypeAndSize(name, type, size) || !IsStringType(type)) return false;
  // Bytes become 16-bit units, rounded up so that an odd size still fits: 8 bytes give 4 units,
  // and 7 bytes give 4 as well.
  WideString buffer((size + 1) / 2, u'\0');
  DWORD got = static_cast<DWORD>(buffer.size() * 2);
  // The type is tested again because another program may replace the value between the two
  // queries; one that has grown past the buffer makes this call fail.
  if (!RegistryGate()->QueryValue(FKey, name, &type, buffer.data(), &got) || !IsStringType(type)) {
    text.clear();
    return false;
  }
  // "abc" stored with its zero returns 8 bytes, thus 4 units, and 3 after the zero is dropped. An
  // odd last byte is cut off: 7 bytes leave 3 units.
  buffer.resize(std::min<size_t>(got / 2, buffer.size()));
  if (!buffer.empty() && buffer.back() == 0) buffer.pop_back();  // only a terminating zero that is there
  text = buffer;
  return true;
}

bool TRegistry::ReadAnsiString(const WideString& name, AnsiString& text) {
  DWORD type = 0, size = 0;
  if (!QueryTypeAndSize(name, type, size) || !IsStringType(type)) return false;
  // One char per byte here, so the size needs no conversion. The sizing query may go through
  // another function than the read below, but a read that does not fit fails and empties the text.
  AnsiString buffer(size, '\0');
  DWORD got = size;
  if (!TRegApiGate9x::QueryValueA(FKey, WideToAnsi(name), &type, buffer.data(), &got) || !IsStringType(type)) {
    text.clear();
    return false;
  }
  buffer.resize(std::min<size_t>(got, buffer.size()));
  if (!buffer.empty() && buffer.back() == 0) buffer.pop_back();
  text = buffer;
  return true;
}

bool TRegistry::ReadBinary(const WideString& name, TBytes& bytes) {
  DWORD type = 0, size = 0;
  // The bytes of a value of any type: the display driver's settings that are
  // saved and put back around playback are numbers as often as blobs.
  if (!QueryTypeAndSize(name, type, size)) return false;
  TBytes buffer(size);
  DWORD got = size;
  if (!RegistryGate()->QueryValue(FKey, name, &type, buffer.data(), &got)) {
    bytes.clear();
    return false;
  }
  buffer.resize(std::min<size_t>(got, buffer.size()));
  bytes = std::move(buffer);
  return true;
}

// The size is in bytes, and for string types the caller must count the terminating zero, as
// WriteString does.
bool TRegistry::WriteValue(const WideString& name, DWORD type, DWORD size, const void* data) {
  if (!FOpen) return false;
  return RegistryGate()->SetValue(FKey, name, type, data, size);
}

bool TRegistry::WriteBinary(const WideString& name, const TBytes& bytes) {
  return WriteValue(name, REG_BINARY, static_cast<DWORD>(bytes.size()), bytes.data());
}

bool TRegistry::WriteString(const WideString& name, const WideString& text) {
  // The text must match the gate's function: the wide one takes UTF-16, the ANSI one code page
  // bytes. The zero is counted in both: "abc" is written as 8 bytes or as 4.
  if (RegistryGate()->IsUnicode())
    return WriteValue(name, REG_SZ, static_cast<DWORD>((text.size() + 1) * sizeof(WideChar)), text.c_str());
  const AnsiString bytes = WideToAnsi(text);
  return WriteValue(name, REG_SZ, static_cast<DWORD>(bytes.size() + 1), bytes.c_str());
}

bool TRegistry::DeleteValue(const WideString& name) {
  if (!FOpen) return false;
  return RegistryGate()->DeleteValue(FKey, name);
}

bool TRegistry::ValueExists(const WideString& name) {
  if (!FOpen) return false;
  // With no outputs asked for, success only tells that the name was found. A key opened without
  // the right to query also answers false.
  return RegistryGate()->QueryValue(FKey, name, nullptr, nullptr, nullptr);
}

void winRegistryInitialize() {
  // Takes no reference on the module, so nothing has to be freed later; the registry functions
  // called directly here already keep advapi32 loaded.
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  RegSaveKeyExWPtr = advapi ? reinterpret_cast<TRegSaveKeyExW>(reinterpret_cast<void*>(GetProcAddress(advapi, "RegSaveKeyExW"))) : nullptr;
}

// Registry objects should be closed before this: a later CloseKey on an open one would make a new
// gate through RegistryGate.
void winRegistryFinalize() {
  FreeAndNil(Gate);
  RegSaveKeyExWPtr = nullptr;
}
