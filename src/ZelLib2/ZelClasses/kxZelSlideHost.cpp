/*
 * Makes a picture from its name. The constructor builds the generators and registers a callback on
 * the accessor's file source; a request then runs through MakeNamedPicture, which picks the maker
 * by prefix. The tone and mask makers load their source through the same accessor, so a nested
 * name comes back in through the callback, and a depth count per thread ends the recursion. Text
 * pictures share one producer behind FTextLock, and their glyph caches go into the global
 * FontCache.
 */
#include "kxZelSlideHost.h"

#include <string_view>

#include "BorderPicture.h"
#include "ButtonGenerator2.h"
#include "MaskGenerator.h"
#include "ShadowGenerator2.h"
#include "ShadowSynthesis.h"
#include "SysBitmapUtils.h"
#include "kxButtonPictures.h"
#include "kxExtractorWrapper.h"
#include "kxLog.h"
#include "kxRectUtils.h"
#include "kxTextParams.h"
#include "kxUTF8.h"
#include "kxZelImageCache.h"
#include "kxZelMaskBorderImages.h"
#include "qpLoadCallBack.h"

namespace {

// Compared with case: the show and the objects write the prefixes exactly.
bool HasPrefix(const WideString& name, std::u16string_view prefix) {
  return std::u16string_view(name).substr(0, prefix.size()) == prefix;
}


// How many "Gray: ", "Sepia: " and "Mask: " pictures this thread is making
// inside one another: a name that nests them without end stops at the bound.
thread_local int32_t DerivedDepth = 0;

// Keeps the depth one higher while a source loads. The destructor also runs when the load raises,
// so a failed load does not use up the thread's allowance.
class TDerivedScope {
public:
  TDerivedScope() { ++DerivedDepth; }
  ~TDerivedScope() { --DerivedDepth; }
  TDerivedScope(const TDerivedScope&) = delete;
  TDerivedScope& operator=(const TDerivedScope&) = delete;
};

// The picture named by the rest of the name, one level deeper; null when it
// does not load.
TImage* LoadSourcePicture(TFileAccessor* accessor, const WideString& fileName, size_t prefixLength) {
  TDerivedScope scope;
  // The name must already have matched its prefix, since substr raises when the position lies past
  // the end.
  return accessor->LoadImage(fileName.substr(prefixLength));
}

// Level 0 of the picture as a bitmap of the format the store makes and keeps.
TSysBitmap* Level0(TImage* picture, TCommonPixelFormat* format) {
  // The bitmap stays with the store, so callers alter only a copy; null means the store's bitmap
  // is no TSysBitmap.
  return dynamic_cast<TSysBitmap*>(picture->Store()->GetBitmap(0, format, &TSysBitmap::ClassInfo));
}

TSysBitmap* CopyOf(TSysBitmap* bitmap) {
  return static_cast<TSysBitmap*>(bitmap->MakeCopy(bitmap->Format(), &TSysBitmap::ClassInfo));
}

// A new picture of the bitmap (taken over) named after the request.
TImage* PictureOf(TSysBitmap* bitmap, const WideString& fileName) {
  // Frees the bitmap when no picture is made or the call raises; on success the picture owns it.
  TOwned<TSysBitmap> owned(bitmap);
  TImage* picture = ImageFromBitmap(owned.Get(), true, fileName);
  if (picture) owned.Release();
  return picture;
}

// The first two ways work on a copy and leave the source to the caller's TOwned, which frees it.
// The last hands out the source itself, so source is empty afterwards and the bitmap lives on in
// its store.
TImage* MaskOf32(TOwned<TImage>& source, TSysBitmap* bitmap, const WideString& fileName) {
  bool allGrey = false;
  if (IsAlphaUnused(bitmap, allGrey)) {
    TSysBitmap* copy = CopyOf(bitmap);
    MakeMaskInPlace(copy, allGrey);
    return PictureOf(copy, fileName);
  }
  if (IsSingleColor(bitmap)) {
    TSysBitmap* copy = CopyOf(bitmap);
    WhitenColors(copy);
    return PictureOf(copy, fileName);
  }
  // Real transparency of several colours: the picture is its own mask.
  return source.Release();
}

TImage* MaskOf24(TSysBitmap* bitmap, const WideString& fileName) {
  TOwned<TSysBitmap> mask(CreateSysBitmap(bitmap->Width(), bitmap->Height(), A8R8G8B8));
  MaskFromBitmap24(bitmap, mask.Get());
  return PictureOf(mask.Release(), fileName);
}

}  // namespace

