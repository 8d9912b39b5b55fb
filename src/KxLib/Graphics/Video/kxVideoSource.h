// The two abstractions the video side shares with the show model and the
// drawers: TYUVImage, a frame image that a device implements (planes Y, U and
// V, or one grey plane), and TFrameSource, a source that decodes the frame of
// a given index into such an image. Sources are opened through the hook that
// a source unit installs when it starts.
//
// Threads: a frame source is used by one thread at a time (the video
// extractor's worker). A frame image is written by that worker between
// LockPlane and UnlockPlane and drawn by the drawing thread; the implementing
// device takes the image's monitor inside LockPlane, UnlockPlane and
// FinishFrame, which serialises the two. ContentLost is set by the device on
// any thread and cleared by the extractor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kxBitmap.h"
#include "kxMonitors.h"
#include "qpStreams.h"

// The planes of a frame image.
enum TYUVPlane : int32_t { ypY = 0, ypU = 1, ypV = 2, ypGrey = 3 };

// A locked plane: the start of row y is Bits + y x Pitch.
struct TPlaneLock {
  uint8_t* Bits = nullptr;
  int32_t Pitch = 0;
  uint8_t* Row(int32_t y) const { return Bits + static_cast<ptrdiff_t>(y) * Pitch; }
};

class TYUVImage : public TMonitor {
public:
  TYUVImage(int32_t width, int32_t height) : Width(width), Height(height) {}

  // Locks a plane for writing: Y (Width x Height bytes), U and V (Width/2 x
  // Height/2 bytes) or grey (Width x Height 16-bit 5-6-5 values). False when
  // the plane cannot be written (its texture released or unusable).
  virtual bool LockPlane(int32_t plane, TPlaneLock& lock) = 0;
  virtual void UnlockPlane(int32_t plane, const TPlaneLock& lock) = 0;
  // After all planes of a frame were written.
  virtual void FinishFrame() = 0;

  // The image holds one grey plane instead of Y, U and V (set by its maker).
  bool GreyOnly = false;
  const int32_t Width;
  const int32_t Height;
  // Set by the device when the content was lost; cleared after a decode into the image.
  std::atomic<bool> ContentLost{false};
};

// What a source tells of its clip.
struct TVideoParams {
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t AspectCode = 0;  // 0 unknown, 1 4:3, 2 16:9
  bool Interlaced = false;
  bool BottomFieldFirst = false;
  double FramesPerSecond = 0;
  int32_t FrameCount = 0;  // 0: not known
  WideString CodecName;    // "MPEG2", "MPEG4", "H264", "XVID" or "OTHER"
};

// A frame rate that every division may use: rate itself when it is finite
// and above 0, else fallback when that is, else 25.
double UsableFrameRate(double rate, double fallback);

class TFrameSource : public TCommonObject {
public:
  // Decodes the frame of the index into the image; false on failure (logged).
  virtual bool GetFrame(int32_t index, TYUVImage& image) = 0;
  // Decodes the frame of the index into a 24-bit bitmap (blue, green, red);
  // false on failure (logged).
  virtual bool GetFrame24(int32_t index, TDirectBitmap& bitmap) = 0;

  TVideoParams VideoParams;
};

// (stream, owns-stream flag, file name) -> a source or nil. Null until a source unit installs it.
using TVideoSourceOpener = TFrameSource* (*)(TStream* stream, bool ownsStream, const WideString& fileName);
extern TVideoSourceOpener VideoSourceOpener;

// The installed opener's source, or nil without an opener or when the media
// does not open. Raises what the opener raises (a media DLL that cannot be bound).
TFrameSource* OpenVideoSource(TStream* stream, bool ownsStream, const WideString& fileName);
