#include "winGdiBlit.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "AffinnBridge2.h"

namespace {

class TWindowDC : public TBlitTarget {
public:
  TWindowDC(HWND window, HDC dc) : FWindow(window), FDC(dc), FWiden(GetDeviceCaps(dc, BITSPIXEL) == 32) {}
  ~TWindowDC() override { ReleaseDC(FWindow, FDC); }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;

  bool Blit(const TEffDIB& dib, const TRect& rect, int32_t sourceX, int32_t sourceY) override {
    const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    if (width <= 0 || height <= 0 || sourceX < 0 || sourceY < 0 || sourceX + width > dib.Width() ||
        sourceY + height > dib.Height())
      return false;
    return FWiden ? BlitWidened(dib, rect, sourceX, sourceY) : BlitRows(dib, rect, sourceX, sourceY);
  }

  bool Fill(const TRect& rect, TColorTriple colour) override {
    HBRUSH brush = CreateSolidBrush(RGB(colour.R, colour.G, colour.B));
    if (!brush) return false;
    const RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
    const bool ok = ::FillRect(FDC, &r, brush) != 0;
    DeleteObject(brush);
    return ok;
  }

private:
  static BITMAPINFO RowsInfo(int32_t width, int32_t height, WORD bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
  }

  // The surface's own 24-bit rows. The source's y counts from the bottom of a
  // bottom-up DIB. Only the rectangle's own scan lines are handed over: given
  // the whole picture, the system may convert all of it for every piece.
  bool BlitRows(const TEffDIB& dib, const TRect& rect, int32_t sourceX, int32_t sourceY) {
    const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    const BITMAPINFO info = RowsInfo(dib.Width(), dib.Height(), 24);
    const int32_t bottom = dib.Height() - sourceY - height;
    const int32_t lines = SetDIBitsToDevice(FDC, rect.Left, rect.Top, static_cast<DWORD>(width),
                                            static_cast<DWORD>(height), sourceX, bottom, static_cast<UINT>(bottom),
                                            static_cast<UINT>(height), dib.Bits() + bottom * dib.Stride(), &info,
                                            DIB_RGB_COLORS);
    return lines > 0;
  }

  // A window of 32 bits a pixel gets 32-bit rows widened here, in bands of
  // rows small enough to stay in the cache (a whole surface would otherwise
  // pass through memory twice more).
  bool BlitWidened(const TEffDIB& dib, const TRect& rect, int32_t sourceX, int32_t sourceY) {
    const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    const int32_t band = std::clamp<int32_t>(BandBytes / (width * 4), 1, height);
    FRows.resize(static_cast<size_t>(width) * static_cast<size_t>(band));
    bool ok = true;
    for (int32_t top = 0; top < height; top += band) {
      const int32_t lines = std::min(band, height - top);
      // Bottom-up: the band's last row first.
      for (int32_t k = 0; k < lines; ++k)
        WidenRowTo32(FRows.data() + static_cast<size_t>(lines - 1 - k) * static_cast<size_t>(width),
                     dib.Row(sourceY + top + k) + static_cast<ptrdiff_t>(sourceX) * 3, static_cast<size_t>(width));
      const BITMAPINFO info = RowsInfo(width, lines, 32);
      ok = SetDIBitsToDevice(FDC, rect.Left, rect.Top + top, static_cast<DWORD>(width), static_cast<DWORD>(lines), 0,
                             0, 0, static_cast<UINT>(lines), FRows.data(), &info, DIB_RGB_COLORS) > 0 &&
           ok;
    }
    return ok;
  }

  static constexpr int32_t BandBytes = 64 * 1024;
  HWND FWindow;
  HDC FDC;
  bool FWiden;
  std::vector<uint32_t> FRows;
};

}  // namespace

std::unique_ptr<TBlitTarget> OpenWindowBlit(TWindowHandle window) {
  HWND hwnd = static_cast<HWND>(window);
  HDC dc = GetDC(hwnd);
  if (!dc) return nullptr;
  return std::make_unique<TWindowDC>(hwnd, dc);
}

void winGdiBlitInitialize() { WindowBlitFactory = &OpenWindowBlit; }

void winGdiBlitFinalize() { WindowBlitFactory = nullptr; }