// --- Derived pictures ------------------------------------------------------------------

TImage* MakeToneImage(TFileAccessor* accessor, const WideString& fileName, bool sepia) {
  // The depth counts the loads around this call: in "Gray: Sepia: a.jpg" the outer name sees 0 and
  // the inner one 1.
  if (DerivedDepth >= MaxBorderNesting) return LoadErrorPicture(fileName);
  try {
    TOwned<TImage> source(LoadSourcePicture(accessor, fileName, sepia ? 7 : 6));
    if (!source) return nullptr;
    TSysBitmap* level0 = Level0(source.Get(), A8R8G8B8);
    if (!level0) return nullptr;
    TSysBitmap* copy = CopyOf(level0);
    if (sepia)
      SepiaTone(copy);
    else
      GrayScale(copy);
    TImage* picture = PictureOf(copy, fileName);
    // The source goes along with the picture in a wrapper; when no picture was made, the TOwned
    // frees it on return.
    if (picture) AttachImageWrapper(picture, New<TImageWrapper>(source.Release()));
    return picture;
  } catch (const EOutOfMemory&) {
    return LoadErrorPicture(fileName);
  }
}

TImage* MakeMaskImage(TFileAccessor* accessor, const WideString& fileName) {
  if (DerivedDepth >= MaxBorderNesting) return LoadErrorPicture(fileName);
  try {
    TOwned<TImage> source(LoadSourcePicture(accessor, fileName, 6));
    if (!source || !source->Store()->PixelFormat()) return nullptr;
    // Pictures with alpha are looked at as 32-bit ones; any other format (a
    // 16-bit bitmap file) as a 24-bit one, which the store converts to.
    if (source->Store()->PixelFormat()->BytesPerPixel() == 4) {
      TSysBitmap* level0 = Level0(source.Get(), A8R8G8B8);
      return level0 ? MaskOf32(source, level0, fileName) : nullptr;
    }
    TSysBitmap* level0 = Level0(source.Get(), R8G8B8);
    return level0 ? MaskOf24(level0, fileName) : nullptr;
  } catch (const EOutOfMemory&) {
    return LoadErrorPicture(fileName);
  }
}

// --- TZelSlideHost ---------------------------------------------------------------------

TZelSlideHost::TZelSlideHost(TFileAccessor* accessor, TBlockProvider blockProvider, TCameraProvider cameraProvider,
                             TSizeProvider sizeProvider, const WideString& buttonPath, bool ownsAccessor)
    : FSizeProvider(std::move(sizeProvider)),
      FAccessor(accessor),
      FOwnsAccessor(ownsAccessor),
      FButtonPath(buttonPath),
      FTextLock(New<TCriticalSection>()),
      FCameraProvider(std::move(cameraProvider)),
      FBlockProvider(std::move(blockProvider)) {
  KX_ASSERT(accessor);
  // Tests the fields, because the parameters were moved from above.
  KX_ASSERT(FBlockProvider && FCameraProvider && FSizeProvider);
  FShadowGenerator.Reset(New<TShadowGenerator>());
  FShadowGenerator->OnProgress = TShadowProgressEvent::Of<&TZelSlideHost::OnGeneratorProgress>(this);
  FButtonHost.Reset(New<TButtonProducerHost>());
  FButtonHost->ImageLoader = TButtonImageLoader::Of<&TZelSlideHost::LoadButtonPart>(this);
  FButtonHost->OnProgress = TButtonProgressEvent::Of<&TZelSlideHost::OnGeneratorProgress>(this);
  FTextProducer.Reset(New<TTextProducer>());
  FTextProducer->OnCancel = TTextCancelEvent::Of<&TZelSlideHost::OnTextCancel>(this);
  FMaskGenerator.Reset(New<TMaskGenerator>());
  FMaskGenerator->SetOnProgress([](TCommonObject* sender, bool& stop) { stop = !CallLoadCallBack(sender); });
  // Registered after the generators: another thread may ask for a picture at once, and
  // MakeNamedPicture uses them without a null test.
  FCallbackHandle.Reset(accessor->Source()->AddImageCallback(NamedPictureCallback, this));
  FExtractors.Reset(New<TExtractorList>(this));
  ReadExeGUID();
}

