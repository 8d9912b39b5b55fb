// File sources and the file accessor: the one way to the files a show needs.
//
// A source opens the stream of a name (the disk, or the show packed into the
// program, which the show model supplies) and carries image-synthesis callbacks
// (pictures made from descriptor names that are no files) and a decoder-hook
// factory. An accessor adds a base folder for disk fall-backs, a filter over
// opened streams and a fall-back opener, and loads pictures through the
// process-wide image cache (kxZelImageCache.h).
//
// Threads: sources are shared between the loader thread and the GUI thread.
// OpenStream of a source runs under the source's lock (OpenSourceStream takes
// it); the callback list is changed and copied under the same lock, and the
// callbacks run outside it. An accessor belongs to one thread at a time.
#pragma once

#include <functional>

#include "kxImage.h"
#include "kxLists.h"
#include "qpFileStream.h"
#include "qpThreads2.h"

class TCallbackHandle;
class TFileSource;

// Makes the picture of a name (user data, source, name); null for a name it
// does not make. The caller owns the image.
using TImageCallback = TImage* (*)(void* userData, TFileSource* source, const WideString& fileName);

class TFileSource : public TCommonRefObject {
public:
  TFileSource();

  // The source's own opener: the stream of the name, or null when it has no such
  // file. Never raises. Called under the source's lock.
  virtual TStream* OpenStream(const WideString& fileName) = 0;

  // The stream of a name that a source's own mapping table gave for another
  // name: OpenStream again, within the same call. A chain of mapped names
  // deeper than MaxMappingDepth (one that maps back to itself) gives null, as
  // a missing file does.
  TStream* OpenMappedName(const WideString& target);
  static constexpr int32_t MaxMappingDepth = 16;

  // Registers a callback; the caller owns the handle and frees it to unregister.
  TCallbackHandle* AddImageCallback(TImageCallback routine, void* userData);
  // The first image a callback makes for the name, in registration order, or null.
  TImage* SynthesizeImage(const WideString& fileName);

  // Never reused: a new source never finds another source's cached pictures.
  uint32_t SourceId() const { return FSourceId; }
  const TDecoderHookFactory& DecoderHookFactory() const { return FDecoderHookFactory; }
  void SetDecoderHookFactory(TDecoderHookFactory factory) { FDecoderHookFactory = std::move(factory); }
  TSafeCriticalSection& Lock() { return *FLock; }

protected:
  void Dispose() override;

private:
  friend class TCallbackHandle;
  void RemoveCallback(TCallbackHandle* handle);

  TOwned<TSafeCriticalSection> FLock;
  uint32_t FSourceId;
  TOwned<TList> FCallbacks;
  TDecoderHookFactory FDecoderHookFactory;
};

// One registration of an image-synthesis callback; freeing it unregisters.
class TCallbackHandle : public TCommonObject {
public:
  TCallbackHandle(TFileSource* source, TImageCallback routine, void* userData)
      : FSource(source), FRoutine(routine), FUserData(userData) {}

  TImageCallback Routine() const { return FRoutine; }
  void* UserData() const { return FUserData; }

protected:
  void Dispose() override;

private:
  friend class TFileSource;
  TFileSource* FSource;  // null once the source has gone
  TImageCallback FRoutine;
  void* FUserData;
};

// A file stream whose Read answers 0 instead of raising.
class TFileStreamEx : public TFileStream {
public:
  using TFileStream::TFileStream;
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
};

// Disk files, opened for reading with read, write and delete shared.
class TRealFileSource : public TFileSource {
public:
  TStream* OpenStream(const WideString& fileName) override;
};

// The source's stream of the name inside a window over its whole size that owns
// it and calls the load callback as it reads; null when the source has nothing.
TStream* OpenSourceStream(TFileSource* source, const WideString& fileName);

using TFallbackOpener = std::function<TStream*(const WideString& fileName)>;
using TStreamFilter = std::function<void(const WideString& fileName, TStream*& stream)>;

class TFileAccessor : public TCommonObject {
public:
  // Holds one reference on the source.
  explicit TFileAccessor(TFileSource* source);

  // The same source and base folder; not the filter or the fall-back opener.
  virtual TFileAccessor* Clone();

  // The source's stream, through the filter when one is set; else the fall-back
  // opener's. The caller owns it; null when there is none.
  TStream* OpenStream(const WideString& fileName);
  // The same with another fall-back opener for this one call (the accessor's
  // own is left alone, so other threads' opens keep theirs).
  TStream* OpenStream(const WideString& fileName, const TFallbackOpener& fallback);
  // True when the name exists on disk, or when its last element exists in the
  // base folder (the name then becomes that path).
  bool ResolveFileName(WideString& fileName);
  // A stream on the resolved disk file; null when there is none or it does not open.
  TStream* OpenDiskFile(const WideString& fileName);
  // The cached picture of the name (a placeholder when it cannot be loaded); the
  // caller owns the image. The store then reports its progress to the load callback.
  TImage* LoadImage(const WideString& fileName);

  TFileSource* Source() const { return FSource.Get(); }
  const WideString& BaseFolder() const { return FBaseFolder; }
  void SetBaseFolder(const WideString& folder) { FBaseFolder = folder; }
  void SetFallbackOpener(TFallbackOpener opener) { FFallbackOpener = std::move(opener); }
  void SetFilter(TStreamFilter filter) { FFilter = std::move(filter); }

protected:
  void Dispose() override;

private:
  TRef<TFileSource> FSource;
  TFallbackOpener FFallbackOpener;
  TStreamFilter FFilter;
  WideString FBaseFolder;
};

// A disk source and an accessor over it (holding the only reference), with the
// global accessor's base folder when there is one.
TFileAccessor* CreateDiskFileAccessor();

// The accessor of disk files, made at start-up.
extern TFileAccessor* GlobalFileAccessor;

void kxZelFileAccessor2Initialize();
void kxZelFileAccessor2Finalize();
