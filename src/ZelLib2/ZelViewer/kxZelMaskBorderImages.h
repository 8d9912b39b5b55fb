// The image-synthesis callback of mask and bordered-picture names: the image
// cache asks it before it opens a name as a file, so LoadCachedImage of a
// "PresetedMask: " or "PictureWithBorder: " name gives the picture the name
// describes (MaskGenerator.h, BorderPicture.h).
//
// A name whose fields describe no picture (a size beyond the bitmap bound, a
// corner radius outside 0..100, an unknown shape, a band that is negative or
// too wide) gives the cache's placeholder with "Image load error:". The picture
// of a bordered name is loaded through the same source, so it may itself be
// any named picture; bordered names nested deeper than MaxBorderNesting give
// the placeholder. A name that neither frames, crops nor resizes its picture
// answers that picture itself (the cache shares its store); a rendered one
// holds its source in a TImageWrapper on its store's tags, with a copy of the
// source's sprite information (TTilesTag).
//
// Threads: the cache calls the callback from the slide loader thread and the
// GUI thread at once, outside every lock but the handle lock of the name. The
// one mask generator is locked; the nesting depth is counted per thread.
#pragma once

#include "kxZelFileAccessor2.h"

inline constexpr int32_t MaxBorderNesting = 8;

// Holds one picture and frees it with itself: hung on a derived picture's
// store tags, it keeps the source alive as long as the derived picture lives.
class TImageWrapper : public TCommonObject {
public:
  // Takes the picture over.
  explicit TImageWrapper(TImage* image) : FImage(image) {}
  TImage* Image() const { return FImage.Get(); }

protected:
  void Dispose() override;

private:
  TOwned<TImage> FImage;
};

// The first wrapper on the picture's store tags, or null (taken under the store's lock).
TImageWrapper* FindImageWrapper(TImage* picture);
// Adds the wrapper (taking it over) to the derived picture's store tags.
void AttachImageWrapper(TImage* derived, TImageWrapper* wrapper);

// The callback (user data: the mask generator); null for names of other kinds.
TImage* SynthesizeMaskBorderImage(void* generator, TFileSource* source, const WideString& fileName);

// Registers the callback, with the process-wide mask generator, on a source;
// the caller owns the handle.
TCallbackHandle* AddMaskBorderCallback(TFileSource* source);

// Makes the mask generator (its progress asks the load callback) and registers
// the callback on the global accessor's source.
void kxZelMaskBorderImagesInitialize();
void kxZelMaskBorderImagesFinalize();