TRef<TExtractorWrapper> TZelSlideHost::GetExtractor(const WideString& key) { return FExtractors->Get(key); }

void TZelSlideHost::Dispose() {
  // No request may reach the generators once they go.
  FCallbackHandle.Reset();
  FShadowGenerator.Reset();
  FButtonHost.Reset();
  FTextProducer.Reset();
  BackgroundPicture.Reset();
  FMaskGenerator.Reset();
  FTextLock.Reset();
  FExtractors.Reset();
  // A borrowed accessor is only forgotten. An owned one goes after the callback handle, which came
  // from its source.
  if (FOwnsAccessor) Free(FAccessor);
  FAccessor = nullptr;
  TCommonObject::Dispose();
}

void TZelSlideHost::ReadExeGUID() {
  TOwned<TStream> stream(FAccessor->OpenStream(ExeGUIDFileName));
  if (!stream || !FontCache) return;
  try {
    FontCache->SetExeGUID(::ReadExeGUID(*stream));
  } catch (const EStreamReadError& e) {
    GetLog()->Add(u"The show's ExeGUID cannot be read: " + UTF8ToWideLenient(e.what()));
  }
}

// The answer is turned round: false from CallLoadCallBack means stop.
void TZelSlideHost::OnGeneratorProgress(TCommonObject* sender, bool& stop) { stop = !CallLoadCallBack(sender); }

void TZelSlideHost::OnTextCancel(TTextProducer* sender, bool& cancel) { cancel = !CallLoadCallBack(sender); }

TImage* TZelSlideHost::NamedPictureCallback(void* host, TFileSource*, const WideString& fileName) {
  return static_cast<TZelSlideHost*>(host)->MakeNamedPicture(fileName);
}

TImage* TZelSlideHost::MakeNamedPicture(const WideString& fileName) {
  TFileSource* source = FAccessor->Source();
  // No prefix is the beginning of another ("PresetedMask: " does not start with "Mask: "), so the
  // order of the tests does not matter yet. A new prefix that extends an existing one must be
  // tested before it.
  if (HasPrefix(fileName, ButtonNamePrefix)) return SynthesizeButtonPicture(FButtonHost.Get(), source, fileName);
  if (HasPrefix(fileName, ShadowNamePrefix)) return SynthesizeShadowImage(FShadowGenerator.Get(), source, fileName);
  if (HasPrefix(fileName, TextNamePrefix)) return MakeTextPicture(fileName);
  if (HasPrefix(fileName, MaskFromPictureNamePrefix)) return MakeMaskImage(FAccessor, fileName);
  if (HasPrefix(fileName, MaskNamePrefix) || HasPrefix(fileName, BorderNamePrefix))
    return SynthesizeMaskBorderImage(FMaskGenerator.Get(), source, fileName);
  if (HasPrefix(fileName, GrayNamePrefix)) return MakeToneImage(FAccessor, fileName, false);
  if (HasPrefix(fileName, SepiaNamePrefix)) return MakeToneImage(FAccessor, fileName, true);
  return nullptr;
}

