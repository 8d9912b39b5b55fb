/*
 * Decides whether a device can be made now, through a test device or the session lock, and pairs a
 * chain with its device.
 */
#include "Dev3DInitCheck.h"

#include "qpExceptions.h"

bool NeedsTestDevice(TWindowsVersion version) {
  return version != wvWinXP && version != wvWin2003 && version != wvVistaOrLater;
}

std::optional<T3DResultCode> TDeviceInitCheck::Prepare(TWindowsVersion version) {
  // The order matters: TestWindowReady can make a window, so it is not asked on versions that need
  // none.
  if (!NeedsTestDevice(version) || !TestWindowReady()) return std::nullopt;
  const T3DResultCode code = CreateTestDevice();
  FHasTestDevice = code == rcOk;
  return code;
}

bool TDeviceInitCheck::CanInit() { return FHasTestDevice ? ResetTestDevice() : !SessionLocked(); }

bool TChainMaker::Make(bool windowed, bool hasDevice) {
  KX_ASSERT(windowed || !hasDevice);
  if (!hasDevice && !CreateDevice()) return false;
  if (CreateChain(windowed)) return true;
  if (!hasDevice) ReleaseDevice();
  return false;
}
