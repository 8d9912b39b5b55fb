/*
 * Plays a scripted clip through C entry points that are looked up by name, so that the binding
 * meets predictable pictures, timestamps and sound. Opening copies the clip into a handle; decodes
 * and seeks then move that handle's cursors and timestamps, with video and audio positions kept
 * apart. Buffers take their shape from the clip when allocated and are painted by a decode or a
 * conversion. What a test wants to check is recorded per handle and can still be read after the
 * close.
 */
#include "kxFakeMediaDll.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

// Record has to stay the first member, because its address is what callers hold and Fake casts it
// back to the whole struct. Picture points into Planes, so a copied buffer would still refer to
// the pixels of the original.
struct TFakeBuffer {
  TFrameBuffer Record = {};
  TPictureData Picture = {};
  int32_t Format = 0;
  bool OwnData = false;
  int32_t Frame = -1;
  bool FrameInterlaced = false;  // what GetFrameInfo reports
  std::vector<uint8_t> Planes[3];
};

// Record comes first for the same cast. Clip is the handle's own copy, so changing
// TFakeMediaDll::Clip affects later opens, not this handle.
struct TFakeHandle {
  TMediaHandle Record = {};
  TFakeClip Clip;
  TFakeCalls Calls;
  int32_t Cursor = 0;          // the next video frame
  int64_t VideoPts = NoMediaTime;
  int32_t AudioCursor = 0;     // the next audio frame
  int64_t AudioPts = NoMediaTime;
};

TFakeHandle* Fake(TMediaHandle* h) { return reinterpret_cast<TFakeHandle*>(h); }  // the record comes first
TFakeBuffer* Fake(TFrameBuffer* b) { return reinterpret_cast<TFakeBuffer*>(b); }

// Owns the handle closed last; the next close frees it.
std::unique_ptr<TFakeHandle> LastHandle;  // kept readable after the close

constexpr int32_t Padding = 16;  // the fake's strides are wider than its rows

// Allocates zeroed planes with padded strides, so code that takes the row width for the stride
// reads wrong pixels. A 16 x 8 clip gets a stride of 64 in RGB24, otherwise 32 for the first plane
// and 24 for the other two.
void ShapeBuffer(TFakeBuffer& b, const TFakeClip& clip, int32_t format) {
  b.Format = format;
  int32_t w = clip.Width, h = clip.Height;
  if (format == PixelFormatRGB24) {
    b.Planes[0].assign(static_cast<size_t>(w * 3 + Padding) * h, 0);
    b.Picture.Strides[0] = w * 3 + Padding;
  } else {
    // Halves round up, so that an odd last column or row keeps its chroma: width 5 gives 3.
    int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    b.Planes[0].assign(static_cast<size_t>(w + Padding) * h, 0);
    b.Planes[1].assign(static_cast<size_t>(cw + Padding) * ch, 0);
    b.Planes[2].assign(static_cast<size_t>(cw + Padding) * ch, 0);
    b.Picture.Strides[0] = w + Padding;
    b.Picture.Strides[1] = b.Picture.Strides[2] = cw + Padding;
  }
  // Pointers are taken after the vectors have their final size, since assign may move the storage.
  // Planes the format lacks stay null.
  for (int i = 0; i < 3; ++i) b.Picture.Planes[i] = b.Planes[i].empty() ? nullptr : b.Planes[i].data();
  b.Record.Picture = &b.Picture;
}

// Writes through the buffer's own storage, not Picture.Planes, so it also works while a picture
// pointer is null. The padding is left untouched.
void PaintFrame(TFakeBuffer& b, const TFakeClip& clip, int32_t f) {
  b.Frame = f;
  int32_t w = clip.Width, h = clip.Height;
  if (b.Format == PixelFormatRGB24) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = b.Planes[0].data() + y * b.Picture.Strides[0] + 3 * x;
        p[0] = FakeY(f, x, y);  // red
        p[1] = FakeU(f, x, y);  // green
        p[2] = FakeV(f, x, y);  // blue
      }
    return;
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.Planes[0][y * b.Picture.Strides[0] + x] = FakeY(f, x, y);
  for (int32_t y = 0; y < (h + 1) / 2; ++y)
    for (int32_t x = 0; x < (w + 1) / 2; ++x) {
      b.Planes[1][y * b.Picture.Strides[1] + x] = FakeU(f, x, y);
      b.Planes[2][y * b.Picture.Strides[2] + x] = FakeV(f, x, y);
    }
}

