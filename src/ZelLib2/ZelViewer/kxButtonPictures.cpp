#include "kxButtonPictures.h"

#include "kxZelImageCache.h"

TButtonProducerHost* DiskButtonHost = nullptr;

namespace {

TCallbackHandle* DiskRegistration = nullptr;

TImage* MadeButtonPicture(TButtonProducerHost& host, const TButtonName& fields, const WideString& fileName) {
  if (!ButtonNameInRange(fields)) return MakePlaceholderImage(fileName, true, false);
  TLockGuard<TSafeCriticalSection> guard(host.Lock());
  if (!host.GetProducer(fields.SkinName)->SkinLoaded()) return nullptr;
  if (TImage* picture = host.Produce(fields)) return picture;
  return MakePlaceholderImage(fileName, true, false);
}

TImage* LoadDiskPart(void*, const WideString& name) { return GlobalFileAccessor->LoadImage(name); }

// The disk host reads a skin it does not have yet before it answers.
TImage* SynthesizeDiskButtonPicture(void*, TFileSource* source, const WideString& fileName) {
  TButtonName fields;
  if (!ParseButtonName(fileName, fields)) return nullptr;
  try {
    TLockGuard<TSafeCriticalSection> guard(DiskButtonHost->Lock());
    if (!DiskButtonHost->GetProducer(fields.SkinName)->SkinLoaded())
      if (TOwned<TStream> skin(GlobalFileAccessor->OpenStream(fields.SkinName + u"\\" + ButtonSkinFileName)); skin)
        DiskButtonHost->LoadSkin(fields.SkinName, skin.Get());
  } catch (const Exception&) {
    // A skin file that cannot be read (its text does not decode) is no skin.
    return MakePlaceholderImage(fileName, true, false);
  }
  return SynthesizeButtonPicture(DiskButtonHost, source, fileName);
}

}  // namespace

TImage* SynthesizeButtonPicture(void* host, TFileSource*, const WideString& fileName) {
  TButtonName fields;
  if (!ParseButtonName(fileName, fields)) return nullptr;
  try {
    return MadeButtonPicture(*static_cast<TButtonProducerHost*>(host), fields, fileName);
  } catch (const EOutOfMemory&) {
    // A width within the bound that memory cannot hold now: the placeholder, as for a bad name.
    return MakePlaceholderImage(fileName, true, false);
  }
}

TCallbackHandle* RegisterButtonPictures(TFileSource* source, TButtonProducerHost* host) {
  return source->AddImageCallback(SynthesizeButtonPicture, host);
}

void kxButtonPicturesInitialize() {
  DiskButtonHost = New<TButtonProducerHost>();
  DiskButtonHost->ImageLoader = TButtonImageLoader(LoadDiskPart, nullptr);
  DiskRegistration = GlobalFileAccessor->Source()->AddImageCallback(SynthesizeDiskButtonPicture, nullptr);
}

void kxButtonPicturesFinalize() {
  FreeAndNil(DiskRegistration);
  FreeAndNil(DiskButtonHost);
}
