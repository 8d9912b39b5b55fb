// The JPEG store and loader: the loader reads only the header and keeps the
// compressed bytes; levels 0 to 3 are decoded on request at 1/1, 1/2, 1/4 and
// 1/8 by libjpeg's scaled decoding, deeper levels are halved from level 3.
#pragma once

#include "SysImage.h"
#include "kxJpeg.h"

class TJpegBitmapStore : public TSysBitmapStore {
public:
  // Takes the image over (asserted).
  TJpegBitmapStore(const WideString& fileName, TJpegImage* image, const TDecoderHookFactory& hookFactory);

  TJpegImage* Image() const { return FImage; }
  // The level at 1 / 2^scale as a scan-line bitmap in R8G8B8 of JpegLevelClass.
  TSysBitmap* DecodeLevel(int32_t scale);

protected:
  void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
  void Dispose() override;

private:
  void JpegProgress(TCommonObject* sender, TProgressStage stage, int32_t percentDone);

  TJpegImage* FImage;
};

// The class of the decoded levels: TSysBitmap (memory of its own), and on
// Windows the DIB view, which winJpeg sets at start-up.
extern TBitmapClass JpegLevelClass;

// The loader routine (kxImage.h): null, with the stream back where it was, for
// a header libjpeg cannot read, a size of 0, or a decode beyond what the
// picture's data may cost (TJpegImage::LoadFromStreamSize).
TBitmapStore* JpegLoader(TStream* stream, const WideString& fileName, bool ownsStream,
                         const TDecoderHookFactory& hookFactory);

// Registers JpegLoader for ".jpg", ".jpeg", ".jpe" and ".jfif".
void kxJpegLoaderInitialize();
