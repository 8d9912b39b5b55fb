// A complete scripted stand-in of the media DLL: the 24 entry points over a
// clip described by a TFakeClip, behind a library loader that the binding
// uses in place of the system's. Every test of the binding, the frame source
// and the FFmpeg audio converter uses this one.
//
// The clip: Frames video frames whose timestamps are (i + PtsOffset) x
// FrameTicks in the video time base; a seek backward lands on the key frame at
// or before its target (one every KeyInterval frames), a seek forward on the
// target itself. With a KeyLead, seeks go by packet times as in AVI with
// B-frames: packets count from 0 in decoding order, a key frame's packet comes
// KeyLead frames before its picture, and a seek backward lands on the last key
// frame whose packet is at or before its target (so up to KeyLead frames past
// it). Audio: AudioFrames frames of AudioFrameBytes PCM bytes, each
// AudioFrameTicks long in the audio time base. Decoded pictures carry a
// pattern of their frame index (FakeY, FakeU, FakeV).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FFMpegDll.h"

struct TFakeClip {
  std::string FormatName = "mov,mp4,m4a,3gp,3g2,mj2";
  const char* FormatTag = nullptr;
  int32_t RateNum = 25, RateDen = 1;
  int32_t StreamRateNum = 0, StreamRateDen = 0, TicksPerFrame = 0;
  int64_t StartTime = 0, Duration = 10000000;
  int32_t VideoCodec = VideoCodecH264;
  int32_t Width = 16, Height = 8, AspectNum = 1, AspectDen = 1;
  int32_t PixelFormat = PixelFormatYUV420;
  bool HasVideo = true;
  int32_t Frames = 250, FrameTicks = 1, PtsOffset = 0, KeyInterval = 12, KeyLead = 0;
  int32_t VideoTimeBaseNum = 1, VideoTimeBaseDen = 25;
  bool VideoPositionsKnown = true;
  std::vector<int32_t> InterlacedFrames;  // frames that report interlace (top field first)
  bool NullPlanes = false;                // decoded pictures come without planes
  int32_t AudioStreams = 1;
  int32_t AudioTimeBaseNum = 1, AudioTimeBaseDen = 44100;
  int32_t AudioFrames = 400, AudioFrameTicks = 1152, AudioFrameBytes = 4608;
  uint32_t SampleRate = 44100;
  uint16_t Channels = 2;
  int32_t Bits = 16;
  bool AudioDirectSeekFails = false;
  int64_t IterativeOvershootUs = 0;  // a seek of the default stream lands this far after its target
};

// What the entry points were asked, per media handle.
struct TFakeCalls {
  int32_t Decodes = 0, Flushes = 0, VideoFlushes = 0, Conversions = 0, AudioReads = 0;
  std::vector<int32_t> SeekFlags;
  std::vector<int64_t> SeekTimestamps;
  std::vector<int32_t> SeekStreams;
  int32_t OpenedSelector = -1;
  int32_t AudioCountOffered = 0;  // the size GetNextAudioFrame was offered last
  uint16_t ConvertControlWord = 0;
  uint32_t ConvertMXCSR = 0;
};

// The pattern of frame f at (x, y).
uint8_t FakeY(int32_t f, int32_t x, int32_t y);
uint8_t FakeU(int32_t f, int32_t x, int32_t y);
uint8_t FakeV(int32_t f, int32_t x, int32_t y);

class TFakeMediaDll : public TLibraryLoader {
public:
  // Installs the fake as the binding's loader; the next media opened plays Clip.
  static TFakeMediaDll& Instance();
  void Install();

  void* Load(const WideString& path) override;
  void* Symbol(void* module, const char* name) override;
  void Unload(void* module) override;

  TFakeClip Clip;
  std::set<std::string> Missing;  // exports the module lacks
  bool LoadFails = false;
  int32_t Loads = 0, Unloads = 0;
  std::string LastOpenedName;

  // The calls made on a handle (the handle stays readable until the next open).
  static TFakeCalls& Calls(TMediaHandle* h);
  // The clip behind a handle (tests change it after opening).
  static TFakeClip& ClipOf(TMediaHandle* h);
  // The frame whose picture a buffer holds, -1 none.
  static int32_t FrameIn(TFrameBuffer* buffer);
  // The position of the next video frame a decode gives.
  static int32_t Cursor(TMediaHandle* h);
  // The timestamp of the last audio the handle decoded.
  static int64_t AudioPts(TMediaHandle* h);
  static void SetCursor(TMediaHandle* h, int32_t frame);
};

// The shared binding over the fake (acquired with the fake installed).
TFFMpegDll* FakeBinding();
