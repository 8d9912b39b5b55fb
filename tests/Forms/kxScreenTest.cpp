/*
 * Checks the screen, its monitors and the scaling by pixels per inch against a fake desktop. The
 * fixture swaps the fake in as the screen system, and a test changes its fields, makes a TScreen
 * and compares what the screen reports. Some values are kept and others are read at each call, so
 * it matters whether a test changes the fake before or after making the screen. The scaling
 * functions use metrics held outside the screen, which change when kxScreenMetricsInitialize is
 * called.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kxFakeScreen.h"
#include "kxScreen.h"
#include "kxScreenMetrics.h"

namespace {

// Keeps the previous screen system while a test runs. SetUp does not read the metrics, so a test
// that scales must call kxScreenMetricsInitialize after setting up the fake.
class ScreenTest : public testing::Test {
protected:
  void SetUp() override { FSaved = SetScreenSystem(&Fake); }
  void TearDown() override {
    // The saved system must be back before the metrics are read again, or they would be taken from
    // the fake, which dies with the fixture.
    SetScreenSystem(FSaved);
    kxScreenMetricsInitialize();  // the metrics of the real screen again
  }
  // A screen of the fake desktop as it is now.
  TOwned<TScreen> MakeScreen() { return MakeOwned<TScreen>(); }

  TFakeScreen Fake;

private:
  TScreenSystem* FSaved = nullptr;
};

TEST_F(ScreenTest, OneMonitorIsPrimaryAndSpansTheScreen) {
  auto screen = MakeScreen();
  ASSERT_EQ(screen->GetMonitorCount(), 1);
  TDisplayMonitor* monitor = screen->GetMonitor(0);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->MonitorNum, 0);
  EXPECT_TRUE(monitor->IsPrimary());
  TRect bounds;
  monitor->GetBoundsRect(bounds);
  EXPECT_EQ(bounds, (TRect{0, 0, 1280, 1024}));
  EXPECT_EQ(screen->GetScreenSize(), (TPoint{1280, 1024}));
}

TEST_F(ScreenTest, MonitorsAreNumberedInEnumerationOrderAndOutOfRangeGivesNull) {
  // The primary monitor comes second here, so neither the numbering nor IsPrimary can rest on the
  // primary being first.
  Fake.Monitors = {{TRect{-1024, 0, 0, 768}, false}, {TRect{0, 0, 1280, 1024}, true}};
  auto screen = MakeScreen();
  ASSERT_EQ(screen->GetMonitorCount(), 2);
  EXPECT_EQ(screen->GetMonitor(1)->MonitorNum, 1);
  EXPECT_FALSE(screen->GetMonitor(0)->IsPrimary());
  EXPECT_TRUE(screen->GetMonitor(1)->IsPrimary());
  EXPECT_EQ(screen->GetMonitor(-1), nullptr);
  EXPECT_EQ(screen->GetMonitor(2), nullptr);
}

TEST_F(ScreenTest, TheMonitorListIsTakenOnceAndRenewedOnlyOnRequest) {
  auto screen = MakeScreen();
  // Added after the screen was made, so the count stays 1 until UpdateMonitors.
  Fake.Monitors.push_back({TRect{1280, 0, 2560, 1024}, false});
  EXPECT_EQ(screen->GetMonitorCount(), 1);
  screen->UpdateMonitors();
  EXPECT_EQ(screen->GetMonitorCount(), 2);
  // A failed enumeration empties the list; the two monitors found earlier are not kept.
  Fake.EnumFails = true;
  screen->UpdateMonitors();
  EXPECT_EQ(screen->GetMonitorCount(), 0);
}

TEST_F(ScreenTest, AFailedMonitorQueryGivesTheEmptyRectangleAndNotPrimary) {
  Fake.Monitors[0].InfoFails = true;
  auto screen = MakeScreen();
  // Starts with other numbers, so an empty result shows that the failure path wrote the rectangle.
  TRect bounds{1, 2, 3, 4};
  screen->GetMonitor(0)->GetBoundsRect(bounds);
  EXPECT_EQ(bounds, TRect());
  EXPECT_FALSE(screen->GetMonitor(0)->IsPrimary());
}

TEST_F(ScreenTest, DesktopRectangle) {
  // The expected rectangle is the union of the monitors that have an area. For example, {0, 0,
  // 1280, 1024} and {-1024, 100, 0, 868} give {-1024, 0, 1280, 1024}. An enumeration that succeeds
  // with no monitors gives the empty rectangle, while one that fails falls back on the desktop
  // window.
  const struct {
    const char* Name;
    std::vector<TFakeScreen::TMonitor> Monitors;
    bool EnumFails, DesktopWindowFails;
    TRect Expected;
  } cases[] = {
      {"one monitor", {{TRect{0, 0, 1280, 1024}, true}}, false, false, TRect{0, 0, 1280, 1024}},
      {"second monitor left of the primary",
       {{TRect{0, 0, 1280, 1024}, true}, {TRect{-1024, 100, 0, 868}, false}},
       false,
       false,
       TRect{-1024, 0, 1280, 1024}},
      {"a monitor above and right",
       {{TRect{0, 0, 800, 600}, true}, {TRect{800, -600, 1600, 0}, false}},
       false,
       false,
       TRect{0, -600, 1600, 600}},
      {"empty rectangles add nothing",
       {{TRect{0, 0, 0, 0}, false}, {TRect{10, 10, 10, 50}, false}, {TRect{5, 5, 25, 15}, true}},
       false,
       false,
       TRect{5, 5, 25, 15}},
      {"no monitors", {}, false, false, TRect()},
      {"enumeration fails: the desktop window", {}, true, false, TRect{0, 0, 1280, 1024}},
      {"both fail: empty", {}, true, true, TRect()},
  };
  for (const auto& c : cases) {
    Fake.Monitors = c.Monitors;
    Fake.EnumFails = c.EnumFails;
    Fake.DesktopWindowFails = c.DesktopWindowFails;
    // The monitor list is taken when a screen is made, so each case needs a new one.
    auto screen = MakeScreen();
    TRect r{7, 7, 7, 7};
    screen->GetDesktopRect(r);
    EXPECT_EQ(r, c.Expected) << c.Name;
  }
}

TEST_F(ScreenTest, WorkAreaIsLeftAloneWhenThePlatformCannotTellIt) {
  auto screen = MakeScreen();
  TRect r{1, 2, 3, 4};
  EXPECT_TRUE(screen->GetWorkArea(r));
  EXPECT_EQ(r, (TRect{0, 0, 1280, 984}));
  Fake.WorkAreaFails = true;
  // Set again because the first call overwrote it; the failing call must leave these numbers as
  // they are.
  r = TRect{1, 2, 3, 4};
  EXPECT_FALSE(screen->GetWorkArea(r));
  EXPECT_EQ(r, (TRect{1, 2, 3, 4}));
}

TEST_F(ScreenTest, CenteredRect) {
  constexpr int32_t Max = std::numeric_limits<int32_t>::max();
  constexpr int32_t Min = std::numeric_limits<int32_t>::min();
  // Left is the work area's left plus half the spare width, and right is left plus the width:
  // (1280 - 640) / 2 = 320 and 320 + 640 = 960. In the second case from the end the spare width is
  // 4294967295 + 2, whose half, 2147483648, added to the minimum gives 0, so the difference needs
  // more than 32 bits. In the last one, left is Max - 10 - 45 and right, 100 further on, stops at
  // Max.
  const struct {
    TRect WorkArea;
    int32_t Width, Height;
    TRect Expected;
  } cases[] = {
      {TRect{0, 0, 1280, 984}, 640, 480, TRect{320, 252, 960, 732}},
      // 100 wider than the work area: 50 pixels out on either side.
      {TRect{0, 0, 1280, 984}, 1380, 984, TRect{-50, 0, 1330, 984}},
      // Odd differences are halved toward zero, also when negative.
      {TRect{0, 0, 101, 101}, 100, 104, TRect{0, -1, 100, 103}},
      {TRect{-1024, 40, 0, 808}, 200, 100, TRect{-612, 374, -412, 474}},
      {TRect{0, 0, 0, 0}, 0, 0, TRect{0, 0, 0, 0}},
      // Sizes and areas near the limits neither wrap around nor overflow.
      {TRect{0, 0, 1280, 984}, Max, Max, TRect{-1073741183, -1073741331, 1073742464, 1073742316}},
      {TRect{Min, Min, Max, Max}, -2, -2, TRect{0, 0, -2, -2}},
      {TRect{Max - 10, Max - 10, Max, Max}, 100, 100, TRect{Max - 55, Max - 55, Max, Max}},
  };
  for (const auto& c : cases) {
    Fake.WorkArea = c.WorkArea;
    auto screen = MakeScreen();
    TRect r;
    screen->CenteredRect(c.Width, c.Height, r);
    EXPECT_EQ(r, c.Expected) << c.Width << " x " << c.Height << " in " << c.WorkArea.Left << ", " << c.WorkArea.Top
                             << ", " << c.WorkArea.Right << ", " << c.WorkArea.Bottom;
  }
}

// A placement rectangle of a minimised window, in workspace coordinates, back
// on the screen: a taskbar at the top or the left of the window's monitor must
// not shift it.
TEST(WorkspaceToScreen, MovesByTheOffsetOfTheWorkAreaInItsMonitor) {
  constexpr int32_t Max = std::numeric_limits<int32_t>::max();
  // The offset is the work area's left and top minus the monitor's, added to both corners, so the
  // size stays the same unless a sum saturates. For the second monitor it is -984 - -1024 = 40,
  // which turns 100 into 140 and 500 into 540.
  const struct {
    TRect Monitor, WorkArea, Expected;
  } cases[] = {
      // A taskbar of 40 pixels on the left, one of 30 at the top.
      {TRect{0, 0, 1280, 1024}, TRect{40, 0, 1280, 1024}, TRect{140, 80, 540, 380}},
      {TRect{0, 0, 1280, 1024}, TRect{0, 30, 1280, 1024}, TRect{100, 110, 500, 410}},
      // A taskbar at the bottom or right moves nothing.
      {TRect{0, 0, 1280, 1024}, TRect{0, 0, 1240, 984}, TRect{100, 80, 500, 380}},
      // A second monitor left of the primary one, its taskbar on its left edge.
      {TRect{-1024, 0, 0, 768}, TRect{-984, 0, 0, 768}, TRect{140, 80, 540, 380}},
      // The sums saturate instead of wrapping around.
      {TRect{0, 0, 100, 100}, TRect{Max, 0, 100, 100}, TRect{Max, 80, Max, 380}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WorkspaceToScreen(TRect{100, 80, 500, 380}, c.Monitor, c.WorkArea), c.Expected)
        << c.WorkArea.Left << ", " << c.WorkArea.Top << " in " << c.Monitor.Left << ", " << c.Monitor.Top;
}

TEST_F(ScreenTest, PixelsPerInchAndDepthAreReadAtEachCall) {
  auto screen = MakeScreen();
  // Changed after the screen was made; a screen that kept the values would still give the old
  // ones.
  Fake.PixelsPerInch = {120, 144};
  Fake.BitsPerPixel = 8;
  EXPECT_EQ(screen->GetPixelsPerInch(), (TPoint{120, 144}));
  EXPECT_EQ(screen->GetBitsPerPixel(), 8);
}

TEST_F(ScreenTest, ScaleByDpi) {
  // The value is multiplied by pixels per inch / 96, and ties go to the even neighbour: 10 * 120 /
  // 96 = 12.5 gives 12, while 6 * 120 / 96 = 7.5 gives 8. Below 96 values shrink: 6 * 72 / 96 =
  // 4.5 gives 4.
  const struct {
    int32_t PixelsPerInch, Value, Expected;
  } cases[] = {
      {96, 10, 10},   {96, -7, -7},    {96, 0, 0},      {120, 10, 12},   {120, 2, 2},    // 2.5 rounds to 2
      {120, 6, 8},    {120, -2, -2},   {120, 14, 18},   {144, 3, 4},     {144, 5, 8},    // 4.5 to 4, 7.5 to 8
      {72, 2, 2},     {72, 6, 4},      {192, -3, -6},
      {120, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},  // saturates
      {120, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) {
    // The two directions differ by one so that a mix-up shows in GetScreenDpiX.
    Fake.PixelsPerInch = {c.PixelsPerInch + 1, c.PixelsPerInch};  // the vertical value scales
    // The scaling uses stored metrics, so they must be read again for each case.
    kxScreenMetricsInitialize();
    EXPECT_EQ(ScaleByDpi(c.Value), c.Expected) << c.Value << " at " << c.PixelsPerInch;
    EXPECT_EQ(GetScreenDpiX(), c.PixelsPerInch + 1);
  }
}

TEST_F(ScreenTest, ScaleByDpiWordStaysInItsRange) {
  Fake.PixelsPerInch = {120, 120};
  kxScreenMetricsInitialize();
  EXPECT_EQ(ScaleByDpiWord(10), 12);
  // 65535 * 120 / 96 is about 81919, which does not fit in 16 bits; the result stops at 65535
  // instead of wrapping.
  EXPECT_EQ(ScaleByDpiWord(65535), 65535);
}

TEST_F(ScreenTest, MetricsAreTakenAtStartNotAtEachCall) {
  Fake.PixelsPerInch = {120, 120};
  kxScreenMetricsInitialize();
  Fake.PixelsPerInch = {96, 96};
  // 12 comes from the 120 read at initialisation; the present 96 would give 10.
  EXPECT_EQ(ScaleByDpi(10), 12);
}

}  // namespace
