#include "winGdiBlit.h"

#include <windows.h>

#include "AffinnBridge2.h"

namespace {

class TWindowDC : public TBlitTarget {
public:
  TWindowDC(HWND window, HDC dc) : FWindow(window), FDC(dc) {}
  ~TWindowDC() override { ReleaseDC(FWindow, FDC); }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;

  bool Blit(const TEffDIB& dib, const TRect& rect, int32_t sourceX, int32_t sourceY) override {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = dib.Width();
    info.bmiHeader.biHeight = dib.Height();  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    // The source's y counts from the bottom of a bottom-up DIB. Only the
    // rectangle's own scan lines are handed over: given the whole picture, the
    // system may convert all of it for every piece of a frame.
    const int32_t bottom = dib.Height() - sourceY - height;
    if (bottom < 0 || height <= 0 || bottom + height > dib.Height()) return false;
    const int32_t lines = SetDIBitsToDevice(FDC, rect.Left, rect.Top, static_cast<DWORD>(width),
                                            static_cast<DWORD>(height), sourceX, bottom, static_cast<UINT>(bottom),
                                            static_cast<UINT>(height), dib.Bits() + bottom * dib.Stride(), &info,
                                            DIB_RGB_COLORS);
    return lines > 0;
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
  HWND FWindow;
  HDC FDC;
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
