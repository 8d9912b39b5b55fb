// The draw device over hidden windows: a hidden 16 x 16 window at (0, 0) holds
// the device's presentation chain, and a second hidden window, made on the
// first SetBounds, is the target that the bounds move and size.
#pragma once

#include "Dev3DCore.h"

class TDumbWindow;

class TWinOffscreenDevice : public TSysDevice {
public:
  TWinOffscreenDevice();
  void SetBounds(const TRect& rect) override;

protected:
  void Dispose() override;

private:
  TDumbWindow* FDeviceWin = nullptr;
  TDumbWindow* FTargetWin = nullptr;
};

// Unit start-up: installs OffscreenDeviceFactory.
void winDev3DCoreInitialize();
