#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qpLoadCallBack.h"
#include "qpTime.h"

namespace {

// Leaves the callback in mode 0, as every other test expects it.
class LoadCallBackModes : public testing::Test {
protected:
  void TearDown() override { SetLoadCallBackMode(lcmContinue); }
};

TEST_F(LoadCallBackModes, EachModeAnswersAsItsRoutine) {
  EXPECT_EQ(LoadCallBackMode(), lcmContinue);
  EXPECT_TRUE(CallLoadCallBack(nullptr));
  for (uint8_t mode : {lcmYieldSoftly, lcmYieldFirmly, lcmContinue}) {
    SetLoadCallBackMode(mode);
    EXPECT_EQ(LoadCallBackMode(), mode);
    EXPECT_TRUE(CallLoadCallBack(nullptr));
  }
  SetLoadCallBackMode(lcmCancel);
  // A loop that asks after each piece stops at its first call.
  int pieces = 0;
  for (int row = 0; row < 100; ++row) {
    ++pieces;
    if (!CallLoadCallBack(nullptr)) break;
  }
  EXPECT_EQ(pieces, 1);
  EXPECT_THROW(SetLoadCallBackMode(4), EAbort);
  EXPECT_EQ(LoadCallBackMode(), lcmCancel);
}

TEST_F(LoadCallBackModes, YieldsOnlyAfterMoreThanFiveMilliseconds) {
  // Sleeping 1 ms on every call would take 20 s; yielding at most every 6 ms
  // takes a fraction of that.
  SetLoadCallBackMode(lcmYieldFirmly);
  const uint32_t start = GetTickMs();
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(CallLoadCallBack(nullptr));
  EXPECT_LT(TickDiff(GetTickMs(), start), 5000);
}

TEST_F(LoadCallBackModes, LoaderThreadsSeeTheModeChange) {
  std::atomic<int> stopped{0};
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t)
    loaders.emplace_back([&stopped] {
      while (CallLoadCallBack(nullptr)) std::this_thread::yield();
      ++stopped;
    });
  SetLoadCallBackMode(lcmYieldSoftly);
  SleepMs(20);
  EXPECT_EQ(stopped.load(), 0);
  SetLoadCallBackMode(lcmCancel);
  for (std::thread& t : loaders) t.join();
  EXPECT_EQ(stopped.load(), 4);
}

}  // namespace
