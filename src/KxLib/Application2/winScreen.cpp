/*
 * Answers questions about monitors, work area, resolution and colour depth through the Windows
 * API. The monitor queries go through two function pointers that start at look-up functions: the
 * first call swaps in the USER32 export, or stays with the one-monitor fallback when there is
 * none. winScreenInitialize must run before these pointers are used, and winScreenFinalize puts
 * back the screen system it replaced.
 */
#include "winScreen.h"

#include <cstring>

#include "kxScreen.h"

const HMONITOR SingleMonitorHandle = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x12340042));

namespace {

using TEnumDisplayMonitors = BOOL(WINAPI*)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
using TGetMonitorInfoA = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);

// The size of MONITORINFO (40) and of MONITORINFOEXA (72).
constexpr DWORD MonitorInfoSize = sizeof(MONITORINFO);
constexpr DWORD MonitorInfoExSize = sizeof(MONITORINFOEXA);

HMODULE User32 = nullptr;
TEnumDisplayMonitors EnumDisplayMonitorsProc = nullptr;
TGetMonitorInfoA GetMonitorInfoAProc = nullptr;
// Each flag records that the search was made, not that it succeeded, so a missing export is
// searched for only once.
bool EnumLookedUp = false;
bool InfoLookedUp = false;

// The real function of USER32 when it has one.
template <class F>
F LookUp(const char* name, bool& lookedUp) {
  lookedUp = true;
  return User32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(User32, name))) : nullptr;
}

// On success the pointer is replaced, so later calls bypass this function. On failure the pointer
// stays here, and each later call goes straight to the one-monitor answer.
BOOL WINAPI EnumDisplayMonitorsFirstCall(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data) {
  if (!EnumLookedUp) {
    if (auto real = LookUp<TEnumDisplayMonitors>("EnumDisplayMonitors", EnumLookedUp)) {
      EnumDisplayMonitorsProc = real;
      return real(dc, clip, callback, data);
    }
  }
  return SingleMonitorEnumDisplayMonitors(dc, clip, callback, data);
}

BOOL WINAPI GetMonitorInfoAFirstCall(HMONITOR monitor, LPMONITORINFO info) {
  if (!InfoLookedUp) {
    if (auto real = LookUp<TGetMonitorInfoA>("GetMonitorInfoA", InfoLookedUp)) {
      GetMonitorInfoAProc = real;
      return real(monitor, info);
    }
  }
  return SingleMonitorGetMonitorInfoA(monitor, info);
}

TRect ToRect(const RECT& r) { return TRect{r.left, r.top, r.right, r.bottom}; }

// Returning TRUE keeps the enumeration going; FALSE would end it after the first monitor.
BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  reinterpret_cast<std::vector<TMonitorHandle>*>(data)->push_back(monitor);
  return TRUE;
}

class TWinScreenSystem : public TScreenSystem {
public:
  bool EnumMonitors(std::vector<TMonitorHandle>& monitors) override {
    return EnumDisplayMonitorsProc(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors)) != FALSE;
  }

  bool GetMonitorRect(TMonitorHandle monitor, TRect& rect) override {
    MONITORINFOEXA info = {};
    // The system reads cbSize to learn which structure it was given, so it must be set before the
    // call.
    info.cbSize = MonitorInfoExSize;
    if (!GetMonitorInfoAProc(static_cast<HMONITOR>(monitor), &info)) return false;
    rect = ToRect(info.rcMonitor);
    return true;
  }

  bool IsPrimaryMonitor(TMonitorHandle monitor) override {
    MONITORINFO info = {};
    info.cbSize = MonitorInfoSize;
    return GetMonitorInfoAProc(static_cast<HMONITOR>(monitor), &info) && (info.dwFlags & MONITORINFOF_PRIMARY);
  }

  TPoint GetScreenSize() override { return TPoint{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

  bool GetWorkArea(TRect& rect) override {
    RECT area;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) return false;
    rect = ToRect(area);
    return true;
  }

  bool GetDesktopWindowRect(TRect& rect) override {
    RECT r;
    if (!GetWindowRect(GetDesktopWindow(), &r)) return false;
    rect = ToRect(r);
    return true;
  }

  TPoint GetPixelsPerInch() override {
    // A null window gives the device context of the whole screen. It is borrowed, so it goes back
    // with ReleaseDC, whereas the one made by CreateDCA below is destroyed with DeleteDC.
    HDC dc = GetDC(nullptr);
    TPoint ppi{GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)};
    ReleaseDC(nullptr, dc);
    return ppi;
  }

  int32_t GetBitsPerPixel() override {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!dc) return 0;
    int32_t bits = GetDeviceCaps(dc, BITSPIXEL);
    DeleteDC(dc);
    return bits;
  }
};