// The name is recorded before the check, so a refused open shows in LastOpenedName too. The stream
// and callbacks are only tested for null; nothing is read through them.
TMediaHandle* KX_CDECL OpenMediaFile(const char* name, void* stream, const TDecoderStreamCallbacks* callbacks) {
  TFakeMediaDll& dll = TFakeMediaDll::Instance();
  dll.LastOpenedName = name;
  if (!stream || !callbacks) return nullptr;
  auto fake = std::make_unique<TFakeHandle>();
  // The record is filled once from this copy. A later change through ClipOf alters how the entry
  // points behave, but not these fields.
  const TFakeClip& c = fake->Clip = dll.Clip;
  TMediaHandle& h = fake->Record;
  h.CurrentFrame = -1;
  h.RateNum = c.RateNum;
  h.RateDen = c.RateDen;
  h.StartTime = c.StartTime;
  h.VideoStream = c.HasVideo ? 0 : -1;
  h.AudioStream = c.AudioStreams > 0 ? 1 : -1;
  h.Duration = c.Duration;
  h.VideoCodec = c.VideoCodec;
  h.Width = c.Width;
  h.Height = c.Height;
  h.AspectNum = c.AspectNum;
  h.AspectDen = c.AspectDen;
  h.PixelFormat = c.PixelFormat;
  h.TicksPerFrame = c.TicksPerFrame;
  h.VideoTimeBaseNum = c.VideoTimeBaseNum;
  h.VideoTimeBaseDen = c.VideoTimeBaseDen;
  h.StreamRateNum = c.StreamRateNum;
  h.StreamRateDen = c.StreamRateDen;
  h.AudioStreamCount = c.AudioStreams;
  h.AudioTimeBaseNum = c.AudioTimeBaseNum;
  h.AudioTimeBaseDen = c.AudioTimeBaseDen;
  h.FormatTag = c.FormatTag;
  // Ownership passes to the caller until CloseMediaFile takes it back.
  return &fake.release()->Record;
}

void KX_CDECL CloseMediaFile(TMediaHandle* h) { LastHandle.reset(Fake(h)); }

TFrameBuffer* NewBuffer(TMediaHandle* h, int32_t format, bool ownData) {
  auto* b = new TFakeBuffer();
  b->OwnData = ownData;
  ShapeBuffer(*b, Fake(h)->Clip, format);
  // The storage exists all the same; GetNextVideoFrame puts the pointer back. Until then FrameIn
  // takes the null as an empty buffer.
  if (!ownData) b->Picture.Planes[0] = nullptr;  // nothing decoded yet
  return &b->Record;
}

TFrameBuffer* KX_CDECL AllocBuffer(TMediaHandle* h, int32_t format) { return NewBuffer(h, format, false); }
TFrameBuffer* KX_CDECL AllocBufferWithData(TMediaHandle* h, int32_t format) { return NewBuffer(h, format, true); }
void KX_CDECL FreeBuffer(TFrameBuffer* b) { delete Fake(b); }

// Reads no source pixels: it repaints the source's frame number in the destination's format, so
// the result is exact for either format.
int32_t KX_CDECL ConvertFrame(TMediaHandle* h, TFrameBuffer* source, TFrameBuffer* destination, int32_t, int32_t) {
  TFakeCalls& calls = Fake(h)->Calls;
  ++calls.Conversions;
  // Captures the floating-point control state the caller runs under, for a test to inspect.
  __asm__ __volatile__("fnstcw %0" : "=m"(calls.ConvertControlWord));
#if defined(__x86_64__)
  calls.ConvertMXCSR = _mm_getcsr();
  _mm_setcsr(_mm_getcsr() | 0x0001);  // leaves an invalid-operation flag behind
#endif
  PaintFrame(*Fake(destination), Fake(h)->Clip, Fake(source)->Frame);
  return 0;
}