TImage* TZelSlideHost::OpenButtonSkin(const WideString& skinFile) { return FAccessor->LoadImage(FButtonPath + skinFile); }

TButtonProducer* TZelSlideHost::GetButtonProducer(const WideString& skin) { return FButtonHost->GetProducer(skin); }

TRef<TGlyphCache> TZelSlideHost::LoadGlyphCache(const WideString& fontName) {
  // Only a cache that is already there is handed back. The answer is empty even after a successful
  // load, so a caller that wants the new cache has to look it up again.
  if (TRef<TGlyphCache> cache = FontCache->FindCache(fontName)) return cache;
  TOwned<TStream> stream(FAccessor->OpenStream(GlyphCacheFilePrefix + fontName));
  if (!stream) return {};
  try {
    FontCache->NewCache()->LoadFromStream(*stream);
  } catch (const EStreamReadError& e) {
    // The glyphs read so far stay; a text that needs the others gives its placeholder.
    GetLog()->Add(u"The glyph cache of \"" + fontName + u"\" is damaged: " + UTF8ToWideLenient(e.what()));
  }
  return {};
}

TVectorText* TZelSlideHost::LoadVectorText(const WideString& vectTextName, const std::vector<WideString>& lines,
                                           const TTextParams& params) {
  TOwned<TStream> stream;
  try {
    stream.Reset(FAccessor->OpenStream(vectTextName,
                                       [](const WideString& vectName) -> TStream* { return CreateVectTextStream(vectName); }));
  } catch (const ETextProducerError&) {
    // No vectoriser for a stream: the plain vector text below says so itself.
  }
  // OnFont passes each reported font to LoadGlyphCache and drops the answer; what counts is that
  // the cache gets into FontCache.
  if (stream) return LoadCachedVectorText(*stream, TFontCallback::Of<&TZelSlideHost::OnFont>(this));
  return CreateSimpleVectorText(TextParamsToFontParams(params), lines);
}

TImage* TZelSlideHost::MakeTextPicture(const WideString& fileName) {
  std::vector<WideString> lines;
  TTextParams params = DefaultTextParams;
  ParseTextName(fileName, lines, params);
  try {
    TOwned<TVectorText> text(LoadVectorText(TextNameToVectTextName(fileName), lines, params));
    // The vector text is made before the lock is taken, so a slow load does not hold up texts on
    // other threads. From here to the return the producer's text, layout and Rects serve this
    // picture alone.
    TLockGuard<TCriticalSection> guard(*FTextLock);
    ClearRectList(FTextProducer->Rects);
    FTextProducer->SetText(text.Release(), true);
    FTextProducer->Alignment = params.Alignment;
    FTextProducer->LineSpacing = params.LineSpacing;
    const uint8_t style = params.Style;
    // The second colour is the first with its top byte cleared: 0xFF102030 gives 0x00102030. Style
    // bits 4 and 8 are separate flags, so a style of 12 sets both.
    TOwned<TImage> picture(FTextProducer->ProduceEx(params.Color, params.Color & 0x00FFFFFFu, params.Scale,
                                                    (style & 4) != 0, (style & 8) != 0,
                                                    {params.OffsetX, params.OffsetY}, fileName));
    FTextProducer->SetText(nullptr, false);
    if (!picture) return nullptr;
    // The rectangles travel with the picture as a tag, since the producer's list is cleared for
    // the next text. The store's lock is taken inside FTextLock, so code holding a store's lock
    // must not wait for FTextLock.
    TLockGuard<TCriticalSection> tags(picture->Store()->Lock());
    picture->Store()->GetTags()->Add(New<TRectListWrapper>(FTextProducer->Rects));
    return picture.Release();
  } catch (const ETextProducerError&) {
  } catch (const EGlyphCacheError&) {
  } catch (const EStreamReadError&) {
  } catch (const EOutOfMemory&) {
  }
  // Reached only through the catches above. A producer that gives no picture has already returned
  // null, and other exceptions pass on to the caller.
  return LoadErrorPicture(fileName);
}
