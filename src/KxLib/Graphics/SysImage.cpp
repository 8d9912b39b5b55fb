/*
 * Answers requests for mip levels and builds images and rotation hooks on top of that. GetMipLevel
 * asks the derived store's LoadMipLevel first; a level left null there is made by halving the one
 * above, which is fetched through GetBitmap, so one request can climb until it meets a level the
 * loader makes. What travels between these steps is a TMipLevelResult, whose Owned flag says
 * whether a hook may free or overwrite the bitmap it replaces. SysImageInitialize has to run
 * before kxImage's hook pointers lead to the routines here.
 */
#include "SysImage.h"

#include "SysBitmapUtils.h"

// --- TSysBitmapStore ---------------------------------------------------------------

TSysBitmapStore::TSysBitmapStore(const WideString& fileName, TSize size, TCommonPixelFormat* format,
                                 const TDecoderHookFactory& hookFactory) {
  // Filled before the factory runs, because the factory is handed FParams itself.
  FParams = {fileName, size.Width, size.Height, format};
  if (hookFactory) FDecoderHook = hookFactory(FParams);
}

namespace {

// Halving and turning work on 32 bits when there is alpha to keep, else on 24.
TCommonPixelFormat* WorkingFormat(TCommonPixelFormat* format) {
  return format && format->HasAlpha() ? A8R8G8B8 : R8G8B8;
}

}  // namespace

void TSysBitmapStore::GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass,
                                  TMipLevelResult& result) {
  KX_ASSERT_MSG(level >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
  // A store leaves result untouched for a level it does not make, so the test below relies on
  // result.Bitmap being null on entry.
  LoadMipLevel(level, result);
  if (result.Bitmap) {
    result.Bitmap->SetOnProgress(Progress());
    if (FDecoderHook) {
      FDecoderHook(this, result);
      // The hook may have put a new bitmap in result, as a quarter turn does, and that one has no
      // progress callback yet.
      result.Bitmap->SetOnProgress(Progress());
    }
    return;
  }
  // Halved levels come from levels that are already turned: no hook here.
  result = {HalvedLevel(level, format, wantedClass), true, level};
}

// Rounds odd sizes up, so no side reaches 0: 5 x 3 gives 3 x 2, then 2 x 1, then 1 x 1. The
// working format follows the store's own format, not the requested one, so the level can come back
// in a different format than the caller asked for.
TSysBitmap* TSysBitmapStore::HalvedLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass) {
  TCommonPixelFormat* working = WorkingFormat(PixelFormat());
  // The class argument is what makes the static_cast valid; the format argument has to agree with
  // the halving routine picked at the end.
  TSysBitmap* source = static_cast<TSysBitmap*>(GetBitmap(level - 1, working, &TSysBitmap::ClassInfo));
  KX_ASSERT_MSG(source, "TSysBitmapStore.GetMipLevel - No Upper Level");
  const int32_t w = (source->Width() + 1) / 2, h = (source->Height() + 1) / 2;
  TSysBitmap* halved = nullptr;
  if ((!format || format == working) && wantedClass && wantedClass->InheritsFrom(&TSysBitmap::ClassInfo)) {
    // A renderer that wants its own class (a DIB view) gets the level made as one.
    TBitmap* made = DefBitmapClass(w, h, working, wantedClass, nullptr, {});
    // DefBitmapClass promises just a TBitmap. One that is no scan-line bitmap is freed, and the
    // plain bitmap below takes its place.
    halved = dynamic_cast<TSysBitmap*>(made);
    if (!halved) Free(made);
  }
  if (!halved) halved = CreateSysBitmap(w, h, working);
  KX_ASSERT_MSG(halved, "TSysBitmapStore.GetMipLevel - No Bitmap");
  halved->SetOnProgress(Progress());
  if (working == A8R8G8B8)
    HalveBitmap32(source, halved);
  else
    HalveBitmap24(source, halved);
  return halved;
}

// Looks through a wrapper to the memory bitmap inside, which spares a copy. When the inner bitmap
// does not match in format or class, the base class decides about the wrapper itself.
TBitmap* TSysBitmapStore::MatchBitmap(TBitmap* bitmap, TBitmapClass wantedClass, TCommonPixelFormat* format) {
  if (auto* wrapper = dynamic_cast<TSysDirectWrapper*>(bitmap);
      wrapper && wantedClass && wantedClass->InheritsFrom(&TDirectBitmap::ClassInfo)) {
    if (BitmapMatches(wrapper->Bitmap(), format, wantedClass)) return wrapper->Bitmap();
  }
  return TBitmapStore::MatchBitmap(bitmap, wantedClass, format);
}

// --- TWrapperBitmapStore --------------------------------------------------------------

namespace {

// Called from the initializer list because the base constructor's arguments already read the
// bitmap; a check in the constructor body would come too late.
TSysBitmap* CheckedBitmap(TSysBitmap* bitmap) {
  KX_ASSERT_MSG(bitmap, "TWrapperBitmapStore.Create - Bitmap not Assigned");
  return bitmap;
}

}  // namespace