int32_t KX_CDECL GetNextVideoFrame(TMediaHandle* h, TFrameBuffer* buffer, int32_t) {
  TFakeHandle& f = *Fake(h);
  ++f.Calls.Decodes;
  // At the end the buffer and VideoPts keep what the last decode left, though the attempt was
  // counted.
  if (f.Cursor >= f.Clip.Frames) return -1;
  int32_t frame = f.Cursor++;
  f.VideoPts = static_cast<int64_t>(frame + f.Clip.PtsOffset) * f.Clip.FrameTicks;
  TFakeBuffer& b = *Fake(buffer);
  b.Picture.Planes[0] = b.Planes[0].data();
  PaintFrame(b, f.Clip, frame);
  // Plane 0 stays set, so FrameIn still tells the frame.
  if (f.Clip.NullPlanes) b.Picture.Planes[1] = nullptr;
  bool interlaced = std::count(f.Clip.InterlacedFrames.begin(), f.Clip.InterlacedFrames.end(), frame) > 0;
  // Kept aside: the record shows it once GetFrameInfo is called.
  b.FrameInterlaced = interlaced;
  return 0;
}

int32_t KX_CDECL SeekFile(TMediaHandle* h, int32_t stream, int64_t timestamp, int32_t flags) {
  TFakeHandle& f = *Fake(h);
  f.Calls.SeekFlags.push_back(flags);
  f.Calls.SeekTimestamps.push_back(timestamp);
  f.Calls.SeekStreams.push_back(stream);
  const TFakeClip& c = f.Clip;
  // Without video, VideoStream is -1 and would match the default stream's -1; the second test
  // sends that seek to the audio branch.
  if (stream == h->VideoStream && stream >= 0) {
    const bool byPacket = c.KeyLead > 0 && (flags & 1);
    // With one tick per frame, no offset and keys every 12, a backward seek to 30 lands on 24.
    // With KeyLead 2, a backward seek to 22 becomes 24 and stays there, two frames past its
    // target.
    int64_t target = timestamp / c.FrameTicks + (byPacket ? c.KeyLead : -c.PtsOffset);
    // Clamped before rounding to a key frame, so a backward seek beyond 250 frames goes from 249
    // to 240.
    target = std::clamp<int64_t>(target, 0, c.Frames - 1);
    if (flags & 1) target -= target % c.KeyInterval;
    f.Cursor = static_cast<int32_t>(target);
    // The position is unknown until the next decode.
    f.VideoPts = NoMediaTime;
    return 0;
  }
  int64_t audioTs;
  if (stream == -1) {  // microseconds on the default stream
    double us = static_cast<double>(timestamp + c.IterativeOvershootUs);
    // At a time base of 1/44100, 1,000,000 microseconds become 44100 ticks; with 1152 ticks per
    // frame that is frame 38, at timestamp 43776.
    audioTs = static_cast<int64_t>(us / 1000000.0 * c.AudioTimeBaseDen / c.AudioTimeBaseNum);
  } else {
    if (c.AudioDirectSeekFails) return -1;
    audioTs = timestamp;
  }
  // The upper bound is AudioFrames itself, so a seek can land at the end, where the next read
  // gives no bytes.
  f.AudioCursor = static_cast<int32_t>(std::clamp<int64_t>(audioTs / c.AudioFrameTicks, 0, c.AudioFrames));
  f.AudioPts = static_cast<int64_t>(f.AudioCursor) * c.AudioFrameTicks;
  return 0;
}

// Returns the full length even when the text was cut to fit, so a caller can detect truncation. A
// size of 4 stores three characters and the terminator.
int32_t KX_CDECL GetFormatName(TMediaHandle* h, char* text, int32_t size, int32_t) {
  const std::string& name = Fake(h)->Clip.FormatName;
  if (text && size > 0) {
    size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, name.data(), n);
    text[n] = 0;
  }
  return static_cast<int32_t>(name.size());
}

