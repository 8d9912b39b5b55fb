// The shared decoder of one video clip during one pass of the show: every
// video object that names the clip (on one slide or on neighbouring slides
// alive at the same time) holds a reference to one wrapper, which owns the
// clip's frame source and its decode-ahead extractor. The slide host hands
// the wrappers out by key (GetExtractor); its list holds no reference, so the
// last object's release frees the wrapper, its decoder and its frame images,
// and a pass that has ended keeps nothing alive.
//
// Keys are "pass:GUID" (FormatIndexedName); DisplayName is the GUID alone.
//
// Threads: objects call Open and PrepareFrame's Prepare and Start on the slide
// loader thread, LockFrame, UnlockFrame and FrameInfo on the engine thread;
// every operation takes the wrapper's lock. The extractor decodes on its own
// thread. A reference is released on any thread: the host's list is locked
// by one process-wide lock, under which a wrapper is found and under which
// its last reference leaves the list, so a lookup never revives a wrapper
// that is being freed.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ZelVideoExtractor.h"
#include "qpTypes.h"

class TDeviceDrawer;
class TExtractorList;
class TVideoClip2;
class TZelSlideHost;

// What a wrapper opened: a video, a file that is no video, nothing.
enum : uint8_t { osOpened = 0, osNoVideo = 1, osNotFound = 2 };

// The frame an object draws: image null when none could be had.
struct TLockedFrame {
  TYUVImage* Image = nullptr;
  int32_t RequestedIndex = -2;
  int32_t DecodedIndex = -2;
};

class TExtractorWrapper : public TCommonRefObject {
public:
  // Made by the host's list (TZelSlideHost::GetExtractor).
  TExtractorWrapper(TZelSlideHost* host, TExtractorList* list, const WideString& key);

  int32_t _Release() override;

  // Opens another file (the same name again does nothing): the held frame goes
  // back, the old decoder is freed, and a video gets a new one that must be
  // prepared and started again.
  void Open(const WideString& fileName);
  // Lends the extractor two frame images of the drawer, once per drawer: a new
  // drawer gets a new decoder with images of its own.
  void Prepare(TDeviceDrawer* drawer);
  // Starts the decoder at the time, once after each open or new drawer.
  void Start(bool wait, double ms);
  // The frame for the time at the drawing rate; the first lock takes it from
  // the decoder, the others share it. A frame whose content was lost or that
  // holds no frame makes the decoder restart at the time; when the second
  // answer is no better, nothing is locked (logged once) and the image is null.
  // Without an extractor, an assertion.
  TLockedFrame LockFrame(double rate, double ms);
  // The held frame goes back to the decoder with the last unlock. Without an
  // extractor or a lock, an assertion.
  void UnlockFrame();
  // The source's length in ms; 0 without a source.
  double Duration();
  // The time span of a frame; both 0 without an extractor.
  void FrameInfo(int32_t index, double& startMs, double& endMs);
  // The video's parameters (the rate usable for divisions); false without a source.
  bool GetVideoParams(TVideoParams& params);

  void SetOpenFromDisk(bool value);
  bool OpenFromDisk();
  uint8_t OpenStatus();
  WideString FileName();
  bool HasSource();
  int32_t LockCount();

  // The clips registered with this wrapper; the wrapper frees those still
  // here when it goes. Used on the loader thread.
  void AddClip(TVideoClip2* clip);
  void RemoveClip(TVideoClip2* clip);
  TVideoClip2* FirstClip();

  TZelSlideHost* Host() const { return FHost; }
  const WideString Key;
  const WideString DisplayName;

protected:
  void Dispose() override;

private:
  friend class TExtractorList;
  // Stops and frees the extractor and the source; a held frame is dropped.
  void CloseVideo();
  // The stream of the file: through the accessor, or from disk.
  TStream* OpenFileStream(const WideString& fileName);
  // A new extractor on the source, neither prepared nor started.
  void MakeExtractor();
  void ReturnHeldFrame();

  TZelSlideHost* FHost;
  TExtractorList* FList;  // written under the list lock; null once out of the list
  std::mutex FLock;
  TRef<TZelVideoExtractor> FExtractor;
  TOwned<TFrameSource> FSource;
  WideString FFileName;
  bool FOpenFromDisk = false;
  uint8_t FOpenStatus = osNotFound;
  TFrameEntry FCurrent;
  int32_t FLockCount = 0;
  int32_t FBuffers = 0;  // images lent to the extractor
  TDeviceDrawer* FPreparedFor = nullptr;
  bool FStarted = false;
  bool FLoggedStale = false;
  std::vector<TVideoClip2*> FClips;
};

// The host's wrappers by key (case-sensitive). It holds no reference: a
// wrapper leaves it with its last release.
class TExtractorList : public TCommonObject {
public:
  explicit TExtractorList(TZelSlideHost* host) : FHost(host) {}
  // The wrapper of the key with one more reference, or a new one.
  TRef<TExtractorWrapper> Get(const WideString& key);
  int32_t Count();

protected:
  // Wrappers still alive lose their way back to the list.
  void Dispose() override;

private:
  friend class TExtractorWrapper;
  TZelSlideHost* FHost;
  std::vector<TExtractorWrapper*> FItems;
};
