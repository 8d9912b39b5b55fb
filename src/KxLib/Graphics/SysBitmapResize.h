// Bilinear resizing of one 32-bit rectangle into another.
#pragma once

#include "SysBitmap.h"

// Fills destRect of destination (only the part inside the bitmap) from
// sourceRect of source, both A8R8G8B8 (asserted): the first and last columns
// and rows of destRect sample the first and last of sourceRect. A pixel whose
// alpha comes out 0 is written as color, any other as it is (no blending). An
// empty source rectangle draws nothing.
void ResizeIntoRect(TSysBitmap* destination, TSysBitmap* source, const TRect& destRect, TColorARGB color,
                    const TRect& sourceRect);
