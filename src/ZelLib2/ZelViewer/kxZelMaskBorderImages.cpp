#include "kxZelMaskBorderImages.h"

#include <string_view>

#include "BorderPicture.h"
#include "MaskGenerator.h"
#include "kxShowLookups.h"
#include "kxZelImageCache.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"

namespace {

TMaskGenerator* Generator = nullptr;
TCallbackHandle* GlobalRegistration = nullptr;

// Per thread: how many bordered pictures the thread is making inside each other.
thread_local int32_t BorderDepth = 0;

// Names are compared ignoring case, as the cache keys them.

TImage* MakeMaskPicture(TMaskGenerator* generator, const WideString& name) {
  TImage* mask = generator->MakeMask(ParseMaskName(name));
  return mask ? mask : LoadErrorPicture(name);
}

bool IsWholePicture(const TRect& r, const TImage& picture) {
  return r.Left == 0 && r.Top == 0 && r.Right == picture.Width() && r.Bottom == picture.Height();
}

// The sprite grid of the source stays with the framed picture (a copy: other
// objects may show the source as it is).
void CopyTilesTagTo(TImage* source, TImage* derived) {
  TTilesTag* copy = nullptr;
  {
    TLockGuard<TCriticalSection> guard(source->Store()->Lock());
    TList* tags = source->Store()->GetTags();
    for (int32_t i = 0; i < tags->Count() && !copy; ++i)
      if (auto* tag = dynamic_cast<TTilesTag*>(tags->Get(i))) copy = CopyTilesTag(*tag);
  }
  if (!copy) return;
  TLockGuard<TCriticalSection> guard(derived->Store()->Lock());
  derived->Store()->GetTags()->Add(copy);
}

TImage* MakeBorderPicture(TFileSource* source, const WideString& name) {
  if (BorderDepth >= MaxBorderNesting) return LoadErrorPicture(name);
  const TBorderParams params = ParseBorderName(name);
  TOwned<TImage> picture;
  {
    ++BorderDepth;
    struct TLeave {
      ~TLeave() { --BorderDepth; }
    } leave;
    picture.Reset(LoadCachedImage(source, params.SourceFile));
  }
  if (!picture) return LoadErrorPicture(name);
  // Neither band, crop nor resize: the picture itself, with nothing copied.
  if (!params.HasBorder && IsWholePicture(GetBorderLayout(params, picture->Width(), picture->Height(), 1), *picture))
    return picture.Release();
  TImage* bordered = RenderBorderPicture(picture.Get(), params);
  if (!bordered) return LoadErrorPicture(name);
  CopyTilesTagTo(picture.Get(), bordered);
  AttachImageWrapper(bordered, New<TImageWrapper>(picture.Release()));
  return bordered;
}

}  // namespace

void TImageWrapper::Dispose() {
  FImage.Reset();
  TCommonObject::Dispose();
}

TImageWrapper* FindImageWrapper(TImage* picture) {
  if (!picture || !picture->Store()) return nullptr;
  TLockGuard<TCriticalSection> guard(picture->Store()->Lock());
  TList* tags = picture->Store()->GetTags();
  for (int32_t i = 0; i < tags->Count(); ++i)
    if (auto* wrapper = dynamic_cast<TImageWrapper*>(tags->Get(i))) return wrapper;
  return nullptr;
}

void AttachImageWrapper(TImage* derived, TImageWrapper* wrapper) {
  TOwned<TImageWrapper> owned(wrapper);
  TLockGuard<TCriticalSection> guard(derived->Store()->Lock());
  if (derived->Store()->GetTags()->Add(wrapper) >= 0) owned.Release();
}

TImage* SynthesizeMaskBorderImage(void* generator, TFileSource* source, const WideString& fileName) {
  try {
    if (StartsTextW(fileName, MaskNamePrefix)) return MakeMaskPicture(static_cast<TMaskGenerator*>(generator), fileName);
    if (StartsTextW(fileName, BorderNamePrefix)) return MakeBorderPicture(source, fileName);
  } catch (const EOutOfMemory&) {
    // A canvas within the bound that memory cannot hold now: the placeholder, as for a bad name.
    return LoadErrorPicture(fileName);
  }
  return nullptr;
}

TCallbackHandle* AddMaskBorderCallback(TFileSource* source) {
  return source->AddImageCallback(SynthesizeMaskBorderImage, Generator);
}

void kxZelMaskBorderImagesInitialize() {
  Generator = New<TMaskGenerator>();
  Generator->SetOnProgress([](TCommonObject* sender, bool& stop) { stop = !CallLoadCallBack(sender); });
  if (GlobalFileAccessor) GlobalRegistration = AddMaskBorderCallback(GlobalFileAccessor->Source());
}

void kxZelMaskBorderImagesFinalize() {
  FreeAndNil(GlobalRegistration);
  FreeAndNil(Generator);
}
