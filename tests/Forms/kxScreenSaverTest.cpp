/*
 * Checks how TScreenSaverState changes the screen saver setting and puts it back, and how the name
 * of the instance mutex is built. Each state test hands the state a pointer to a fake system,
 * which must outlive it, calls the state's methods and then compares the fake's fields. The fake
 * also logs each change in order, so a needless second write shows up even when the final setting
 * is right. The mutex name tests need no fake.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxInstance.h"
#include "kxScreenSaver.h"

namespace {

// The system's settings, and every change asked of them.
class TFakeScreenSaverSystem : public TScreenSaverSystem {
public:
  bool GetActive(bool& active) override {
    active = Active;
    // The setting is written to the argument even when false is returned, so a caller that ignores
    // the result picks up the wrong value.
    return CanTell;
  }
  void SetActive(bool active) override {
    Active = active;
    Log.push_back(active ? "active 1" : "active 0");
  }
  void SetRunning(bool running) override {
    Running = running;
    Log.push_back(running ? "running 1" : "running 0");
  }
  bool Active = true;
  bool Running = false;
  bool CanTell = true;
  std::vector<std::string> Log;
};

TEST(ScreenSaverState, DisablingTwiceChangesTheSettingOnceAndRestoringPutsTheOriginalBack) {
  TFakeScreenSaverSystem system;
  TScreenSaverState state(&system);
  EXPECT_TRUE(state.DisableScreenSaver());
  // A second disable must not read the setting again: it is off by now, and that would be
  // remembered as the original.
  EXPECT_FALSE(state.DisableScreenSaver());
  EXPECT_FALSE(system.Active);
  EXPECT_TRUE(state.RestoreScreenSaver());
  EXPECT_FALSE(state.RestoreScreenSaver());
  EXPECT_TRUE(system.Active);
  EXPECT_EQ(system.Log, (std::vector<std::string>{"active 0", "active 1"}));
}

TEST(ScreenSaverState, AScreenSaverThatWasOffStaysOff) {
  TFakeScreenSaverSystem system;
  system.Active = false;
  TScreenSaverState state(&system);
  EXPECT_TRUE(state.DisableScreenSaver());
  EXPECT_TRUE(state.RestoreScreenSaver());
  EXPECT_FALSE(system.Active);
  // After the restore the state can be used again, and must read the original setting anew.
  EXPECT_TRUE(state.EnterScreenSaverMode());
  state.RestoreAll();
  EXPECT_FALSE(system.Active);
  EXPECT_FALSE(system.Running);
}

TEST(ScreenSaverState, ScreenSaverModeOnceAndDisableDoesNothingAfterIt) {
  TFakeScreenSaverSystem system;
  TScreenSaverState state(&system);
  EXPECT_TRUE(state.EnterScreenSaverMode());
  EXPECT_FALSE(state.EnterScreenSaverMode());
  EXPECT_FALSE(state.DisableScreenSaver());
  EXPECT_FALSE(state.RestoreScreenSaver());
  EXPECT_TRUE(system.Running);
  state.RestoreAll();
  // Entering the mode turns the setting on before running, and leaving undoes the two in reverse
  // order. The refused calls in between log nothing.
  EXPECT_EQ(system.Log, (std::vector<std::string>{"active 1", "running 1", "running 0", "active 1"}));
}

TEST(ScreenSaverState, ShutDownPutsBackWhatADisableChanged) {
  TFakeScreenSaverSystem system;
  TScreenSaverState state(&system);
  state.RestoreAll();
  // With nothing changed yet, RestoreAll must not touch the system.
  EXPECT_TRUE(system.Log.empty());
  state.DisableScreenSaver();
  state.RestoreAll();
  EXPECT_TRUE(system.Active);
  EXPECT_FALSE(state.Disabled());
  EXPECT_EQ(system.Log, (std::vector<std::string>{"active 0", "active 1"}));
}

TEST(ScreenSaverState, ASystemThatCannotTellIsTakenAsActive) {
  TFakeScreenSaverSystem system;
  system.CanTell = false;
  // The fake reports false together with its failure. Ending with true shows that the reported
  // value was dropped and active assumed.
  system.Active = false;
  TScreenSaverState state(&system);
  state.DisableScreenSaver();
  state.RestoreScreenSaver();
  EXPECT_TRUE(system.Active);
}

TEST(InstanceMutexName, HashesThePathTheFolderAndTheNameAndEndsWithTheName) {
  // The ELF hash of the low bytes: "a" is 97, "C:" 67 * 16 + 58 = 1130, "C:\\a" 1130 * 256 + 92 * 16 + 97.
  EXPECT_EQ(InstanceMutexName(u"C:\\a"), u"Instance_ID" u"290849" u"1130" u"97" u"a");
  // The first pair shares the folder and differs in the name, the second shares the name and
  // differs in the folder.
  EXPECT_NE(InstanceMutexName(u"D:\\Shows\\Holiday.exe"), InstanceMutexName(u"D:\\Shows\\Other.exe"));
  EXPECT_NE(InstanceMutexName(u"D:\\Shows\\Holiday.exe"), InstanceMutexName(u"D:\\Other\\Holiday.exe"));
}

}  // namespace
