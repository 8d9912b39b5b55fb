#include "kxZelMaskBorderImages.h"

#include <string_view>

#include "BorderPicture.h"
#include "MaskGenerator.h"
#include "kxZelImageCache.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"

namespace {

TMaskGenerator* Generator = nullptr;
TCallbackHandle* GlobalRegistration = nullptr;

// Per thread: how many bordered pictures the thread is making inside each other.
thread_local int32_t BorderDepth = 0;

// Names are compared ignoring case, as the cache keys them.
TImage* LoadErrorPicture(const WideString& name) { return MakePlaceholderImage(name, true, false); }

TImage* MakeMaskPicture(TMaskGenerator* generator, const WideString& name) {
  TImage* mask = generator->MakeMask(ParseMaskName(name));
  return mask ? mask : LoadErrorPicture(name);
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
  TImage* bordered = picture ? RenderBorderPicture(picture.Get(), params) : nullptr;
  return bordered ? bordered : LoadErrorPicture(name);
}

}  // namespace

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
