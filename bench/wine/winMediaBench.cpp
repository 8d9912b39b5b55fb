// Decoding speed of the media DLL as the player uses it, run under Wine:
// every frame of a clip through TZelVideoExtractor into frame images in
// memory (frames per second), then frame-accurate seeks to 50 frames picked
// at random with a fixed seed (ms per seek). tools/media-bench.sh runs it
// beside the ffmpeg tool's own decoding of the same clip, the limit.
//   winMediaBench.exe CLIP   (a Windows path, e.g. Z:/.../bench720.mp4)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "FFMpegVideoSource.h"
#include "StreamWrapper.h"
#include "ZelVideoExtractor.h"
#include "kxFakeYUVImage.h"
#include "kxUTF8.h"
#include "qpTime.h"
#include "qpUnits.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// The middle of the frame's span, a time that belongs to this frame only.
double TimeOfFrame(const TZelVideoExtractor& x, int32_t index) {
  double start = 0, end = 0;
  x.GetFrameTimes(index, start, end);
  return (start + end) / 2;
}

// Waits for the frame, takes it and puts it back; true when it was that frame.
bool TakeExactly(TZelVideoExtractor& x, int32_t index) {
  double ms = TimeOfFrame(x, index);
  x.Seek(true, ms);
  TFrameEntry entry;
  bool exact = x.TakeFrame(entry, 0, ms) && entry.DecodedIndex == index;
  x.PutBack(entry);
  return exact;
}

// The worker has nothing left to do (the frame after a taken one is decoded ahead).
void WaitIdle(TZelVideoExtractor& x) {
  while (x.RequestedFrame() != -2) SleepMs(1);
}

int Run(const char* clip) {
  WideString name = UTF8ToWide(clip);
  TWinVideoSource* source = New<TWinVideoSource>(StreamWrapper->OpenFile(name), name, true);
  if (!source->HasMedia()) {
    std::fprintf(stderr, "%s: no video\n", clip);
    Free(source);
    return 1;
  }
  const TVideoParams params = source->VideoParams;
  TRef<TZelVideoExtractor> x = TRef<TZelVideoExtractor>::Adopt(New<TZelVideoExtractor>(source, true));
  for (int i = 0; i < 4; ++i) x->AddBuffer(MakeRef<TFakeYUVImage>(params.Width, params.Height));
  int32_t frames = static_cast<int32_t>(params.FrameCount);
  std::printf("clip %dx%d, %d frames\n", params.Width, params.Height, frames);

  int32_t exact = 0;
  TClock::time_point start = TClock::now();
  for (int32_t i = 0; i < frames; ++i) exact += TakeExactly(*x, i);
  double ms = MsSince(start);
  std::printf("decode: %d frames (%d exact) in %.0f ms: %.1f frames/s\n", frames, exact, ms, frames * 1000 / ms);

  std::mt19937 random(27);
  std::uniform_int_distribution<int32_t> pick(0, frames - 1);
  const int seeks = 50;
  int32_t seekExact = 0;
  double total = 0, worst = 0;
  for (int k = 0; k < seeks; ++k) {
    int32_t target = pick(random);
    WaitIdle(*x);
    start = TClock::now();
    seekExact += TakeExactly(*x, target);
    double one = MsSince(start);
    total += one;
    worst = std::max(worst, one);
  }
  std::printf("seek: %d random frames (%d exact): %.1f ms per seek, worst %.1f ms\n", seeks, seekExact,
              total / seeks, worst);
  x->Stop();
  x.Reset();  // Stop waited for the worker: the source goes here, before the units finish
  return exact == frames && seekExact == seeks ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: winMediaBench CLIP\n");
    return 1;
  }
  InitializeUnits();
  int result = Run(argv[1]);
  FinalizeUnits();
  return result;
}
