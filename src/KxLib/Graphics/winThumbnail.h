// Previews of images as DIB sections, for windows that draw them with GDI.
#pragma once

#include "kxThumbnail.h"
#include "winFastDIB.h"

// MakeThumbnail (kxThumbnail.h) into a 24-bit DIB (opaque results) or a 32-bit
// DIB; the caller owns it. Null for no image or no level bitmap.
TFastDIB* MakeThumbnailDIB(TImage* image, int32_t maxWidth, int32_t maxHeight, TColorARGB background,
                           bool noEnlarge, bool opaque);
