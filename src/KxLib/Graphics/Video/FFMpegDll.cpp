#include "FFMpegDll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "FFMpegMedia.h"
#include "StreamWrapper.h"
#include "kxSaturate.h"
#include "qpFileUtils.h"
#include "qpFloatState.h"
#include "qpThreads2.h"

const char* const FFMpegExportNames[24] = {
    "OpenMediaFile", "OpenMediaFile2",  "CloseMediaFile",  "AllocBuffer",       "AllocBufferWithData",
    "FreeBuffer",    "ConvertFrame",    "GetNextVideoFrame", "SeekFile",        "GetFormatName",
    "Flush",         "FlushVideo",      "GetFrameInfo",    "GetDtsPts",         "GetDtsPts2",
    "GetAudioInfo",  "OpenAudioStream", "CloseAudioStream", "GetNextAudioFrame", "AfterAudioSeek",
    "GetCurrentPts", "CreateVideoFile", "CreateAudioFile", "CreateVideoAudioFile"};

TLibraryLoader* FFMpegLibraryLoader = nullptr;
WideString FFMpegDllPath;

namespace {

// Frame loops are bounded: rounds of the backward search, decodes forward.
constexpr int BackwardRounds = 21;
constexpr int BackwardStep = 20;
constexpr int MaxForwardDecodes = 401;
constexpr int64_t CoarseSeekDistance = 400;
constexpr int NearForwardDecodes = 30;
constexpr int AudioSearchRounds = 101;
// Decodes forward after an audio seek stop after this many at the latest.
constexpr int MaxAudioSteps = 100000;

// CurrentFrame when the decoder's position is not known (after a failed decode,
// after decoding elsewhere): far below any frame, so the next request seeks.
constexpr int32_t UnknownFrame = -0x40000000;

TFFMpegDll* SharedDll = nullptr;
int32_t SharedCount = 0;
TSafeCriticalSection* BindingLock = nullptr;
TSafeCriticalSection* CallLock = nullptr;
bool Finalized = false;  // the unit has ended; the last release frees the locks

void FreeLocks() {
  FreeAndNil(CallLock);
  FreeAndNil(BindingLock);
}

TVideoDataEx& Extra(TMediaHandle* h) { return *h->Extra; }

bool TimeKnown(int64_t t) { return t != NoMediaTime; }

// When decoding runs out of frames with one in the buffer: the container's length
// may run past its last frame (the frame count comes from it), and up to the
// frame count the last frame stays shown.
bool ShowsLastFrame(const TMediaHandle* h, int32_t n) { return n < h->FrameCount; }

}  // namespace

// --- Binding ----------------------------------------------------------------------

TFFMpegDll::TFFMpegDll(const WideString& path) {
  try {
    Bind(path);
  } catch (...) {
    Unbind();  // a refused binding keeps neither the module nor the wrapper
    throw;
  }
}

TLibraryLoader& TFFMpegDll::Loader() { return FFMpegLibraryLoader ? *FFMpegLibraryLoader : SystemLibraryLoader(); }

void TFFMpegDll::Bind(const WideString& path) {
  FStreamWrapper = TRef<TStreamWrapperClass>::Share(StreamWrapper);  // the DLL reads through it
  if (!FStreamWrapper) throw Exception("");
  FModule = Loader().Load(ExpandFileNameW(path.empty() ? FFMpegDllPath : path, true));
  if (!FModule) throw Exception("");
  void** entries = reinterpret_cast<void**>(&FExports);
  for (size_t i = 0; i < std::size(FFMpegExportNames); ++i) {
    entries[i] = Loader().Symbol(FModule, FFMpegExportNames[i]);
    if (!entries[i]) throw Exception("");
  }
}

void TFFMpegDll::Unbind() {
  if (FModule) {
    Loader().Unload(FModule);
    FModule = nullptr;
  }
  FStreamWrapper.Reset();  // the very wrapper taken, even when its unit has ended since
}

void TFFMpegDll::Dispose() {
  Unbind();
  TCommonObject::Dispose();
}

