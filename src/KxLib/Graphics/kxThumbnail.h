// Previews of images fitted into a box. The preview reads a reduced mip level
// whenever the picture is more than twice the box in both directions.
#pragma once

#include "SysBitmap.h"
#include "kxImage.h"

// The size of a width x height picture fitted into a boxWidth x boxHeight box,
// keeping its proportions (rounded, ties to even; never below 1 pixel).
TSize FitThumbnailSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

// The mip level read for a box: halvings while both sides exceed the box, less
// one (0 for at most one halving), so the level is never smaller than the box.
int32_t ThumbnailLevel(TSize size, int32_t boxWidth, int32_t boxHeight);

// A new bitmap (the caller owns it) with the image fitted into the box (both
// sides at least 1, asserted); null for no image or no level bitmap. With
// noEnlarge a picture smaller than the box keeps its size. An opaque result
// (opaque set, or an image without alpha) is R8G8B8, an image with alpha drawn
// over background; otherwise the result is A8R8G8B8 and transparent pixels
// take background with alpha 0. The result is made by the bitmap factory in
// resultClass: a scan-line bitmap by default, a DIB view (TDibBitmap, which
// owns its DIB section) on Windows when asked for.
TSysBitmap* MakeThumbnail(TImage* image, int32_t maxWidth, int32_t maxHeight, TColorARGB background,
                          bool noEnlarge, bool opaque, TBitmapClass resultClass = &TSysBitmap::ClassInfo);
