// The RIFF WAVE reader: the formats it takes, the ones it refuses, and the
// chunk walk to "data".
#include <gtest/gtest.h>

#include <cstring>

#include "MediaInfoExtractor.h"
#include "MusicTestSupport.h"
#include "RiffInfo.h"

namespace {

// The 32 extra bytes sox writes for 44,100 Hz stereo Microsoft ADPCM with
// 1,024-byte blocks: 1,012 samples per block, then the 7 standard coefficient pairs.
TByteVector AdpcmExtra(uint16_t samplesPerBlock) {
  TByteVector extra = {static_cast<uint8_t>(samplesPerBlock & 0xFF), static_cast<uint8_t>(samplesPerBlock >> 8), 7, 0};
  const int16_t coefficients[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  for (int16_t c : coefficients) {
    extra.push_back(static_cast<uint8_t>(c & 0xFF));
    extra.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
  }
  return extra;
}

TWavFile Pcm16Stereo(size_t dataBytes) {
  TWavFile wav;
  wav.Data.assign(dataBytes, 0);
  return wav;
}

bool ReadRiff(const TByteVector& bytes, TMediaInfo& info) {
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  info = TMediaInfo{};
  return TRiffInfo::Read(*stream, info);
}

}  // namespace

TEST(TRiffInfo, AcceptedFormats) {
  TMediaInfo info;
  // One second of 44,100 Hz 16-bit stereo right after the header.
  ASSERT_TRUE(ReadRiff(Pcm16Stereo(176400).Bytes(), info));
  EXPECT_EQ(info.Kind, mkPcm);
  EXPECT_EQ(info.DataOffset, 44u);
  EXPECT_EQ(info.DataSize, 176400u);
  EXPECT_EQ(info.LengthMs, 1000u);
  EXPECT_EQ(+info.Format.cbSize, 0);

  // An odd-sized "LIST" chunk before "data": the pad byte is skipped.
  TWavFile listed = Pcm16Stereo(4410 * 4);
  listed.Before.push_back({"LIST", TByteVector(5, 'x')});
  ASSERT_TRUE(ReadRiff(listed.Bytes(), info));
  EXPECT_EQ(info.DataOffset, 44u + 8 + 6);
  EXPECT_EQ(info.LengthMs, 100u);

  // Microsoft ADPCM keeps its 32 extra bytes.
  TWavFile adpcm;
  adpcm.Tag = WaveFormatAdpcm;
  adpcm.Bits = 4;
  adpcm.BlockAlign = 1024;
  adpcm.BytesPerSecond = 44359;
  adpcm.Extra = AdpcmExtra(1012);
  adpcm.Data.assign(2048, 0);
  ASSERT_TRUE(ReadRiff(adpcm.Bytes(), info));
  EXPECT_EQ(info.Kind, mkAdpcm);
  EXPECT_EQ(+info.Format.cbSize, 32);
  EXPECT_EQ(std::memcmp(info.FormatExtra, adpcm.Extra.data(), 32), 0);
  EXPECT_EQ(info.DataOffset, 44u + 34);
  // Fewer samples per block than a block holds: the codec leaves the rest unused.
  adpcm.Extra = AdpcmExtra(1000);
  ASSERT_TRUE(ReadRiff(adpcm.Bytes(), info));
  EXPECT_EQ(info.Kind, mkAdpcm);

  // IEEE float.
  TWavFile floats;
  floats.Tag = WaveFormatIeeeFloat;
  floats.Bits = 32;
  floats.BlockAlign = 8;
  floats.BytesPerSecond = 352800;
  floats.Data.assign(800, 0);
  ASSERT_TRUE(ReadRiff(floats.Bytes(), info));
  EXPECT_EQ(info.Kind, mkFloat);
}

// Formats that would divide by 0, overrun or assert on the refill thread are not taken.
TEST(TRiffInfo, RefusesHostileFormats) {
  struct TCase {
    const char* Name;
    void (*Change)(TWavFile&);
  } cases[] = {
      {"no channels", [](TWavFile& w) { w.Channels = 0; }},
      {"9 channels", [](TWavFile& w) { w.Channels = 9, w.BlockAlign = 18, w.BytesPerSecond = 44100 * 18; }},
      {"rate 0", [](TWavFile& w) { w.Rate = 0, w.BytesPerSecond = 0; }},
      {"rate 400,000", [](TWavFile& w) { w.Rate = 400000, w.BytesPerSecond = 1600000; }},
      {"no bytes per second", [](TWavFile& w) { w.BytesPerSecond = 0; }},
      {"no block alignment", [](TWavFile& w) { w.BlockAlign = 0; }},
      {"alignment not one frame", [](TWavFile& w) { w.BlockAlign = 3; }},
      {"bytes per second not one second", [](TWavFile& w) { w.BytesPerSecond = 1000; }},
      {"24-bit PCM", [](TWavFile& w) { w.Bits = 24, w.BlockAlign = 6, w.BytesPerSecond = 264600; }},
      {"12-bit PCM", [](TWavFile& w) { w.Bits = 12; }},
      {"64-bit float", [](TWavFile& w) { w.Tag = 3, w.Bits = 64, w.BlockAlign = 16, w.BytesPerSecond = 705600; }},
      {"ADPCM of 3 channels",
       [](TWavFile& w) {
         w.Tag = 2, w.Channels = 3, w.Bits = 4, w.BlockAlign = 1024, w.Extra = AdpcmExtra(676);
       }},
      {"ADPCM samples per block that do not fit",
       [](TWavFile& w) { w.Tag = 2, w.Bits = 4, w.BlockAlign = 1024, w.Extra = AdpcmExtra(4000); }},
      {"ADPCM blocks of fewer samples than their headers hold",
       [](TWavFile& w) { w.Tag = 2, w.Bits = 4, w.BlockAlign = 1024, w.Extra = AdpcmExtra(1); }},
      {"ADPCM without its extra bytes", [](TWavFile& w) { w.Tag = 2, w.Bits = 4, w.BlockAlign = 1024; }},
      {"unknown tag", [](TWavFile& w) { w.Tag = 0xFFFE; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWavFile wav = Pcm16Stereo(4000);
    c.Change(wav);
    TMediaInfo info;
    EXPECT_FALSE(ReadRiff(wav.Bytes(), info));
  }
}

// A streamed WAV says 0xFFFFFFFF bytes of data, a cut one more than it holds:
// each is as long as what the file holds; a data chunk shorter than the file's
// rest is as long as the chunk.
TEST(TRiffInfo, LengthIsWhatTheFileHolds) {
  struct TCase {
    uint32_t SizeField;
    uint32_t DataSize, LengthMs;
  } cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, 1000},
      {352800, 352800, 1000},
      {0xFFFFFFFE, 176400, 1000},  // the real size
      {88200, 88200, 500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SizeField);
    TWavFile wav = Pcm16Stereo(176400);
    wav.DataSizeField = c.SizeField;
    TMediaInfo info;
    ASSERT_TRUE(ReadRiff(wav.Bytes(), info));
    EXPECT_EQ(info.DataSize, c.DataSize);
    EXPECT_EQ(info.LengthMs, c.LengthMs);
  }
}

TEST(TRiffInfo, RefusesBrokenFiles) {
  TMediaInfo info;
  TByteVector noData = Pcm16Stereo(0).Bytes();
  noData.resize(noData.size() - 8);  // drop the "data" header
  EXPECT_FALSE(ReadRiff(noData, info));
  EXPECT_EQ(info.Kind, mkNone);
  TByteVector shortFmt = Pcm16Stereo(16).Bytes();
  shortFmt[16] = 14;  // an fmt chunk of 14 bytes
  EXPECT_FALSE(ReadRiff(shortFmt, info));
  TByteVector truncated = Pcm16Stereo(16).Bytes();
  truncated.resize(30);
  EXPECT_FALSE(ReadRiff(truncated, info));
}

namespace {
int RefusedFallbacks = 0;
bool RefusingFallback(TStream&, const WideString&, TMediaInfo&) {
  ++RefusedFallbacks;
  return false;
}
}  // namespace

// "fmt " must follow the RIFF header directly: with "LIST" first the file is
// not read here and the fallback is asked.
TEST(TRiffInfo, ListFirstGoesToTheFallback) {
  TByteVector wav = Pcm16Stereo(400).Bytes();
  TByteVector list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  wav.insert(wav.begin() + 12, list.begin(), list.end());
  TOwned<TMemoryStream> stream = StreamOf(wav);
  RefusedFallbacks = 0;
  const TMediaInfoFallback installed = MediaInfoFallback;  // the decoder DLL unit's, given back below
  MediaInfoFallback = RefusingFallback;
  TMediaInfo info;
  EXPECT_FALSE(TMediaInfoExtractor::Extract(*stream, u".wav", info));
  MediaInfoFallback = installed;
  EXPECT_EQ(RefusedFallbacks, 1);
  EXPECT_EQ(info.Kind, mkNone);
}

// MPEG layer 3 in a WAVE file: scanned as MPEG audio, with the file's bit rate.
TEST(TRiffInfo, WaveWrappedMpeg) {
  TByteVector mp3 = FixtureBytes("cbr128-plain.mp3");
  TWavFile wav;
  wav.Tag = WaveFormatMpegLayer3;
  wav.Bits = 0;
  wav.BlockAlign = 1;
  wav.BytesPerSecond = 16000;
  wav.Extra = {1, 0, 2, 0, 0, 0, 0xA2, 1, 1, 0, 0x71, 5};  // MPEGLAYER3WAVEFORMAT's fields
  wav.Data = mp3;
  TMediaInfo info;
  ASSERT_TRUE(ReadRiff(wav.Bytes(), info));
  EXPECT_EQ(info.Kind, mkMpeg);
  EXPECT_EQ(info.Embedded, 1u);
  EXPECT_EQ(info.DataOffset, 58u);
  EXPECT_EQ(info.DataSize, mp3.size());
  EXPECT_EQ(info.LengthMs, mp3.size() * 8 / 128);
  EXPECT_EQ(+info.Format.nSamplesPerSec, 44100u);

  // A byte rate below 125 would give a bit rate of 0 kbit/s.
  wav.BytesPerSecond = 124;
  EXPECT_FALSE(ReadRiff(wav.Bytes(), info));
}

TEST(TRiffInfo, SoxFiles) {
  struct TCase {
    const char* File;
    uint8_t Kind;
    uint16_t Channels, Bits;
    uint32_t LengthMs;
  } cases[] = {
      {"pcm8.wav", mkPcm, 1, 8, 1000},
      {"pcm16.wav", mkPcm, 2, 16, 2000},
      {"float.wav", mkFloat, 2, 32, 1000},
      {"adpcm.wav", mkAdpcm, 2, 4, 2000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TByteVector bytes = FixtureBytes(c.File);
    TMediaInfo info;
    ASSERT_TRUE(ReadRiff(bytes, info));
    EXPECT_EQ(info.Kind, c.Kind);
    EXPECT_EQ(+info.Format.nChannels, c.Channels);
    EXPECT_EQ(+info.Format.wBitsPerSample, c.Bits);
    EXPECT_EQ(+info.Format.nSamplesPerSec, 44100u);
    EXPECT_NEAR(info.LengthMs, c.LengthMs, 40);  // ADPCM: a rounded byte rate, a whole last block
    EXPECT_EQ(info.DataOffset + info.DataSize, bytes.size());
  }
  // sox writes 24-bit PCM with a plain format tag here: refused, not converted wrongly.
  TMediaInfo info;
  EXPECT_FALSE(ReadRiff(FixtureBytes("pcm24.wav"), info));
}