TFFMpegDll* AcquireFFMpegDll(const WideString& path) {
  TLockGuard<TSafeCriticalSection> guard(*BindingLock);
  if (!SharedDll) {
    SharedDll = New<TFFMpegDll>(path);
    SharedCount = 1;  // the unit's own reference, given back when it ends
  }
  ++SharedCount;
  return SharedDll;
}

void ReleaseFFMpegDll(TFFMpegDll*& dll) {
  if (!dll) return;
  KX_ASSERT(dll == SharedDll);
  bool freeLocks;
  {
    TLockGuard<TSafeCriticalSection> guard(*BindingLock);
    if (--SharedCount == 0) FreeAndNil(SharedDll);
    freeLocks = Finalized && !SharedDll;
  }
  dll = nullptr;
  if (freeLocks) FreeLocks();
}

bool FFMpegDllLoaded() {
  TLockGuard<TSafeCriticalSection> guard(*BindingLock);
  return SharedDll != nullptr;
}

void FFMpegDllInitialize() {
  FFMpegDllPath = u"..\\Common\\FFmpeg.dll";
  BindingLock = New<TSafeCriticalSection>();
  CallLock = New<TSafeCriticalSection>();
  Finalized = false;
}

// A user may still hold the binding when the units end: a worker whose decode
// outlived the wait at exit closes its media and releases the binding later,
// under these locks. The locks then go with that last release, never earlier.
void FFMpegDllFinalize() {
  TFFMpegDll* own = nullptr;
  {
    TLockGuard<TSafeCriticalSection> guard(*BindingLock);
    Finalized = true;
    own = SharedDll;
  }
  if (own)
    ReleaseFFMpegDll(own);  // the unit's own reference: the last one frees the locks
  else
    FreeLocks();
}

// --- Media ------------------------------------------------------------------------

TMediaHandle* TFFMpegDll::OpenMedia(const AnsiString& name, TStream* stream) {
  // A sound's "?N" selector picks its audio stream; the container is guessed from the name without it.
  AnsiString fileName = name.substr(0, name.rfind('?'));
  TLockGuard<TSafeCriticalSection> guard(*CallLock);
  TMediaHandle* h = FExports.OpenMediaFile(fileName.c_str(), stream, &DecoderStreamCallbacks);
  if (!h) return nullptr;
  if (h->VideoStream == -1 && h->AudioStreamCount <= 0) {
    FExports.CloseMediaFile(h);
    return nullptr;
  }
  h->AudioBuffer = nullptr;
  h->Extra = new TVideoDataEx();
  int32_t length = FExports.GetFormatName(h, nullptr, 0, 0);
  AnsiString format;
  if (length > 0 && length < 4096) {
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    FExports.GetFormatName(h, text.data(), length + 1, 0);
    format.assign(text.data(), strnlen(text.data(), text.size()));
  }
  PrepareMediaHandle(*h, ContainerKindOf(format));
  return h;
}

void TFFMpegDll::CloseMedia(TMediaHandle* h) {
  if (!h) return;
  TLockGuard<TSafeCriticalSection> guard(*CallLock);
  delete h->Extra;
  h->Extra = nullptr;
  delete[] h->AudioBuffer;  // an audio part that was not closed
  h->AudioBuffer = nullptr;
  FExports.CloseMediaFile(h);
}

int32_t TFFMpegDll::ConvertFrameSafe(TMediaHandle* h, TFrameBuffer* source, TFrameBuffer* destination,
                                     int32_t sourceFormat, int32_t destinationFormat) {
  TForeignFloatScope scope;
  return FExports.ConvertFrame(h, source, destination, sourceFormat, destinationFormat);
}

// --- Frames -----------------------------------------------------------------------

int64_t TFFMpegDll::GetFramePosition(TMediaHandle* h) {
  int64_t pts = FExports.GetCurrentPts(h, h->VideoStream);
  if (!TimeKnown(pts) || h->VideoTimeBaseDen <= 0 || h->RateDen <= 0) return -1;
  double t = static_cast<double>(pts) / h->VideoTimeBaseDen * h->VideoTimeBaseNum * 1000000.0;
  if (TimeKnown(h->StartTime)) t -= static_cast<double>(h->StartTime);
  return RoundToInt64(t / 1000000.0 * h->RateNum / h->RateDen);
}

