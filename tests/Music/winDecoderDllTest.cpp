// The decoder DLLs built over FFmpeg, under Wine: each recognises its own format
// through the extension dispatch, decodes its fixture to the ffmpeg tool's own
// decode of that file within +-2 per sample, and seeks in ms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "DllDec.h"
#include "MediaInfoExtractor.h"
#include "MusicTestSupport.h"
#include "WavConverter.h"
#include "kxModuleProbe.h"
#include "kxUTF8.h"

namespace {

WideString DecoderDllPath(const char* name) { return ModulePathIn(KX_DECODER_DLL_DIR, name); }

// Everything the converter delivers until the sound ends.
std::vector<int16_t> DecodeAll(TWavConverter& converter) {
  std::vector<int16_t> all;
  while (converter.Fill(16384)) {
    std::vector<int16_t> piece = Samples16(converter.Output().Data(), 16384);
    all.insert(all.end(), piece.begin(), piece.end());
    converter.Output().Consume(16384);
  }
  return all;
}

// The largest difference over the samples both hold.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from = 0) {
  int worst = 0;
  for (size_t i = from; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

struct TFormatCase {
  const char* Fixture;
  const char16_t* Extension;
  const char* Dll;
  TDllDec** Slot;
  uint8_t Kind;
  uint32_t Rate;
};

class DecoderDlls : public ::testing::TestWithParam<TFormatCase> {
protected:
  void TearDown() override {
    for (TDllDec** slot : {&WmaDecoder, &OggDecoder, &ApeDecoder, &AacDecoder}) FreeDecoderSlot(*slot);
  }
};

}  // namespace

TEST_P(DecoderDlls, DecodeTheirFixtureAsTheFfmpegToolDoes) {
  const TFormatCase& c = GetParam();
  ASSERT_TRUE(BindDecoder(DecoderDllPath(c.Dll), *c.Slot));
  TOwned<TMemoryStream> stream = StreamOf(FixtureBytes(c.Fixture));
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, c.Extension, info));
  EXPECT_EQ(info.Kind, c.Kind);
  EXPECT_NEAR(info.LengthMs, 2000, 50) << c.Fixture;  // WMA and ADTS lengths count the last frame whole
  EXPECT_TRUE(SameWaveFormat(info.Format, PcmWaveFormat(c.Rate, 2, 16)));

  TOwned<TWavConverter> converter(WavConverterFactory(stream.Get(), UTF8ToWide(c.Fixture), info));
  ASSERT_TRUE(converter);
  ASSERT_TRUE(converter->Open(info));
  const std::vector<int16_t> reference = Samples16(FixtureBytes(std::string(c.Fixture) + ".s16"));
  const std::vector<int16_t> decoded = DecodeAll(*converter);
  EXPECT_NEAR(double(decoded.size()), double(reference.size()), 2.0 * 2 * 4096);  // the last piece is padded
  EXPECT_LE(MaxDifference(decoded, reference), 2);

  // A seek in ms lands on the reference's sample of that time.
  converter->Seek(1000);
  const std::vector<int16_t> later = DecodeAll(*converter);
  const size_t at = size_t{c.Rate} * 2;  // 1000 ms of stereo samples
  ASSERT_GT(later.size(), 2000u);
  std::vector<int16_t> tail(reference.begin() + static_cast<std::ptrdiff_t>(std::min(at, reference.size())), reference.end());
  EXPECT_LE(MaxDifference(later, tail), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecoderDlls,
    ::testing::Values(TFormatCase{"tone.ogg", u".ogg", "zelogg", &OggDecoder, mkOgg, 44100},
                      TFormatCase{"tone.opus", u".ogg", "zelogg", &OggDecoder, mkOgg, 48000},
                      TFormatCase{"tone.wma", u".wma", "zelwma", &WmaDecoder, mkWma, 44100},
                      TFormatCase{"tone.ape", u".ape", "zelape", &ApeDecoder, mkApe, 44100},
                      TFormatCase{"tone.aac", u".aac", "zelaac", &AacDecoder, mkAac, 44100},
                      TFormatCase{"tone.m4a", u".aac", "zelaac", &AacDecoder, mkAac, 44100}));

