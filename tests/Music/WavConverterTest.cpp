// The WAV converter: seeking, block reads, the end of the source and the
// silence that pads it, and IEEE float converted to the device format.
#include <gtest/gtest.h>

#include <cmath>

#include "MediaInfoExtractor.h"
#include "MusicTestSupport.h"
#include "StreamWrapper.h"
#include "WavConverter.h"
#include "kxStreamUtils.h"

namespace {

struct TWavSource {
  TOwned<TMemoryStream> Stream;
  TOwned<TWavConverter> Converter;
  TMediaInfo Info;
  bool Opened = false;

  explicit TWavSource(const TByteVector& file) : Stream(StreamOf(file)), Converter(New<TWavConverter>()) {
    EXPECT_TRUE(TMediaInfoExtractor::Extract(*Stream, u".wav", Info));
    Converter->SetStream(Stream.Get());
    Opened = Converter->Open(Info);
  }
};

}  // namespace

TEST(TWavConverter, SeekPositionsAtWholeFrames) {
  TWavSource wav(FixtureBytes("pcm16.wav"));
  ASSERT_TRUE(wav.Opened);
  wav.Converter->Seek(1000);
  EXPECT_EQ(wav.Stream->GetPosition(), wav.Info.DataOffset + 176400);
  wav.Converter->Seek(1);  // 176.4 bytes: 44 whole frames
  EXPECT_EQ(wav.Stream->GetPosition(), wav.Info.DataOffset + 176);
}

// Slide sounds are asked for from any time, also one past their end. Every kind
// of source places the sound at its end there, a show's entry (a window that
// refuses positions past it) as well as a file, and the sound is over.
TEST(TWavConverter, ATimePastTheEndLandsAtTheEndOfTheSound) {
  struct TCase {
    const char* Name;
    bool Window;
    uint32_t DataSizeField;
  } cases[] = {{"a file", false, 0xFFFFFFFE},
               {"a show's entry", true, 0xFFFFFFFE},
               {"a streamed WAV in a show's entry", true, 0xFFFFFFFF},
               {"a header that claims more than the entry holds", true, 8000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWavFile file;
    file.Data.assign(4000, 0x33);  // 1000 frames: 23 ms
    file.DataSizeField = c.DataSizeField;
    const TByteVector bytes = file.Bytes();
    const auto size = static_cast<int64_t>(bytes.size());
    TOwned<TStream> stream(c.Window ? New<TPartialStream>(StreamOf(bytes).Release(), 0, size, true)
                                    : static_cast<TStream*>(StreamOf(bytes).Release()));
    TMediaInfo info;
    ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, u".wav", info));
    TOwned<TWavConverter> converter(New<TWavConverter>());
    converter->SetStream(stream.Get());
    ASSERT_TRUE(converter->Open(info));
    for (uint32_t ms : {24u, 1000u, 4000000000u}) {
      SCOPED_TRACE(ms);
      ASSERT_NO_THROW(converter->Seek(ms));
      EXPECT_EQ(stream->GetPosition(), size);
      EXPECT_FALSE(converter->Fill(400));
      EXPECT_EQ(converter->Output().Data()[399], 0);  // silence
    }
    converter->Seek(10);  // 441 frames in: the sound is there again
    EXPECT_EQ(stream->GetPosition(), info.DataOffset + 441 * 4);
    EXPECT_TRUE(converter->Fill(400));
    EXPECT_EQ(converter->Output().Data()[0], 0x33);
  }
}

TEST(TWavConverter, CopiesPcmAsItStands) {
  TByteVector file = FixtureBytes("pcm16.wav");
  TWavSource wav(file);
  ASSERT_TRUE(wav.Opened);
  TByteVector data = WavData(file);
  ASSERT_TRUE(wav.Converter->Fill(static_cast<uint32_t>(data.size())));
  EXPECT_EQ(TByteVector(wav.Converter->Output().Data(), wav.Converter->Output().Data() + data.size()), data);
  // A resampler whose target is the source's own format copies too.
  TWavSource same(file);
  same.Converter->SetTargetFormat(DeviceWaveFormat);
  ASSERT_TRUE(same.Converter->Fill(static_cast<uint32_t>(data.size())));
  EXPECT_EQ(TByteVector(same.Converter->Output().Data(), same.Converter->Output().Data() + data.size()), data);
}

