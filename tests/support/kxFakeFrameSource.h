// A frame source for the tests of video objects, behind VideoSourceOpener: a
// file whose text is "FAKEVIDEO width height fps frames aspect interlaced
// bottomFirst" opens as a clip of those parameters; anything else is no video.
// Each decoded frame writes its index into the first four bytes of the Y (or
// grey) plane's first row, so a test reads back which frame an image holds.
// Sources alive and frames decoded are counted.
#pragma once

#include <atomic>
#include <string>

#include "kxVideoSource.h"

class TFakeFrameSource : public TFrameSource {
public:
  explicit TFakeFrameSource(const TVideoParams& params);

  bool GetFrame(int32_t index, TYUVImage& image) override;
  bool GetFrame24(int32_t, TDirectBitmap&) override { return false; }

  static inline std::atomic<int32_t> Alive{0};
  static inline std::atomic<int32_t> Decodes{0};

protected:
  void Dispose() override;
};

// The text of a fake clip file.
std::string FakeVideoText(int32_t width, int32_t height, double fps, int32_t frames, int32_t aspect = 0,
                          bool interlaced = false, bool bottomFirst = false);
// The opener of fake clips (the stream is freed when owned, as every opener does).
TFrameSource* OpenFakeVideo(TStream* stream, bool ownsStream, const WideString& fileName);
// The frame index an image holds (what GetFrame wrote); -1 when none was written.
int32_t FakeFrameIndex(TYUVImage& image);

// Installs OpenFakeVideo for a scope and puts the opener before it back.
class TFakeVideoOpener {
public:
  TFakeVideoOpener() : FPrevious(VideoSourceOpener) { VideoSourceOpener = OpenFakeVideo; }
  ~TFakeVideoOpener() { VideoSourceOpener = FPrevious; }
  TFakeVideoOpener(const TFakeVideoOpener&) = delete;
  TFakeVideoOpener& operator=(const TFakeVideoOpener&) = delete;

private:
  TVideoSourceOpener FPrevious;
};
