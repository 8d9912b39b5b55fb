#include "kxZelImageCache.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "SysBitmap.h"
#include "kxHashLists.h"
#include "kxZelFileAccessor2.h"
#include "qpFileUtils.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"

TPlaceholderTextRenderer PlaceholderTextRenderer = nullptr;

namespace {

constexpr int32_t CacheBuckets = 9997;

// The global lock and what it guards.
TSafeCriticalSection* CacheLock = nullptr;
THashList* Cache = nullptr;
int32_t LiveHandles = 0;
std::atomic<uint32_t> SourceIds{0};

// A handle for the upper-cased name and the source, with one reference taken
// for the caller.
TImageHandle* AcquireHandle(const WideString& key, uint32_t sourceId) {
  TLockGuard<TSafeCriticalSection> guard(*CacheLock);
  TKeyItem* entries = Cache->GetOrAdd(key);
  for (int32_t i = 0; i < entries->Count(); ++i) {
    auto* handle = static_cast<TImageHandle*>(entries->Get(i));
    if (handle->SourceId() == sourceId) {
      handle->_AddRef();
      return handle;
    }
  }
  auto* handle = New<TImageHandle>(entries, sourceId);
  entries->Add(handle);
  ++LiveHandles;
  return handle;
}

void ReleaseHandle(TImageHandle* handle) {
  TLockGuard<TSafeCriticalSection> guard(*CacheLock);
  ReleaseObject(handle);
}

// Releases the caller's reference on every way out of a load, a raise included.
class THandleReference {
public:
  explicit THandleReference(TImageHandle* handle) : FHandle(handle) {}
  ~THandleReference() {
    try {
      ReleaseHandle(FHandle);
    } catch (...) {
      // Reported by the assertion mechanism.
    }
  }
  THandleReference(const THandleReference&) = delete;
  THandleReference& operator=(const THandleReference&) = delete;

private:
  TImageHandle* FHandle;
};

}  // namespace

uint32_t NextFileSourceId() { return SourceIds.fetch_add(1) + 1; }

int32_t LiveImageHandles() {
  TLockGuard<TSafeCriticalSection> guard(*CacheLock);
  return LiveHandles;
}

bool IsImageNameCached(const WideString& fileName) {
  TLockGuard<TSafeCriticalSection> guard(*CacheLock);
  return Cache->Exists(UpperCaseW(fileName));
}

// --- TImageHandle --------------------------------------------------------------------

TImageHandle::TImageHandle(TKeyItem* entries, uint32_t sourceId)
    : FLock(New<TSafeCriticalSection>()), FEntries(entries), FSourceId(sourceId) {}

void TImageHandle::Dispose() {
  FEntries->Remove(this);
  // A name with no handle left leaves the cache.
  if (FEntries->Count() == 0) Free(FEntries);
  FEntries = nullptr;
  --LiveHandles;
  FStore.Reset();
  FLock.Reset();
  TCommonRefObject::Dispose();
}

void TImageHandle::Load(TFileSource* source, const WideString& fileName) {
  if (TOwned<TImage> made(source->SynthesizeImage(fileName)); made) {
    FStore = TRef<TBitmapStore>::Share(made->Store());
    FLoaded = true;
    return;
  }
  TStream* stream = OpenSourceStream(source, fileName);
  const bool opened = stream != nullptr;
  if (opened) FStore = TRef<TBitmapStore>::Adopt(LoadBitmapStore(stream, fileName, true, source->DecoderHookFactory()));
  if (!FStore) {
    // A load the load callback stopped is no error: the next request tries again.
    if (opened && !CallLoadCallBack(source)) return;
    TOwned<TImage> placeholder(MakePlaceholderImage(fileName, opened, false));
    if (placeholder) FStore = TRef<TBitmapStore>::Share(placeholder->Store());
  }
  FLoaded = true;
}

