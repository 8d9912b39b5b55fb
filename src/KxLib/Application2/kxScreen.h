// Screen facts: the display monitors with their rectangles and which one is
// primary, the screen size, the work area (the screen less the taskbar), a
// rectangle centred in the work area, the rectangle spanning all monitors, the
// pixels per inch and the colour depth.
//
// Every query falls back instead of failing: a failed monitor query gives the
// empty rectangle (or false), a failed work-area query leaves the rectangle as
// the caller gave it.
#pragma once

#include <cstdint>
#include <vector>

#include "kxLists.h"
#include "qpTypes.h"

// A monitor of the platform (an HMONITOR on Windows).
using TMonitorHandle = void*;

// What the screen asks the platform (winScreen.cpp on Windows; the tests
// install their own).
class TScreenSystem {
public:
  virtual ~TScreenSystem() = default;
  // The monitors of the whole desktop in enumeration order; false when the
  // enumeration fails.
  virtual bool EnumMonitors(std::vector<TMonitorHandle>& monitors) = 0;
  // The monitor's rectangle; false when the platform cannot tell it.
  virtual bool GetMonitorRect(TMonitorHandle monitor, TRect& rect) = 0;
  // Whether the platform reports the monitor as the primary one (false when it cannot tell).
  virtual bool IsPrimaryMonitor(TMonitorHandle monitor) = 0;
  // The size of the primary monitor.
  virtual TPoint GetScreenSize() = 0;
  virtual bool GetWorkArea(TRect& rect) = 0;
  // The desktop window's rectangle; false when the platform cannot tell it.
  virtual bool GetDesktopWindowRect(TRect& rect) = 0;
  virtual TPoint GetPixelsPerInch() = 0;
  virtual int32_t GetBitsPerPixel() = 0;
};

// Installs the platform's answers; returns the previous ones.
TScreenSystem* SetScreenSystem(TScreenSystem* system);
// The installed answers, null while none are.
TScreenSystem* CurrentScreenSystem();
// The installed answers (asserts that there are some).
TScreenSystem& ScreenSystem();

class TDisplayMonitor : public TCommonObject {
public:
  TDisplayMonitor(TMonitorHandle handle, int32_t monitorNum) : Handle(handle), MonitorNum(monitorNum) {}

  // The monitor rectangle; the empty rectangle when the platform cannot tell it.
  void GetBoundsRect(TRect& rect) const;
  bool IsPrimary() const;

  const TMonitorHandle Handle;
  const int32_t MonitorNum;  // 0-based position in the enumeration
};

class TScreen : public TCommonObject {
public:
  // Enumerates the monitors once; they are never refreshed.
  TScreen();

  // Frees the listed monitors and enumerates those of the whole desktop again.
  void UpdateMonitors();
  int32_t GetMonitorCount() const { return FMonitors->Count(); }
  // Null when index is out of range.
  TDisplayMonitor* GetMonitor(int32_t index) const;

  TPoint GetScreenSize() const;
  // The work area; false (and rect untouched) when the platform cannot tell it.
  bool GetWorkArea(TRect& rect) const;
  // A rectangle of the size centred in the work area; a larger one sticks out
  // on both sides equally.
  void CenteredRect(int32_t width, int32_t height, TRect& rect) const;
  // The union of all monitor rectangles; when the enumeration fails, the
  // desktop window's rectangle; when that fails too, the empty rectangle.
  void GetDesktopRect(TRect& rect) const;
  // Read from the platform at each call.
  TPoint GetPixelsPerInch() const;
  int32_t GetBitsPerPixel() const;

protected:
  void Dispose() override;

private:
  TOwned<TList> FMonitors;
};

// The global screen, made with its monitor list on first use.
TScreen* GetScreen();
// The monitor rectangle of a raw monitor handle; empty when the platform cannot tell it.
void GetMonitorRect(TMonitorHandle monitor, TRect& rect);

// A rectangle of width and height centred in area (halves cut toward zero).
TRect CenterRectIn(const TRect& area, int32_t width, int32_t height);
// A rectangle of a window placement in screen coordinates. The placement of a
// top-level window that is no tool window is in workspace coordinates, whose
// origin is the top-left corner of the work area of the window's monitor: the
// rectangle moves by the offset of that work area within the monitor (a
// taskbar at the top or the left of it).
TRect WorkspaceToScreen(const TRect& rect, const TRect& monitor, const TRect& workArea);
// Extends into by rect; an empty rect adds nothing, an empty into takes rect.
void AddRectToUnion(TRect& into, const TRect& rect);

// Frees the global screen (an exception while freeing is swallowed).
void kxScreenFinalize();
