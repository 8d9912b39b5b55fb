// Colour values: 32-bit ARGB pixels, 3-byte triples and Windows colour values.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "colours are laid out for little-endian memory");

// 0xAARRGGBB, in memory blue, green, red, alpha (the "A8R8G8B8" pixel). Not premultiplied.
using TColorARGB = uint32_t;
// A Windows colour value, 0x00BBGGRR (red in the low byte): the form of the show settings.
using TColorRef = uint32_t;

// The 24-bit pixel: blue, green, red.
struct TColorTriple {
  uint8_t B = 0, G = 0, R = 0;
};
static_assert(sizeof(TColorTriple) == 3);

void RGBToTriple(uint8_t red, uint8_t green, uint8_t blue, TColorTriple& triple);
TColorARGB RGBAToColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
TColorARGB ColorWithAlpha(uint8_t alpha, const TColorTriple& triple);
// Red and blue swapped, alpha dropped.
TColorRef ColorToColorRef(TColorARGB color);
void ColorRefToTriple(TColorRef color, TColorTriple& triple);
// Per channel, alpha included: (a + b) shr 1.
TColorARGB AverageColors(TColorARGB a, TColorARGB b);
// Blends color over the pixel in place (straight alpha).
void BlendColorOver(TColorARGB* pixel, TColorARGB color);
bool SameTriple(const TColorTriple& a, const TColorTriple& b);
// Equal, or both fully transparent when transparentAreSame is set.
bool SameColor(TColorARGB a, TColorARGB b, bool transparentAreSame);
