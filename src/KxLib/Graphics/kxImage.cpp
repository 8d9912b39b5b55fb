/*
 * Turns streams and files into picture stores and serves each store's bitmaps from a cache kept
 * per mip level. A load passes through LoadBitmapStore, which offers the stream to the registered
 * loaders in turn; the store that comes back is wrapped in an image holding a reference to it.
 * GetBitmap later fills an empty level through the subclass's GetMipLevel and derives other
 * formats or classes from that first bitmap with MakeCopy. The registry has no lock of its own, so
 * registration has to be over before loads run on other threads.
 */
#include "kxImage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qpFileStream.h"
#include "qpStringUtils.h"

TImageFromBitmap ImageFromBitmap = nullptr;
TDecoderHook RotateImage180Hook = nullptr;
TDecoderHook RotateImageRightHook = nullptr;
TDecoderHook RotateImageLeftHook = nullptr;
TDecoderHookFactory ImageDecoderHookFactory;

// --- TBitmapStore ------------------------------------------------------------------

namespace {
constexpr size_t FirstLevelSlots = 4;
constexpr size_t FirstBitmapSlots = 4;
}  // namespace

TBitmapStore::TBitmapStore() : FLock(New<TCriticalSection>()) { FLevels.reserve(FirstLevelSlots); }

// Halves rounding up, as ChooseMipLevel does, so a side never drops to 0: 5 x 3 gives 3 x 2, then
// 2 x 1, which is level 2. The sums are 64-bit because adding 1 to the largest int32 side would
// overflow.
int32_t TBitmapStore::DeepestLevel() const {
  int64_t w = FParams.Width, h = FParams.Height;
  int32_t level = 0;
  while (w > 1 && h > 1) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++level;
  }
  return level;
}

TBitmapProgress TBitmapStore::Progress() {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FProgress;
}

void TBitmapStore::SetProgress(TBitmapProgress progress) {
  TLockGuard<TCriticalSection> guard(*FLock);
  FProgress = std::move(progress);
}

TList* TBitmapStore::GetTags() {
  TLockGuard<TCriticalSection> guard(*FLock);
  if (!FTags) FTags.Reset(New<TList>());
  return FTags.Get();
}

TBitmap* TBitmapStore::MatchBitmap(TBitmap* bitmap, TBitmapClass wantedClass, TCommonPixelFormat* format) {
  return BitmapMatches(bitmap, format, wantedClass) ? bitmap : nullptr;
}

// Call with the lock held and a level of at least 0, since a negative one would become a huge
// index. Growing can move the array, so a returned reference holds only until the next call that
// may grow it. From 4 slots, level 5 reserves 8 and leaves 6 entries, those skipped being empty.
TLevelCache& TBitmapStore::LevelCache(int32_t level) {
  const size_t index = static_cast<size_t>(level);
  if (index >= FLevels.size()) {
    size_t slots = std::max(FLevels.capacity(), FirstLevelSlots);
    while (slots <= index) slots *= 2;
    FLevels.reserve(slots);
    FLevels.resize(index + 1);
  }
  return FLevels[index];
}

// When the level already has a first bitmap, match stays null: GetBitmap has just tested every
// cached bitmap, so only a copy can satisfy the request.
TBitmap* TBitmapStore::BaseBitmap(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass,
                                  TBitmap*& match) {
  match = nullptr;
  if (!LevelCache(level).Bitmaps.empty()) return LevelCache(level).Bitmaps.front();
  TMipLevelResult result;
  GetMipLevel(level, format, wantedClass, result);  // may make the levels above, under this lock
  KX_ASSERT_MSG(result.Bitmap, "\"" + ClassName() + ".GetMipLevel(" + std::to_string(level) + ")\" Not Assigned");
  if (result.Level != level) {
    // An owned bitmap of the wrong level is not in the cache yet, so Dispose would not find it; it
    // is freed here, before the assertion.
    if (result.Owned) Free(result.Bitmap);
    KX_ASSERT_MSG(false, "Incorrect MipLevelIndex");
  }
  TLevelCache& cache = LevelCache(level);  // taken again: the producer may have grown the array
  cache.Bitmaps.reserve(FirstBitmapSlots);
  cache.Bitmaps.push_back(result.Bitmap);
  // A borrowed first bitmap moves the start to 1, so Dispose skips it. Later entries are copies
  // the store made and always owns.
  cache.FirstOwned = result.Owned ? 0 : 1;
  match = MatchBitmap(result.Bitmap, wantedClass, format);
  return result.Bitmap;
}

