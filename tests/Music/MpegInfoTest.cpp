// The MPEG audio reader: tags, the first frame, Xing and VBRI headers, lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MediaInfoExtractor.h"
#include "MpegHeader.h"
#include "MpegInfo.h"
#include "MusicTestSupport.h"

namespace {

bool Scan(const TByteVector& bytes, TMediaInfo& info, TMpegInfo* mpeg = nullptr) {
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  TMpegInfo local;
  info = TMediaInfo{};
  return (mpeg ? *mpeg : local).Scan(*stream, info, 0);
}

void PutBE32(uint8_t* at, uint32_t v) {
  at[0] = v >> 24, at[1] = (v >> 16) & 0xFF, at[2] = (v >> 8) & 0xFF, at[3] = v & 0xFF;
}

// An ID3v2 tag of the given total size (header included), its body zero.
TByteVector Id3v2Tag(uint32_t total) {
  uint32_t body = total - 10;
  TByteVector tag = {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((body >> 21) & 0x7F),
                     static_cast<uint8_t>((body >> 14) & 0x7F), static_cast<uint8_t>((body >> 7) & 0x7F),
                     static_cast<uint8_t>(body & 0x7F)};
  tag.resize(total, 0);
  return tag;
}

TByteVector Id3v1Tag() {
  TByteVector tag(128, ' ');
  std::memcpy(tag.data(), "TAG", 3);
  return tag;
}

}  // namespace

TEST(TMpegInfo, Id3v2Size) {
  struct TCase {
    uint8_t Bytes[10];
    uint32_t Size;
  } cases[] = {
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0x00}, 4106},
      {{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 0x0FFFFFFF + 10},
      {{'I', 'D', '3', 255, 0, 0, 0, 0, 1, 0}, 0},     // version byte 255
      {{'I', 'D', '3', 3, 255, 0, 0, 0, 1, 0}, 0},     // revision byte 255
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, 0},    // not a syncsafe size
      {{'I', 'D', '2', 3, 0, 0, 0, 0, 1, 0}, 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(TMpegInfo::Id3v2Size(c.Bytes), c.Size);
}

TEST(TMpegInfo, TagsAroundTheFrames) {
  TByteVector mp3 = FixtureBytes("cbr128-plain.mp3");
  TByteVector file = Id3v2Tag(4106);
  file.insert(file.end(), mp3.begin(), mp3.end());
  TByteVector v1 = Id3v1Tag();
  file.insert(file.end(), v1.begin(), v1.end());
  TMediaInfo info;
  ASSERT_TRUE(Scan(file, info));
  EXPECT_EQ(info.DataOffset, 4106u);
  EXPECT_EQ(info.DataSize, file.size() - 4106 - 128);

  // lame's own tags: ID3v2 in front, ID3v1 at the end.
  TByteVector tagged = FixtureBytes("tagged.mp3");
  ASSERT_TRUE(Scan(tagged, info));
  EXPECT_EQ(info.DataOffset, TMpegInfo::Id3v2Size(tagged.data()));
  EXPECT_EQ(info.DataSize, tagged.size() - info.DataOffset - 128);
}

TEST(TMpegInfo, ConstantBitRate) {
  // Exactly 1,000,000 data bytes of a 128 kbit/s stream: 62,500 ms.
  TByteVector mp3 = FixtureBytes("cbr128-plain.mp3");
  TByteVector file;
  while (file.size() < 1000000) file.insert(file.end(), mp3.begin(), mp3.end());
  file.resize(1000000);
  TMediaInfo info;
  ASSERT_TRUE(Scan(file, info));
  EXPECT_EQ(info.DataOffset, 0u);
  EXPECT_EQ(info.LengthMs, 62500u);
  EXPECT_EQ(info.StreamLengthMs, 62500u);
  EXPECT_EQ(info.IsVbr, 0u);
  EXPECT_EQ(info.Kind, mkMpeg);
  EXPECT_EQ(+info.Format.nChannels, 2);
  EXPECT_EQ(+info.Format.wBitsPerSample, 16);
  EXPECT_EQ(+info.Format.nAvgBytesPerSec, 176400u);
  // Frames of 417 and 418 bytes: the largest of the first three counts.
  EXPECT_EQ(info.FrameSize, 418u);
  EXPECT_NEAR(info.MsPerFrame, 418 * 62500.0 / 1000000, 1e-9);
}

