/*
 * Answers screen questions by forwarding them to one installed platform object, and does the
 * rectangle arithmetic itself. That object has to be installed before the global screen is first
 * asked for, because building the screen enumerates the monitors at once. The monitor list is a
 * snapshot that changes only through UpdateMonitors, while the sizes, the work area and the
 * desktop rectangle are asked from the platform at each call.
 */
#include "kxScreen.h"

#include <algorithm>

#include "kxSaturate.h"

namespace {

TScreenSystem* InstalledScreenSystem = nullptr;
TScreen* Screen = nullptr;

}  // namespace

TScreenSystem* SetScreenSystem(TScreenSystem* system) {
  TScreenSystem* previous = InstalledScreenSystem;
  InstalledScreenSystem = system;
  return previous;
}

TScreenSystem* CurrentScreenSystem() { return InstalledScreenSystem; }

TScreenSystem& ScreenSystem() {
  KX_ASSERT_MSG(InstalledScreenSystem != nullptr, "Screen: no screen system installed");
  return *InstalledScreenSystem;
}

// --- TDisplayMonitor -----------------------------------------------------------

void TDisplayMonitor::GetBoundsRect(TRect& rect) const { GetMonitorRect(Handle, rect); }

bool TDisplayMonitor::IsPrimary() const { return ScreenSystem().IsPrimaryMonitor(Handle); }

void GetMonitorRect(TMonitorHandle monitor, TRect& rect) {
  if (!ScreenSystem().GetMonitorRect(monitor, rect)) rect = TRect();
}

// --- TScreen -------------------------------------------------------------------

TScreen::TScreen() : FMonitors(New<TList>()) { UpdateMonitors(); }

void TScreen::Dispose() {
  if (FMonitors) FMonitors->FreeAll();
  FMonitors.Reset();
  TCommonObject::Dispose();
}

void TScreen::UpdateMonitors() {
  FMonitors->FreeAll();
  std::vector<TMonitorHandle> handles;
  if (!ScreenSystem().EnumMonitors(handles)) return;
  for (TMonitorHandle handle : handles) {
    // Count is read before Add grows the list, so the numbers run 0, 1, 2 in enumeration order.
    FMonitors->Add(New<TDisplayMonitor>(handle, FMonitors->Count()));
  }
}

TDisplayMonitor* TScreen::GetMonitor(int32_t index) const {
  return static_cast<TDisplayMonitor*>(FMonitors->Get(index));
}

TPoint TScreen::GetScreenSize() const { return ScreenSystem().GetScreenSize(); }

bool TScreen::GetWorkArea(TRect& rect) const {
  // A local takes the answer, so a platform that fails after writing part of it cannot alter rect.
  TRect area;
  if (!ScreenSystem().GetWorkArea(area)) return false;
  rect = area;
  return true;
}

void TScreen::CenteredRect(int32_t width, int32_t height, TRect& rect) const {
  TRect area;
  GetWorkArea(area);
  rect = CenterRectIn(area, width, height);
}

void TScreen::GetDesktopRect(TRect& rect) const {
  std::vector<TMonitorHandle> handles;
  // Asks afresh instead of using FMonitors, so monitors attached since the last UpdateMonitors
  // count too.
  if (ScreenSystem().EnumMonitors(handles)) {
    rect = TRect();
    for (TMonitorHandle handle : handles) {
      TRect bounds;
      GetMonitorRect(handle, bounds);
      AddRectToUnion(rect, bounds);
    }
    return;
  }
  if (!ScreenSystem().GetDesktopWindowRect(rect)) rect = TRect();
}

TPoint TScreen::GetPixelsPerInch() const { return ScreenSystem().GetPixelsPerInch(); }

int32_t TScreen::GetBitsPerPixel() const { return ScreenSystem().GetBitsPerPixel(); }

TScreen* GetScreen() {
  if (!Screen) Screen = New<TScreen>();
  return Screen;
}

// --- Rectangles ----------------------------------------------------------------

TRect CenterRectIn(const TRect& area, int32_t width, int32_t height) {
  // 64-bit sums: a size from outside cannot wrap the result around.
  int64_t left = area.Left + (static_cast<int64_t>(area.Right) - area.Left - width) / 2;
  int64_t top = area.Top + (static_cast<int64_t>(area.Bottom) - area.Top - height) / 2;
  // Right and bottom come from the unsaturated left and top: width 800 in 0..1920 gives 560 and
  // 1360, width 2000 gives -40 and 1960.
  return TRect{SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(left + width), SaturateToInt32(top + height)};
}

TRect WorkspaceToScreen(const TRect& rect, const TRect& monitor, const TRect& workArea) {
  // With a 40 pixel taskbar at the top of a monitor whose top is 0, dy is 40 and a rectangle top
  // of 10 becomes 50.
  const int64_t dx = static_cast<int64_t>(workArea.Left) - monitor.Left;
  const int64_t dy = static_cast<int64_t>(workArea.Top) - monitor.Top;
  return TRect{SaturateToInt32(rect.Left + dx), SaturateToInt32(rect.Top + dy), SaturateToInt32(rect.Right + dx),
               SaturateToInt32(rect.Bottom + dy)};
}

void AddRectToUnion(TRect& into, const TRect& rect) {
  if (RectIsEmpty(rect)) return;
  // Without this case an empty start would pull the origin in: a sole monitor at 1920..3840 would
  // yield a left of 0.
  if (RectIsEmpty(into)) {
    into = rect;
    return;
  }
  into.Left = std::min(into.Left, rect.Left);
  into.Top = std::min(into.Top, rect.Top);
  into.Right = std::max(into.Right, rect.Right);
  into.Bottom = std::max(into.Bottom, rect.Bottom);
}

void kxScreenFinalize() {
  try {
    FreeAndNil(Screen);
  } catch (...) {
    // The screen goes with the program; nothing is left to tell.
  }
}
