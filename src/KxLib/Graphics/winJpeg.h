// JPEG pictures decoded into DIB sections: the store's levels become DIB
// views once this unit has started.
#pragma once

#include "kxJpegLoader.h"
#include "winFastDIB.h"

// The picture at 1 / 2^scale as a 24-bit DIB section (the caller owns it),
// the first decoded line at the top; failures as TJpegImage::DecodeToBitmap.
TFastDIB* DecodeToDIB(TJpegImage* image, int32_t scale);

// Makes the JPEG store decode its levels into DIB views.
void winJpegInitialize();
void winJpegFinalize();