void TFFMpegDll::SeekTo(TMediaHandle* h, int32_t n, bool backward) {
  if (h->RateNum == 0 || h->VideoTimeBaseNum == 0) return;
  double t = static_cast<double>(n) * h->RateDen / h->RateNum * 1000000.0;
  uint8_t kind = Extra(h).ContainerKind;
  if (TimeKnown(h->StartTime) && kind != ckMpeg && kind != ckMpegTs) t += static_cast<double>(h->StartTime);
  int64_t timestamp = RoundToInt64(t / 1000000.0 / h->VideoTimeBaseNum * h->VideoTimeBaseDen);
  FExports.SeekFile(h, h->VideoStream, timestamp, backward ? SeekVideoBackward : SeekVideoForward);
}

bool TFFMpegDll::Decode(TMediaHandle* h, TFrameBuffer* buffer) {
  if (FExports.GetNextVideoFrame(h, buffer, 0) >= 0) return true;
  h->CurrentFrame = UnknownFrame;  // the buffer holds no known frame now: the next request seeks
  return false;
}

int64_t TFFMpegDll::SeekFrame(TMediaHandle* h, int32_t n, TFrameBuffer* buffer, bool force) {
  TVideoDataEx& extra = Extra(h);
  if (force) {
    SeekTo(h, n, true);
    if (!Decode(h, buffer)) return SeekFailed;
    h->CurrentFrame = n;
    int64_t position = GetFramePosition(h);
    return position < 0 ? n : position;
  }
  if (n == h->CurrentFrame && n > 0) return SeekNothingToDo;
  if (extra.StepByPosition) return SeekFrameInRange(h, n, buffer);
  if (n == 0) {
    FExports.FlushVideo(h);
    SeekTo(h, 0, true);
    h->CurrentFrame = -1;  // decoding starts again before frame 0
  }
  if (extra.ContainerKind == ckMpeg && n > 0 && n < extra.FirstFrameIndex) {
    SeekTo(h, 0, true);
    FExports.FlushVideo(h);
    h->CurrentFrame = 0;
    for (int32_t i = 0; i < n; ++i)
      if (!Decode(h, buffer)) return SeekFailed;
    h->CurrentFrame = n;
    return n;
  }
  if (static_cast<int64_t>(n) == static_cast<int64_t>(h->CurrentFrame) + 1) {
    const bool held = h->CurrentFrame >= 0;
    if (!Decode(h, buffer)) {
      if (!held || !ShowsLastFrame(h, n)) return SeekFailed;
      h->CurrentFrame = n;
      return n;
    }
    h->CurrentFrame = n;
    int64_t r = GetFramePosition(h);
    if (r == -1) r = n;
    if (n == 0) extra.FirstFrameIndex = r;
    return r;
  }
  if (h->CurrentFrame < n && static_cast<int64_t>(n) - h->CurrentFrame < NearForwardDecodes) {
    const bool held = h->CurrentFrame >= 0;
    for (int32_t i = h->CurrentFrame; i < n; ++i)
      if (!Decode(h, buffer)) {
        if (!(held || i > h->CurrentFrame) || !ShowsLastFrame(h, n)) return SeekFailed;
        break;
      }
    h->CurrentFrame = n;
    return n;
  }
  return SearchBackward(h, n, buffer);
}