TBitmap* TBitmapStore::GetBitmap(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass) {
  TLockGuard<TCriticalSection> guard(*FLock);
  // Levels come from callers that may take them from outside numbers: nothing
  // beyond the last distinct level is made.
  if (level < 0 || level > DeepestLevel()) return nullptr;
  for (TBitmap* bitmap : LevelCache(level).Bitmaps)
    if (TBitmap* match = MatchBitmap(bitmap, wantedClass, format)) return match;
  TBitmap* match = nullptr;
  TBitmap* base = BaseBitmap(level, format, wantedClass, match);
  if (match) return match;
  // With no format asked for, getting here means the class did not match, so the copy keeps the
  // base's own format.
  TCommonPixelFormat* copyFormat = format ? format : base->Format();
  KX_ASSERT_MSG(copyFormat, "TBitmapStore.GetBitmap - Pixel Format not Assigned");
  TBitmap* copy = base->MakeCopy(copyFormat, wantedClass, FProgress);
  KX_ASSERT_MSG(copy, "Invalid Combination Of Bitmap Parameters");
  LevelCache(level).Bitmaps.push_back(copy);
  return copy;
}

// Takes no lock, and destroys it near the end, so no other thread may still be using the store.
void TBitmapStore::Dispose() {
  for (TLevelCache& cache : FLevels)
    for (size_t i = static_cast<size_t>(cache.FirstOwned); i < cache.Bitmaps.size(); ++i) Free(cache.Bitmaps[i]);
  FLevels.clear();
  if (FTags) FTags->FreeAll();
  FTags.Reset();
  FLock.Reset();
  TCommonRefObject::Dispose();
}

// --- TImage ------------------------------------------------------------------------

namespace {

// Runs while FStore is initialised, the first member declared, so a null store is caught before
// FParams reads its parameters.
TBitmapStore* CheckedStore(TBitmapStore* store) {
  KX_ASSERT_MSG(store, "TImage.Create - Store not Assigned");
  return store;
}

}  // namespace

TImage::TImage(TBitmapStore* store) : FStore(TRef<TBitmapStore>::Share(CheckedStore(store))), FParams(store->Params()) {}

// The new image starts with the store's parameters and no tags of its own.
TImage* TImage::Clone() { return New<TImage>(FStore.Get()); }

TList* TImage::GetTags() {
  if (!FTags) FTags.Reset(New<TList>());
  return FTags.Get();
}

void TImage::Dispose() {
  FStore.Reset();
  if (FTags) FTags->FreeAll();
  FTags.Reset();
  TCommonObject::Dispose();
}

// --- Registry ----------------------------------------------------------------------

namespace {

struct TLoaderEntry {
  TImageLoader Loader;
  std::vector<WideString> Extensions;
};

std::vector<TLoaderEntry> Loaders;

constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool StartsWithPngSignature(TStream& stream) {
  uint8_t bytes[sizeof(PngSignature)] = {};
  const int32_t read = stream.Read(bytes, 0, static_cast<int32_t>(sizeof(bytes)));
  // Steps back by the count really read, so a stream shorter than the signature is restored too.
  stream.SetPosition(stream.GetPosition() - read);
  return read == static_cast<int32_t>(sizeof(bytes)) && std::memcmp(bytes, PngSignature, sizeof(bytes)) == 0;
}

bool HandlesExtension(const TLoaderEntry& entry, const WideString& ext) {
  for (const WideString& candidate : entry.Extensions)
    if (CompareStrW(candidate, ext, true) == 0) return true;
  return false;
}

}  // namespace

