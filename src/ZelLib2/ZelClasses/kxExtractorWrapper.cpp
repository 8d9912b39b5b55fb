/*
 * Finds or makes the wrapper of a key and takes its decoder through open, prepare, start and the
 * lending of one current frame. Open builds a source with an extractor on it, Prepare gives that
 * extractor images of the drawer, Start seeks, and LockFrame and UnlockFrame count the users of
 * the frame in FCurrent. Closing or replacing the decoder clears the prepared and started state,
 * so that sequence has to run again. The process-wide lock covers the lists and the last release;
 * each wrapper's FLock covers its decoder state.
 */
#include "kxExtractorWrapper.h"

#include <algorithm>

#include "ZelVideoObject.h"
#include "kxDrawManager2.h"
#include "kxLog.h"
#include "kxShowLookups.h"
#include "kxUTF8.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSlideHost.h"

namespace {

// Guards every host's list and each wrapper's way back to it.
std::mutex ListLock;

// The images a wrapper lends its extractor: one drawn while the next decodes.
constexpr int32_t FrameBuffers = 2;

bool Unusable(const TFrameEntry& entry) {
  return !entry.Image || entry.DecodedIndex < 0 || entry.Image->ContentLost.load();
}

}  // namespace

// --- TExtractorList ------------------------------------------------------------------

TRef<TExtractorWrapper> TExtractorList::Get(const WideString& key) {
  std::lock_guard<std::mutex> guard(ListLock);
  for (TExtractorWrapper* wrapper : FItems)
    if (wrapper->Key == key) return TRef<TExtractorWrapper>::Share(wrapper);
  // Made under the same lock as the search, so two threads asking for one key at once cannot end
  // up with two wrappers.
  auto* wrapper = New<TExtractorWrapper>(FHost, this, key);
  FItems.push_back(wrapper);
  return TRef<TExtractorWrapper>::Adopt(wrapper);
}

int32_t TExtractorList::Count() {
  std::lock_guard<std::mutex> guard(ListLock);
  return static_cast<int32_t>(FItems.size());
}

void TExtractorList::Dispose() {
  {
    std::lock_guard<std::mutex> guard(ListLock);
    // A wrapper may outlive the list; with a null way back its last release skips the erase
    // instead of reaching into a freed list.
    for (TExtractorWrapper* wrapper : FItems) wrapper->FList = nullptr;
    FItems.clear();
  }
  TCommonObject::Dispose();
}

// --- TExtractorWrapper ---------------------------------------------------------------

TExtractorWrapper::TExtractorWrapper(TZelSlideHost* host, TExtractorList* list, const WideString& key)
    : Key(key), DisplayName(StripIndex(key)), FHost(host), FList(list) {}

int32_t TExtractorWrapper::_Release() {
  std::unique_lock<std::mutex> guard(ListLock);
  // Under the lock no lookup can add a reference: one that is not the last is
  // dropped here, and the last takes the wrapper out of the list before it goes.
  if (RefCount() > 1) return TCommonRefObject::_Release();
  if (FList) {
    auto& items = FList->FItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    FList = nullptr;
  }
  // Unlocked before the final release because Dispose stops the worker and frees clips, which
  // would otherwise hold up the lookups of every host.
  guard.unlock();
  return TCommonRefObject::_Release();
}

void TExtractorWrapper::Dispose() {
  CloseVideo();
  std::vector<TVideoClip2*> clips;
  // Swapped out first, so a clip that calls RemoveClip while it is freed cannot change the vector
  // being walked. FLock is not held here, since RemoveClip takes it.
  clips.swap(FClips);
  for (TVideoClip2* clip : clips) Free(clip);
  TCommonRefObject::Dispose();
}

void TExtractorWrapper::ReturnHeldFrame() {
  if (FExtractor && FCurrent.Image) FExtractor->PutBack(FCurrent);
  FCurrent = TFrameEntry();
}

// Runs under FLock, or from Dispose when no reference is left. The order matters: the frame goes
// back while the extractor exists, and the source goes last because the extractor works on a plain
// pointer to it.
void TExtractorWrapper::CloseVideo() {
  ReturnHeldFrame();
  if (FExtractor) {
    FExtractor->Stop();  // the worker has ended: this release frees the extractor here
    FExtractor.Reset();
  }
  FSource.Reset();
  FBuffers = 0;
  FPreparedFor = nullptr;
  FStarted = false;
}

void TExtractorWrapper::MakeExtractor() {
  FExtractor = MakeRef<TZelVideoExtractor>(FSource.Get(), false);
  FBuffers = 0;
  FPreparedFor = nullptr;
  FStarted = false;
}

TStream* TExtractorWrapper::OpenFileStream(const WideString& fileName) {
  TFileAccessor* accessor = FHost ? FHost->Accessor() : nullptr;
  if (!accessor) return nullptr;
  if (!FOpenFromDisk) return accessor->OpenStream(fileName);
  WideString resolved = fileName;
  return accessor->ResolveFileName(resolved) ? accessor->OpenDiskFile(resolved) : nullptr;
}

// The name is stored before the attempt, so a file that failed is not tried again under the same
// name. For the same reason SetOpenFromDisk has to come before Open to have an effect on that
// file.
void TExtractorWrapper::Open(const WideString& fileName) {
  std::lock_guard<std::mutex> guard(FLock);
  if (fileName == FFileName) return;
  FFileName = fileName;
  CloseVideo();
  TStream* stream = OpenFileStream(fileName);
  if (!stream) {
    FOpenStatus = osNotFound;
    return;
  }
  // Set ahead of the attempt, so both a raised exception and a null source leave this status
  // behind.
  FOpenStatus = osNoVideo;
  try {
    FSource.Reset(OpenVideoSource(stream, true, fileName));
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    GetLog()->Add(u"Video \"" + fileName + u"\" not opened: " + UTF8ToWideLenient(e.what()));
  }
  if (!FSource) return;
  FOpenStatus = osOpened;
  MakeExtractor();
}

