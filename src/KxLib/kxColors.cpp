/*
 * Converts, mixes and compares colours with integer arithmetic and no shared state. Packing with
 * alpha goes through RGBAToColor and filling a triple through RGBToTriple, so each byte order is
 * written down once. Blending divides by 256 instead of 255, so results round slightly.
 */
#include "kxColors.h"

namespace {

inline int Channel(TColorARGB c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
inline int Alpha(TColorARGB c) { return Channel(c, 24); }

// floor(x / 256) for any sign: an arithmetic shift (C++ "/" truncates toward zero).
inline int FloorDiv256(int x) { return x >> 8; }

}  // namespace

void RGBToTriple(uint8_t red, uint8_t green, uint8_t blue, TColorTriple& triple) {
  triple.B = blue;
  triple.G = green;
  triple.R = red;
}

TColorARGB RGBAToColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
         blue;
}

TColorARGB ColorWithAlpha(uint8_t alpha, const TColorTriple& triple) {
  return RGBAToColor(triple.R, triple.G, triple.B, alpha);
}

TColorRef ColorToColorRef(TColorARGB color) {
  return (color & 0xFF) << 16 | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

void ColorRefToTriple(TColorRef color, TColorTriple& triple) {
  RGBToTriple(static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16), triple);
}

// Halving first avoids a carry between channels, and the masks drop the bit shifted in from the
// channel above. The last term restores the half lost twice when both are odd: 3 and 5 give 1 + 2
// + 1 = 4.
TColorARGB AverageColors(TColorARGB a, TColorARGB b) {
  return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu) + (a & b & 0x01010101u);
}

void BlendColorOver(TColorARGB* pixel, TColorARGB color) {
  const TColorARGB d = *pixel;
  const int sa = Alpha(color), da = Alpha(d);
  // Together with the next test this leaves both alphas at 1 to 254, so the divisor a below cannot
  // be zero.
  if (sa == 0) return;
  if (sa == 255 || da == 0) {
    *pixel = color;
    return;
  }
  TColorARGB result = 0;
  if (da == 255) {
    for (int shift = 0; shift < 24; shift += 8) {
      int dc = Channel(d, shift), sc = Channel(color, shift);
      result |= static_cast<TColorARGB>((dc + FloorDiv256(sa * (sc - dc))) & 0xFF) << shift;
    }
    *pixel = result | 0xFF000000u;
    return;
  }
  // Both partly transparent: the alpha of the union, and each channel weighted
  // by what each side contributes. Every term here is non-negative.
  const int a = sa + da - FloorDiv256(sa * da);
  const int64_t k = 65536 / a;
  for (int shift = 0; shift < 24; shift += 8) {
    int dc = Channel(d, shift), sc = Channel(color, shift);
    // With both alphas 128 and both channels 255, a is 192, k 341 and weighted 49024, which gives
    // 255.
    int64_t weighted = dc * da + sa * (sc - FloorDiv256(dc * da));
    result |= static_cast<TColorARGB>((weighted * k) >> 16) << shift;
  }
  *pixel = result | static_cast<TColorARGB>(a >= 256 ? 255 : a) << 24;
}

bool SameTriple(const TColorTriple& a, const TColorTriple& b) { return a.B == b.B && a.G == b.G && a.R == b.R; }

bool SameColor(TColorARGB a, TColorARGB b, bool transparentAreSame) {
  return a == b || (transparentAreSame && Alpha(a) == 0 && Alpha(b) == 0);
}
