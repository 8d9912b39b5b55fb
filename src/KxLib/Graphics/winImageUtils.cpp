/*
 * Shows a picture scaled to a child window and keeps two objects for it: the loaded picture, and a
 * thumbnail derived from it for the current client size. Loading and clearing replace both, while
 * a resize drops only the thumbnail. Paint builds the thumbnail when it is missing, so scaling
 * runs once per size and not on each paint, then copies it from its DIB's device context and fills
 * the rest with the button-face colour.
 */
#include "winImageUtils.h"

#include <commctrl.h>

#include "kxThumbnail.h"
#include "winFastDIB.h"

namespace {

// The button-face colour as 0x00RRGGBB.
TColorARGB ButtonFace() {
  // A COLORREF keeps red in its low byte, so the channels are taken apart and put back in the
  // opposite order.
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  return (static_cast<TColorARGB>(GetRValue(c)) << 16) | (static_cast<TColorARGB>(GetGValue(c)) << 8) | GetBValue(c);
}

// Copies the thumbnail, a view over a DIB section, to the device context at (x, y).
void DrawThumbnail(HDC dc, TSysBitmap* thumb, int32_t x, int32_t y) {
  if (thumb->BitmapClass() != &TDibBitmap::ClassInfo) return;  // the factory made no DIB for its format
  TFastDIB* dib = static_cast<TDibBitmap*>(thumb)->DIB();
  BitBlt(dc, x, y, thumb->Width(), thumb->Height(), dib->DC(), 0, 0, SRCCOPY);
}

}  // namespace

void TImagePanel::Dispose() {
  FThumbnail.Reset();
  FPicture.Reset();
  TWinPanel::Dispose();
}

void TImagePanel::DropThumbnail() { FThumbnail.Reset(); }

void TImagePanel::Clear() {
  FPicture.Reset();
  DropThumbnail();
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

bool TImagePanel::LoadFromFile(const WideString& fileName) {
  Clear();
  try {
    FPicture.Reset(LoadImageFromFile(fileName));
  } catch (...) {
    FPicture.Reset();
  }
  return FPicture.Get() != nullptr;
}

LRESULT TImagePanel::WndProc(TWndProcArgs& args) {
  switch (args.Msg) {
    case WM_SIZE:
      DropThumbnail();
      InvalidateRect(args.Window, nullptr, TRUE);
      break;
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids flicker: Paint fills the area around the
      // thumbnail itself.
      return 1;
    case WM_PAINT:
      Paint(args.Window);
      return 0;
  }
  return TWinPanel::WndProc(args);
}

void TImagePanel::Paint(HWND window) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  RECT client{};
  GetClientRect(window, &client);
  if (FPicture && client.right > 0 && client.bottom > 0) {
    if (!FThumbnail) {
      try {
        FThumbnail.Reset(MakeThumbnail(FPicture.Get(), client.right, client.bottom, ButtonFace(), true, true,
                                         &TDibBitmap::ClassInfo));
      } catch (...) {
        // A failed thumbnail stays null, so this paint fills plain background and the next one
        // tries again.
        FThumbnail.Reset();
      }
    }
  }
  if (FPicture && FThumbnail) {
    const int32_t w = FThumbnail->Width(), h = FThumbnail->Height();
    // A 120 x 100 thumbnail in a 200 x 100 client gets x = 40, y = 0: two side bands 40 wide,
    // while the top and bottom bands are empty and skipped.
    const int32_t x = (client.right - w) / 2, y = (client.bottom - h) / 2;
    DrawThumbnail(dc, FThumbnail.Get(), x, y);
    // The bands around the thumbnail.
    const RECT bands[] = {{0, 0, client.right, y},
                          {0, y + h, client.right, client.bottom},
                          {0, y, x, y + h},
                          {x + w, y, client.right, y + h}};
    for (const RECT& band : bands)
      if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, face);
  } else {
    FillRect(dc, &ps.rcPaint, face);
  }
  EndPaint(window, &ps);
}

void winImageUtilsInitialize() { InitCommonControls(); }
