/*
 * Runs one TNvidiaAAOverride for each of two display devices, from the Initialize to the Finalize
 * function of its unit. Both calls give it a registry accessor made for that call and the
 * program's file name, while the override object stays in its slot in between. Exceptions end here
 * and do not reach the caller.
 */
#include "winNvidiaAAOverride.h"

#include "NvidiaAAOverride.h"
#include "qpFileUtils.h"
#include "qpSysInfo.h"
#include "winRegistry.h"

namespace {

class TWinDriverRegistry : public TDriverRegistry {
public:
  TWinDriverRegistry() : FRegistry(New<TRegistry>()) {}
  // The device map and the device keys live under HKLM\HARDWARE and HKLM\SYSTEM,
  // which both views share: the program's own view reads them.
  bool OpenMachineKey(const WideString& path, bool fullAccess, bool) override {
    return FRegistry->OpenKey(HKEY_LOCAL_MACHINE, path, fullAccess ? rmAll : rmRead, TRegistryView::Native);
  }
  bool ReadString(const WideString& name, WideString& text) override { return FRegistry->ReadString(name, text); }
  // Returns true with Exists unset when the key is open but has no such value, so false is left
  // for a failed read. The first query only asks for the size, the second fetches the data.
  bool ReadValue(const WideString& name, TRegValue& value) override {
    value = {};
    if (!FRegistry->ValueExists(name)) return FRegistry->IsOpen();
    DWORD type = 0, size = 0;
    if (!RegistryGate()->QueryValue(FRegistry->Key(), name, &type, nullptr, &size)) return false;
    value.Bytes.resize(size);
    if (size > 0 && !RegistryGate()->QueryValue(FRegistry->Key(), name, &type, value.Bytes.data(), &size))
      return false;
    // The second query may report fewer bytes than the first, so the buffer is cut to what was
    // delivered.
    value.Bytes.resize(size);
    value.Exists = true;
    value.Type = type;
    return true;
  }
  bool WriteValue(const WideString& name, uint32_t type, const TBytes& bytes) override {
    return FRegistry->WriteValue(name, type, static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
  }
  bool DeleteValue(const WideString& name) override { return FRegistry->DeleteValue(name); }

private:
  TOwned<TRegistry> FRegistry;
};

TNvidiaAAOverride* Overrides[2] = {};

// The object is stored before Start runs, so FinishOverride still reaches it if Start throws. The
// slot is overwritten unchecked: finish an index before starting it again.
void StartOverride(int index, const char16_t* deviceValue) {
  try {
    Overrides[index] = New<TNvidiaAAOverride>(deviceValue);
    TWinDriverRegistry registry;
    Overrides[index]->Start(registry, ExtractFileNameW(ProgramFileName), OSVersionInfo.PlatformId,
                            OSVersionInfo.MajorVersion);
  } catch (...) {
    // Nothing is drawn differently without the override.
  }
}

void FinishOverride(int index) {
  try {
    if (Overrides[index]) {
      TWinDriverRegistry registry;
      Overrides[index]->Finish(registry, ExtractFileNameW(ProgramFileName));
    }
  } catch (...) {
    // The values stay as a player without its finalisation leaves them.
  }
  // Stands outside the try block so that the slot is emptied even when Finish throws.
  FreeAndNil(Overrides[index]);
}

}  // namespace

void winNvidiaAAOverrideVideo0Initialize() { StartOverride(0, u"\\Device\\Video0"); }
void winNvidiaAAOverrideVideo0Finalize() { FinishOverride(0); }
void winNvidiaAAOverrideVideo1Initialize() { StartOverride(1, u"\\Device\\Video1"); }
void winNvidiaAAOverrideVideo1Finalize() { FinishOverride(1); }
