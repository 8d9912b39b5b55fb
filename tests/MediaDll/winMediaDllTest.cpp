// The media DLL built with the player, bound under Wine as "..\Common\FFmpeg.dll"
// beside this test program, over clips the ffmpeg tool made: refusal of a
// copy without an export, container kinds and rates, decoded frames compared
// with the tool's own, and audio through the converter.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "DllDec.h"
#include "FFMpegConverter.h"
#include "FFMpegVideoSource.h"
#include "StreamWrapper.h"
#include "kxFakeYUVImage.h"
#include "kxUTF8.h"

namespace {

WideString Fixture(const char* name) { return UTF8ToWide(std::string(KX_MEDIA_FIXTURES) + "/" + name); }

std::vector<uint8_t> FixtureBytes(const char* name) {
  std::string path = std::string(KX_MEDIA_FIXTURES).substr(2) + "/" + name;  // without "Z:"
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(("Z:" + path).c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

TEST(MediaDll, ACopyWithoutAnExportIsRefused) {
  EXPECT_THROW(New<TFFMpegDll>(u"..\\Common\\FFmpegMissing.dll"), Exception);
  EXPECT_THROW(New<TFFMpegDll>(u"..\\Common\\NoSuch.dll"), Exception);
}

struct TClipCase {
  const char* File;
  uint8_t Kind;
  double Rate;
  int32_t Frames;
  const char16_t* Codec;
};

TEST(MediaDll, OpensClipsWithTheirKindRateAndLength) {
  const TClipCase cases[] = {
      {"h264-25.mp4", ckMov, 25, 100, u"H264"},
      {"mpeg4-2997.avi", ckAvi, 30000.0 / 1001, 120, u"MPEG4"},
      {"h264-2997.mkv", ckMatroska, 29.97, 120, u"H264"},
  };
  TFFMpegDll* dll = AcquireFFMpegDll(u"");
  for (const TClipCase& c : cases) {
    TStream* stream = StreamWrapper->OpenFile(Fixture(c.File));
    TMediaHandle* h = dll->OpenMedia(c.File, stream);
    ASSERT_NE(h, nullptr) << c.File;
    EXPECT_EQ(h->Extra->ContainerKind, c.Kind) << c.File;
    EXPECT_NEAR(static_cast<double>(h->RateNum) / h->RateDen, c.Rate, 0.001) << c.File;
    EXPECT_NEAR(static_cast<double>(h->FrameCount), c.Frames, 1) << c.File;
    dll->CloseMedia(h);
    Free(stream);
  }
  ReleaseFFMpegDll(dll);
}

TEST(MediaDll, FrameNEqualsTheToolsFrameN) {
  TOwned<TWinVideoSource> source(New<TWinVideoSource>(StreamWrapper->OpenFile(Fixture("h264-25.mp4")),
                                                      u"h264-25.mp4", true));
  ASSERT_TRUE(source->HasMedia());
  EXPECT_EQ(source->VideoParams.CodecName, u"H264");
  std::vector<uint8_t> reference = FixtureBytes("frame37.yuv");
  ASSERT_EQ(reference.size(), 320u * 240 * 3 / 2);
  // Reached three ways: decoding forward, seeking back, and stepping one on.
  for (int32_t start : {30, 90, 36}) {
    TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(320, 240);
    ASSERT_TRUE(source->GetFrame(start, *image));
    ASSERT_TRUE(source->GetFrame(37, *image)) << start;
    int worst = 0;
    for (int32_t y = 0; y < 240; ++y)
      for (int32_t x = 0; x < 320; ++x) worst = std::max(worst, std::abs(image->At(ypY, x, y) - reference[y * 320 + x]));
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 160; ++x) {
        worst = std::max(worst, std::abs(image->At(ypU, x, y) - reference[76800 + y * 160 + x]));
        worst = std::max(worst, std::abs(image->At(ypV, x, y) - reference[96000 + y * 160 + x]));
      }
    EXPECT_LE(worst, 2) << "from frame " << start;
  }
}

TEST(MediaDll, InterlaceAndAspect) {
  TOwned<TWinVideoSource> source(New<TWinVideoSource>(StreamWrapper->OpenFile(Fixture("interlaced.mp4")),
                                                      u"interlaced.mp4", true));
  ASSERT_TRUE(source->HasMedia());
  EXPECT_TRUE(source->VideoParams.Interlaced);
  EXPECT_EQ(source->VideoParams.AspectCode, 2);  // 720 x 576 at 64/45: 16:9
}

TEST(MediaDll, AudioOfTheSelectedStreamReachesTheDeviceFormat) {
  for (const char* name : {"two-audio.mkv?1", "audio-only.m4a", "h264-25.mp4"}) {
    TStream* stream = StreamWrapper->OpenFile(Fixture(name).substr(0, Fixture(name).rfind(u'?')));
    TMediaInfo info;
    info.Kind = mkMediaDll;
    info.Format = DeviceWaveFormat;
    TOwned<TFFMpegConverter> converter(New<TFFMpegConverter>(UTF8ToWide(name)));
    converter->SetStream(stream);
    ASSERT_TRUE(converter->Open(info)) << name;
    EXPECT_TRUE(converter->Resamples()) << name;  // 48,000 Hz streams, and mono
    ASSERT_TRUE(converter->Fill(176400)) << name;
    int peak = 0;
    for (int16_t s : std::vector<int16_t>(reinterpret_cast<int16_t*>(converter->Output().Data()),
                                          reinterpret_cast<int16_t*>(converter->Output().Data()) + 88200))
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000) << name;  // a tone, not silence
    converter->Seek(2000);
    EXPECT_TRUE(converter->Fill(4096)) << name;
    converter.Reset();
    Free(stream);
  }
}

// The last step of the media-information fallback asks the media DLL: a sound
// that no decoder DLL takes is played by it, for the stream "?N" selects.
TEST(MediaDll, MediaInfoFallbackAsksTheMediaDll) {
  ASSERT_TRUE(LoadFFmpegDll(u""));
  struct {
    const char* File;
    const char16_t* Extension;
  } cases[] = {{"audio-only.m4a", u".m4a"}, {"two-audio.mkv", u".mkv?1"}};
  for (const auto& c : cases) {
    TStream* stream = StreamWrapper->OpenFile(Fixture(c.File));
    TMediaInfo info;
    ASSERT_TRUE(GetMediaInfoByDecoders(*stream, c.Extension, info)) << c.File;
    EXPECT_EQ(info.Kind, 10) << c.File;
    EXPECT_NEAR(static_cast<double>(info.LengthMs), 4000, 100) << c.File;
    Free(stream);
  }
  TStream* stream = StreamWrapper->OpenFile(Fixture("audio-only.m4a"));
  TMediaInfo info;
  EXPECT_FALSE(GetMediaInfoByDecoders(*stream, u".m4a?5", info));  // no fifth audio stream
  Free(stream);
}

}  // namespace
