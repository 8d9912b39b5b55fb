// The Windows answers of the screen: monitors through EnumDisplayMonitors and
// GetMonitorInfoA, looked up in USER32 on first use. Where USER32 lacks them
// (systems without multi-monitor support) the unit serves one monitor itself.
#pragma once

#include <windows.h>

#include "qpTypes.h"

// The handle of the one monitor that the unit serves itself.
extern const HMONITOR SingleMonitorHandle;

// The unit's own answers where USER32 has no multi-monitor functions: one
// monitor of the screen's size, primary, with the system's work area.
BOOL WINAPI SingleMonitorEnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data);
BOOL WINAPI SingleMonitorGetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);

// The rectangle and the work area of the monitor nearest to window (for a
// minimised window, the one it was on before); false when the system cannot
// tell them.
bool GetWindowMonitorAreas(HWND window, TRect& monitor, TRect& workArea);

// Installs the Windows screen system; the monitor functions start as look-ups.
void winScreenInitialize();
void winScreenFinalize();