void KX_CDECL Flush(TMediaHandle* h) { ++Fake(h)->Calls.Flushes; }
void KX_CDECL FlushVideo(TMediaHandle* h) { ++Fake(h)->Calls.VideoFlushes; }

void KX_CDECL GetFrameInfo(TFrameBuffer* buffer) {
  TFakeBuffer& b = *Fake(buffer);
  b.Record.Interlaced = b.FrameInterlaced ? 1 : 0;
  b.Record.TopFieldFirst = b.FrameInterlaced ? 1 : 0;
}

int64_t KX_CDECL GetDtsPts(TMediaHandle*, int32_t) { return 0; }

void KX_CDECL GetAudioInfo(TMediaHandle* h, int32_t, TAudioInfo* info) {
  const TFakeClip& c = Fake(h)->Clip;
  info->SampleRate = c.SampleRate;
  info->Channels = c.Channels;
  info->BitsPerSample = c.Bits;
}

int32_t KX_CDECL OpenAudioStream(TMediaHandle* h, int32_t selector) {
  Fake(h)->Calls.OpenedSelector = selector;
  return Fake(h)->Clip.AudioStreams > 0 ? 1 : 0;
}

void KX_CDECL CloseAudioStream(TMediaHandle*) {}

// On entry count is the buffer's capacity, on return the bytes written. The end is a zero count
// with a result of 0, not an error.
int32_t KX_CDECL GetNextAudioFrame(TMediaHandle* h, uint8_t* buffer, int32_t* count) {
  TFakeHandle& f = *Fake(h);
  ++f.Calls.AudioReads;
  f.Calls.AudioCountOffered = *count;
  if (f.AudioCursor >= f.Clip.AudioFrames) {
    *count = 0;
    return 0;
  }
  int32_t frame = f.AudioCursor++;
  f.AudioPts = static_cast<int64_t>(frame) * f.Clip.AudioFrameTicks;
  // A buffer smaller than a frame gets its beginning; the rest is lost, as the cursor has already
  // moved on.
  int32_t n = std::min(*count, f.Clip.AudioFrameBytes);
  for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(frame + i);
  *count = n;
  return 0;
}

// Consumes a frame: from cursor 38 the timestamp becomes that of frame 38, and the next read gives
// frame 39.
int32_t KX_CDECL AfterAudioSeek(TMediaHandle* h, int32_t) {
  TFakeHandle& f = *Fake(h);
  if (f.AudioCursor >= f.Clip.AudioFrames) return -1;  // the end: the timestamp stays
  f.AudioPts = static_cast<int64_t>(f.AudioCursor++) * f.Clip.AudioFrameTicks;
  return 0;
}

int64_t KX_CDECL GetCurrentPts(TMediaHandle* h, int32_t stream) {
  TFakeHandle& f = *Fake(h);
  if (stream == h->VideoStream && stream >= 0) return f.Clip.VideoPositionsKnown ? f.VideoPts : NoMediaTime;
  return f.AudioPts;
}

void* KX_CDECL CreateNothing() { return nullptr; }

