// The clipboard as the rest of the system sees it: text and pictures. The
// Windows implementation is TClipboard (winClipbrd); one global instance
// exists while that unit runs. Used from the GUI thread only.
#pragma once

#include "kxBitmap.h"
#include "kxImage.h"

class TClipbrd : public TCommonObject {
public:
  virtual WideString GetText() = 0;
  virtual void SetText(const WideString& text) = 0;
  // An image made from the bitmap (not owning it) put with PutImage.
  virtual bool PutBitmap(TBitmap* bitmap, const WideString& name);
  // False when the image has no picture to put.
  virtual bool PutImage(TImage* image) = 0;
  // A new image (the caller owns it), or null when the clipboard has no picture.
  virtual TImage* GetImage() = 0;

protected:
  void Dispose() override;
};

// The global clipboard (null before winClipbrd starts and after it ends).
extern TClipbrd* Clipbrd;
