// The stores of the library's loaders: the scan-line store that halves missing
// levels on demand, the store around a ready bitmap, and the routines SysImage
// installs into kxImage's hooks (images of bitmaps, rotation decoder hooks).
//
// Threads: as every store, under the store's lock (kxImage.h). LoadMipLevel and
// the decoder hook run under it.
#pragma once

#include "SysBitmap.h"
#include "kxImage.h"

class TSysBitmapStore : public TBitmapStore {
public:
  // The parameters (fileName, size, format); the decoder hook from hookFactory
  // when it is given, which may change the parameters first.
  TSysBitmapStore(const WideString& fileName, TSize size, TCommonPixelFormat* format,
                  const TDecoderHookFactory& hookFactory);

  TDecoderHook DecoderHook() const { return FDecoderHook; }

protected:
  // A level the loader decodes directly (with the decoder hook applied), else
  // the level above halved in the working format (A8R8G8B8 for a format with
  // alpha, else R8G8B8). A negative level is an assertion failure.
  void GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass,
                   TMipLevelResult& result) override;
  // Also answers the memory bitmap inside a scan-line view of one when a
  // TDirectBitmap is wanted.
  TBitmap* MatchBitmap(TBitmap* bitmap, TBitmapClass wantedClass, TCommonPixelFormat* format) override;
  // The loader's directly decoded levels; leaves Result.Bitmap null for a level
  // it does not make.
  virtual void LoadMipLevel(int32_t level, TMipLevelResult& result) = 0;

private:
  TSysBitmap* HalvedLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass);

  TDecoderHook FDecoderHook = nullptr;
};

// A store whose level 0 is a ready scan-line bitmap; with owns it frees the
// bitmap when it goes.
class TWrapperBitmapStore : public TSysBitmapStore {
public:
  TWrapperBitmapStore(const WideString& fileName, TSysBitmap* bitmap, bool owns, const TDecoderHookFactory& hookFactory);

  TSysBitmap* Bitmap() const { return FBitmap; }

protected:
  void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
  void Dispose() override;

private:
  bool FOwns;
  TSysBitmap* FBitmap;
};

// Installs ImageFromBitmap and the three rotation hooks.
void SysImageInitialize();
void SysImageFinalize();
