/*
 * Opens a JPEG by its header and leaves the pixels compressed until a level is asked for.
 * JpegLoader fills a TJpegImage and, once its size proves positive, hands it to a
 * TJpegBitmapStore, which decodes scales 0 to 3 from it and frees it in Dispose. Progress runs
 * from the image's OnProgress through JpegProgress to the store's own callback.
 */
#include "kxJpegLoader.h"

TJpegBitmapStore::TJpegBitmapStore(const WideString& fileName, TJpegImage* image, const TDecoderHookFactory& hookFactory)
    : TSysBitmapStore(fileName, image ? image->GetSize() : TSize{}, B8G8R8, hookFactory), FImage(image) {
  KX_ASSERT_MSG(image, "TJpegBitmapStore.Create - Image not Assigned");
  FImage->OnProgress = [this](TCommonObject* sender, TProgressStage stage, int32_t percentDone) {
    JpegProgress(sender, stage, percentDone);
  };
}

// The store's progress method answers false to stop the decode.
void TJpegBitmapStore::JpegProgress(TCommonObject*, TProgressStage, int32_t percentDone) {
  const TBitmapProgress progress = Progress();
  // At percentDone 50 the callback gets 0.5; its false becomes an EAbort, on which the decode
  // answers the lines finished so far.
  if (progress && !progress(static_cast<float>(percentDone) / 100.0f)) throw EAbort("JPEG decode stopped");
}

TBitmapClass JpegLevelClass = &TSysBitmap::ClassInfo;

TSysBitmap* TJpegBitmapStore::DecodeLevel(int32_t scale) { return FImage->DecodeToBitmap(scale, JpegLevelClass); }

void TJpegBitmapStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
  if (level < 0 || level > 3) return;  // deeper levels are halved from the one above
  result = {DecodeLevel(level), true, level};
  const TBitmapProgress progress = Progress();
  if (progress) progress(1.0f);
}

void TJpegBitmapStore::Dispose() {
  TSysBitmapStore::Dispose();
  FreeAndNil(FImage);
}

TBitmapStore* JpegLoader(TStream* stream, const WideString& fileName, bool ownsStream,
                         const TDecoderHookFactory& hookFactory) {
  const int64_t start = stream->GetPosition();
  TOwned<TJpegImage> image(New<TJpegImage>());
  image->BestSpeed = true;
  try {
    image->LoadFromStream(*stream);
  } catch (const std::exception&) {
    stream->SetPosition(start);
    return nullptr;
  }
  const TSize size = image->GetSize();
  if (size.Width <= 0 || size.Height <= 0) {
    stream->SetPosition(start);
    return nullptr;
  }
  TBitmapStore* store = New<TJpegBitmapStore>(fileName, image.Release(), hookFactory);
  // Both null returns above leave the stream alive and back at start, so a caller that passed
  // ownsStream still holds it then.
  if (ownsStream) Free(stream);
  return store;
}

void kxJpegLoaderInitialize() { RegisterImageLoader(JpegLoader, {u".jpg", u".jpeg", u".jpe", u".jfif"}); }