TEST(TMpegInfo, XingHeader) {
  TByteVector vbr = FixtureBytes("vbr.mp3");
  TMediaInfo info;
  TMpegInfo mpeg;
  ASSERT_TRUE(Scan(vbr, info, &mpeg));
  ASSERT_TRUE(mpeg.Vbr().Found);
  EXPECT_EQ(std::memcmp(mpeg.Vbr().Tag, "Xing", 4), 0);
  EXPECT_EQ(info.IsVbr, 0xFFFFFFFFu);
  EXPECT_NEAR(info.LengthMs, 6000, 60);  // lame's frame count of the 6-second tone
  EXPECT_EQ(std::memcmp(mpeg.Vbr().Encoder, "LAME", 4), 0);

  // 1000 frames at 44,100 Hz, MPEG-1 layer III: round(1152 x 1000 / 44,100 x 1000).
  PutBE32(&vbr[36 + 8], 1000);
  ASSERT_TRUE(Scan(vbr, info));
  EXPECT_EQ(info.LengthMs, 26122u);
  EXPECT_EQ(info.StreamLengthMs, 26122u);
  EXPECT_NEAR(info.MsPerFrame, 26.122, 1e-9);
}

// The fields of a Xing header are where its flags say, not at fixed places.
TEST(TMpegInfo, XingFieldsByFlags) {
  TByteVector mp3 = FixtureBytes("cbr128-plain.mp3");
  uint8_t* x = &mp3[36];
  std::memcpy(x, "Xing", 4);
  PutBE32(x + 4, 2 | 8);  // byte count and quality only
  PutBE32(x + 8, 123456);
  PutBE32(x + 12, 57);
  std::memcpy(x + 16, "ENCODER!", 8);
  TMediaInfo info;
  TMpegInfo mpeg;
  ASSERT_TRUE(Scan(mp3, info, &mpeg));
  EXPECT_EQ(mpeg.Vbr().Frames, 0u);
  EXPECT_EQ(mpeg.Vbr().Bytes, 123456u);
  EXPECT_EQ(mpeg.Vbr().Quality, 57);
  EXPECT_EQ(std::memcmp(mpeg.Vbr().Encoder, "ENCODER!", 8), 0);
  // Without a frame count the length comes from the bit rate.
  EXPECT_EQ(info.LengthMs, mp3.size() * 8 / 128);
  EXPECT_EQ(info.MsPerFrame, 26.0);
}

// VBRI stands 32 bytes after the header whatever the MPEG version.
TEST(TMpegInfo, VbriHeader) {
  struct TCase {
    const char* File;
    uint32_t Frames;
    uint32_t LengthMs;
  } cases[] = {
      {"cbr128-plain.mp3", 1000, 26122},  // MPEG-1: 1152 samples per frame at 44,100 Hz
      {"vbr22.mp3", 500, 13061},          // MPEG-2: 576 samples per frame at 22,050 Hz
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TByteVector mp3 = FixtureBytes(c.File);
    // The MPEG-2 file's first frame holds lame's Xing header: VBRI goes into the second.
    TMediaInfo first;
    ASSERT_TRUE(Scan(mp3, first));
    size_t start = first.DataOffset;
    if (std::memcmp(&mp3[start + 21], "Xing", 4) == 0) mp3.erase(mp3.begin() + start, mp3.begin() + start + first.FrameSize);
    uint8_t* v = &mp3[start + 36];
    std::memcpy(v, "VBRI", 4);
    v[4] = 0, v[5] = 1, v[6] = 0, v[7] = 0, v[8] = 0, v[9] = 75;
    PutBE32(v + 10, 654321);
    PutBE32(v + 14, c.Frames);
    TMediaInfo info;
    TMpegInfo mpeg;
    ASSERT_TRUE(Scan(mp3, info, &mpeg));
    ASSERT_TRUE(mpeg.Vbr().Found);
    EXPECT_EQ(std::memcmp(mpeg.Vbr().Tag, "VBRI", 4), 0);
    EXPECT_EQ(mpeg.Vbr().Quality, 75);
    EXPECT_EQ(mpeg.Vbr().Bytes, 654321u);
    EXPECT_EQ(info.LengthMs, c.LengthMs);
    EXPECT_EQ(info.IsVbr, 0xFFFFFFFFu);
  }
}

TEST(TMpegInfo, MpegTwo) {
  TMediaInfo info;
  ASSERT_TRUE(Scan(FixtureBytes("vbr22.mp3"), info));
  EXPECT_EQ(+info.Format.nSamplesPerSec, 22050u);
  EXPECT_EQ(info.IsVbr, 0xFFFFFFFFu);
  EXPECT_NEAR(info.LengthMs, 6000, 60);
}

