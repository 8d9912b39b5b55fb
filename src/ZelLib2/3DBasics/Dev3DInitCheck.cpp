#include "Dev3DInitCheck.h"

bool NeedsTestDevice(TWindowsVersion version) {
  return version != wvWinXP && version != wvWin2003 && version != wvVistaOrLater;
}

std::optional<T3DResultCode> TDeviceInitCheck::Prepare(TWindowsVersion version) {
  if (!NeedsTestDevice(version) || !TestWindowReady()) return std::nullopt;
  const T3DResultCode code = CreateTestDevice();
  FHasTestDevice = code == rcOk;
  return code;
}

bool TDeviceInitCheck::CanInit() { return FHasTestDevice ? ResetTestDevice() : !SessionLocked(); }
