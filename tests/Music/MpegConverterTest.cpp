// The MPEG converter over the decoder library: its PCM against the library's
// own decode of lame-made files, block sizes, seeks, the resync pass and the
// shared decoder object.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "MediaInfoExtractor.h"
#include "Mp3ShiftStream.h"
#include "MpegConverter.h"
#include "MusicTestSupport.h"

namespace {

struct TMpegSource {
  TOwned<TMemoryStream> Stream;
  TOwned<TMpegConverter> Converter;
  TMediaInfo Info;
  bool Opened = false;

  explicit TMpegSource(const TByteVector& file) : Stream(StreamOf(file)), Converter(New<TMpegConverter>()) {
    EXPECT_TRUE(TMediaInfoExtractor::Extract(*Stream, u".mp3", Info));
    Converter->SetStream(Stream.Get());
    Opened = Converter->Open(Info);
  }
};

// Everything the converter gives until Fill reports the end (the padding of the last Fill dropped).
TByteVector DecodeAll(TWavConverter& converter, size_t cap = 64u << 20) {
  TByteVector pcm;
  const uint32_t step = 17640;
  while (pcm.size() < cap) {
    bool more = converter.Fill(step);
    TLocalBuffer& out = converter.Output();
    if (!more) break;
    pcm.insert(pcm.end(), out.Data(), out.Data() + step);
    out.Consume(step);
  }
  return pcm;
}

// The converter's PCM is the library's own decode, followed by silence only.
void ExpectSameSound(const TByteVector& decoded, const TByteVector& reference) {
  ASSERT_GE(decoded.size(), reference.size());
  ASSERT_TRUE(std::equal(reference.begin(), reference.end(), decoded.begin()));
  for (size_t i = reference.size(); i < decoded.size(); ++i) ASSERT_EQ(decoded[i], 0) << i;
  EXPECT_LT(decoded.size() - reference.size(), 17640u);
}

}  // namespace

TEST(TMpegConverter, DecodesAsTheLibraryDoes) {
  for (const char* name : {"cbr128.mp3", "cbr128-plain.mp3", "vbr.mp3", "tagged.mp3", "vbr22.mp3"}) {
    SCOPED_TRACE(name);
    TByteVector file = FixtureBytes(name);
    TMpegSource mp3(file);
    ASSERT_TRUE(mp3.Opened);
    TByteVector reference = ReferenceDecode(file, mp3.Info.Format.nSamplesPerSec, mp3.Info.Format.nChannels);
    ASSERT_GT(reference.size(), 100000u);
    ExpectSameSound(DecodeAll(*mp3.Converter), reference);
  }
}

// 417- and 418-byte frames: blocks of six 418-byte frames.
TEST(TMpegConverter, BlockSizes) {
  TMpegSource cbr(FixtureBytes("cbr128-plain.mp3"));
  ASSERT_TRUE(cbr.Opened);
  EXPECT_EQ(cbr.Info.FrameSize, 418u);
  EXPECT_EQ(cbr.Converter->BlockSize(), 2508u);
  TMpegSource vbr(FixtureBytes("vbr.mp3"));
  EXPECT_EQ(vbr.Converter->BlockSize(), 4096u);
  // A stream without a VBR header that starts at 32 kbit/s: six frames of 105
  // bytes would not hold its later frames; the block holds the longest frame.
  TMpegSource low(FixtureBytes("vbr-noheader.mp3"));
  EXPECT_EQ(low.Info.IsVbr, 0u);
  EXPECT_LE(low.Info.FrameSize, 105u);
  EXPECT_EQ(low.Converter->BlockSize(), 1254u);
}

// The headerless VBR file, quiet first and loud after, plays to its end.
TEST(TMpegConverter, HeaderlessVbrPlaysToTheEnd) {
  TByteVector file = FixtureBytes("vbr-noheader.mp3");
  TMpegSource mp3(file);
  ASSERT_TRUE(mp3.Opened);
  TByteVector reference = ReferenceDecode(file, 44100, 2);
  EXPECT_GT(reference.size(), 4.9 * 176400);
  ExpectSameSound(DecodeAll(*mp3.Converter), reference);
}

// MPEG audio inside a RIFF WAVE file, read through a window at its data offset
// as a playing instance opens it.
TEST(TMpegConverter, WaveWrappedMp3) {
  TByteVector mp3 = FixtureBytes("cbr128-plain.mp3");
  TWavFile wav;
  wav.Tag = WaveFormatMpegLayer3;
  wav.Bits = 0;
  wav.BlockAlign = 1;
  wav.BytesPerSecond = 16000;
  wav.Extra = {1, 0, 2, 0, 0, 0, 0xA2, 1, 1, 0, 0x71, 5};
  wav.Data = mp3;
  TOwned<TMemoryStream> file = StreamOf(wav.Bytes());
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*file, u".wav", info));
  ASSERT_EQ(info.Embedded, 1u);
  TOwned<TMp3ShiftStream> window(New<TMp3ShiftStream>(file.Get(), info.DataOffset));
  info.DataOffset = 0;
  TOwned<TMpegConverter> converter(New<TMpegConverter>());
  converter->SetStream(window.Get());
  ASSERT_TRUE(converter->Open(info));
  ExpectSameSound(DecodeAll(*converter), ReferenceDecode(mp3, 44100, 2));
}

