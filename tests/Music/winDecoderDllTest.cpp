// The decoder DLLs built over FFmpeg, under Wine: each recognises its own format
// through the extension dispatch, decodes its fixture to the ffmpeg tool's own
// decode of that file within +-2 per sample, and seeks in ms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "DllDec.h"
#include "MediaInfoExtractor.h"
#include "MusicTestSupport.h"
#include "WavConverter.h"
#include "kxModuleProbe.h"
#include "kxUTF8.h"

namespace {

WideString DecoderDllPath(const char* name) { return ModulePathIn(KX_DECODER_DLL_DIR, name); }

// Everything the converter delivers from where it stands to the end of the
// sound, the last piece too: the Fill that meets the end answers false and
// pads that piece to the size asked for, as a refill pass plays it.
std::vector<int16_t> DecodeToEnd(TWavConverter& converter) {
  std::vector<int16_t> all;
  for (bool more = true; more;) {
    more = converter.Fill(16384);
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
    Converter.Reset();
    for (TDllDec** slot : {&WmaDecoder, &OggDecoder, &ApeDecoder, &AacDecoder}) FreeDecoderSlot(*slot);
  }
  // The 20 s sweep in the case's format.
  static std::string Sweep() { return "sweep" + std::string(std::strchr(GetParam().Fixture, '.')); }
  // A fixture opened through the case's decoder DLL, and the ffmpeg tool's decode of it.
  void OpenThroughDll(const std::string& fixture) {
    const TFormatCase& c = GetParam();
    ASSERT_TRUE(BindDecoder(DecoderDllPath(c.Dll), *c.Slot));
    Stream = StreamOf(FixtureBytes(fixture));
    TMediaInfo info;
    ASSERT_TRUE(TMediaInfoExtractor::Extract(*Stream, c.Extension, info));
    Converter.Reset(WavConverterFactory(Stream.Get(), UTF8ToWide(fixture), info));
    ASSERT_TRUE(Converter);
    ASSERT_TRUE(Converter->Open(info));
    Reference = Samples16(FixtureBytes(fixture + ".s16"));
  }
  // Seeks every 37 ms over the last 1.5 s of the sound, forwards and then
  // back: each gives the reference's samples from that time up to the end,
  // and all of them.
  void ExpectSeeksNearTheEndToGiveTheRest();

  TOwned<TMemoryStream> Stream;
  TOwned<TWavConverter> Converter;
  std::vector<int16_t> Reference;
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
  const std::vector<int16_t> decoded = DecodeToEnd(*converter);
  EXPECT_NEAR(double(decoded.size()), double(reference.size()), 2.0 * 2 * 4096);  // the last piece is padded
  EXPECT_LE(MaxDifference(decoded, reference), 2);

  // A seek in ms lands on the reference's sample of that time.
  converter->Seek(1000);
  const std::vector<int16_t> later = DecodeToEnd(*converter);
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
  ASSERT_NO_FATAL_FAILURE(OpenThroughDll(Sweep()));
  TWavConverter& converter = *Converter;
  const std::vector<int16_t>& reference = Reference;
  const uint32_t pieceBytes = c.Rate / 2 * 4;  // half a second of stereo
  struct TSeek {
    uint32_t Ms;
    uint32_t Replaced;  // a seek made just before, never decoded (0: none)
  } seeks[] = {{15000, 0}, {1000, 0}, {7321, 0}, {250, 0}, {19000, 0}, {3000, 18000}, {12345, 500}, {0, 0}};
  for (const TSeek& seek : seeks) {
    SCOPED_TRACE(seek.Ms);
    if (seek.Replaced) converter.Seek(seek.Replaced);
    converter.Seek(seek.Ms);
    const std::vector<int16_t> got = DecodeSome(converter, pieceBytes);
    const size_t at = (size_t{seek.Ms} * c.Rate + 500) / 1000 * 2;
    ASSERT_LT(at, reference.size());
    const std::vector<int16_t> want(reference.begin() + static_cast<std::ptrdiff_t>(at),
                                    reference.begin() + static_cast<std::ptrdiff_t>(std::min(reference.size(), at + pieceBytes / 2)));
    // Near the end the converter's last piece is short of a whole one: what it gave is compared.
    ASSERT_GE(got.size(), std::min(want.size(), size_t{4096}));
    EXPECT_LE(MaxDifference(got, want), 2);
  }
}

void DecoderDlls::ExpectSeeksNearTheEndToGiveTheRest() {
  const uint32_t rate = GetParam().Rate;
  // The reference's end (a WMA decode ends 31 ms short of the sweep's 20 s).
  const auto endMs = static_cast<uint32_t>(Reference.size() / 2 * 1000 / rate);
  std::vector<uint32_t> times;
  for (uint32_t ms = endMs - 1500; ms < endMs; ms += 37) times.push_back(ms);
  for (uint32_t ms = endMs - 10; ms > endMs - 1500; ms -= 111) times.push_back(ms);
  int32_t wrong = 0;
  for (const uint32_t ms : times) {
    SCOPED_TRACE(ms);
    Converter->Seek(ms);
    const std::vector<int16_t> got = DecodeToEnd(*Converter);
    const size_t at = (size_t{ms} * rate + 500) / 1000 * 2;
    ASSERT_LT(at, Reference.size());
    const std::vector<int16_t> want(Reference.begin() + static_cast<std::ptrdiff_t>(at), Reference.end());
    const bool whole = got.size() >= want.size();  // the padding of the last piece lies beyond
    const int difference = MaxDifference(got, want);
    if (whole && difference <= 2) continue;
    ADD_FAILURE() << (whole ? "" : "short: ") << got.size() << " of " << want.size() << " samples, off by "
                  << difference;
    if (++wrong == 5) break;  // the first few tell
  }
}

// The last 1.5 s of the sweep hold the last page of an Ogg stream (19.4 s to
// its end in Vorbis, trimmed there to the sound's length).
TEST_P(DecoderDlls, SeeksNearTheEndGiveTheRestOfTheSound) {
  ASSERT_NO_FATAL_FAILURE(OpenThroughDll(Sweep()));
  ExpectSeeksNearTheEndToGiveTheRest();
}

// Vorbis whose last page holds its last 4.3 s: every seek of the last 1.5 s
// lands in that page from any shorter way back.
class OggDecoderDll : public DecoderDlls {};

TEST_P(OggDecoderDll, SeeksIntoALongLastPageGiveTheRestOfTheSound) {
  ASSERT_NO_FATAL_FAILURE(OpenThroughDll("long-pages.ogg"));
  ExpectSeeksNearTheEndToGiveTheRest();
}

INSTANTIATE_TEST_SUITE_P(Vorbis, OggDecoderDll,
                         ::testing::Values(TFormatCase{"tone.ogg", u".ogg", "zelogg", &OggDecoder, mkOgg, 44100}));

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
