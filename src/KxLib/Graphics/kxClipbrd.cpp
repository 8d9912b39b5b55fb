/*
 * Holds the global clipboard pointer, clears it when that object is disposed, and puts bitmaps
 * wrapped as images.
 */
#include "kxClipbrd.h"

TClipbrd* Clipbrd = nullptr;

bool TClipbrd::PutBitmap(TBitmap* bitmap, const WideString& name) {
  if (!bitmap) return false;
  TOwned<TImage> image(ImageFromBitmap(bitmap, false, name));
  return image && PutImage(image.Get());
}

void TClipbrd::Dispose() {
  if (Clipbrd == this) Clipbrd = nullptr;
  TCommonObject::Dispose();
}