int64_t TFFMpegDll::SearchBackward(TMediaHandle* h, int32_t n, TFrameBuffer* buffer) {
  // Each round seeks further back; the last one seeks to frame 0 itself, since a
  // seek a little after the start may land past the first key frame. A round
  // that gives no frame, or whose decoding forward ends before N (it landed past
  // the last key frame, amid pictures that lack their references), counts as
  // landing past N.
  int64_t s = n;
  for (int round = 0; round < BackwardRounds; ++round) {
    SeekTo(h, static_cast<int32_t>(s), true);
    FExports.FlushVideo(h);
    int64_t p = Decode(h, buffer) ? GetFramePosition(h) : INT64_MAX;
    if (p <= n) {
      if (std::llabs(static_cast<long long>(n - p)) > CoarseSeekDistance) return CoarseSeek(h, n, buffer);
      bool reached = true;
      for (int i = 0; p < n && i < MaxForwardDecodes && reached; ++i) {
        reached = Decode(h, buffer);
        if (!reached && ShowsLastFrame(h, n)) {
          p = n;  // the last frame, still in the buffer
          reached = true;
          break;
        }
        int64_t next = GetFramePosition(h);
        p = next == -1 ? p + 1 : next;
      }
      if (reached) {
        h->CurrentFrame = SaturateToInt32(p);
        return p;
      }
    }
    if (s == 0) break;
    s = std::max<int64_t>(s - BackwardStep, 0);
  }
  return SeekFailed;
}

// The positions cannot be trusted: land near the frame by time alone.
int64_t TFFMpegDll::CoarseSeek(TMediaHandle* h, int32_t n, TFrameBuffer* buffer) {
  if (h->RateNum > 0) SeekTo(h, n, false);
  for (int32_t i = 0; i < std::min(n, NearForwardDecodes); ++i)
    if (!Decode(h, buffer)) return SeekFailed;
  h->CurrentFrame = n;
  return n;
}

// Stepping by position counts frames from the first one: its position is the
// first index. MPEG-4 with B-frames in AVI stamps each picture with the time
// of the packet after it, so its pictures stand one position late.
void TFFMpegDll::LearnFirstFrame(TMediaHandle* h, TFrameBuffer* buffer) {
  TVideoDataEx& extra = Extra(h);
  extra.FirstFrameKnown = true;
  SeekTo(h, 0, true);
  if (!Decode(h, buffer)) return;
  extra.FirstFrameIndex = std::max<int64_t>(GetFramePosition(h), 0);
  h->CurrentFrame = 0;  // the buffer holds frame 0; where it ends is not known yet
  extra.RangeFirst = 0;
  extra.RangeNext = 1;
}

// The index of the frame decoded last, -1 when its position is unknown.
int64_t TFFMpegDll::FrameIndex(TMediaHandle* h) {
  const int64_t position = GetFramePosition(h);
  return position < 0 ? -1 : position - Extra(h).FirstFrameIndex;
}

// Seeks to a key frame at or before index n and decodes it: its index, -1 when
// it has no position, SeekFailed when no seek lands there. A key frame's
// picture may come later than its packet's time (in AVI the B-frames shown
// before it are stored after it), so a seek to n can land past n: the search
// then goes further back, the last round to frame 0.
int64_t TFFMpegDll::LandAtOrBefore(TMediaHandle* h, int64_t n, TFrameBuffer* buffer) {
  int64_t s = n;
  for (int round = 0; round < BackwardRounds; ++round) {
    SeekTo(h, SaturateToInt32(s), true);
    if (Decode(h, buffer)) {
      const int64_t at = FrameIndex(h);
      if (at <= n) return at;
    }
    if (s == 0) break;
    s = std::max<int64_t>(s - BackwardStep, 0);
  }
  return SeekFailed;
}