// The casts drop the signatures, so the compiler cannot catch an entry that differs from the type
// the binding calls it through.
const std::map<std::string, void*>& Entries() {
  static const std::map<std::string, void*> entries = {
      {"OpenMediaFile", reinterpret_cast<void*>(&OpenMediaFile)},
      {"OpenMediaFile2", reinterpret_cast<void*>(&OpenMediaFile)},
      {"CloseMediaFile", reinterpret_cast<void*>(&CloseMediaFile)},
      {"AllocBuffer", reinterpret_cast<void*>(&AllocBuffer)},
      {"AllocBufferWithData", reinterpret_cast<void*>(&AllocBufferWithData)},
      {"FreeBuffer", reinterpret_cast<void*>(&FreeBuffer)},
      {"ConvertFrame", reinterpret_cast<void*>(&ConvertFrame)},
      {"GetNextVideoFrame", reinterpret_cast<void*>(&GetNextVideoFrame)},
      {"SeekFile", reinterpret_cast<void*>(&SeekFile)},
      {"GetFormatName", reinterpret_cast<void*>(&GetFormatName)},
      {"Flush", reinterpret_cast<void*>(&Flush)},
      {"FlushVideo", reinterpret_cast<void*>(&FlushVideo)},
      {"GetFrameInfo", reinterpret_cast<void*>(&GetFrameInfo)},
      {"GetDtsPts", reinterpret_cast<void*>(&GetDtsPts)},
      {"GetDtsPts2", reinterpret_cast<void*>(&GetDtsPts)},
      {"GetAudioInfo", reinterpret_cast<void*>(&GetAudioInfo)},
      {"OpenAudioStream", reinterpret_cast<void*>(&OpenAudioStream)},
      {"CloseAudioStream", reinterpret_cast<void*>(&CloseAudioStream)},
      {"GetNextAudioFrame", reinterpret_cast<void*>(&GetNextAudioFrame)},
      {"AfterAudioSeek", reinterpret_cast<void*>(&AfterAudioSeek)},
      {"GetCurrentPts", reinterpret_cast<void*>(&GetCurrentPts)},
      {"CreateVideoFile", reinterpret_cast<void*>(&CreateNothing)},
      {"CreateAudioFile", reinterpret_cast<void*>(&CreateNothing)},
      {"CreateVideoAudioFile", reinterpret_cast<void*>(&CreateNothing)},
  };
  return entries;
}

// Only its address matters, as a module handle that is not null.
int ModuleToken;

}  // namespace

// Values wrap at 256. Frame 1 at (2, 3) gives 7 + 2 + 9 = 18.
uint8_t FakeY(int32_t f, int32_t x, int32_t y) { return static_cast<uint8_t>(f * 7 + x + 3 * y); }
uint8_t FakeU(int32_t f, int32_t x, int32_t y) { return static_cast<uint8_t>(f + 2 * x + 101); }
uint8_t FakeV(int32_t f, int32_t x, int32_t y) { return static_cast<uint8_t>(3 * f + y + 50); }

// One instance serves the whole process, so its clip, flags and counters carry over from test to
// test unless reset.
TFakeMediaDll& TFakeMediaDll::Instance() {
  static TFakeMediaDll dll;
  return dll;
}

void TFakeMediaDll::Install() { FFMpegLibraryLoader = this; }

void* TFakeMediaDll::Load(const WideString&) {
  if (LoadFails) return nullptr;
  ++Loads;
  return &ModuleToken;
}

void* TFakeMediaDll::Symbol(void*, const char* name) {
  // Checked first, so a test can hide an export that the table has.
  if (Missing.count(name)) return nullptr;
  auto it = Entries().find(name);
  return it == Entries().end() ? nullptr : it->second;
}

void TFakeMediaDll::Unload(void*) { ++Unloads; }

TFakeCalls& TFakeMediaDll::Calls(TMediaHandle* h) { return Fake(h)->Calls; }
TFakeClip& TFakeMediaDll::ClipOf(TMediaHandle* h) { return Fake(h)->Clip; }
int32_t TFakeMediaDll::FrameIn(TFrameBuffer* b) { return Fake(b)->Picture.Planes[0] ? Fake(b)->Frame : -1; }
int32_t TFakeMediaDll::Cursor(TMediaHandle* h) { return Fake(h)->Cursor; }
int64_t TFakeMediaDll::AudioPts(TMediaHandle* h) { return Fake(h)->AudioPts; }
void TFakeMediaDll::SetCursor(TMediaHandle* h, int32_t frame) { Fake(h)->Cursor = frame; }

// Install comes first, so that the acquire goes through the fake loader.
TFFMpegDll* FakeBinding() {
  TFakeMediaDll::Instance().Install();
  TFFMpegDll* dll = AcquireFFMpegDll(u"fake.dll");
  TFFMpegDll* copy = dll;
  ReleaseFFMpegDll(copy);  // the unit's own reference keeps it bound
  return dll;
}
