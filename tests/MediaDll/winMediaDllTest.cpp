// The media DLL built with the player, bound under Wine as "..\Common\FFmpeg.dll"
// beside this test program, over clips the ffmpeg tool made: refusal of a
// copy without an export, container kinds and rates, decoded frames compared
// with the tool's own, and audio through the converter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DllDec.h"
#include "FFMpegConverter.h"
#include "FFMpegVideoSource.h"
#include "StreamWrapper.h"
#include "kxUTF8.h"
#include "winMediaFixtures.h"

namespace {

TEST(MediaDll, ACopyWithoutAnExportIsRefused) {
  EXPECT_THROW(New<TFFMpegDll>(u"..\\Common\\FFmpegMissing.dll"), Exception);
  EXPECT_THROW(New<TFFMpegDll>(u"..\\Common\\NoSuch.dll"), Exception);
}

struct TClipCase {
  const char* File;
  uint8_t Kind;
  int32_t RateNum, RateDen;  // the rate the binding settles on
  int32_t Frames, Tolerance;  // frames in the clip; the container's duration may run a little over
  int32_t Codec;
};

TEST(MediaDll, OpensClipsWithTheirKindRateAndLength) {
  const TClipCase cases[] = {
      {"h264-25.mp4", ckMov, 25, 1, 100, 1, VideoCodecH264},
      {"mpeg4-2997.avi", ckAvi, 30000, 1001, 120, 1, VideoCodecMPEG4},
      {"h264-2997.mkv", ckMatroska, 2997, 100, 120, 1, VideoCodecH264},
      {"mpeg1-25.mpg", ckMpeg, 25, 1, 100, 1, 0},
      {"mpeg2-film.ts", ckMpegTs, 24000, 1001, 96, 1, VideoCodecMPEG2},
      {"flv-25.flv", ckFlv, 25, 1, 100, 1, 0},
      {"wmv2-25.wmv", ckAsf, 25, 1, 100, 3, 0},  // ASF counts 4.092 s
      // The average rate is 18000/1001; the stream's own rate is chosen.
      {"film-vfr.mp4", ckMov, 24000, 1001, 96, 1, VideoCodecH264},
  };
  TFFMpegDll* dll = AcquireFFMpegDll(u"");
  for (const TClipCase& c : cases) {
    TStream* stream = StreamWrapper->OpenFile(Fixture(c.File));
    TMediaHandle* h = dll->OpenMedia(c.File, stream);
    ASSERT_NE(h, nullptr) << c.File;
    EXPECT_EQ(h->Extra->ContainerKind, c.Kind) << c.File;
    EXPECT_EQ(h->RateNum, c.RateNum) << c.File;
    EXPECT_EQ(h->RateDen, c.RateDen) << c.File;
    EXPECT_NEAR(static_cast<double>(h->FrameCount), c.Frames, c.Tolerance) << c.File;
    EXPECT_EQ(h->VideoCodec, c.Codec) << c.File;
    dll->CloseMedia(h);
    Free(stream);
  }
  ReleaseFFMpegDll(dll);
}

TEST(MediaDll, FrameNEqualsTheToolsFrameN) {
  const std::pair<const char*, const char*> clips[] = {{"h264-25.mp4", "frame37.yuv"},
                                                       {"mpeg1-25.mpg", "frame37-mpeg1-25.yuv"},
                                                       {"mpeg2-film.ts", "frame37-mpeg2-film.yuv"},
                                                       {"flv-25.flv", "frame37-flv-25.yuv"},
                                                       {"wmv2-25.wmv", "frame37-wmv2-25.yuv"}};
  for (auto [clip, frame] : clips) {
    TOwned<TWinVideoSource> source(New<TWinVideoSource>(StreamWrapper->OpenFile(Fixture(clip)), UTF8ToWide(clip), true));
    EXPECT_TRUE(source->HasMedia()) << clip;
    if (!source->HasMedia()) continue;  // the other clips still run
    std::vector<uint8_t> reference = FixtureBytes(frame);
    ASSERT_EQ(reference.size(), 320u * 240 * 3 / 2) << frame;
    // Reached three ways: decoding forward, seeking back, and stepping one on.
    for (int32_t start : {30, 90, 36}) {
      TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(320, 240);
      ASSERT_TRUE(source->GetFrame(start, *image)) << clip;
      ASSERT_TRUE(source->GetFrame(37, *image)) << clip << " from frame " << start;
      EXPECT_LE(WorstDifference(*image, reference), 2) << clip << " from frame " << start;
    }
  }
}

// The ffmpeg tool's frame shown at each index of a clip: the last one whose
// time, counted from the first frame's in steps of the rate, is at or before
// it. The tool lists its frames' times in seconds, a line each, "N/A" for a
// frame without one (the last picture an AVI decoder gives at the end): that
// one follows the frame before by a frame.
std::vector<int32_t> ToolFrameOfIndex(const char* times, double rate, int32_t count) {
  std::vector<uint8_t> text = FixtureBytes(times);
  text.push_back(0);
  std::vector<double> seconds;
  for (const char* p = reinterpret_cast<const char*>(text.data()); *p;) {
    char* end = nullptr;
    const double t = std::strtod(p, &end);
    if (end != p) {
      seconds.push_back(t);
      p = end;
    } else if (std::strncmp(p, "N/A", 3) == 0) {
      seconds.push_back(seconds.empty() ? 0 : seconds.back() + 1 / rate);
      p += 3;
    } else {
      ++p;  // a separator
    }
  }
  std::vector<int32_t> frameOf(count, -1);
  for (size_t i = 0; i < seconds.size(); ++i) {
    const int64_t first = std::llround((seconds[i] - seconds[0]) * rate);
    for (int64_t n = std::max<int64_t>(first, 0); n < count; ++n) frameOf[n] = static_cast<int32_t>(i);
  }
  return frameOf;
}

// Every frame of each clip, reached from frame 0 on, scattered and backwards,
// equals the ffmpeg tool's decode of the frame shown at that index, up to the
// last one.
TEST(MediaDll, EveryFrameEqualsTheToolsFrameOfItsIndex) {
  const char* clips[] = {"mpeg1-25.mpg",  "mpeg2-g12.mpg",  "mpeg1-g15.mpg", "mpeg2-g15.mpg", "mpeg2-film.ts",
                         "mpeg2-g15.ts",  "mpeg4-2997.avi", "h264-25.mp4",   "h264-2997.mkv", "flv-25.flv",
                         "wmv2-25.wmv",   "mpeg4-bf1.avi",  "mpeg4-bf2.avi", "xvid-bf2.avi",  "xvid-tag.avi"};
  constexpr size_t FrameBytes = 320 * 240 * 3 / 2;
  for (const char* clip : clips) {
    SCOPED_TRACE(clip);
    const std::vector<uint8_t> frames = FixtureBytes(("frames-" + std::string(clip) + ".yuv").c_str());
    TOwned<TWinVideoSource> source(New<TWinVideoSource>(StreamWrapper->OpenFile(Fixture(clip)), UTF8ToWide(clip), true));
    ASSERT_TRUE(source->HasMedia());
    const int32_t count = source->VideoParams.FrameCount;
    ASSERT_GT(count, 50);
    const std::vector<int32_t> frameOf =
        ToolFrameOfIndex(("times-" + std::string(clip) + ".txt").c_str(), source->VideoParams.FramesPerSecond, count);
    std::vector<int32_t> order;
    for (int32_t n = 0; n < count; ++n) order.push_back(n);
    for (int32_t i = 0; i < 60; ++i) order.push_back((i * 7919 + 13) % count);
    for (int32_t n = count - 1; n >= 0; n -= 2) order.push_back(n);
    TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(320, 240);
    int32_t wrong = 0, previous = -1;
    for (int32_t n : order) {
      const size_t f = static_cast<size_t>(frameOf[n]);
      ASSERT_LE((f + 1) * FrameBytes, frames.size()) << "index " << n;
      const bool decoded = source->GetFrame(n, *image);
      const std::vector<uint8_t> reference(frames.begin() + f * FrameBytes, frames.begin() + (f + 1) * FrameBytes);
      if (!decoded || WorstDifference(*image, reference) > 2) {
        ADD_FAILURE() << "frame " << n << " after frame " << previous << (decoded ? " differs" : " not decoded");
        if (++wrong == 5) break;  // the first few tell
      }
      previous = n;
    }
  }
}

TEST(MediaDll, InterlaceFieldOrderAndAspect) {
  struct {
    const char* File;
    bool BottomFieldFirst;
    uint8_t AspectCode;
  } cases[] = {{"interlaced.mp4", false, 2},      // 720 x 576 at 64/45: 16:9
               {"interlaced-bff.mp4", true, 1}};  // at 16/15: 4:3
  for (const auto& c : cases) {
    TOwned<TWinVideoSource> source(New<TWinVideoSource>(StreamWrapper->OpenFile(Fixture(c.File)),
                                                        UTF8ToWide(c.File), true));
    ASSERT_TRUE(source->HasMedia()) << c.File;
    EXPECT_TRUE(source->VideoParams.Interlaced) << c.File;
    EXPECT_EQ(source->VideoParams.BottomFieldFirst, c.BottomFieldFirst) << c.File;
    EXPECT_EQ(source->VideoParams.AspectCode, c.AspectCode) << c.File;
  }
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
