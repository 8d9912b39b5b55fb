// The MPEG converter over the decoder library: its PCM against the library's
// own decode of lame-made files, block sizes, seeks, the resync pass and the
// shared decoder object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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

// The largest difference between two runs of samples, over the shorter one.
int32_t WorstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int32_t worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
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
  // Constant 32 kbit/s: six frames of 105 bytes would not hold a frame of a
  // higher rate; the block holds the longest frame.
  TMpegSource low(FixtureBytes("lame-44100-b32-plain.mp3"));
  EXPECT_EQ(low.Info.IsVbr, 0u);
  EXPECT_FALSE(low.Info.FramesUneven);
  EXPECT_EQ(low.Info.FrameSize, 105u);
  EXPECT_EQ(low.Converter->BlockSize(), 1254u);
  // A stream without a VBR header that starts at 32 kbit/s and grows: the walk
  // of the scan tells, and it gets the blocks of VBR.
  TMpegSource grows(FixtureBytes("vbr-noheader.mp3"));
  EXPECT_EQ(grows.Info.IsVbr, 0u);
  EXPECT_TRUE(grows.Info.FramesUneven);
  EXPECT_EQ(grows.Converter->BlockSize(), 4096u);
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

// After a seek the sound is the library's decode from the start, within 1 per
// sample, from the sample of that time on: near the start (decoded from 0), and
// far into the file (decoded from some frames before and the rest dropped).
TEST(TMpegConverter, SeekWithPreRoll) {
  for (const char* name : {"cbr128-plain.mp3", "vbr.mp3", "vbr-noheader.mp3", "vbr22.mp3"}) {
    SCOPED_TRACE(name);
    TByteVector file = FixtureBytes(name);
    TMpegSource mp3(file);
    const TWaveFormatEx& format = mp3.Info.Format;
    TByteVector reference = ReferenceDecode(file, format.nSamplesPerSec, format.nChannels);
    for (uint32_t ms : {50u, 1000u, 2500u, 4321u}) {
      SCOPED_TRACE(ms);
      mp3.Converter->Seek(ms);
      const size_t start = size_t{ms} * format.nSamplesPerSec / 1000 * format.nBlockAlign;
      const uint32_t compare = format.nAvgBytesPerSec / 2;
      ASSERT_GE(reference.size(), start + compare);
      ASSERT_TRUE(mp3.Converter->Fill(compare));
      const uint8_t* out = mp3.Converter->Output().Data();
      // The synthesis filter of a decoder started later may round a sample the other way.
      EXPECT_LE(WorstDifference(Samples16(out, compare), Samples16(reference.data() + start, compare)), 1);
    }
  }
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

// A seek to a frame stands at that frame of a walk over the frames: by the
// byte position in proportion at a constant bit rate, by walking the frames of
// VBR, with or without a VBR header.
TEST(TMpegConverter, SeekFrameLandsOnTheFrame) {
  for (const char* name : {"cbr128-plain.mp3", "vbr.mp3", "vbr-noheader.mp3"}) {
    SCOPED_TRACE(name);
    TByteVector file = FixtureBytes(name);
    TOwned<TMemoryStream> stream = StreamOf(file);
    TMediaInfo info;
    ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, u".mp3", info));
    std::vector<size_t> frames = FramePositions(file, info.DataOffset);
    ASSERT_GT(frames.size(), 150u);
    for (uint32_t frame : {0u, 1u, 2u, 39u, 100u, static_cast<uint32_t>(frames.size() - 1)}) {
      SCOPED_TRACE(frame);
      EXPECT_EQ(TMpegInfo::SeekFrame(*stream, frame, info), frame);
      EXPECT_EQ(static_cast<size_t>(stream->GetPosition()), frames[frame]);
    }
    // Past the last frame: the end of the data, and the number of frames there are.
    const uint32_t past = static_cast<uint32_t>(frames.size() + 50);
    EXPECT_GE(TMpegInfo::SeekFrame(*stream, past, info), frames.size());
    EXPECT_GE(static_cast<size_t>(stream->GetPosition()) + 4, size_t{info.DataOffset} + info.DataSize);
  }
}

// lame's files at rates of all three MPEG versions, at constant and variable bit
// rates, with the info frame and without: the length is the ffmpeg tool's within
// a frame, and after a seek the sound is the tool's decode from that time on,
// within 1 per sample. (The decoder plays an info frame as the silent frame it
// is; the tool leaves it out.)
TEST(TMpegConverter, SeeksLandOnTheToolsDecode) {
  for (uint32_t rate : {8000u, 16000u, 22050u, 32000u, 44100u, 48000u})
    for (const char* mode : {"b32", "b128", "V0", "V4", "V9"})
      for (const char* header : {"info", "plain"}) {
        const std::string name = "lame-" + std::to_string(rate) + "-" + mode + "-" + header + ".mp3";
        SCOPED_TRACE(name);
        TByteVector file = FixtureBytes(name);
        std::vector<int16_t> tool = Samples16(FixtureBytes(name + ".s16"));
        TMpegSource mp3(file);
        ASSERT_TRUE(mp3.Opened);
        const TWaveFormatEx& format = mp3.Info.Format;
        ASSERT_EQ(+format.nSamplesPerSec, rate);
        const uint32_t channels = format.nChannels;
        const TMpegHeader first = TMpegHeader::Parse(&file[mp3.Info.DataOffset]);
        const uint32_t perFrame = first.SamplesPerFrame();
        const size_t toolFrames = tool.size() / channels;
        const double frameMs = 1000.0 * perFrame / rate;
        EXPECT_NEAR(mp3.Info.LengthMs, 1000.0 * toolFrames / rate, frameMs);

        const size_t x = mp3.Info.DataOffset + first.XingOffset();
        const bool infoFrame = std::memcmp(&file[x], "Xing", 4) == 0 || std::memcmp(&file[x], "Info", 4) == 0;
        // (lame writes none where a frame is too small to hold it.)
        if (std::string(header) == "plain") {
          ASSERT_FALSE(infoFrame);
        }
        const size_t lead = infoFrame ? perFrame : 0;  // samples of the silent info frame
        for (uint32_t ms : {0u, 7u, 450u, 1000u, 2222u, 3500u}) {
          SCOPED_TRACE(ms);
          mp3.Converter->Seek(ms);
          const size_t target = size_t{ms} * rate / 1000;  // in the decoder's frames
          const size_t skip = target < lead ? lead - target : 0;  // still in the info frame
          const size_t from = target + skip - lead;
          const size_t count = std::min<size_t>(rate / 2, toolFrames - from);
          const size_t align = format.nBlockAlign;
          ASSERT_TRUE(mp3.Converter->Fill(static_cast<uint32_t>((skip + count) * align)));
          std::vector<int16_t> ours = Samples16(mp3.Converter->Output().Data() + skip * align, count * align);
          std::vector<int16_t> theirs(tool.begin() + from * channels, tool.begin() + (from + count) * channels);
          EXPECT_LE(WorstDifference(ours, theirs), 1);
        }
      }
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