// For example " *.jpg" and "jpg" both become ".jpg", while "*" alone becomes empty.
WideString NormalizeImageExt(const WideString& ext) {
  size_t start = 0;
  while (start < ext.size() && ext[start] < 33) ++start;
  if (start < ext.size() && ext[start] == u'*') ++start;
  WideString rest = ext.substr(start);
  if (rest.empty() || rest[0] == u'.') return rest;
  return u"." + rest;
}

void RegisterImageLoader(TImageLoader loader, const std::vector<WideString>& extensions) {
  TLoaderEntry entry{loader, {}};
  for (const WideString& ext : extensions) entry.Extensions.push_back(NormalizeImageExt(ext));
  if (Loaders.capacity() == 0) Loaders.reserve(8);
  Loaders.push_back(std::move(entry));
}

TBitmapStore* LoadBitmapStore(TStream* stream, const WideString& fileName, bool ownsStream,
                              const TDecoderHookFactory& hookFactory) {
  // Freed on every way out unless a loader took it over.
  TOwned<TStream> owned(ownsStream ? stream : nullptr);
  WideString ext = fileName.empty() ? WideString() : ExtractFileExtW(fileName);
  if (ext == u".bmp" && StartsWithPngSignature(*stream)) ext = u".png";
  const int64_t start = stream->GetPosition();
  for (const TLoaderEntry& entry : Loaders) {
    // A name without an extension, or no name, lets every loader try the data.
    if (!ext.empty() && !HandlesExtension(entry, ext)) continue;
    if (TBitmapStore* store = entry.Loader(stream, fileName, ownsStream, hookFactory)) {
      owned.Release();  // the loader freed it
      return store;
    }
    // A loader that recognised the data and then failed may have moved it.
    stream->SetPosition(start);
  }
  return nullptr;
}

TImage* LoadImageFromStreamEx(TStream* stream, const WideString& fileName, bool ownsStream) {
  // Adopt takes over the creator's reference and the image adds its own; when this local goes, the
  // image's is the one left.
  TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(LoadBitmapStore(stream, fileName, ownsStream,
                                                                       ImageDecoderHookFactory));
  return store ? New<TImage>(store.Get()) : nullptr;
}

TImage* LoadImageFromStream(TStream* stream, const WideString& fileName) {
  return LoadImageFromStreamEx(stream, fileName, false);
}

TImage* LoadImageFromFile(const WideString& fileName) {
  if (!FileExistsW(fileName)) return nullptr;
  TStream* stream = nullptr;
  try {
    stream = New<TFileStream>(fileName, faGenericRead, fsShareRead, fcOpenExisting);
  } catch (const Exception&) {
    return nullptr;
  }
  try {
    // Ownership goes along with the stream, so neither outcome leaves anything to free here.
    return LoadImageFromStreamEx(stream, fileName, true);
  } catch (const std::exception&) {
    return nullptr;  // the stream went with the failed load
  }
}

// The loop stops at the first level that no longer exceeds the wanted size on both sides, hence
// the step back by one. For 1000 x 800 and a wanted 200 x 200 it passes 500 x 400 and stops at 250
// x 200 after 2 steps, giving level 1. A wanted size of 0 would never end the loop, as a side of 1
// halves to 1 again.
int32_t ChooseMipLevel(TSize size, int32_t wantedWidth, int32_t wantedHeight) {
  KX_ASSERT_MSG(wantedWidth > 0 && wantedHeight > 0, "ChooseMipLevel - Incorrect Wanted Size");
  int64_t w = size.Width, h = size.Height;
  int32_t steps = 0;
  while (w > wantedWidth && h > wantedHeight) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++steps;
  }
  return steps > 0 ? steps - 1 : 0;
}

void kxImageFinalize() { Loaders.clear(); }