namespace {

// Up to `bytes` of what the converter delivers from where it stands.
std::vector<int16_t> DecodeSome(TWavConverter& converter, uint32_t bytes) {
  std::vector<int16_t> got;
  while (got.size() * 2 < bytes && converter.Fill(16384)) {
    std::vector<int16_t> piece = Samples16(converter.Output().Data(), 16384);
    got.insert(got.end(), piece.begin(), piece.end());
    converter.Output().Consume(16384);
  }
  return got;
}

}  // namespace

// 20 s of a sweep: seeks that the containers' indexes serve, forwards and back,
// into the last fraction of a second, and a seek that replaces one not yet
// decoded, each landing on the reference's sample of that time.
TEST_P(DecoderDlls, SeeksLandOnTheSampleOfTheTime) {
  const TFormatCase& c = GetParam();
  const std::string fixture = "sweep" + std::string(std::strchr(c.Fixture, '.'));
  ASSERT_TRUE(BindDecoder(DecoderDllPath(c.Dll), *c.Slot));
  TOwned<TMemoryStream> stream = StreamOf(FixtureBytes(fixture));
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*stream, c.Extension, info));
  TOwned<TWavConverter> converter(WavConverterFactory(stream.Get(), UTF8ToWide(fixture), info));
  ASSERT_TRUE(converter);
  ASSERT_TRUE(converter->Open(info));
  const std::vector<int16_t> reference = Samples16(FixtureBytes(fixture + ".s16"));
  const uint32_t pieceBytes = c.Rate / 2 * 4;  // half a second of stereo
  struct TSeek {
    uint32_t Ms;
    uint32_t Replaced;  // a seek made just before, never decoded (0: none)
  } seeks[] = {{15000, 0}, {1000, 0}, {7321, 0}, {250, 0}, {19000, 0}, {3000, 18000}, {12345, 500}, {0, 0},
               {19800, 0}, {19650, 0}};  // the last two in the last page of an Ogg stream (asked of Ogg only)
  const bool ogg = std::u16string_view(c.Extension) == u".ogg";
  for (const TSeek& seek : seeks) {
    SCOPED_TRACE(seek.Ms);
    if (seek.Ms > 19500 && !ogg) continue;
    if (seek.Replaced) converter->Seek(seek.Replaced);
    converter->Seek(seek.Ms);
    const std::vector<int16_t> got = DecodeSome(*converter, pieceBytes);
    const size_t at = (size_t{seek.Ms} * c.Rate + 500) / 1000 * 2;
    ASSERT_LT(at, reference.size());
    const std::vector<int16_t> want(reference.begin() + static_cast<std::ptrdiff_t>(at),
                                    reference.begin() + static_cast<std::ptrdiff_t>(std::min(reference.size(), at + pieceBytes / 2)));
    // Near the end the converter's last piece is short of a whole one: what it gave is compared.
    ASSERT_GE(got.size(), std::min(want.size(), size_t{4096}));
    EXPECT_LE(MaxDifference(got, want), 2);
  }
}

TEST(DecoderDllsOwnFormat, AnotherFormatIsNotRecognised) {
  TRef<TDllDec> ogg = MakeRef<TDllDec>(DecoderDllPath("zelogg"));
  ASSERT_TRUE(ogg->Ready());
  TOwned<TMemoryStream> wma = StreamOf(FixtureBytes("tone.wma"));
  TMediaInfo info;
  EXPECT_FALSE(ogg->GetMediaInfo(*wma, info));
  TOwned<TMemoryStream> junk = StreamOf(TByteVector(5000, 0x5A));
  EXPECT_FALSE(ogg->GetMediaInfo(*junk, info));
}

TEST(DecoderDllsOwnFormat, TheWmaDecoderBindsWhereTheWindowsMediaRuntimeLoads) {
  EXPECT_TRUE(LoadWmaDecoder(DecoderDllPath("zelwma")));  // Wine has Wmasf.dll and WmvCore.dll
  UnloadWmaDecoder();
  EXPECT_EQ(WmaDecoder, nullptr);
}