// A seek to 50 ms decodes from 0 and drops 50 ms; one to 5,000 ms starts at the
// frame of 4,900 ms and drops 100 ms of pre-roll.
TEST(TMpegConverter, SeekWithPreRoll) {
  TByteVector file = FixtureBytes("cbr128-plain.mp3");
  TByteVector reference = ReferenceDecode(file, 44100, 2);

  TMpegSource near(file);
  near.Converter->Seek(50);
  TByteVector fromNear = DecodeAll(*near.Converter);
  ASSERT_GE(fromNear.size(), reference.size() - 8820);
  ASSERT_TRUE(std::equal(reference.begin() + 8820, reference.end(), fromNear.begin()));

  TMpegSource far(file);
  far.Converter->Seek(5000);
  // The decoder started at the first frame at or after 4,900 ms of the byte
  // position: 4,900 ms of 16,000 bytes per second, then the next frame header.
  std::vector<size_t> frames = FramePositions(file, 0);
  size_t target = 4900 * 16000 / 1000;
  size_t first = std::lower_bound(frames.begin(), frames.end(), target) - frames.begin();
  size_t start = (first * 1152 + 4410) * 4;  // 100 ms after that frame's start
  TByteVector fromFar = DecodeAll(*far.Converter);
  // After the pre-roll the decoder has settled: the sound is the reference's from there.
  ASSERT_GT(fromFar.size(), 8820u);
  size_t compare = std::min<size_t>(reference.size() - start, 44100);
  EXPECT_TRUE(std::equal(reference.begin() + start, reference.begin() + start + compare, fromFar.begin()));
}

// An ID3v2 tag between frames is cut out before the decoder sees it.
TEST(TMpegConverter, ResyncSkipsATagInTheStream) {
  TByteVector mp3 = FixtureBytes("cbr128-plain.mp3");
  TByteVector tagged = FixtureBytes("tagged.mp3");
  std::vector<size_t> frames = FramePositions(mp3, 0);
  size_t cut = frames[100];
  TByteVector tag(tagged.begin(), tagged.begin() + ((tagged[6] << 21) | (tagged[7] << 14) | (tagged[8] << 7) | tagged[9]) + 10);
  ASSERT_GT(tag.size(), 100u);
  TByteVector file(mp3.begin(), mp3.begin() + cut);
  file.insert(file.end(), tag.begin(), tag.end());
  file.insert(file.end(), mp3.begin() + cut, mp3.end());

  TMpegSource blocks(file);
  ASSERT_TRUE(blocks.Opened);
  TLocalBuffer& input = blocks.Converter->Input();
  while (blocks.Converter->ReadBlock()) {
    const uint8_t* data = input.Data();
    // The tag's title, not its "ID3" mark: those three bytes can occur by chance in frame data.
    static const char title[] = "Fixture title";
    for (uint32_t i = 0; i + sizeof(title) - 1 <= input.Count(); ++i)
      ASSERT_NE(std::memcmp(data + i, title, sizeof(title) - 1), 0) << i;
    input.Clear();
  }
  TMpegSource whole(file);
  ExpectSameSound(DecodeAll(*whole.Converter), ReferenceDecode(mp3, 44100, 2));
}

// A record that says 0 ms: a seek goes to the first frame instead of dividing by 0.
TEST(TMpegConverter, SeekTimeWithoutLength) {
  TByteVector file = FixtureBytes("cbr128-plain.mp3");
  TOwned<TMemoryStream> stream = StreamOf(file);
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, u".mp3", info));
  info.LengthMs = 0;
  TMpegInfo().SeekTime(*stream, 5000, info);
  EXPECT_EQ(stream->GetPosition(), info.DataOffset);
}

TEST(TMpegConverter, VbrSeekWalksTheFrames) {
  TByteVector file = FixtureBytes("vbr.mp3");
  TOwned<TMemoryStream> stream = StreamOf(file);
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, u".mp3", info));
  // 1,000 ms is 38.3 frames of 26.12 ms: the walk stops after the 39th frame.
  std::vector<size_t> frames = FramePositions(file, info.DataOffset);
  TMpegInfo().SeekTime(*stream, 1000, info);
  EXPECT_EQ(static_cast<size_t>(stream->GetPosition()), frames[39]);
  TMpegInfo().SeekTime(*stream, 10, info);
  EXPECT_EQ(stream->GetPosition(), info.DataOffset);
}

TEST(TMpegConverter, SharedDecoderObject) {
  EXPECT_EQ(SharedMpg123, nullptr);
  TMpegConverter* a = New<TMpegConverter>();
  TMpg123* shared = SharedMpg123;
  ASSERT_NE(shared, nullptr);
  TMpegConverter* b = New<TMpegConverter>();
  EXPECT_EQ(SharedMpg123, shared);
  EXPECT_EQ(shared->Users(), 2);
  Free(a);
  EXPECT_EQ(SharedMpg123->Users(), 1);
  Free(b);
  EXPECT_EQ(SharedMpg123, nullptr);
  TOwned<TMpegConverter> c(New<TMpegConverter>());
  EXPECT_NE(SharedMpg123, nullptr);
  EXPECT_EQ(SharedMpg123->Users(), 1);
}

// Two converters decoding on two threads at once share the decoder object.
TEST(TMpegConverter, TwoThreadsDecodeAtOnce) {
  TByteVector cbr = FixtureBytes("cbr128.mp3"), vbr = FixtureBytes("vbr.mp3");
  TByteVector refCbr = ReferenceDecode(cbr, 44100, 2), refVbr = ReferenceDecode(vbr, 44100, 2);
  TByteVector outCbr, outVbr;
  {
    TMpegSource a(cbr), b(vbr);
    std::thread first([&] { outCbr = DecodeAll(*a.Converter); });
    std::thread second([&] { outVbr = DecodeAll(*b.Converter); });
    first.join();
    second.join();
  }
  ExpectSameSound(outCbr, refCbr);
  ExpectSameSound(outVbr, refVbr);
}
