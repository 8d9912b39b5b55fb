// The display-driver antialiasing override: on Windows NT 5.x with an NVIDIA
// display driver, three per-application values are written into the registry
// key of a display device before anything is drawn, and what was there before
// is put back at the orderly end. One object per device value of the device
// map ("\Device\Video0", "\Device\Video1").
//
// Each value's previous type and bytes are kept and restored as they were (a
// value of no bytes, a number); only values that did not exist are deleted.
// A registry failure ends the step it happens in: a value that can't be read is
// not overwritten, and one that can't be restored does not stop the others.
#pragma once

#include <cstdint>
#include <vector>

#include "qpTypes.h"

// A value as the registry holds it.
struct TRegValue {
  bool Exists = false;
  uint32_t Type = 0;
  TBytes Bytes;
};

// The registry operations the override needs, under HKEY_LOCAL_MACHINE.
class TDriverRegistry {
public:
  virtual ~TDriverRegistry() = default;
  // Closes the key held before. driverKey: a display device's key rather than the device map.
  virtual bool OpenMachineKey(const WideString& path, bool fullAccess, bool driverKey) = 0;
  virtual bool ReadString(const WideString& name, WideString& text) = 0;
  // A missing value answers true with Exists false; false when it can't be read.
  virtual bool ReadValue(const WideString& name, TRegValue& value) = 0;
  virtual bool WriteValue(const WideString& name, uint32_t type, const TBytes& bytes) = 0;
  virtual bool DeleteValue(const WideString& name) = 0;
};

constexpr uint32_t RegBinaryType = 3;  // REG_BINARY

class TNvidiaAAOverride : public TCommonObject {
public:
  explicit TNvidiaAAOverride(WideString deviceValueName) : FDeviceValueName(std::move(deviceValueName)) {}

  // The start: fileName is the running player's file name. Swallows every exception.
  void Start(TDriverRegistry& registry, const WideString& fileName, uint32_t platformId, uint32_t majorVersion);
  // The end: restores what Start changed for this file name, then forgets it all.
  void Finish(TDriverRegistry& registry, const WideString& fileName);

  const WideString& DevicePath() const { return FDevicePath; }
  size_t SavedCount() const { return FSaved.size(); }

private:
  struct TSaved {
    WideString FileName;
    WideString ValueName;
    TRegValue Previous;
  };
  bool FindNvidiaDevice(TDriverRegistry& registry);
  void Override(TDriverRegistry& registry);
  void Restore(TDriverRegistry& registry);

  WideString FDeviceValueName;
  WideString FDevicePath;
  WideString FFileName;
  std::vector<TSaved> FSaved;
};
