/*
 * Decodes a JPEG through a temporary DIB view, then detaches the DIB so that it outlives the view.
 */
#include "winJpeg.h"

TFastDIB* DecodeToDIB(TJpegImage* image, int32_t scale) {
  TOwned<TSysBitmap> view(image->DecodeToBitmap(scale, &TDibBitmap::ClassInfo));
  return static_cast<TDibBitmap*>(view.Get())->ReleaseDIB();
}

void winJpegInitialize() { JpegLevelClass = &TDibBitmap::ClassInfo; }
void winJpegFinalize() { JpegLevelClass = &TSysBitmap::ClassInfo; }
