/*
 * Resamples PCM by laying a parabola through three successive input frames and reading it at
 * evenly spaced positions. Init stores the layouts and block size and counts the output with
 * CountRun; Convert then picks a ConvertRun instance through SelectRun and runs it over the same
 * frames. Both start from the position in FState, which Convert moves on, so each Convert needs
 * its own Init first. Samples travel as doubles on the 16-bit scale and are limited in
 * Interpolate.
 */
#include "PcmResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kxSaturate.h"
#include "qpExceptions.h"

namespace {

// Sample readers: one input frame into the two sides X and Y.
int16_t SampleLe16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
double FromFloat(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, sizeof(value));
  return RoundToInt32(static_cast<double>(value) * 32767.0);  // NaN gives 0, huge values saturate
}

struct Mono8 {
  static constexpr uint32_t Bytes = 1;
  static constexpr bool Mono = true;
  // Unsigned bytes around 128 go to the 16-bit scale: 0 gives -32768, 255 gives 32512. The second
  // side is left alone, since ConvertRun takes x for both sides of a mono source.
  static void Read(const uint8_t* p, double& x, double&) { x = (p[0] - 128) * 256; }
};
struct Stereo8 {
  static constexpr uint32_t Bytes = 2;
  static constexpr bool Mono = false;
  static void Read(const uint8_t* p, double& x, double& y) {
    x = (p[0] - 128) * 256;
    y = (p[1] - 128) * 256;
  }
};
struct Mono16 {
  static constexpr uint32_t Bytes = 2;
  static constexpr bool Mono = true;
  static void Read(const uint8_t* p, double& x, double&) { x = SampleLe16(p); }
};
struct Stereo16 {
  static constexpr uint32_t Bytes = 4;
  static constexpr bool Mono = false;
  static void Read(const uint8_t* p, double& x, double& y) {
    x = SampleLe16(p);
    y = SampleLe16(p + 2);
  }
};
// Six channels in file order s1..s6: X = s1 + s2 + s4 + s6, Y = s2 + s3 + s5 + s6.
struct Six16 {
  static constexpr uint32_t Bytes = 12;
  static constexpr bool Mono = false;
  static void Read(const uint8_t* p, double& x, double& y) {
    int32_t s1 = SampleLe16(p), s2 = SampleLe16(p + 2), s3 = SampleLe16(p + 4), s4 = SampleLe16(p + 6), s5 = SampleLe16(p + 8), s6 = SampleLe16(p + 10);
    // The sums are not scaled down: four samples of 32767 give 131068, and the limit comes only in
    // Interpolate.
    x = s1 + s2 + s4 + s6;
    y = s2 + s3 + s5 + s6;
  }
};
struct MonoFloat {
  static constexpr uint32_t Bytes = 4;
  static constexpr bool Mono = true;
  static void Read(const uint8_t* p, double& x, double&) { x = FromFloat(p); }
};
struct StereoFloat {
  static constexpr uint32_t Bytes = 8;
  static constexpr bool Mono = false;
  static void Read(const uint8_t* p, double& x, double& y) {
    x = FromFloat(p);
    y = FromFloat(p + 4);
  }
};

// The parabola through the last three frames (v2 two back, v1 one back, v0 the
// current) at u in [1, 2), limited to 16 bits.
int32_t Interpolate(double v0, double v1, double v2, double u) {
  // These are the Lagrange weights times two, halved on the next line. At u = 1 the result is v1;
  // with v2 = 0, v1 = 100, v0 = 200 and u = 1.5 it is (0 + 150 + 150) / 2 = 150.
  double r = RoundHalfEven(v2 * (u - 1) * (u - 2) + v1 * u * (2 - u) * 2 + v0 * u * (u - 1));
  int64_t half = static_cast<int64_t>(r) / 2;
  return static_cast<int32_t>(std::clamp<int64_t>(half, -32768, 32767));
}

template <int Bits>
uint8_t* WriteSample(uint8_t* out, int32_t v) {
  // 16 bits go low byte first. For 8 bits, -32768 becomes 0 and 32767 becomes 255; the division
  // truncates towards zero, so -255 to 255 all give 128.
  if constexpr (Bits == 16) {
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    return out + 2;
  } else {
    *out = static_cast<uint8_t>(v / 256 + 128);
    return out + 1;
  }
}

using TRun = uint8_t* (*)(const uint8_t* in, uint32_t frames, uint8_t* out, TPcmResampler::TState& s, double step);

// Converts a run of whole frames; the position ends relative to the frame after the run.
template <class TSource, int Channels, int Bits>
uint8_t* ConvertRun(const uint8_t* in, uint32_t frames, uint8_t* out, TPcmResampler::TState& s, double step) {
  double p = s.Position, x1 = s.X1, x2 = s.X2, y1 = s.Y1, y2 = s.Y2;
  for (uint32_t k = 1; k <= frames; ++k, in += TSource::Bytes) {
    double x0 = 0, y0 = 0;
    TSource::Read(in, x0, y0);
    // Frame k serves the positions in [k - 1, k), which keeps u in [1, 2). From position 0, step
    // 0.5 gives two outputs for frame 1, at u = 1 and 1.5; step 2 gives none for frame 2, which
    // still enters the history below.
    while (k > p) {
      double u = p + 2 - k;
      int32_t x = Interpolate(x0, x1, x2, u);
      int32_t y = TSource::Mono ? x : Interpolate(y0, y1, y2, u);
      if constexpr (Channels == 1) {
        out = WriteSample<Bits>(out, (x + y) / 2);
      } else {
        out = WriteSample<Bits>(out, x);
        out = WriteSample<Bits>(out, y);
      }
      p += step;
    }
    x2 = x1;
    x1 = x0;
    if constexpr (!TSource::Mono) {
      y2 = y1;
      y1 = y0;
    }
  }
  // The position is never negative but may lie beyond the next frame: step 2 over one frame from 0
  // leaves 1, so the next run's first frame gives no output.
  s = {x1, x2, y1, y2, p - frames};
  return out;
}

