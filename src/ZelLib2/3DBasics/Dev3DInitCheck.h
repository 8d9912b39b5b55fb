// What every engine decides alike about its Direct3D devices: whether one can
// be made now, and which device goes when a renderer's chain can't be made.
//
// Windows XP and later tell a locked workstation, during which no device can be
// made. Earlier versions cannot, so an engine made there makes a small test
// device on a hidden 16 x 16 window, and a device can be made while that one
// still resets with its own parameters.
//
// The engine gives the platform's side through the protected operations; they
// and every call here run on the thread that makes and initialises
// devices (the GUI thread).
#pragma once

#include <optional>

#include "Dev3DCore.h"
#include "qpSysInfo.h"

// True on the versions that cannot tell a locked workstation: all but Windows
// XP, Windows Server 2003 and later ones.
bool NeedsTestDevice(TWindowsVersion version);

class TDeviceInitCheck {
public:
  virtual ~TDeviceInitCheck() = default;

  // When the engine is made. Where the version needs a test device and the test
  // window has a handle, makes the device and gives its creation's result code,
  // which becomes the engine's last result; otherwise makes nothing and gives
  // nothing. A device that could not be made leaves the check to the lock.
  std::optional<T3DResultCode> Prepare(TWindowsVersion version);
  // With a test device: whether it resets. Without: whether the workstation is
  // not locked.
  bool CanInit();
  bool HasTestDevice() const { return FHasTestDevice; }

protected:
  // Makes the hidden test window when no engine made it yet; whether it has a handle.
  virtual bool TestWindowReady() = 0;
  // On the test window: 16 x 16, windowed, one back buffer in the display's format.
  virtual T3DResultCode CreateTestDevice() = 0;
  // Resets the test device with the parameters it was made with.
  virtual bool ResetTestDevice() = 0;
  virtual bool SessionLocked() = 0;

private:
  bool FHasTestDevice = false;
};

// A renderer presents through a swap chain: full screen on the chain of a
// device of its own, windowed on a chain added to the device its draw device
// shares, made first when the draw device has none. A device made for the
// renderer whose chain fails is released again, so the draw device keeps no
// device without a window and the next renderer (full screen too) makes its own.
class TChainMaker {
public:
  virtual ~TChainMaker() = default;

  // hasDevice: whether the draw device already has a device, never for full screen.
  // False when the device or the chain could not be made.
  bool Make(bool windowed, bool hasDevice);

protected:
  // Makes the draw device's device.
  virtual bool CreateDevice() = 0;
  // Full screen: takes the device's own chain; windowed: adds one to the device.
  virtual bool CreateChain(bool windowed) = 0;
  // Releases the device CreateDevice made; the draw device has none again.
  virtual void ReleaseDevice() = 0;
};
