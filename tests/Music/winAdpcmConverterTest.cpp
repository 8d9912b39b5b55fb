// The ADPCM converter through Windows' audio compression manager against sox's
// own decode of the same sox-made file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "MediaInfoExtractor.h"
#include "MusicTestSupport.h"
#include "WavConverters.h"

TEST(TAdpcmConverter, DecodesAsSoxDoes) {
  TByteVector file = FixtureBytes("adpcm.wav");
  std::vector<int16_t> reference = Samples16(WavData(FixtureBytes("adpcm-decoded.wav")));
  TOwned<TMemoryStream> stream = StreamOf(file);
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, u".wav", info));
  ASSERT_EQ(info.Kind, mkAdpcm);
  TOwned<TWavConverter> converter(CreateWavConverter(stream.Get(), u"adpcm.wav", info));
  ASSERT_TRUE(converter);
  ASSERT_TRUE(converter->Open(info));
  EXPECT_EQ(converter->BlockSize() % info.Format.nBlockAlign, 0u);

  std::vector<int16_t> decoded;
  while (converter->Fill(4096)) {
    std::vector<int16_t> piece = Samples16(converter->Output().Data(), 4096);
    decoded.insert(decoded.end(), piece.begin(), piece.end());
    converter->Output().Consume(4096);
  }
  ASSERT_GE(decoded.size(), reference.size());
  // sox predicts with an arithmetic shift, Wine's codec divides by 256: the two
  // agree exactly where a block's coefficients are multiples of 256 (predictors
  // 0 to 2) and drift apart by a few tens elsewhere (sox chooses predictor 5 for
  // the last block of this file, half tone and half padding).
  TByteVector data = WavData(file);
  // A stereo block: a 7-byte header per channel (2 frames), then one frame a byte.
  uint32_t align = info.Format.nBlockAlign, frames = (align - 7 * 2) + 2;
  int worstExact = 0, worstOther = 0;
  for (size_t block = 0; block * align < data.size(); ++block) {
    bool exact = data[block * align] <= 2 && data[block * align + 1] <= 2;
    for (size_t i = block * frames * 2; i < std::min(reference.size(), (block + 1) * frames * 2); ++i) {
      int& worst = exact ? worstExact : worstOther;
      worst = std::max(worst, std::abs(decoded[i] - reference[i]));
    }
  }
  EXPECT_LE(worstExact, 2);
  EXPECT_LE(worstOther, 128);
  // Not silence: the tone is there.
  EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 5000);
}

TEST(TAdpcmConverter, SeekGoesToWholeBlocks) {
  TByteVector file = FixtureBytes("adpcm.wav");
  TOwned<TMemoryStream> stream = StreamOf(file);
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, u".wav", info));
  TOwned<TWavConverter> converter(CreateWavConverter(stream.Get(), u"adpcm.wav", info));
  ASSERT_TRUE(converter->Open(info));
  converter->Seek(1000);
  int64_t offset = stream->GetPosition() - info.DataOffset;
  EXPECT_EQ(offset % info.Format.nBlockAlign, 0);
  EXPECT_NEAR(static_cast<double>(offset), info.Format.nAvgBytesPerSec, info.Format.nBlockAlign);
  ASSERT_TRUE(converter->Fill(4096));
}

// Blocks that say fewer samples than they hold are taken, and the codec decodes
// them: the sound comes out, that many frames a block.
TEST(TAdpcmConverter, DecodesBlocksOfFewerSamplesThanTheyHold) {
  TByteVector file = FixtureBytes("adpcm.wav");
  const size_t samplesPerBlockAt = 12 + 8 + 18;  // the first extra field after the fmt chunk's WAVEFORMATEX
  const uint16_t full = static_cast<uint16_t>(file[samplesPerBlockAt] | (file[samplesPerBlockAt + 1] << 8));
  const uint16_t fewer = static_cast<uint16_t>(full - 100);
  file[samplesPerBlockAt] = static_cast<uint8_t>(fewer & 0xFF);
  file[samplesPerBlockAt + 1] = static_cast<uint8_t>(fewer >> 8);
  TOwned<TMemoryStream> stream = StreamOf(file);
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, u".wav", info));
  ASSERT_EQ(info.Kind, mkAdpcm);
  TOwned<TWavConverter> converter(CreateWavConverter(stream.Get(), u"adpcm.wav", info));
  ASSERT_TRUE(converter->Open(info));
  std::vector<int16_t> decoded;
  while (converter->Fill(4096)) {
    std::vector<int16_t> piece = Samples16(converter->Output().Data(), 4096);
    decoded.insert(decoded.end(), piece.begin(), piece.end());
    converter->Output().Consume(4096);
  }
  const size_t blocks = (WavData(file).size() + info.Format.nBlockAlign - 1) / info.Format.nBlockAlign;
  EXPECT_NEAR(static_cast<double>(decoded.size()) / 2, static_cast<double>(blocks * fewer), 2048.0);
  EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 5000);
}