// The output frames a run gives, walked as ConvertRun walks it.
uint32_t CountRun(double& p, uint32_t frames, double step) {
  // Adding the step one output at a time repeats ConvertRun's floating-point rounding; a division
  // could differ by a frame from what Convert writes.
  uint32_t count = 0;
  for (uint32_t k = 1; k <= frames; ++k)
    while (k > p) {
      ++count;
      p += step;
    }
  p -= frames;
  return count;
}

template <class TSource>
TRun RunFor(uint32_t channels, uint32_t bits) {
  if (channels == 1) return bits == 16 ? ConvertRun<TSource, 1, 16> : ConvertRun<TSource, 1, 8>;
  return bits == 16 ? ConvertRun<TSource, 2, 16> : ConvertRun<TSource, 2, 8>;
}

TRun SelectRun(uint32_t sourceChannels, uint32_t sourceBits, uint32_t targetChannels, uint32_t targetBits) {
  // The key is channels times 100 plus bits, so 616 is six channels of 16 bits. A nullptr tells
  // CanConvert that no reader fits.
  switch (sourceChannels * 100 + sourceBits) {
    case 108: return RunFor<Mono8>(targetChannels, targetBits);
    case 208: return RunFor<Stereo8>(targetChannels, targetBits);
    case 116: return RunFor<Mono16>(targetChannels, targetBits);
    case 216: return RunFor<Stereo16>(targetChannels, targetBits);
    case 616: return RunFor<Six16>(targetChannels, targetBits);
    case 132: return RunFor<MonoFloat>(targetChannels, targetBits);
    case 232: return RunFor<StereoFloat>(targetChannels, targetBits);
    default: return nullptr;
  }
}

}  // namespace

bool TPcmResampler::CanConvert(const TWaveFormatEx& source, const TWaveFormatEx& target) {
  bool floatSource = source.wFormatTag == WaveFormatIeeeFloat;
  if (!floatSource && source.wFormatTag != WaveFormatPcm) return false;
  // SelectRun sees no format tag and reads 32 bits as float, so 32-bit integer PCM must be turned
  // away here.
  if (floatSource != (source.wBitsPerSample == 32)) return false;
  // A source rate of 0 would make the step 0 and the output loop endless.
  if (target.wFormatTag != WaveFormatPcm || source.nSamplesPerSec == 0 || target.nSamplesPerSec == 0) return false;
  if ((target.nChannels != 1 && target.nChannels != 2) || (target.wBitsPerSample != 8 && target.wBitsPerSample != 16))
    return false;
  return SelectRun(source.nChannels, source.wBitsPerSample, target.nChannels, target.wBitsPerSample) != nullptr;
}

uint32_t TPcmResampler::Init(const TWaveFormatEx& source, const TWaveFormatEx& target, uint32_t inputBytes) {
  KX_ASSERT_MSG(CanConvert(source, target), "PcmResampler: layout it cannot convert");
  // Pending bytes make sense only in the layout they were cut from; history and position carry on
  // through a change of format.
  if (source.nChannels != FSourceChannels || source.wBitsPerSample != FSourceBits) FPendingCount = 0;
  FSourceRate = source.nSamplesPerSec;
  FSourceChannels = source.nChannels;
  FSourceBits = source.wBitsPerSample;
  FInputBytes = inputBytes;
  FTargetRate = target.nSamplesPerSec;
  FTargetChannels = target.nChannels;
  FTargetBits = target.wBitsPerSample;
  FOutputBytes = ComputeOutputSize();
  return FOutputBytes;
}

uint32_t TPcmResampler::ComputeOutputSize() const {
  double step = static_cast<double>(FSourceRate) / FTargetRate;
  double p = FState.Position;
  uint32_t frameBytes = FrameBytes();
  uint32_t left = FInputBytes;
  uint32_t frames = 0;
  if (FPendingCount > 0) {
    uint32_t take = std::min(frameBytes - FPendingCount, left);
    left -= take;
    if (FPendingCount + take == frameBytes) frames += CountRun(p, 1, step);
  }
  frames += CountRun(p, left / frameBytes, step);
  return frames * FTargetChannels * (FTargetBits == 16 ? 2 : 1);
}

void TPcmResampler::Convert(const uint8_t* input, uint8_t* destination) {
  TRun run = SelectRun(FSourceChannels, FSourceBits, FTargetChannels, FTargetBits);
  double step = static_cast<double>(FSourceRate) / FTargetRate;
  uint32_t frameBytes = FrameBytes();
  uint32_t left = FInputBytes;
  if (FPendingCount > 0) {
    // Complete the frame the last block cut.
    uint32_t take = std::min(frameBytes - FPendingCount, left);
    std::memcpy(FPending + FPendingCount, input, take);
    FPendingCount += take;
    input += take;
    left -= take;
    if (FPendingCount < frameBytes) return;
    destination = run(FPending, 1, destination, FState, step);
    FPendingCount = 0;
  }
  uint32_t frames = left / frameBytes;
  run(input, frames, destination, FState, step);
  // At most 11 bytes stay, as the largest frame has 12. With 4-byte frames, 10 bytes give two
  // frames and keep 2; a next block of 10 completes that frame and gives two more.
  FPendingCount = left - frames * frameBytes;
  std::memcpy(FPending, input + frames * frameBytes, FPendingCount);
}
