/*
 * Opens the files of a show as streams and pictures. An accessor shares a counted source and asks
 * it first: OpenSourceStream opens the name under the source's lock and wraps the result in a
 * window that reports loading progress, then the accessor applies its filter, or tries the
 * fallback opener when the source had nothing. Pictures take another path, through the image
 * cache, which is given the source alone. A source also keeps callbacks that can make pictures by
 * name; a handle and its source may be freed in either order.
 */
#include "kxZelFileAccessor2.h"

#include <vector>

#include "kxStreamUtils.h"
#include "kxZelImageCache.h"
#include "qpLoadCallBack.h"

// Null before kxZelFileAccessor2Initialize and again after kxZelFileAccessor2Finalize.
TFileAccessor* GlobalFileAccessor = nullptr;

namespace {
// The progress chunk every opened file asks for.
constexpr int32_t SourceProgressChunk = 32768;
}  // namespace

// --- TFileSource --------------------------------------------------------------------

TFileSource::TFileSource()
    : FLock(New<TSafeCriticalSection>()), FSourceId(NextFileSourceId()), FCallbacks(New<TList>()) {}

void TFileSource::Dispose() {
  {
    // The guard's block ends before FLock is reset, as the guard must release a lock that still
    // exists.
    TLockGuard<TSafeCriticalSection> guard(*FLock);
    // The handles that remain go with the source.
    while (FCallbacks->Count() > 0) {
      auto* handle = static_cast<TCallbackHandle*>(FCallbacks->Extract(FCallbacks->Count() - 1));
      // Cleared first, so that the handle's Dispose does not call back into RemoveCallback.
      handle->FSource = nullptr;
      Free(handle);
    }
  }
  FCallbacks.Reset();
  FLock.Reset();
  TCommonRefObject::Dispose();
}

TStream* TFileSource::OpenMappedName(const WideString& target) {
  // Per thread: each thread's chain of mapped names is its own.
  thread_local int32_t depth = 0;
  // The depth counts nested calls over all sources on the thread. A name that keeps mapping back
  // to itself through here ends in null instead of endless recursion; TLeave restores the count
  // even when OpenStream raises.
  if (depth >= MaxMappingDepth) return nullptr;
  ++depth;
  struct TLeave {
    ~TLeave() { --depth; }
  } leave;
  return OpenStream(target);
}

TCallbackHandle* TFileSource::AddImageCallback(TImageCallback routine, void* userData) {
  // Owned here until the list has it, so a failing Add frees the handle. Afterwards the caller
  // ends the registration by freeing it.
  TOwned<TCallbackHandle> handle(New<TCallbackHandle>(this, routine, userData));
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  FCallbacks->Add(handle.Get());
  return handle.Release();
}

void TFileSource::RemoveCallback(TCallbackHandle* handle) {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  FCallbacks->Remove(handle);
}

TImage* TFileSource::SynthesizeImage(const WideString& fileName) {
  struct TCall {
    TImageCallback Routine;
    void* UserData;
  };
  std::vector<TCall> calls;
  {
    // Copied, so that a callback that makes a long picture holds no lock.
    TLockGuard<TSafeCriticalSection> guard(*FLock);
    for (int32_t i = 0; i < FCallbacks->Count(); ++i) {
      auto* handle = static_cast<TCallbackHandle*>(FCallbacks->Get(i));
      calls.push_back({handle->Routine(), handle->UserData()});
    }
  }
  // Asked in list order; the first picture made ends the search.
  for (const TCall& call : calls)
    if (TImage* image = call.Routine(call.UserData, this, fileName)) return image;
  return nullptr;
}

void TCallbackHandle::Dispose() {
  if (FSource) FSource->RemoveCallback(this);
  FSource = nullptr;
  TCommonObject::Dispose();
}

// --- Disk files ---------------------------------------------------------------------

int32_t TFileStreamEx::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  // A read error looks like the end of the data to the caller: 0 bytes.
  try {
    return TFileStream::Read(buffer, offset, count);
  } catch (const Exception&) {
    return 0;
  }
}

TStream* TRealFileSource::OpenStream(const WideString& fileName) {
  try {
    // The sharing flags let others write, rename or delete the file while it is open here.
    return New<TFileStreamEx>(fileName, faGenericRead, fsShareRead | fsShareWrite | fsShareDelete, fcOpenExisting);
  } catch (const Exception&) {
    return nullptr;
  }
}

