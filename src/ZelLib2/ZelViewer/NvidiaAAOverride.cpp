/*
 * Looks up a display device's registry key through the device map and, when its description
 * contains NVIDIA, replaces up to three binary values there until the old ones are put back. Start
 * runs FindNvidiaDevice and then Override, which works on the device key that the search left
 * open. FSaved carries the replaced values to Finish, which opens the key again by FDevicePath.
 */
#include "NvidiaAAOverride.h"

#include "qpStringUtils.h"
#include "qpSysInfo.h"

namespace {

const WideString MachinePrefix = u"\\Registry\\Machine\\";

struct TOverrideValue {
  const char16_t* Suffix;
  TBytes Bytes;
};

// The index is not checked: it must stay below 3, the bound of the loop in Override.
const TOverrideValue& OverrideValue(size_t i) {
  static const TOverrideValue Values[] = {{u":D3DOGL_67207556", {0, 0, 0, 0}},
                                          {u":D3DOGL_70835937", {0, 0, 0, 0}},
                                          {u":D3D_60461791", {0x92, 0x52, 0x92, 0x60}}};
  return Values[i];
}

}  // namespace

void TNvidiaAAOverride::Start(TDriverRegistry& registry, const WideString& fileName, uint32_t platformId,
                              uint32_t majorVersion) {
  try {
    FFileName = fileName;
    FSaved.clear();
    if (platformId != PlatformNT || majorVersion != 5) return;
    if (FindNvidiaDevice(registry)) Override(registry);
  } catch (...) {
    // The override is a courtesy to the driver; the player starts without it.
  }
}

bool TNvidiaAAOverride::FindNvidiaDevice(TDriverRegistry& registry) {
  WideString path;
  if (!registry.OpenMachineKey(u"HARDWARE\\DEVICEMAP\\VIDEO", false, false) ||
      !registry.ReadString(FDeviceValueName, path))
    return false;
  // OpenMachineKey takes a path below the machine root, so "\Registry\Machine\System\Video"
  // becomes "System\Video". The comparison is case-sensitive, and a bare prefix is refused.
  if (path.compare(0, MachinePrefix.size(), MachinePrefix) != 0 || path.size() == MachinePrefix.size()) return false;
  FDevicePath = path.substr(MachinePrefix.size());
  WideString description;
  if (!registry.OpenMachineKey(FDevicePath, true, true) || !registry.ReadString(u"Device Description", description))
    return false;
  return UpperCaseW(description).find(u"NVIDIA") != WideString::npos;
}

void TNvidiaAAOverride::Override(TDriverRegistry& registry) {
  for (size_t i = 0; i < 3; ++i) {
    const TOverrideValue& value = OverrideValue(i);
    // For "player.exe" the first name is "_player.exe:D3DOGL_67207556".
    TSaved saved{FFileName, u"_" + FFileName + value.Suffix, {}};
    if (!registry.ReadValue(saved.ValueName, saved.Previous)) continue;  // unread: left as it is
    // Recorded only after a successful write, so Finish passes over values that were not replaced.
    if (registry.WriteValue(saved.ValueName, RegBinaryType, value.Bytes)) FSaved.push_back(std::move(saved));
  }
}

void TNvidiaAAOverride::Finish(TDriverRegistry& registry, const WideString& fileName) {
  try {
    if (!FSaved.empty() && !FDevicePath.empty() && !FFileName.empty() &&
        registry.OpenMachineKey(FDevicePath, true, true))
      for (const TSaved& saved : FSaved) {
        if (saved.FileName != fileName) continue;
        if (saved.Previous.Exists)
          registry.WriteValue(saved.ValueName, saved.Previous.Type, saved.Previous.Bytes);
        else
          registry.DeleteValue(saved.ValueName);
      }
  } catch (...) {
    // As at the start: the end goes on.
  }
  // Forgotten even when a restore failed, so a second Finish changes nothing.
  FSaved.clear();
  FDevicePath.clear();
  FFileName.clear();
}
