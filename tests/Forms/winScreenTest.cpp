// The screen on the test display (one virtual monitor) and the unit's own
// single-monitor answers.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "kxScreen.h"
#include "kxScreenMetrics.h"
#include "winScreen.h"

namespace {

TRect ScreenRect() { return TRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

TEST(WinScreen, TheVirtualDisplayIsOnePrimaryMonitorOfTheScreensSize) {
  TScreen* screen = GetScreen();
  ASSERT_EQ(screen->GetMonitorCount(), 1);
  EXPECT_TRUE(screen->GetMonitor(0)->IsPrimary());
  TRect bounds;
  screen->GetMonitor(0)->GetBoundsRect(bounds);
  EXPECT_EQ(bounds, ScreenRect());
  TRect desktop;
  screen->GetDesktopRect(desktop);
  EXPECT_EQ(desktop, ScreenRect());
  // Right and bottom equal the width and height only because the monitor starts at 0, 0.
  EXPECT_EQ(screen->GetScreenSize(), (TPoint{bounds.Right, bounds.Bottom}));
  TRect byHandle;
  GetMonitorRect(screen->GetMonitor(0)->Handle, byHandle);
  EXPECT_EQ(byHandle, bounds);
  // The rectangle still holds the monitor's bounds here, so the check shows that a null handle
  // clears it.
  GetMonitorRect(nullptr, byHandle);
  EXPECT_EQ(byHandle, TRect());
}

TEST(WinScreen, TheColourDepthIsTheDisplaysAndEnoughForThePlayer) {
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(GetScreen()->GetBitsPerPixel(), static_cast<int32_t>(mode.dmBitsPerPel));
  EXPECT_GE(GetScreen()->GetBitsPerPixel(), 16);
}

TEST(WinScreen, WorkAreaAndCentredRectangle) {
  RECT area;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  TRect r;
  ASSERT_TRUE(GetScreen()->GetWorkArea(r));
  EXPECT_EQ(r, (TRect{area.left, area.top, area.right, area.bottom}));
  GetScreen()->CenteredRect(200, 100, r);
  EXPECT_EQ(r.Right - r.Left, 200);
  EXPECT_EQ(r.Left - area.left, area.right - r.Right);
  // An odd remainder cannot be split evenly: a height of 745 less 100 leaves 645, or 322 and 323.
  // The horizontal check above allows no such difference, so it needs a work area of even width.
  EXPECT_LE(std::abs((r.Top - area.top) - (area.bottom - r.Bottom)), 1);
}

TEST(WinScreen, MetricsAreTheScreens) {
  HDC dc = GetDC(nullptr);
  const int x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(GetScreen()->GetPixelsPerInch(), (TPoint{x, y}));
  EXPECT_EQ(GetScreenDpiX(), x);
  // 96 is the base resolution, so scaling it must give the vertical pixels per inch itself.
  EXPECT_EQ(ScaleByDpi(96), y);
}

TEST(WinScreen, OwnMonitorInfoAnswersOnlyForItsHandleAndAKnownSize) {
  MONITORINFOEXA info = {};
  // The size field tells the function which structure it was given. The buffer is the extended one
  // throughout and starts zeroed, so an untouched device name reads as empty.
  info.cbSize = sizeof(MONITORINFO);
  ASSERT_TRUE(SingleMonitorGetMonitorInfoA(SingleMonitorHandle, &info));
  EXPECT_EQ(info.rcMonitor.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(info.rcMonitor.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  RECT area;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  EXPECT_TRUE(EqualRect(&info.rcWork, &area));
  EXPECT_EQ(info.szDevice[0], 0);  // only the extended structure gets the device name

  info.cbSize = sizeof(MONITORINFOEXA);
  ASSERT_TRUE(SingleMonitorGetMonitorInfoA(SingleMonitorHandle, &info));
  EXPECT_STREQ(info.szDevice, "DISPLAY");

  info.cbSize = sizeof(MONITORINFO) - 1;
  EXPECT_FALSE(SingleMonitorGetMonitorInfoA(SingleMonitorHandle, &info));
  // The size is valid again, so only the foreign handle can cause the refusal.
  info.cbSize = sizeof(MONITORINFO);
  EXPECT_FALSE(SingleMonitorGetMonitorInfoA(reinterpret_cast<HMONITOR>(1), &info));
}

struct TSeenMonitor {
  HMONITOR Monitor;
  RECT Rect;
};

// Collects each reported monitor in the vector whose address travels through the data parameter.
// The rectangle is copied because its pointer is good only during the call; TRUE asks for the
// enumeration to go on.
BOOL CALLBACK RecordMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
  reinterpret_cast<std::vector<TSeenMonitor>*>(data)->push_back({monitor, *rect});
  return TRUE;
}

TEST(WinScreen, OwnEnumerationGivesTheScreenClippedToWhatIsAsked) {
  std::vector<TSeenMonitor> seen;
  auto data = reinterpret_cast<LPARAM>(&seen);
  ASSERT_TRUE(SingleMonitorEnumDisplayMonitors(nullptr, nullptr, RecordMonitor, data));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Monitor, SingleMonitorHandle);
  EXPECT_EQ(seen[0].Rect.right, GetSystemMetrics(SM_CXSCREEN));

  seen.clear();
  // Reaches past the left edge, so the part on the screen is 0, 100, 200, 300.
  RECT clip = {-50, 100, 200, 300};
  ASSERT_TRUE(SingleMonitorEnumDisplayMonitors(nullptr, &clip, RecordMonitor, data));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Rect.left, 0);
  EXPECT_EQ(seen[0].Rect.top, 100);
  EXPECT_EQ(seen[0].Rect.right, 200);

  seen.clear();
  RECT outside = {-300, -300, -100, -100};
  // Nothing to report still counts as success: the call answers true without reaching the
  // callback.
  EXPECT_TRUE(SingleMonitorEnumDisplayMonitors(nullptr, &outside, RecordMonitor, data));
  EXPECT_TRUE(seen.empty());

  // A device context's clip box counts, moved by its origin.
  HDC dc = GetDC(nullptr);
  HRGN region = CreateRectRgn(10, 20, 110, 220);
  // Selecting copies the region, so it can be deleted at once. The screen's context has its origin
  // at 0, 0, which leaves the coordinates unchanged.
  SelectClipRgn(dc, region);
  DeleteObject(region);
  seen.clear();
  ASSERT_TRUE(SingleMonitorEnumDisplayMonitors(dc, nullptr, RecordMonitor, data));
  ReleaseDC(nullptr, dc);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Rect.left, 10);
  EXPECT_EQ(seen[0].Rect.top, 20);
  EXPECT_EQ(seen[0].Rect.right, 110);
  EXPECT_EQ(seen[0].Rect.bottom, 220);

  // A popup without a border has its client area exactly at the window's position. The clip box 0,
  // 0, 150, 100 moved by 50, 60 therefore gives 50, 60, 200, 160. The window must be visible, as a
  // hidden one has an empty clip box.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 50, 60, 150, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  dc = GetDC(window);
  seen.clear();
  ASSERT_TRUE(SingleMonitorEnumDisplayMonitors(dc, nullptr, RecordMonitor, data));
  ReleaseDC(window, dc);
  DestroyWindow(window);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Rect.left, 50);
  EXPECT_EQ(seen[0].Rect.top, 60);
  EXPECT_EQ(seen[0].Rect.right, 200);
  EXPECT_EQ(seen[0].Rect.bottom, 160);
}

}  // namespace