TImage* LoadCachedImage(TFileSource* source, const WideString& fileName) {
  TImageHandle* handle = AcquireHandle(UpperCaseW(fileName), source->SourceId());
  THandleReference reference(handle);
  TLockGuard<TSafeCriticalSection> guard(*handle->FLock);
  if (!handle->FLoaded) handle->Load(source, fileName);
  return handle->FStore ? New<TZelAccessorImage>(handle) : nullptr;
}

// --- TZelAccessorImage --------------------------------------------------------------

namespace {

TBitmapStore* StoreOf(TImageHandle* handle) {
  KX_ASSERT_MSG(handle, "TZelAccessorImage.Create - Handle not Assigned");
  return handle->Store();
}

}  // namespace

TZelAccessorImage::TZelAccessorImage(TImageHandle* handle) : TImage(StoreOf(handle)), FHandle(handle) {
  FHandle->_AddRef();  // the caller holds one already, so no lookup can see it die
}

TImage* TZelAccessorImage::Clone() { return New<TZelAccessorImage>(FHandle); }

void TZelAccessorImage::Dispose() {
  if (FHandle) ReleaseHandle(std::exchange(FHandle, nullptr));
  TImage::Dispose();
}

// --- Placeholders -------------------------------------------------------------------

std::vector<WideString> PlaceholderLines(const WideString& fileName, bool loadError, bool video) {
  const char16_t* header = video ? (loadError ? u"Video load error:" : u"Video not found:")
                                 : (loadError ? u"Image load error:" : u"Image not found:");
  std::vector<WideString> lines{header, ExtractFileNameW(fileName), u"Path:", ExtractFilePathW(fileName, false)};
  for (WideString& line : lines) CutPlaceholderLine(line, MaxPlaceholderLineLength);
  return lines;
}

void CutPlaceholderLine(WideString& line, size_t length) {
  if (line.size() <= length) return;
  // Never the first half of a surrogate pair at the end.
  if (length > 0 && line[length - 1] >= 0xD800 && line[length - 1] <= 0xDBFF) --length;
  line.resize(length);
}

namespace {

// The text's size in the default font (72 pixels) at a quarter scale, as the
// text producer lays it out, estimated: a line of ascent and descent, an
// average advance per character, a pixel of margin on each side.
constexpr int32_t EstimatedLineHeight = 20;
constexpr int32_t EstimatedAdvance = 9;
constexpr int32_t EstimatedMargin = 2;

TImage* PlainPlaceholder(const std::vector<WideString>& lines) {
  if (!ImageFromBitmap) return nullptr;
  size_t longest = 1;
  for (const WideString& line : lines) longest = std::max(longest, line.size());
  const int64_t width = static_cast<int64_t>(longest) * EstimatedAdvance + EstimatedMargin;
  const int32_t w = static_cast<int32_t>(std::min<int64_t>(width, MaxPlaceholderWidth));
  const int32_t h = static_cast<int32_t>(lines.size()) * EstimatedLineHeight + EstimatedMargin;
  TOwned<TSysBitmap> bitmap(CreateSysBitmap(w, h, A8R8G8B8));
  bitmap->FillRect({0, 0, w, h}, PlaceholderBackground);
  return ImageFromBitmap(bitmap.Release(), true, WideString());
}

}  // namespace

TImage* MakePlaceholderImage(const WideString& fileName, bool loadError, bool video) {
  const std::vector<WideString> lines = PlaceholderLines(fileName, loadError, video);
  if (PlaceholderTextRenderer)
    if (TImage* image = PlaceholderTextRenderer(lines, PlaceholderTextColor, PlaceholderBackground, PlaceholderScale))
      return image;
  return PlainPlaceholder(lines);
}

// --- Unit ---------------------------------------------------------------------------

void kxZelImageCacheInitialize() {
  CacheLock = New<TSafeCriticalSection>();
  Cache = New<THashList>(CacheBuckets);
}

void kxZelImageCacheFinalize() {
  // Live images still release their handles through the list and the lock.
  if (LiveHandles > 0) return;
  FreeAndNil(Cache);
  FreeAndNil(CacheLock);
}