TEST(TMpegInfo, NoFrameNoSound) {
  TByteVector noise(50000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 37) % 251);  // never 0xFF
  TOwned<TMemoryStream> stream = StreamOf(noise);
  TMediaInfo info;
  EXPECT_FALSE(TMediaInfoExtractor::Extract(*stream, u".mp3", info));
  EXPECT_EQ(info.Kind, mkNone);
  TOwned<TMemoryStream> tiny = StreamOf(TByteVector(7, 0xFF));
  EXPECT_FALSE(TMediaInfoExtractor::Extract(*tiny, u".MP3", info));
}

// Without a VBR header, a stream whose frames change their bit rate is as long
// as a walk over its frames says (its first frames are of the lowest rate); one
// whose frames keep the first one's rate is measured by that rate.
TEST(TMpegInfo, LengthWithoutAVbrHeader) {
  TByteVector grows = FixtureBytes("vbr-noheader.mp3");
  TMediaInfo info;
  ASSERT_TRUE(Scan(grows, info));
  EXPECT_EQ(info.IsVbr, 0u);
  EXPECT_TRUE(info.FramesUneven);
  const size_t frames = FramePositions(grows, 0).size();
  EXPECT_EQ(info.LengthMs, std::lround(frames * 1152 / 44.1));
  EXPECT_EQ(info.StreamLengthMs, info.LengthMs);
  EXPECT_NEAR(info.MsPerFrame, 1152 / 44.1, 1e-9);

  ASSERT_TRUE(Scan(FixtureBytes("cbr128-plain.mp3"), info));
  EXPECT_FALSE(info.FramesUneven);

  // A stream longer than the walk: the rest counts in proportion.
  TByteVector longer;
  while (longer.size() <= static_cast<size_t>(TMpegInfo::MaxLengthWalk) * 5 / 4)
    longer.insert(longer.end(), grows.begin(), grows.end());
  const size_t copies = longer.size() / grows.size();
  ASSERT_TRUE(Scan(longer, info));
  EXPECT_TRUE(info.FramesUneven);
  EXPECT_NEAR(info.LengthMs, copies * frames * 1152 / 44.1, copies * frames * 1152 / 44.1 / 100);
}

// A free-format stream (bit-rate index 0) is not taken: bytes of its audio that
// pass the header test are not followed by another header where their size says.
// Before a real stream, such a false header is passed over.
TEST(TMpegInfo, AFalseHeaderIsNotAStream) {
  TMediaInfo info;
  EXPECT_FALSE(Scan(FixtureBytes("free-format.mp3"), info));
  EXPECT_EQ(info.Kind, mkNone);

  TByteVector file = {0xFF, 0xFB, 0x90, 0x44};  // 128 kbit/s: the next header would be 417 bytes on
  file.resize(700, 0x11);
  TByteVector mp3 = FixtureBytes("cbr128-plain.mp3");
  file.insert(file.end(), mp3.begin(), mp3.end());
  ASSERT_TRUE(Scan(file, info));
  EXPECT_EQ(info.DataOffset, 700u);
}

TEST(MpegHeader, FrameSizes) {
  struct TCase {
    uint8_t Header[4];
    uint32_t Size;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x44}, 417},   // MPEG-1 layer III, 128 kbit/s, 44,100 Hz
      {{0xFF, 0xFB, 0x92, 0x44}, 418},   // the same, padded
      {{0xFF, 0xF3, 0x80, 0x44}, 208},   // MPEG-2 layer III, 64 kbit/s, 22,050 Hz
      {{0xFF, 0xFD, 0xE0, 0x44}, 1253},  // MPEG-1 layer II, 384 kbit/s, 44,100 Hz
      {{0xFF, 0xFF, 0x10, 0x44}, 32},    // MPEG-1 layer I, 32 kbit/s, 44,100 Hz: 8 slots of 4 bytes
      {{0xFF, 0xFF, 0x12, 0x44}, 36},    // the same, padded with one slot
      {{0xFF, 0xFB, 0xF0, 0x44}, 0},     // bit-rate index 15
      {{0xFF, 0xFB, 0x0C, 0x44}, 0},     // bit-rate index 0 (free format), sample-rate index 3
      {{0xFF, 0xFB, 0x90, 0x46}, 0},     // emphasis 2
      {{0xFF, 0xEB, 0x90, 0x44}, 0},     // version 1 is reserved
  };
  for (const TCase& c : cases) EXPECT_EQ(FrameSizeAt(c.Header), c.Size) << std::hex << int(c.Header[1]) << int(c.Header[2]);
  EXPECT_EQ(MaxFrameSizeAt(44100), 1254u);  // layer II at 384 kbit/s, padded
  EXPECT_EQ(MaxFrameSizeAt(8000), 2881u);   // MPEG-2.5 layer II at 160 kbit/s, padded
  EXPECT_EQ(MaxFrameSizeAt(44000), 0u);
}
