/*
 * Decodes a bitmap stream into a direct bitmap, wraps it and hands it to a new store, and
 * registers that routine.
 */
#include "SysBitmapLoader.h"

#include "SysImage.h"
#include "kxBitmapLoader.h"

TBitmapStore* BmpLoader(TStream* stream, const WideString& fileName, bool ownsStream,
                        const TDecoderHookFactory& hookFactory) {
  const int64_t start = stream->GetPosition();
  TBitmapStore* store = nullptr;
  try {
    TOwned<TDirectBitmap> bitmap(ReadBitmapFile(*stream));
    if (!bitmap) return nullptr;
    TOwned<TSysDirectWrapper> wrapper(New<TSysDirectWrapper>(bitmap.Release(), true));
    store = New<TWrapperBitmapStore>(fileName, wrapper.Get(), true, hookFactory);
    // Released only once the store exists, so a throwing constructor still leaves the wrapper
    // owned here.
    wrapper.Release();  // the store's now
  } catch (const std::exception&) {
    stream->SetPosition(start);
    return nullptr;
  }
  if (ownsStream) Free(stream);
  return store;
}

void SysBitmapLoaderInitialize() { RegisterImageLoader(BmpLoader, {u".bmp", u".dib"}); }
