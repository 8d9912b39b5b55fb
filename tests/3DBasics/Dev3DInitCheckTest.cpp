// Whether a device can be made now, decided on the fake engine as the Direct3D
// engine decides it: a test device on the Windows versions before XP, the
// workstation's lock on XP and later.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "Dev3DApp.h"
#include "kxFake3DEngine.h"

namespace {

// An engine made on the version, with the recorder arranged first.
struct TEngineRig {
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TOwned<TFake3DEngine> Engine;
  explicit TEngineRig(TWindowsVersion version, const std::function<void(TFake3DRecorder&)>& arrange = {}) {
    Recorder->WindowsVersion = version;
    if (arrange) arrange(*Recorder);
    Engine = TOwned<TFake3DEngine>(New<TFake3DEngine>(Recorder));
  }
};

const TWindowsVersion XPAndLater[] = {wvWinXP, wvWin2003, wvVistaOrLater};

TEST(DeviceInitCheck, ATestDeviceIsMadeExactlyOnVersionsBeforeXP) {
  const std::pair<TWindowsVersion, bool> cases[] = {
      {wvUnknown, true},  {wvWin95, true}, {wvWin98, true},   {wvWin98SE, true},       {wvWinME, true},
      {wvWinNT3, true},   {wvWin2000, true}, {wvWinXP, false}, {wvWin2003, false}, {wvVistaOrLater, false}};
  for (const auto& [version, needed] : cases) {
    SCOPED_TRACE("version " + std::to_string(version));
    EXPECT_EQ(NeedsTestDevice(version), needed);
    TEngineRig rig(version);
    EXPECT_EQ(rig.Recorder->CallCount("CreateTestDevice"), needed ? 1 : 0);
    EXPECT_EQ(rig.Engine->HasTestDevice(), needed);
    EXPECT_EQ(rig.Engine->LastResult(), rcOk);
  }
}

TEST(DeviceInitCheck, OnXPAndLaterCanInitIsFalseExactlyWhileTheWorkstationIsLocked) {
  for (const TWindowsVersion version : XPAndLater) {
    SCOPED_TRACE("version " + std::to_string(version));
    TEngineRig rig(version);
    for (const bool locked : {false, true, false, true}) {
      rig.Recorder->SessionLocked = locked;
      EXPECT_EQ(rig.Engine->CanInit(), !locked) << "locked " << locked;
    }
    EXPECT_EQ(rig.Recorder->CallCount("ResetTestDevice"), 0);
  }
}

// Every answer resets the test device once, and only the reset decides: a
// device that does not reset now may reset later.
TEST(DeviceInitCheck, ATestDeviceAnswersByItsResetWhateverTheLock) {
  TEngineRig rig(wvWin2000);
  ASSERT_TRUE(rig.Engine->HasTestDevice());
  struct TStep {
    bool Locked;
    T3DResultCode Reset;
    bool CanInit;
  };
  const TStep steps[] = {{false, rcOk, true},          {true, rcOk, true},           {false, rcDeviceLost, false},
                         {true, rcInvalidCall, false}, {false, rcOther, false},      {false, rcOk, true}};
  int32_t resets = 0;
  for (const TStep& step : steps) {
    rig.Recorder->SessionLocked = step.Locked;
    if (step.Reset != rcOk) rig.Recorder->Inject("ResetTestDevice", step.Reset);
    EXPECT_EQ(rig.Engine->CanInit(), step.CanInit) << "locked " << step.Locked << " reset " << step.Reset;
    EXPECT_EQ(rig.Recorder->CallCount("ResetTestDevice"), ++resets);
  }
}

// A test device that could not be made, or a test window without a handle:
// the engine is still made, and the lock decides as on XP.
TEST(DeviceInitCheck, WithoutATestDeviceTheLockDecides) {
  struct TCase {
    const char* Name;
    std::function<void(TFake3DRecorder&)> Arrange;
    int32_t Attempts;
    T3DResultCode LastResult;  // the creation's code becomes the engine's
  };
  const TCase cases[] = {
      {"device lost at creation", [](TFake3DRecorder& r) { r.Inject("CreateTestDevice", rcDeviceLost); }, 1,
       rcDeviceLost},
      {"creation refused", [](TFake3DRecorder& r) { r.Inject("CreateTestDevice", rcInvalidCall); }, 1, rcInvalidCall},
      {"test window without a handle", [](TFake3DRecorder& r) { r.TestWindowHasHandle = false; }, 0, rcOk},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineRig rig(wvWin98, c.Arrange);
    EXPECT_EQ(rig.Recorder->CallCount("CreateTestDevice"), c.Attempts);
    EXPECT_EQ(rig.Engine->LastResult(), c.LastResult);
    EXPECT_FALSE(rig.Engine->HasTestDevice());
    for (const bool locked : {false, true}) {
      rig.Recorder->SessionLocked = locked;
      EXPECT_EQ(rig.Engine->CanInit(), !locked) << "locked " << locked;
    }
    EXPECT_EQ(rig.Recorder->CallCount("ResetTestDevice"), 0);
  }
}

// The screen asks before it makes a renderer: while the test device does not
// reset, no device is made and the answer is "Can`t Init" (code 2); once it
// resets again the screen initialises.
TEST(DeviceInitCheck, AScreenInitialisesOnlyWhileTheTestDeviceResets) {
  TFake3DRecorderRef recorder = NewFake3DRecorder();
  recorder->WindowsVersion = wvWinME;
  recorder->SessionLocked = true;  // not asked: the test device answers
  TFakeEngineScope scope(recorder);
  TOwned<TD3DApp> app(New<TD3DApp>());
  TOwned<TSysDevice> device(New<TSysDevice>(reinterpret_cast<TWindowHandle>(0x1234)));
  TOwned<TD3DScreen> screen(New<TD3DScreen>(app.Get()));
  recorder->Inject("ResetTestDevice", rcDeviceLost);
  try {
    screen->Init(device.Get(), {0, 0, 640, 480}, false);
    ADD_FAILURE() << "no error";
  } catch (const ED3DError& e) {
    EXPECT_EQ(e.Message, "Can`t Init");
    EXPECT_EQ(e.Code, rcDeviceLost);
  }
  EXPECT_EQ(recorder->CallCount("CreateDevice"), 0);
  screen->Init(device.Get(), {0, 0, 640, 480}, false);
  EXPECT_NE(screen->GetRenderer(), nullptr);
  EXPECT_EQ(recorder->CallCount("ResetTestDevice"), 2);
}

}  // namespace
