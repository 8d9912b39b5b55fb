// The resampler: through the WAV converter where the converter decides, and on
// its own where its arithmetic is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "MusicTestSupport.h"
#include "PcmResampler.h"
#include "WavConverter.h"

namespace {

TByteVector Pcm16Bytes(const std::vector<int16_t>& samples) {
  TByteVector bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Runs one block through a new resampler.
std::vector<int16_t> ResampleOnce(const TWaveFormatEx& source, const TByteVector& input,
                                  const TWaveFormatEx& target = DeviceWaveFormat) {
  TOwned<TPcmResampler> resampler(New<TPcmResampler>());
  uint32_t n = resampler->Init(source, target, static_cast<uint32_t>(input.size()));
  TByteVector out(n);
  resampler->Convert(input.data(), out.data());
  return Samples16(out);
}

TWaveFormatEx FloatFormat(uint32_t rate, uint16_t channels) {
  TWaveFormatEx f = PcmWaveFormat(rate, channels, 32);
  f.wFormatTag = WaveFormatIeeeFloat;
  return f;
}

// A converter over a WAV file in memory, opened.
struct TOpenedWav {
  TOwned<TMemoryStream> Stream;
  TOwned<TWavConverter> Converter;
  TMediaInfo Info;
};

}  // namespace

// The interpolated value at input position t (in frames, 0 = the first frame)
// through the samples at t-1, t, t+1 of f(n) = 10 n^2 is f(t) itself; the
// output lags one frame and halves are truncated as the resampler does.
TEST(TPcmResampler, MonoToStereoAtTwiceTheRate) {
  std::vector<int16_t> samples;
  for (int n = 0; n < 40; ++n) samples.push_back(static_cast<int16_t>(10 * n * n));
  std::vector<int16_t> out = ResampleOnce(PcmWaveFormat(22050, 1, 16), Pcm16Bytes(samples));
  ASSERT_EQ(out.size(), 2 * 2 * samples.size());  // twice the frames, two channels
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  for (size_t j = 4; j < out.size() / 2; ++j) {
    double t = j * 0.5 - 1;
    int expected = static_cast<int>(std::nearbyint(20 * t * t)) / 2;
    ASSERT_EQ(out[2 * j], expected) << j;
    ASSERT_EQ(out[2 * j + 1], expected) << j;
  }
}

TEST(TPcmResampler, FloatSamples) {
  const float input[] = {1.0f, -1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                         2.0f, -std::numeric_limits<float>::infinity(), 0.25f};
  TByteVector bytes(sizeof(input));
  std::memcpy(bytes.data(), input, sizeof(input));
  // Same rate, mono to stereo: each output frame is the input frame before it.
  std::vector<int16_t> out = ResampleOnce(FloatFormat(44100, 1), bytes);
  const int16_t expected[] = {0, 32767, -32767, 16384, 0, 32767, -32768};
  ASSERT_EQ(out.size(), 14u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(out[2 * i], expected[i]) << i;
    EXPECT_EQ(out[2 * i + 1], expected[i]) << i;
  }
}

// A full-scale step overshoots on the parabola; the output is limited to 16 bits.
TEST(TPcmResampler, Clamping) {
  std::vector<int16_t> samples = {-32768, -32768, -32768, 32767, 32767, 32767, -32768, -32768, 32767, 32767};
  std::vector<int16_t> out = ResampleOnce(PcmWaveFormat(11025, 1, 16), Pcm16Bytes(samples));
  ASSERT_EQ(out.size(), 2 * 4 * samples.size());
  // Halfway between the frames after the rising step the parabola is at 40,958;
  // after the falling step at -40,960.
  EXPECT_EQ(out[2 * 18], 32767);
  EXPECT_EQ(out[2 * 18 + 1], 32767);
  EXPECT_EQ(out[2 * 30], -32768);
}

TEST(TPcmResampler, Layouts) {
  struct TCase {
    uint16_t Tag, Channels, Bits;
    bool Convertible;
  } cases[] = {
      {1, 1, 8, true},  {1, 2, 8, true},   {1, 1, 16, true}, {1, 2, 16, true},  {1, 6, 16, true},
      {3, 1, 32, true}, {3, 2, 32, true},  {1, 3, 16, false}, {1, 4, 16, false}, {1, 5, 16, false},
      {1, 7, 16, false}, {1, 8, 16, false}, {3, 6, 32, false}, {1, 6, 8, false},  {1, 2, 32, false},
      {2, 2, 4, false},
  };
  for (const TCase& c : cases) {
    TWaveFormatEx f = PcmWaveFormat(44100, c.Channels, c.Bits);
    f.wFormatTag = c.Tag;
    EXPECT_EQ(TPcmResampler::CanConvert(f, DeviceWaveFormat), c.Convertible)
        << c.Tag << " " << c.Channels << " " << c.Bits;
  }
}

// Six channels of 16 bits are mixed down to two; a 4,096-byte block ends inside a
// frame (341 frames and 4 bytes), whose start waits for the next block.
TEST(TPcmResampler, SixChannelBlockEdge) {
  TWavFile wav;
  wav.Channels = 6;
  wav.BlockAlign = 12;
  wav.BytesPerSecond = 44100 * 12;
  std::vector<int16_t> frame = {100, 200, 300, 400, 500, 600};
  std::vector<int16_t> samples;
  for (int i = 0; i < 2000; ++i) samples.insert(samples.end(), frame.begin(), frame.end());
  wav.Data = Pcm16Bytes(samples);
  TByteVector file = wav.Bytes();
  TOwned<TMemoryStream> stream = StreamOf(file);
  TOwned<TWavConverter> converter(New<TWavConverter>());
  converter->SetStream(stream.Get());
  TMediaInfo info;
  info.Kind = mkPcm;
  info.Format = PcmWaveFormat(44100, 6, 16);
  info.DataOffset = 44;
  info.DataSize = static_cast<uint32_t>(wav.Data.size());
  ASSERT_TRUE(converter->Open(info));
  converter->SetTargetFormat(DeviceWaveFormat);
  ASSERT_TRUE(converter->Fill(2000 * 4));
  std::vector<int16_t> out = Samples16(converter->Output().Data(), 2000 * 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  for (size_t j = 1; j < 2000; ++j) {
    ASSERT_EQ(out[2 * j], 100 + 200 + 400 + 600) << j;
    ASSERT_EQ(out[2 * j + 1], 200 + 300 + 500 + 600) << j;
  }
}

// Two blocks give what one block of the same bytes gives, wherever the cut falls.
TEST(TPcmResampler, BlocksCarryOver) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 600; ++i) samples.push_back(static_cast<int16_t>((i * 997) % 20000 - 10000));
  TByteVector bytes = Pcm16Bytes(samples);
  TWaveFormatEx source = PcmWaveFormat(48000, 2, 16);
  std::vector<int16_t> whole = ResampleOnce(source, bytes);
  for (size_t cut : {1u, 2u, 3u, 401u, 1198u}) {
    SCOPED_TRACE(cut);
    TOwned<TPcmResampler> resampler(New<TPcmResampler>());
    TByteVector out;
    for (auto [from, to] : {std::pair<size_t, size_t>{0, cut}, {cut, bytes.size()}}) {
      uint32_t n = resampler->Init(source, DeviceWaveFormat, static_cast<uint32_t>(to - from));
      size_t at = out.size();
      out.resize(at + n);
      resampler->Convert(bytes.data() + from, out.data() + at);
    }
    EXPECT_EQ(Samples16(out), whole);
  }
}

TEST(TPcmResampler, EightBitToMonoEightBit) {
  // 8-bit stereo to 8-bit mono at the same rate: (left + right) / 2, a frame late.
  TByteVector bytes = {128, 128, 255, 1, 200, 100, 0, 0};
  TOwned<TPcmResampler> resampler(New<TPcmResampler>());
  TWaveFormatEx target = PcmWaveFormat(8000, 1, 8);
  uint32_t n = resampler->Init(PcmWaveFormat(8000, 2, 8), target, 8);
  ASSERT_EQ(n, 4u);
  TByteVector out(n);
  resampler->Convert(bytes.data(), out.data());
  // (255 - 128) x 256 = 32512, (1 - 128) x 256 = -32512: mean 0; (72 x 256 + -28 x 256) / 2 = 5632 -> 22 + 128.
  EXPECT_EQ(out, (TByteVector{128, 128, 128, 150}));
}
