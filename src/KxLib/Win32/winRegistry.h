// The small registry accessor of the library: open one key at a time under a
// root, read strings and binary values, write values, delete values and test for
// them. Every call goes through a registry API gate, a stateless object whose
// operations wrap the Win32 registry functions (TRegApiGate the wide ones,
// TRegApiGate9x their ANSI forms). No operation raises: failures answer false
// (or -1 for a size).
//
// Registry views: a 64-bit program sees the 64-bit view of HKLM\SOFTWARE by
// default. The display-driver keys that the renderers save, override and restore
// are opened in the 32-bit view (DisplayDriverKeyView, KEY_WOW64_32KEY), the
// view a 32-bit player reads and writes, so both builds touch the same values.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qpTypes.h"

class TRegApiGate : public TCommonObject {
public:
  virtual bool IsUnicode() { return true; }
  // The name of the subkey at index (RegEnumKeyW, 255 characters at most).
  virtual bool EnumKey(HKEY key, DWORD index, WideString& name);
  // The name of the subkey at index, however long (RegEnumKeyExW, retried once
  // with the length the system asks for).
  virtual bool EnumKeyName(HKEY key, DWORD index, WideString& name);
  virtual bool CreateKey(HKEY root, const WideString& path, REGSAM access, HKEY& key);
  virtual bool DeleteKey(HKEY root, const WideString& path);
  virtual bool OpenKey(HKEY root, const WideString& path, REGSAM access, HKEY& key);
  // The system's result.
  virtual LONG CloseKey(HKEY key);
  // Saves the key to a file: RegSaveKeyExW in the standard format from Windows
  // XP on, else RegSaveKeyW.
  virtual bool SaveKey(HKEY key, const WideString& fileName);
  virtual bool EnumValue(HKEY key, DWORD index, WideString& name);
  virtual bool DeleteValue(HKEY key, const WideString& name);
  // RegQueryValueExW; any of type, data and size may be null.
  virtual bool QueryValue(HKEY key, const WideString& name, DWORD* type, void* data, DWORD* size);
  virtual bool SetValue(HKEY key, const WideString& name, DWORD type, const void* data, DWORD size);
};

// The same operations through the ANSI functions, names converted through the
// ANSI code page.
class TRegApiGate9x : public TRegApiGate {
public:
  bool IsUnicode() override { return false; }
  bool EnumKey(HKEY key, DWORD index, WideString& name) override;
  bool CreateKey(HKEY root, const WideString& path, REGSAM access, HKEY& key) override;
  bool DeleteKey(HKEY root, const WideString& path) override;
  bool OpenKey(HKEY root, const WideString& path, REGSAM access, HKEY& key) override;
  bool EnumValue(HKEY key, DWORD index, WideString& name) override;
  bool DeleteValue(HKEY key, const WideString& name) override;
  bool QueryValue(HKEY key, const WideString& name, DWORD* type, void* data, DWORD* size) override;
  bool SetValue(HKEY key, const WideString& name, DWORD type, const void* data, DWORD size) override;
  // RegQueryValueExA of a name already in the ANSI code page.
  static bool QueryValueA(HKEY key, const AnsiString& name, DWORD* type, void* data, DWORD* size);
};

// The global gate, made on first use; freed when the unit shuts down.
TRegApiGate* RegistryGate();

// Access modes of TRegistry::OpenKey.
constexpr uint8_t rmRead = 0, rmWrite = 1, rmAll = 2;
// Which view of the registry a key is opened in.
enum class TRegistryView : uint8_t { Native, Bits32 };
// The view of the display driver's keys under HKLM\SOFTWARE.
constexpr TRegistryView DisplayDriverKeyView = TRegistryView::Bits32;

class TRegistry : public TCommonObject {
public:
  // Closes the key held so far, then opens path under root.
  bool OpenKey(HKEY root, const WideString& path, uint8_t mode, TRegistryView view = TRegistryView::Native);
  void CloseKey();
  // Creates path (or opens it when it exists) and closes it at once; the key
  // held by the object stays.
  bool CreateKey(HKEY root, const WideString& path, TRegistryView view = TRegistryView::Native);
  // The value's size in bytes; -1 without a key or value.
  int32_t GetDataSize(const WideString& name);
  // A string value (REG_SZ or REG_EXPAND_SZ). A missing value or one of another
  // type answers false and leaves text as it was; a read that fails empties it.
  // The terminating zero is dropped when the value has one: a value stored
  // without it keeps its last character, and an empty value reads as empty.
  bool ReadString(const WideString& name, WideString& text);
  // The same read through the ANSI function, the bytes as they are stored.
  bool ReadAnsiString(const WideString& name, AnsiString& text);
  // The stored bytes of a value of any type (REG_BINARY, REG_DWORD, a string
  // with its zero); a missing value answers false and leaves bytes as they
  // were; a read that fails empties them.
  bool ReadBinary(const WideString& name, TBytes& bytes);
  bool WriteValue(const WideString& name, DWORD type, DWORD size, const void* data);
  bool WriteBinary(const WideString& name, const TBytes& bytes);
  bool WriteString(const WideString& name, const WideString& text);
  bool DeleteValue(const WideString& name);
  bool ValueExists(const WideString& name);

  bool IsOpen() const { return FOpen; }
  HKEY Key() const { return FKey; }

protected:
  void Dispose() override;

private:
  // The value's type and size; false without a key or value.
  bool QueryTypeAndSize(const WideString& name, DWORD& type, DWORD& size);

  HKEY FKey = nullptr;
  bool FOpen = false;
};

void winRegistryInitialize();
void winRegistryFinalize();