// The end is padded with silence of the output format: 128 only where the
// output has 8 bits, 0 for 16-bit output whatever the source's depth.
TEST(TWavConverter, PadsWithSilence) {
  struct TCase {
    const char* Name;
    uint16_t Bits;
    bool Resampled;
    uint8_t Silence;
  } cases[] = {{"8-bit", 8, false, 128}, {"16-bit", 16, false, 0}, {"8-bit resampled to 16", 8, true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWavFile file;
    file.Channels = 1;
    file.Bits = c.Bits;
    file.BlockAlign = c.Bits / 8;
    file.BytesPerSecond = 44100 * file.BlockAlign;
    file.Data.assign(100, c.Bits == 8 ? 200 : 0x40);
    TWavSource wav(file.Bytes());
    ASSERT_TRUE(wav.Opened);
    if (c.Resampled) wav.Converter->SetTargetFormat(DeviceWaveFormat);
    ASSERT_TRUE(wav.Converter->Fill(8000));
    TLocalBuffer& out = wav.Converter->Output();
    ASSERT_EQ(out.Count(), 8000u);
    uint32_t sound = c.Resampled ? 100 * 4 : 100;  // 100 frames as stereo 16-bit, or as they stand
    for (uint32_t i = sound; i < 8000; ++i) ASSERT_EQ(out.Data()[i], c.Silence) << i;
  }
}

// Fill after the end: true while bytes were still buffered, then false.
TEST(TWavConverter, FillAtTheEnd) {
  TWavFile file;
  file.Data.assign(1000, 0x11);
  TWavSource wav(file.Bytes());
  ASSERT_TRUE(wav.Opened);
  TLocalBuffer& out = wav.Converter->Output();
  EXPECT_TRUE(wav.Converter->Fill(600));
  out.Consume(600);
  EXPECT_TRUE(wav.Converter->Fill(600));  // 400 bytes left, then the end: padded
  EXPECT_EQ(out.Data()[399], 0x11);
  EXPECT_EQ(out.Data()[400], 0);
  out.Consume(600);
  EXPECT_FALSE(wav.Converter->Fill(600));
  EXPECT_EQ(out.Count(), 600u);
  out.Consume(600);
  EXPECT_FALSE(wav.Converter->Fill(600));
}

// A streamed WAV says 0xFFFFFFFF bytes of data: it plays to the file's end.
TEST(TWavConverter, StreamedWavPlaysToTheEnd) {
  TWavFile file;
  file.Data.assign(20000, 0x22);
  file.DataSizeField = 0xFFFFFFFF;
  TWavSource wav(file.Bytes());
  ASSERT_TRUE(wav.Opened);
  EXPECT_EQ(wav.Info.DataSize, 0xFFFFFFFFu);
  ASSERT_TRUE(wav.Converter->Fill(20000));
  EXPECT_EQ(wav.Converter->Output().Data()[19999], 0x22);
  wav.Converter->Output().Consume(20000);
  EXPECT_FALSE(wav.Converter->Fill(100));
}

TEST(TWavConverter, FloatBecomesTheDeviceFormat) {
  TByteVector file = FixtureBytes("float.wav");
  TWavSource wav(file);
  ASSERT_TRUE(wav.Opened);
  EXPECT_TRUE(SameWaveFormat(wav.Converter->Output().Format, DeviceWaveFormat));
  TByteVector data = WavData(file);
  uint32_t frames = static_cast<uint32_t>(data.size() / 8);
  ASSERT_TRUE(wav.Converter->Fill(frames * 4));
  std::vector<int16_t> out = Samples16(wav.Converter->Output().Data(), frames * 4);
  // Each output frame is the float frame before it, times 32767.
  const float* in = reinterpret_cast<const float*>(data.data());
  for (uint32_t j = 1; j < frames; ++j) {
    ASSERT_EQ(out[2 * j], static_cast<int16_t>(std::nearbyint(in[2 * (j - 1)] * 32767.0))) << j;
    ASSERT_EQ(out[2 * j + 1], static_cast<int16_t>(std::nearbyint(in[2 * (j - 1) + 1] * 32767.0))) << j;
  }
}

// A float layout the resampler cannot convert is refused at Open.
TEST(TWavConverter, RefusesFloatItCannotConvert) {
  TWavFile file;
  file.Tag = WaveFormatIeeeFloat;
  file.Channels = 3;
  file.Bits = 32;
  file.BlockAlign = 12;
  file.BytesPerSecond = 44100 * 12;
  file.Data.assign(1200, 0);
  TWavSource wav(file.Bytes());
  EXPECT_EQ(wav.Info.Kind, mkFloat);
  EXPECT_FALSE(wav.Opened);
}

TEST(TLocalBuffer, GrowConsumeAppend) {
  TOwned<TLocalBuffer> a(New<TLocalBuffer>()), b(New<TLocalBuffer>());
  a->Grow(4);
  EXPECT_EQ(a->Capacity(), 4u);
  a->Grow(4);
  EXPECT_EQ(a->Capacity(), 8u);
  a->EnsureFree(20);
  EXPECT_EQ(a->Capacity(), 20u);
  b->Grow(3);
  b->Data()[0] = 1, b->Data()[1] = 2, b->Data()[2] = 3;
  b->Commit(3);
  EXPECT_TRUE(a->AppendFrom(*b));
  EXPECT_EQ(b->Count(), 0u);
  EXPECT_FALSE(a->AppendFrom(*b));
  a->Consume(1);
  EXPECT_EQ(a->Count(), 2u);
  EXPECT_EQ(a->Data()[0], 2);
  a->Consume(10);
  EXPECT_EQ(a->Count(), 0u);
  TOwned<TLocalBuffer> big(New<TLocalBuffer>());
  big->Grow(30);
  big->Commit(30);
  EXPECT_THROW(b->AppendFrom(*big), EAbort);  // "Buffer overrun"
}