TStream* OpenSourceStream(TFileSource* source, const WideString& fileName) {
  TStream* stream = nullptr;
  {
    TLockGuard<TSafeCriticalSection> guard(source->Lock());
    stream = source->OpenStream(fileName);
  }
  if (!stream) return nullptr;
  // Frees the stream if anything but the handled EStreamError is raised before the window takes it
  // over.
  TOwned<TStream> owned(stream);
  TPartialStream* window = nullptr;
  try {
    window = New<TPartialStream>(stream, 0, stream->GetSize(), true);
  } catch (const EStreamError&) {
    return owned.Release();  // a stream that cannot tell its size is read as it is
  }
  owned.Release();
  window->SetCallback(SourceProgressChunk, [](TStream& sender) { CallLoadCallBack(&sender); });
  return window;
}

// --- TFileAccessor --------------------------------------------------------------------

namespace {

TFileSource* CheckedSource(TFileSource* source) {
  // Checked inside the initializer, so the assertion comes before Share gets the pointer.
  KX_ASSERT_MSG(source, "TFileAccessor.Create - Source not Assigned");
  return source;
}

}  // namespace

TFileAccessor::TFileAccessor(TFileSource* source) : FSource(TRef<TFileSource>::Share(CheckedSource(source))) {}

void TFileAccessor::Dispose() {
  FSource.Reset();
  TCommonObject::Dispose();
}

TFileAccessor* TFileAccessor::Clone() {
  // The clone shares the source rather than copying it; the filter and the fallback opener are not
  // carried over.
  TFileAccessor* clone = New<TFileAccessor>(FSource.Get());
  clone->FBaseFolder = FBaseFolder;
  return clone;
}

TStream* TFileAccessor::OpenStream(const WideString& fileName) { return OpenStream(fileName, FFallbackOpener); }

TStream* TFileAccessor::OpenStream(const WideString& fileName, const TFallbackOpener& fallback) {
  TStream* stream = OpenSourceStream(FSource.Get(), fileName);
  // Only the source's streams are filtered; what the fallback opens is returned as it is.
  if (stream && FFilter) FFilter(fileName, stream);
  if (!stream && fallback) stream = fallback(fileName);
  return stream;
}

bool TFileAccessor::ResolveFileName(WideString& fileName) {
  if (FileExistsW(fileName)) return true;
  // Only the last part of the name is looked up in the base folder: with the base D:\Show,
  // C:\Old\logo.png is tried as D:\Show\logo.png. The caller's name changes only when that file
  // exists.
  const WideString inBase = JoinPathW(FBaseFolder, ExtractFileNameW(fileName));
  if (!FileExistsW(inBase)) return false;
  fileName = inBase;
  return true;
}

TStream* TFileAccessor::OpenDiskFile(const WideString& fileName) {
  WideString resolved = fileName;
  if (!ResolveFileName(resolved)) return nullptr;
  // The file can vanish between the check and the open, so a failure here also gives null.
  try {
    return New<TFileStream>(resolved, faGenericRead, fsShareRead | fsShareWrite | fsShareDelete, fcOpenExisting);
  } catch (const Exception&) {
    return nullptr;
  }
}

TImage* TFileAccessor::LoadImage(const WideString& fileName) {
  TImage* image = LoadCachedImage(FSource.Get(), fileName);
  if (!image) return nullptr;
  // The store is shared with other accessors and outlives this one: its
  // progress names the store, which lives as long as every bitmap that reports.
  TBitmapStore* store = image->Store();
  store->SetProgress([store](float) {
    CallLoadCallBack(store);
    return true;
  });
  return image;
}

TFileAccessor* CreateDiskFileAccessor() {
  // The local reference goes at the end of the function; the accessor's own share then keeps the
  // source alive.
  TRef<TFileSource> source = MakeRef<TRealFileSource>();
  TFileAccessor* accessor = New<TFileAccessor>(source.Get());
  // Skipped for the global accessor itself, which does not exist yet while it is being created.
  if (GlobalFileAccessor) accessor->SetBaseFolder(GlobalFileAccessor->BaseFolder());
  return accessor;
}

void kxZelFileAccessor2Initialize() { GlobalFileAccessor = CreateDiskFileAccessor(); }

void kxZelFileAccessor2Finalize() { FreeAndNil(GlobalFileAccessor); }
