/*
 * Holds the screen's pixels per inch, 96 until initialised, and scales dialog measures by the
 * vertical value; a later change of the screen's resolution is not picked up unless the
 * initialisation runs again.
 */
#include "kxScreenMetrics.h"

#include <algorithm>

#include "kxSaturate.h"
#include "kxScreen.h"

namespace {

constexpr int32_t DefaultPixelsPerInch = 96;

int32_t ScreenDpiX = DefaultPixelsPerInch;
int32_t ScreenDpiY = DefaultPixelsPerInch;

}  // namespace

int32_t ScaleByPixelsPerInch(int32_t value, int32_t pixelsPerInchY) {
  // The factor is kept in single precision, as the dialogs were laid out with it.
  float factor = static_cast<float>(pixelsPerInchY) / static_cast<float>(DefaultPixelsPerInch);
  return RoundToInt32(static_cast<double>(value) * factor);
}

int32_t ScaleByDpi(int32_t value) { return ScaleByPixelsPerInch(value, ScreenDpiY); }

uint16_t ScaleByDpiWord(uint16_t value) {
  // Clamped before narrowing: 60000 at 120 pixels per inch is 75000 and becomes 65535 instead of
  // wrapping to 9464.
  return static_cast<uint16_t>(std::clamp(ScaleByPixelsPerInch(value, ScreenDpiY), 0, 0xFFFF));
}

int32_t GetScreenDpiX() { return ScreenDpiX; }

void kxScreenMetricsInitialize() {
  TScreenSystem* system = CurrentScreenSystem();
  TPoint ppi = system ? system->GetPixelsPerInch() : TPoint{DefaultPixelsPerInch, DefaultPixelsPerInch};
  ScreenDpiX = ppi.X;
  ScreenDpiY = ppi.Y;
}