// A decoded frame covers the indexes from its own up to the next frame's, which
// is known only once that next frame is decoded. So the frames are decoded up
// to the first one at or past the target; when that one lies past it, the
// frame before it holds the target and is decoded again. A frame without a
// position (the last one of an AVI) is taken as the target's.
int64_t TFFMpegDll::SeekFrameInRange(TMediaHandle* h, int32_t n, TFrameBuffer* buffer) {
  TVideoDataEx& extra = Extra(h);
  if (!extra.FirstFrameKnown) LearnFirstFrame(h, buffer);
  const bool holding = h->CurrentFrame >= 0;
  if (holding && n >= extra.RangeFirst && n < extra.RangeNext) {
    h->CurrentFrame = n;  // the frame decoded last covers it
    return extra.RangeNext;
  }
  // Just past the frame held, decoding goes on from it; elsewhere from the key frame before the target.
  const bool onward = holding && n >= extra.RangeNext && n - extra.RangeNext < NearForwardDecodes;
  int64_t position = onward ? extra.RangeFirst : LandAtOrBefore(h, n, buffer);  // of the frame in the buffer
  if (position == SeekFailed) return SeekFailed;
  int64_t before = NoMediaTime;  // of the frame decoded before it
  for (int i = 0; i < MaxForwardDecodes && position >= 0 && position < n; ++i) {
    if (!Decode(h, buffer)) {
      // Past the last frame: that one covers the indexes up to the frame count.
      if (n >= h->FrameCount) return SeekFailed;
      before = position;
      position = h->FrameCount;
      break;
    }
    const int64_t next = FrameIndex(h);
    if (next == position) break;  // the positions do not move on
    before = position;
    position = next;
  }
  if (position > n && TimeKnown(before)) {
    // The frame before holds the target: from the key frame again, up to it.
    int64_t again = LandAtOrBefore(h, before, buffer);
    if (again == SeekFailed) return SeekFailed;
    for (int i = 0; i < MaxForwardDecodes && again >= 0 && again < before; ++i) {
      if (!Decode(h, buffer)) return SeekFailed;
      const int64_t next = FrameIndex(h);
      if (next == again || next < 0 || next > before) break;  // not reached again: keep what is there
      again = next;
    }
    extra.RangeFirst = SaturateToInt32(before);
    extra.RangeNext = SaturateToInt32(position);
  } else {
    // The frame at the target (or the first one there is after it): where it ends is not known yet.
    extra.RangeFirst = n;
    extra.RangeNext = SaturateToInt32(std::max<int64_t>(position, n) + 1);
  }
  h->CurrentFrame = n;
  return extra.RangeNext;
}

bool TFFMpegDll::DetectInterlace(TMediaHandle* h, bool& topFieldFirst) {
  topFieldFirst = false;
  if (h->FormatTag) {
    if (std::strcmp(h->FormatTag, "Korvex_ITFA") == 0) return topFieldFirst = true;
    if (std::strcmp(h->FormatTag, "Korvex_ITFB") == 0) return true;
  }
  uint8_t kind = Extra(h).ContainerKind;
  if (kind == ckAvi || kind == ckMatroska) return false;
  TFrameBuffer* buffer = FExports.AllocBuffer(h, h->PixelFormat);
  if (!buffer) return false;
  bool interlaced = false;
  h->CurrentFrame = -1;
  SeekTo(h, 0, true);
  for (int i = 0; i < 3; ++i) {
    if (FExports.GetNextVideoFrame(h, buffer, 0) < 0) break;
    FExports.GetFrameInfo(buffer);
    if (i == 0) Extra(h).FirstFrameIndex = GetFramePosition(h);
    if (buffer->Interlaced != 0) {
      interlaced = true;
      topFieldFirst = buffer->TopFieldFirst != 0;
      break;
    }
  }
  FExports.FreeBuffer(buffer);
  h->CurrentFrame = UnknownFrame;  // the decoder stands a few frames in
  return interlaced;
}

int32_t TFFMpegDll::GetAspectKind(TMediaHandle* h) { return AspectKindOf(*h); }

// --- Audio ------------------------------------------------------------------------

int32_t TFFMpegDll::OpenAudio(TMediaHandle* h, int32_t selector) {
  TLockGuard<TSafeCriticalSection> guard(*CallLock);
  int32_t r = FExports.OpenAudioStream(h, selector);
  if (r > 0) {
    // Media time 0: SeekAudio adds the start time itself.
    SeekAudio(h, 0);
    if (!h->AudioBuffer) h->AudioBuffer = new uint8_t[AudioBufferSize]();
  }
  return r;
}

void TFFMpegDll::CloseAudio(TMediaHandle* h) {
  TLockGuard<TSafeCriticalSection> guard(*CallLock);
  FExports.CloseAudioStream(h);
  delete[] h->AudioBuffer;
  h->AudioBuffer = nullptr;
}