TWinScreenSystem WinScreenSystem;
TScreenSystem* PreviousSystem = nullptr;

}  // namespace

BOOL WINAPI SingleMonitorEnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data) {
  RECT rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (dc) {
    RECT box;
    POINT origin;
    if (GetClipBox(dc, &box) == ERROR || !GetDCOrgEx(dc, &origin)) return FALSE;
    OffsetRect(&box, origin.x, origin.y);
    // An empty intersection is not a failure: the result is TRUE and the callback is not called.
    if (!IntersectRect(&rect, &rect, &box)) return TRUE;
  }
  if (clip && !IntersectRect(&rect, &rect, clip)) return TRUE;
  if (IsRectEmpty(&rect)) return TRUE;
  return callback(SingleMonitorHandle, dc, &rect, data);
}

BOOL WINAPI SingleMonitorGetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  RECT workArea;
  // All checks come before the first write, so a refused call leaves info untouched. Only the
  // handle given out by the fallback enumeration is accepted.
  if (monitor != SingleMonitorHandle || !info || info->cbSize < MonitorInfoSize ||
      !SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0))
    return FALSE;
  info->rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  info->rcWork = workArea;
  info->dwFlags = MONITORINFOF_PRIMARY;
  // The device name is written only when the caller's structure has room for it: a cbSize of 40
  // gets none, 72 gets "DISPLAY".
  if (info->cbSize >= MonitorInfoExSize) std::strcpy(reinterpret_cast<LPMONITORINFOEXA>(info)->szDevice, "DISPLAY");
  return TRUE;
}

bool GetWindowMonitorAreas(HWND window, TRect& monitor, TRect& workArea) {
  using TMonitorFromWindow = HMONITOR(WINAPI*)(HWND, DWORD);
  // Looked up once, on the first call, and kept for the rest of the run.
  static const auto monitorFromWindow = reinterpret_cast<TMonitorFromWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("USER32.DLL"), "MonitorFromWindow")));
  // Without MonitorFromWindow the unit's own handle is used, which SingleMonitorGetMonitorInfoA
  // recognises when GetMonitorInfoA is missing too.
  HMONITOR handle = monitorFromWindow ? monitorFromWindow(window, MONITOR_DEFAULTTONEAREST) : SingleMonitorHandle;
  MONITORINFO info = {};
  info.cbSize = MonitorInfoSize;
  if (!handle || !GetMonitorInfoAProc(handle, &info)) return false;
  monitor = ToRect(info.rcMonitor);
  workArea = ToRect(info.rcWork);
  return true;
}

void winScreenInitialize() {
  User32 = GetModuleHandleA("USER32.DLL");
  EnumDisplayMonitorsProc = EnumDisplayMonitorsFirstCall;
  GetMonitorInfoAProc = GetMonitorInfoAFirstCall;
  EnumLookedUp = InfoLookedUp = false;
  // Installed last, so the screen system cannot be asked before its function pointers are set.
  PreviousSystem = SetScreenSystem(&WinScreenSystem);
}

void winScreenFinalize() { SetScreenSystem(PreviousSystem); }
