/*
 * Makes the thumbnail as a DIB view and detaches the DIB, so that freeing the view leaves it to
 * the caller.
 */
#include "winThumbnail.h"

TFastDIB* MakeThumbnailDIB(TImage* image, int32_t maxWidth, int32_t maxHeight, TColorARGB background,
                           bool noEnlarge, bool opaque) {
  TOwned<TSysBitmap> view(
      MakeThumbnail(image, maxWidth, maxHeight, background, noEnlarge, opaque, &TDibBitmap::ClassInfo));
  if (!view) return nullptr;
  TFastDIB* dib = static_cast<TDibBitmap*>(view.Get())->ReleaseDIB();
  return dib;
}