void TExtractorWrapper::Prepare(TDeviceDrawer* drawer) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FExtractor || !drawer || drawer == FPreparedFor) return;
  if (FPreparedFor) {
    // The images of another drawer cannot be drawn by this one: a decoder of
    // its own takes this drawer's images (once the frame drawn now is back).
    if (FCurrent.Image) return;
    FExtractor->Stop();
    FExtractor.Reset();
    MakeExtractor();
  }
  // Recorded even if the drawer supplies no images, so later calls with this drawer return at
  // once; FBuffers then stays 0 and LockFrame answers with a null image.
  FPreparedFor = drawer;
  const TVideoParams& params = FExtractor->VideoParams();
  for (int32_t i = 0; i < FrameBuffers; ++i) {
    TYUVImage* image = drawer->CreateYUVImage(params.Width, params.Height);
    if (!image) continue;  // a drawer without video frames
    FExtractor->AddBuffer(TRef<TYUVImage>::Adopt(image));
    ++FBuffers;
  }
}

void TExtractorWrapper::Start(bool wait, double ms) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FExtractor || FStarted) return;
  FStarted = true;
  // Without images the worker cannot decode: waiting would only time out.
  FExtractor->Seek(wait && FBuffers > 0, ms);
}

// While a frame is held, further locks get that same frame whatever their rate and time. An answer
// with a null image has not raised the count, so it must not be paired with an UnlockFrame.
TLockedFrame TExtractorWrapper::LockFrame(double rate, double ms) {
  std::lock_guard<std::mutex> guard(FLock);
  KX_ASSERT_MSG(FExtractor, "Video frame locked without an extractor");
  if (!FCurrent.Image) {
    if (FBuffers == 0) return {};
    FExtractor->TakeFrame(FCurrent, rate, ms);
    if (Unusable(FCurrent)) {
      FExtractor->PutBack(FCurrent);
      // A waiting seek to the wanted time makes the decoder fill its images anew, which replaces
      // lost content. It is tried once per call, so a source that yields nothing cannot loop here.
      FExtractor->Seek(true, ms);
      FExtractor->TakeFrame(FCurrent, rate, ms);
      if (Unusable(FCurrent)) {
        if (!FLoggedStale) GetLog()->Add(u"Video \"" + FFileName + u"\": no usable frame after a restart");
        FLoggedStale = true;
        FExtractor->PutBack(FCurrent);
        return {};
      }
    }
  }
  ++FLockCount;
  return {FCurrent.Image.Get(), FCurrent.RequestedIndex, FCurrent.DecodedIndex};
}

void TExtractorWrapper::UnlockFrame() {
  std::lock_guard<std::mutex> guard(FLock);
  KX_ASSERT_MSG(FLockCount > 0, "Video frame unlocked more often than locked");
  if (--FLockCount == 0) ReturnHeldFrame();
}

double TExtractorWrapper::Duration() {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FExtractor) return 0;
  const TVideoParams& params = FExtractor->VideoParams();
  // Frames over rate gives seconds: 250 frames at 25 per second are 10000 ms.
  return params.FrameCount / params.FramesPerSecond * 1000;
}

void TExtractorWrapper::FrameInfo(int32_t index, double& startMs, double& endMs) {
  std::lock_guard<std::mutex> guard(FLock);
  startMs = endMs = 0;
  if (FExtractor) FExtractor->GetFrameTimes(index, startMs, endMs);
}

bool TExtractorWrapper::GetVideoParams(TVideoParams& params) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FExtractor) return false;
  params = FExtractor->VideoParams();
  return true;
}

void TExtractorWrapper::SetOpenFromDisk(bool value) {
  std::lock_guard<std::mutex> guard(FLock);
  FOpenFromDisk = value;
}

bool TExtractorWrapper::OpenFromDisk() {
  std::lock_guard<std::mutex> guard(FLock);
  return FOpenFromDisk;
}

uint8_t TExtractorWrapper::OpenStatus() {
  std::lock_guard<std::mutex> guard(FLock);
  return FOpenStatus;
}

WideString TExtractorWrapper::FileName() {
  std::lock_guard<std::mutex> guard(FLock);
  return FFileName;
}

bool TExtractorWrapper::HasSource() {
  std::lock_guard<std::mutex> guard(FLock);
  return FSource.Get() != nullptr;
}

int32_t TExtractorWrapper::LockCount() {
  std::lock_guard<std::mutex> guard(FLock);
  return FLockCount;
}

void TExtractorWrapper::AddClip(TVideoClip2* clip) {
  std::lock_guard<std::mutex> guard(FLock);
  FClips.push_back(clip);
}

void TExtractorWrapper::RemoveClip(TVideoClip2* clip) {
  std::lock_guard<std::mutex> guard(FLock);
  FClips.erase(std::remove(FClips.begin(), FClips.end(), clip), FClips.end());
}

// The clip registered earliest among those still here, or null when there is none.
TVideoClip2* TExtractorWrapper::FirstClip() {
  std::lock_guard<std::mutex> guard(FLock);
  return FClips.empty() ? nullptr : FClips.front();
}