int32_t TFFMpegDll::ReadAudio(TMediaHandle* h) {
  if (!h->AudioBuffer) return 0;
  int32_t count = AudioBufferSize;
  if (FExports.GetNextAudioFrame(h, h->AudioBuffer, &count) < 0) return 0;
  return std::clamp(count, 0, AudioBufferSize);  // never more than the buffer holds
}

void TFFMpegDll::GetAudioInfoRec(TMediaHandle* h, int32_t selector, TAudioInfo& info) {
  std::memset(&info, 0, sizeof(info));
  FExports.GetAudioInfo(h, selector, &info);
  if (info.BitsPerSample == 0) info.BitsPerSample = 16;
}

int64_t TFFMpegDll::AudioTimestamp(TMediaHandle* h, double microseconds) {
  return RoundToInt64(microseconds / 1000000.0 / h->AudioTimeBaseNum * h->AudioTimeBaseDen);
}

void TFFMpegDll::ChooseAudioSeekMode(TMediaHandle* h) {
  TVideoDataEx& extra = Extra(h);
  if (extra.ContainerKind == ckMatroska) {
    extra.AudioSeekMode = asIterative;
  } else if (extra.ContainerKind == ckAsf) {
    extra.AudioSeekMode = asStepping;
  } else {
    double start = TimeKnown(h->StartTime) && extra.ContainerKind != ckMpegTs ? static_cast<double>(h->StartTime) : 0;
    bool direct = FExports.SeekFile(h, h->AudioStream, AudioTimestamp(h, start), SeekAudioByTime) >= 0;
    extra.AudioSeekMode = direct ? asDirect : asIterative;
  }
}

int64_t TFFMpegDll::SeekAudio(TMediaHandle* h, int64_t ms) {
  FExports.Flush(h);
  if (h->AudioTimeBaseNum == 0) return -1;
  if (Extra(h).AudioSeekMode == asNone) ChooseAudioSeekMode(h);
  double t = static_cast<double>(ms) * 1000.0;
  if (TimeKnown(h->StartTime) && Extra(h).ContainerKind != ckMpegTs) t += static_cast<double>(h->StartTime);
  int64_t ts = AudioTimestamp(h, t);
  switch (Extra(h).AudioSeekMode) {
    case asIterative:
      return SeekAudioIterative(h, t, ts);
    case asStepping:
      return SeekAudioStepping(h, ts);
    default:
      return FExports.SeekFile(h, h->AudioStream, ts, SeekAudioByTime);
  }
}

int64_t TFFMpegDll::SeekAudioStepping(TMediaHandle* h, int64_t ts) {
  int64_t r = FExports.SeekFile(h, h->AudioStream, ts, SeekAudioByTime);
  FExports.AfterAudioSeek(h, 0);
  int64_t p = FExports.GetCurrentPts(h, h->AudioStream);
  for (int i = 0; i < MaxAudioSteps && TimeKnown(p) && p < ts; ++i) {
    FExports.AfterAudioSeek(h, 1);
    int64_t next = FExports.GetCurrentPts(h, h->AudioStream);
    if (next == p) break;  // the audio does not move on any more
    p = next;
  }
  return r;
}

int64_t TFFMpegDll::SeekAudioIterative(TMediaHandle* h, double microseconds, int64_t ts) {
  // Positions are the audio stream's own, in its time base (ts is too).
  double l = microseconds;
  int64_t r = 0, p = NoMediaTime;
  for (int round = 0; round < AudioSearchRounds; ++round) {
    r = FExports.SeekFile(h, -1, RoundToInt64(l), SeekIterative);
    p = FExports.GetCurrentPts(h, h->AudioStream);
    if (!TimeKnown(p)) return r;
    if (p <= ts) break;
    l *= 0.99;
  }
  for (int i = 0; i < MaxAudioSteps && p < ts - 1; ++i) {
    FExports.AfterAudioSeek(h, 0);
    int64_t next = FExports.GetCurrentPts(h, h->AudioStream);
    if (next == p || !TimeKnown(next)) break;
    p = next;
  }
  return r;
}
