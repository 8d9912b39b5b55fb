/*
 * Puts the draw device onto hidden windows and registers a factory for it, through which callers
 * obtain one without naming the class.
 */
#include "winDev3DCore.h"

#include "winDumbWindow.h"

TWinOffscreenDevice::TWinOffscreenDevice() : TSysDevice(nullptr) {
  FDeviceWin = New<TDumbWindow>();
  FDeviceWin->SetBounds({0, 0, 16, 16});
  FDeviceWindow = FDeviceWin->Handle();
}

void TWinOffscreenDevice::SetBounds(const TRect& rect) {
  TSysDevice::SetBounds(rect);
  // Made once; later calls only move and size it, then read its handle again.
  if (!FTargetWin) FTargetWin = New<TDumbWindow>();
  FTargetWin->SetBounds(rect);
  FTargetWindow = FTargetWin->Handle();
}

void TWinOffscreenDevice::Dispose() {
  FreeAndNil(FTargetWin);
  FreeAndNil(FDeviceWin);
  TSysDevice::Dispose();
}

namespace {
TSysDevice* MakeOffscreenDevice() { return New<TWinOffscreenDevice>(); }
}  // namespace

void winDev3DCoreInitialize() { OffscreenDeviceFactory = MakeOffscreenDevice; }
