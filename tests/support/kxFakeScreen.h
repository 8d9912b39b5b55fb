// A desktop for the screen's answers, described by the test (install it with
// SetScreenSystem).
#pragma once

#include <vector>

#include "kxScreen.h"

// A desktop described by the test.
class TFakeScreen : public TScreenSystem {
public:
  // The screen hands out pointers to these as monitor handles.
  struct TMonitor {
    TRect Rect;
    bool Primary;
    bool InfoFails = false;
  };

  bool EnumMonitors(std::vector<TMonitorHandle>& monitors) override {
    if (EnumFails) return false;
    // Handles are addresses of the vector's elements: adding or removing monitors afterwards can
    // leave them dangling. The list is appended to, not cleared.
    for (TMonitor& m : Monitors) monitors.push_back(&m);
    return true;
  }
  bool GetMonitorRect(TMonitorHandle monitor, TRect& rect) override {
    auto* m = static_cast<TMonitor*>(monitor);
    if (m->InfoFails) return false;
    rect = m->Rect;
    return true;
  }
  bool IsPrimaryMonitor(TMonitorHandle monitor) override {
    auto* m = static_cast<TMonitor*>(monitor);
    // A monitor whose information fails is not primary, even with Primary set.
    return !m->InfoFails && m->Primary;
  }
  TPoint GetScreenSize() override { return ScreenSize; }
  bool GetWorkArea(TRect& rect) override {
    if (WorkAreaFails) return false;
    rect = WorkArea;
    return true;
  }
  bool GetDesktopWindowRect(TRect& rect) override {
    if (DesktopWindowFails) return false;
    rect = DesktopWindow;
    return true;
  }
  TPoint GetPixelsPerInch() override { return PixelsPerInch; }
  int32_t GetBitsPerPixel() override { return BitsPerPixel; }

  // The sizes below are not derived from this list, so a test that changes the monitors sets them
  // as well.
  std::vector<TMonitor> Monitors{{TRect{0, 0, 1280, 1024}, true}};
  bool EnumFails = false;
  TPoint ScreenSize{1280, 1024};
  // By default 40 rows shorter than the monitor, so a mix-up of the two areas shows.
  TRect WorkArea{0, 0, 1280, 984};
  bool WorkAreaFails = false;
  TRect DesktopWindow{0, 0, 1280, 1024};
  bool DesktopWindowFails = false;
  TPoint PixelsPerInch{96, 96};
  int32_t BitsPerPixel = 32;
};
