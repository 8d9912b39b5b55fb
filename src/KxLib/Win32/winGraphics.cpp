/*
 * Keeps the screen's vertical resolution, 96 until winGraphicsInitialize reads it, for new fonts.
 */
#include "winGraphics.h"

namespace {
int32_t ScreenPixelsPerInch = 96;
}

TFont::TFont() : PixelsPerInch(ScreenPixelsPerInch) {}

void winGraphicsInitialize() {
  if (HDC dc = GetDC(nullptr)) {
    ScreenPixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
  }
}
