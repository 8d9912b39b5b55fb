#include "kxHSL.h"

#include <algorithm>
#include <cmath>

#include "kxSaturate.h"
#include "qpLoadCallBack.h"

namespace {

int32_t Round(double v) { return static_cast<int32_t>(RoundHalfEven(v)); }

// A shift scaled to 256 steps, truncated toward zero, in 64 bits: a shift of
// any int32 size has its value there.
int64_t ScaleShift(int32_t value, int32_t full) { return static_cast<int64_t>(value) * 256 / full; }

// A saturation or lightness shift beyond a whole scale gives what the whole
// scale gives (every value clamps to 0 or 255), so it is saturated there and
// the sums with 0..255 stay within int32.
int32_t SaturatedShift(int32_t percent) {
  return static_cast<int32_t>(std::clamp<int64_t>(ScaleShift(percent, 100), -256, 256));
}

}  // namespace

void RGBToHSL255(int32_t& r, int32_t& g, int32_t& b) {
  const int32_t M = std::max({r, g, b}), m = std::min({r, g, b});
  const double L = (M + m) / 2.0;
  double H = 0, S = 0;
  if (M != m) {
    const double d = M - m;
    S = L < 128 ? d * 255 / (M + m) : d * 255 / (510 - M - m);
    if (r == M)
      H = (g - b) / d;
    else if (g == M)
      H = (b - r) / d + 2;
    else
      H = (r - g) / d + 4;
    H *= 42.5;
    if (H < 0)
      H += 255;
    else if (H > 255)
      H -= 255;
  }
  r = Round(H);
  g = Round(S);
  b = Round(L);
}

int32_t HueToChannel255(double h, double m1, double m2) {
  if (h > 255)
    h -= 255;
  else if (h < 0)
    h += 255;
  double v;
  if (h < 42.5)
    v = m1 + (m2 - m1) * h * 6 / 255;
  else if (h < 127.5)
    v = m2;
  else if (h < 170)
    v = m1 + (m2 - m1) * (170 - h) * 6 / 255;
  else
    v = m1;
  return std::clamp(Round(v * 255), 0, 255);
}

void HSLToRGB255(int32_t& h, int32_t& s, int32_t& l) {
  const double H = h, S = s, L = l;
  if (s == 0) {
    h = s = l;
    return;
  }
  const double m2 = L < 128 ? L * (255 + S) / 65025 : (L + S - L * S / 255) / 255;
  const double m1 = 2 * L / 255 - m2;
  h = HueToChannel255(H + 85, m1, m2);
  s = HueToChannel255(H, m1, m2);
  l = HueToChannel255(H - 85, m1, m2);
}

void AdjustHSL(TSysBitmap* bitmap, const TRect& rect, TCommonObject* sender, int32_t hue, int32_t saturation,
               int32_t lightness) {
  if ((hue == 0 && saturation == 0 && lightness == 0) || bitmap == nullptr || bitmap->Format() != A8R8G8B8) return;
  // Any number of full turns wraps away: the shift is kept inside one turn.
  const int32_t dh = static_cast<int32_t>(ScaleShift(hue, 360) % 256);
  const int32_t ds = SaturatedShift(saturation), dl = SaturatedShift(lightness);
  const int32_t left = std::max(rect.Left, 0), right = std::min(rect.Right, bitmap->Width());
  const int32_t top = std::max(rect.Top, 0), bottom = std::min(rect.Bottom, bitmap->Height());
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* p = bitmap->ScanLine(y) + static_cast<size_t>(left) * 4;
    for (int32_t x = left; x < right; ++x, p += 4) {
      int32_t h = p[2], s = p[1], l = p[0];
      RGBToHSL255(h, s, l);
      h += dh;
      if (h < 0)
        h += 256;
      else if (h > 255)
        h -= 256;
      s = std::clamp(s + ds, 0, 255);
      l = std::clamp(l + dl, 0, 255);
      HSLToRGB255(h, s, l);
      p[2] = static_cast<uint8_t>(h);
      p[1] = static_cast<uint8_t>(s);
      p[0] = static_cast<uint8_t>(l);
    }
    if (!CallLoadCallBack(sender)) return;
  }
}
