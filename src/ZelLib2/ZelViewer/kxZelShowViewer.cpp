#include "kxZelShowViewer.h"

#include <algorithm>

#include "kxSaturate.h"

int32_t MonitorIndex(const TScreen& screen, int32_t display) {
  const int32_t count = screen.GetMonitorCount();
  if (display >= 1 && display <= count) return display - 1;
  for (int32_t i = count - 1; i >= 1; --i)
    if (screen.GetMonitor(i)->IsPrimary()) return i;
  return 0;
}

TRect ShowWindowBounds(TSize requested, bool bordered, TSize overhead, const TRect& area) {
  const int32_t rw = std::max(requested.Width, 1), rh = std::max(requested.Height, 1);
  const int32_t ow = bordered ? overhead.Width : 0, oh = bordered ? overhead.Height : 0;
  const int64_t areaW = static_cast<int64_t>(area.Right) - area.Left, areaH = static_cast<int64_t>(area.Bottom) - area.Top;
  int64_t w = static_cast<int64_t>(rw) + ow, h = static_cast<int64_t>(rh) + oh;
  if (areaW < w || areaH < h) {
    const double s = std::min(static_cast<double>(areaW - ow) / rw, static_cast<double>(areaH - oh) / rh);
    w = std::max(RoundToInt32(rw * s), 1) + static_cast<int64_t>(ow);
    h = std::max(RoundToInt32(rh * s), 1) + static_cast<int64_t>(oh);
  }
  const int32_t left = SaturateToInt32(area.Left + (areaW - w) / 2), top = SaturateToInt32(area.Top + (areaH - h) / 2);
  return {left, top, SaturateToInt32(left + w), SaturateToInt32(top + h)};
}
