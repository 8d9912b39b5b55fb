// Pictures of a few pixels or none, for the drawers' hostile cases: a size of
// 0 on either side is a store that claims that size and never makes a level,
// as a damaged file does; anything else is a grey bitmap of that size.
#pragma once

#include "SysBitmap.h"
#include "SysImage.h"

class TNoPixelStore : public TSysBitmapStore {
public:
  explicit TNoPixelStore(TSize size) : TSysBitmapStore(u"no pixels", size, A8R8G8B8, TDecoderHookFactory()) {}

protected:
  void LoadMipLevel(int32_t, TMipLevelResult&) override {}
};

// The caller owns the picture.
inline TImage* NewTinyPicture(int32_t width, int32_t height, uint8_t grey = 128) {
  if (width <= 0 || height <= 0) {
    auto none = MakeRef<TNoPixelStore>(TSize{width, height});
    return New<TImage>(none.Get());
  }
  TSysBitmap* bitmap = CreateSysBitmap(width, height, A8R8G8B8);
  bitmap->FillRect({0, 0, width, height}, 0xFF000000u | grey * 0x010101u);
  auto store = MakeRef<TWrapperBitmapStore>(u"tiny", bitmap, true, TDecoderHookFactory());
  return New<TImage>(store.Get());
}
