#include <gtest/gtest.h>

#include "kxFakeScreen.h"
#include "kxScreenMetrics.h"
#include "kxZelShowViewer.h"

namespace {

struct TMonitorIndexTest : testing::Test {
  TFakeScreen Fake;
  TScreenSystem* Saved = nullptr;
  void SetUp() override { Saved = SetScreenSystem(&Fake); }
  void TearDown() override {
    SetScreenSystem(Saved);
    kxScreenMetricsInitialize();
  }
};

TEST_F(TMonitorIndexTest, TheGivenMonitorElseThePrimaryOneFromTheLastDown) {
  const TRect r{0, 0, 100, 100};
  struct TCase {
    std::vector<bool> Primary;
    int32_t Display, Index;
  } cases[] = {
      {{true, false}, 2, 1},          // "display" 2 on two monitors
      {{false, true}, 3, 1},          // 3 on two: the primary one
      {{true, false}, 3, 0},          // none of the others is primary
      {{false, false, true}, 0, 2},   // no switch
      {{false, true, true}, -4, 2},   // searched from the last down
      {{true}, 1, 0},
      {{false}, 5, 0},
  };
  for (const TCase& c : cases) {
    Fake.Monitors.clear();
    for (bool primary : c.Primary) Fake.Monitors.push_back({r, primary});
    TOwned<TScreen> screen = MakeOwned<TScreen>();
    EXPECT_EQ(MonitorIndex(*screen, c.Display), c.Index) << c.Display << " of " << c.Primary.size();
  }
}

TEST(ShowWindowBounds, ScalesDownToTheAreaAndCentres) {
  struct TCase {
    TSize Requested;
    bool Bordered;
    TRect Area, Expected;
  } cases[] = {
      // 1024 x 768 with a border on 1280 x 720: s = 681 / 768, 908 x 681 inside.
      {{1024, 768}, true, {0, 0, 1280, 720}, {178, 0, 1102, 720}},
      {{800, 600}, true, {0, 0, 1280, 1024}, {232, 192, 1048, 831}},
      {{800, 600}, false, {1280, 0, 2560, 1024}, {1520, 212, 2320, 812}},
      {{2000, 500}, false, {0, 0, 1000, 1000}, {0, 375, 1000, 625}},
      {{0, -5}, false, {0, 0, 11, 11}, {5, 5, 6, 6}},  // sides below 1 are 1
      {{101, 101}, false, {0, 0, 100, 100}, {0, 0, 100, 100}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ShowWindowBounds(c.Requested, c.Bordered, {16, 39}, c.Area), c.Expected)
        << c.Requested.Width << " x " << c.Requested.Height;
}

}  // namespace