TWrapperBitmapStore::TWrapperBitmapStore(const WideString& fileName, TSysBitmap* bitmap, bool owns,
                                         const TDecoderHookFactory& hookFactory)
    : TSysBitmapStore(fileName, CheckedBitmap(bitmap)->Size(), bitmap->Format(), hookFactory),
      FOwns(owns),
      FBitmap(bitmap) {}

void TWrapperBitmapStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
  if (level == 0) result = {FBitmap, false, 0};
}

void TWrapperBitmapStore::Dispose() {
  TSysBitmapStore::Dispose();  // the levels may still point at the bitmap until they go
  if (FOwns) FreeAndNil(FBitmap);
}

// --- Images of bitmaps ----------------------------------------------------------------

namespace {

// Gives null for null. A memory bitmap is wrapped and a scan-line bitmap used as it is, both
// sharing the caller's pixels, so without owns the caller must keep the bitmap alive as long as
// the image. Other classes are copied, and the store then owns the copy whatever owns says.
TImage* SysImageFromBitmap(TBitmap* bitmap, bool owns, const WideString& fileName) {
  if (!bitmap) return nullptr;
  TSysBitmap* sys = nullptr;
  bool storeOwns = owns;
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    sys = New<TSysDirectWrapper>(direct, owns);
    storeOwns = true;  // the wrapper; the wrapper owns the bitmap as owns says
  } else if (!(sys = dynamic_cast<TSysBitmap*>(bitmap))) {
    TOwned<TSysBitmap> copy(CreateSysBitmapOfSize(bitmap->Size(), bitmap->Format()));
    copy->CopyFrom(bitmap);
    // Freed after CopyFrom has read it; the copy no longer needs it.
    if (owns) Free(bitmap);
    sys = copy.Release();
    storeOwns = true;
  }
  TRef<TWrapperBitmapStore> store = MakeRef<TWrapperBitmapStore>(fileName, sys, storeOwns, TDecoderHookFactory());
  return New<TImage>(store.Get());
}

// --- Rotation hooks -----------------------------------------------------------------

// Result.Bitmap as a scan-line bitmap of the working format: the bitmap itself
// when it already is one (and, with mustOwn, the store owns it), else a copy,
// which then replaces it (the old one freed when it was owned).
TSysBitmap* WorkingBitmap(TBitmapStore* store, TMipLevelResult& result, bool mustOwn) {
  TCommonPixelFormat* working = WorkingFormat(result.Bitmap->Format());
  auto* sys = dynamic_cast<TSysBitmap*>(result.Bitmap);
  if (sys && sys->Format() == working && (result.Owned || !mustOwn)) return sys;
  TBitmap* copy = result.Bitmap->MakeCopy(working, &TSysBitmap::ClassInfo, store->Progress());
  KX_ASSERT_MSG(copy, "Invalid Combination Of Bitmap Parameters");
  if (result.Owned) Free(result.Bitmap);
  result.Bitmap = copy;
  result.Owned = true;
  return static_cast<TSysBitmap*>(copy);
}

// Turns the pixels in place, hence mustOwn: a borrowed bitmap, such as level 0 of a
// TWrapperBitmapStore, would otherwise be altered under its owner.
void Rotate180Hook(TBitmapStore* store, TMipLevelResult& result) {
  TSysBitmap* bitmap = WorkingBitmap(store, result, true);
  if (bitmap->Format() == A8R8G8B8)
    Rotate180Bitmap32(bitmap);
  else
    Rotate180Bitmap24(bitmap);
}

// Writes into a new bitmap with the sides swapped (640 x 480 becomes 480 x 640), so the source is
// merely read and may be a borrowed one.
void QuarterTurn(TBitmapStore* store, TMipLevelResult& result, bool clockwise) {
  TSysBitmap* source = WorkingBitmap(store, result, false);
  TOwned<TSysBitmap> turned(CreateSysBitmap(source->Height(), source->Width(), source->Format()));
  turned->SetOnProgress(store->Progress());
  const bool wide = source->Format() == A8R8G8B8;
  if (clockwise)
    (wide ? RotateRight32 : RotateRight24)(source, turned.Get());
  else
    (wide ? RotateLeft32 : RotateLeft24)(source, turned.Get());
  // WorkingBitmap returns result.Bitmap itself, so this frees the source and has to wait until the
  // turn is done.
  if (result.Owned) Free(result.Bitmap);
  result = {turned.Release(), true, result.Level};
}

void RotateRightHook(TBitmapStore* store, TMipLevelResult& result) { QuarterTurn(store, result, true); }

void RotateLeftHook(TBitmapStore* store, TMipLevelResult& result) { QuarterTurn(store, result, false); }

}  // namespace

void SysImageInitialize() {
  ImageFromBitmap = SysImageFromBitmap;
  RotateImage180Hook = Rotate180Hook;
  RotateImageRightHook = RotateRightHook;
  RotateImageLeftHook = RotateLeftHook;
}

void SysImageFinalize() {
  ImageFromBitmap = nullptr;
  RotateImage180Hook = RotateImageRightHook = RotateImageLeftHook = nullptr;
}
