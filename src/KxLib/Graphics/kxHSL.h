// Hue, saturation and lightness of 32-bit pixels, all three on a 0..255 scale:
// hue 0..255 is the colour circle (42.5 per sextant, 255 a full turn).
#pragma once

#include <cstdint>

#include "SysBitmap.h"

// In place: (R, G, B) 0..255 become (H, S, L), rounded, ties to even.
void RGBToHSL255(int32_t& r, int32_t& g, int32_t& b);
// In place: (H, S, L) become (R, G, B).
void HSLToRGB255(int32_t& h, int32_t& s, int32_t& l);
// One channel of HSLToRGB255 for hue h (one turn either side), m1 and m2 the
// lower and upper levels; 0..255.
int32_t HueToChannel255(double h, double m1, double m2);

// Shifts the hue (degrees), saturation and lightness (percent) of the pixels of
// rect, clipped to the bitmap; alpha is kept. Nothing when all three are 0 or
// the bitmap is not A8R8G8B8. The load callback is asked with sender after each
// row and false ends the work.
void AdjustHSL(TSysBitmap* bitmap, const TRect& rect, TCommonObject* sender, int32_t hue, int32_t saturation,
               int32_t lightness);
