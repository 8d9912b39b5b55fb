// The media DLL under Wine over the containers whose seeking the binding
// treats apart: an MPEG program stream whose decoding starts past frame 0,
// and audio seeks in the three modes (stepping for ASF, iterative for
// Matroska, direct for the others, MPEG transport streams counting from their
// start), each landing at the time asked for in the audio stream's own time base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FFMpegDll.h"
#include "StreamWrapper.h"
#include "kxUTF8.h"
#include "winMediaFixtures.h"

namespace {

// A clip opened through the shared binding, closed at the end.
struct TRealMedia {
  explicit TRealMedia(const char* name)
      : Dll(AcquireFFMpegDll(u"")), Stream(StreamWrapper->OpenFile(Fixture(name))), Handle(Dll->OpenMedia(name, Stream)) {}
  ~TRealMedia() {
    if (Handle) Dll->CloseMedia(Handle);
    Free(Stream);
    ReleaseFFMpegDll(Dll);
  }
  TFFMpegDll* Dll;
  TStream* Stream;
  TMediaHandle* Handle;
};

// The program stream starts 30,000 bytes into a clip (first packet at 0.78 s);
// its first whole picture is the key frame at 1.62 s, frame 21.
TEST(MediaContainers, AnMpegStreamDecodesFromTheStartBelowItsFirstFrameIndex) {
  TRealMedia media("cut.mpg");
  TMediaHandle* h = media.Handle;
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->Extra->ContainerKind, ckMpeg);
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, h->PixelFormat);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(media.Dll->SeekFrame(h, 0, buffer, false), 21);
  EXPECT_EQ(h->Extra->FirstFrameIndex, 21);
  // Below it: from the start, five decodes: the fifth whole picture, frame 25.
  EXPECT_EQ(media.Dll->SeekFrame(h, 5, buffer, false), 5);
  EXPECT_EQ(h->CurrentFrame, 5);
  EXPECT_EQ(media.Dll->GetFramePosition(h), 25);
  // Beyond it frames are reached by position, backward and forward.
  for (int32_t n : {60, 30, 31, 45}) {
    EXPECT_EQ(media.Dll->SeekFrame(h, n, buffer, false), n);
    EXPECT_EQ(media.Dll->GetFramePosition(h), n);
  }
  media.Dll->Exports().FreeBuffer(buffer);
}

// Milliseconds from the media's start of the audio the handle decoded last.
double AudioMs(TFFMpegDll* dll, TMediaHandle* h) {
  int64_t pts = dll->Exports().GetCurrentPts(h, h->AudioStream);
  if (pts == NoMediaTime) return -1e9;
  return static_cast<double>(pts) * h->AudioTimeBaseNum / h->AudioTimeBaseDen * 1000.0 - h->StartTime / 1000.0;
}

TEST(MediaContainers, AudioSeeksLandAtTheTimeInEachMode) {
  struct {
    const char* File;
    uint8_t Mode;  // asNone: either direct or iterative, as the container's seek answers
  } cases[] = {{"wmv2-25.wmv", asStepping}, {"two-audio.mkv", asIterative}, {"h264-25.mp4", asDirect},
               {"mpeg2-film.ts", asDirect}, {"mpeg1-25.mpg", asDirect},     {"flv-25.flv", asNone}};
  for (const auto& c : cases) {
    TRealMedia media(c.File);
    TMediaHandle* h = media.Handle;
    EXPECT_NE(h, nullptr) << c.File;
    if (!h) continue;  // the other clips still run
    ASSERT_GT(media.Dll->OpenAudio(h, 0), 0) << c.File;
    if (c.Mode != asNone) {
      EXPECT_EQ(h->Extra->AudioSeekMode, c.Mode) << c.File;
    }
    for (int64_t ms : {2000, 500, 3000}) {
      media.Dll->SeekAudio(h, ms);
      double landed = AudioMs(media.Dll, h);
      if (h->Extra->AudioSeekMode == asStepping) {
        // The first frame at or after the time (WMA frames are 46 ms).
        EXPECT_GE(landed, ms - 1) << c.File << " at " << ms;
        EXPECT_LT(landed, ms + 50) << c.File << " at " << ms;
      } else {
        EXPECT_NEAR(landed, static_cast<double>(ms), 100) << c.File << " at " << ms;
      }
      // The tone, not silence. The first frames after a seek may lack what they
      // build on: MP3 frames borrow bits from earlier ones, so the FLV clip's MP3
      // gives three silent frames (78 ms) before the tone.
      int peak = 0;
      for (int i = 0; i < 5; ++i) peak = std::max(peak, PcmPeak(h->AudioBuffer, media.Dll->ReadAudio(h)));
      EXPECT_GT(peak, 1000) << c.File << " at " << ms;
    }
    media.Dll->CloseAudio(h);
  }
}

// 16-bit samples of a PCM byte block.
std::vector<int16_t> Samples(const uint8_t* bytes, size_t count) {
  std::vector<int16_t> samples(count / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return samples;
}

// Whether got[0..n) equals reference[from..from + n) within 1.
bool SameFrom(const std::vector<int16_t>& got, const std::vector<int16_t>& reference, int64_t from, size_t n) {
  if (from < 0 || from + static_cast<int64_t>(n) > static_cast<int64_t>(reference.size())) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::abs(got[i] - reference[static_cast<size_t>(from) + i]) > 1) return false;
  return true;
}

// The PCM the handle's audio gives from where it stands, at least atLeast samples when there are so many.
std::vector<int16_t> ReadSamples(TRealMedia& media, size_t atLeast) {
  std::vector<int16_t> got;
  for (int i = 0; i < 100000 && got.size() < atLeast; ++i) {
    const int32_t n = media.Dll->ReadAudio(media.Handle);
    if (n <= 0) break;
    const std::vector<int16_t> piece = Samples(media.Handle->AudioBuffer, static_cast<size_t>(n));
    got.insert(got.end(), piece.begin(), piece.end());
  }
  return got;
}

constexpr size_t EdgeSamples = 2 * 4096;  // 4,096 stereo frames

// Seeks the audio to ms and finds where the stereo samples read then stand in
// the reference, searching up to two frames either side of the time: they
// must stand there, within one frame of the time.
::testing::AssertionResult SeekLands(TRealMedia& media, const std::vector<int16_t>& reference, uint32_t rate,
                                     int64_t ms, int32_t frameSamples) {
  media.Dll->SeekAudio(media.Handle, ms);
  const std::vector<int16_t> got = ReadSamples(media, EdgeSamples);
  const int64_t target = ms * static_cast<int64_t>(rate) / 1000;
  const size_t n = std::min(got.size(), EdgeSamples);
  int64_t landing = -1;
  if (n < 2u * 512) return ::testing::AssertionFailure() << "at " << ms << " ms only " << n << " samples";
  for (int64_t d = 0; d <= 2 * frameSamples && landing < 0; ++d)
    for (int64_t at : {target + d, target - d})
      if (landing < 0 && SameFrom(got, reference, 2 * at, n)) landing = at;
  if (landing < 0)
    return ::testing::AssertionFailure() << "at " << ms << " ms: the " << n
                                         << " samples are not the tool's anywhere near the time";
  if (std::abs(landing - target) > frameSamples)
    return ::testing::AssertionFailure() << "at " << ms << " ms: landed " << landing - target << " samples off";
  return ::testing::AssertionSuccess();
}

// Sounds through the binding, from their start and after seeks, against the
// ffmpeg tool's decode of each: the whole length, the first and last 4,096
// frames; after a seek, where the samples are found in the tool's decode (the
// landing) lies within a frame of the time, and they go on as there.
TEST(MediaContainers, SoundsEqualTheToolsDecodeFromTheStartAndAfterSeeks) {
  struct {
    const char* File;
    int32_t FrameSamples;  // one frame of the codec: how far a landing may lie from its time
  } cases[] = {{"chirp.wma", 2048},   {"chirp.m4a", 1024}, {"chirp.aac", 1024},  {"chirp22.mp3", 576},
               {"chirp44.mp3", 1152}, {"chirp.ogg", 1024}, {"chirp.opus", 960}, {"chirp.mka", 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<uint8_t> bytes = FixtureBytes(("pcm-" + std::string(c.File) + ".raw").c_str());
    const std::vector<int16_t> reference = Samples(bytes.data(), bytes.size());
    TRealMedia media(c.File);
    TMediaHandle* h = media.Handle;
    ASSERT_NE(h, nullptr);
    TAudioInfo info;
    media.Dll->GetAudioInfoRec(h, 0, info);
    ASSERT_EQ(info.Channels, 2);
    ASSERT_GT(media.Dll->OpenAudio(h, 0), 0);
    const std::vector<int16_t> whole = ReadSamples(media, SIZE_MAX);
    EXPECT_EQ(whole.size(), reference.size());
    ASSERT_GE(whole.size(), EdgeSamples);
    ASSERT_GE(reference.size(), EdgeSamples);
    EXPECT_TRUE(SameFrom(whole, reference, 0, EdgeSamples)) << "the first frames";
    const std::vector<int16_t> tail(whole.end() - EdgeSamples, whole.end());
    EXPECT_TRUE(SameFrom(tail, reference, static_cast<int64_t>(reference.size() - EdgeSamples), EdgeSamples))
        << "the last frames";
    for (int64_t ms : {1500, 300, 2222, 3100, 800, 3700, 3950}) {
      EXPECT_TRUE(SeekLands(media, reference, info.SampleRate, ms, c.FrameSamples));
    }
    media.Dll->CloseAudio(h);
  }
}

// A Vorbis sound whose last page holds its last 4.3 s, more than a seek goes
// back before its time: after a seek into that page, which is trimmed at its
// end, the demuxer's timestamps come out early, so a seek counted from them
// lands early. Seeks all over the page, forwards and back, land at their time.
TEST(MediaContainers, SeeksIntoALongLastOggPageLandAtTheirTime) {
  const std::vector<uint8_t> bytes = FixtureBytes("pcm-chirp-long-pages.ogg.raw");
  const std::vector<int16_t> reference = Samples(bytes.data(), bytes.size());
  ASSERT_EQ(reference.size(), 2u * 28 * 44100);
  TRealMedia media("chirp-long-pages.ogg");
  ASSERT_NE(media.Handle, nullptr);
  ASSERT_GT(media.Dll->OpenAudio(media.Handle, 0), 0);
  std::vector<int64_t> times;
  for (int64_t ms = 23000; ms < 27900; ms += 233) times.push_back(ms);
  for (int64_t ms = 27950; ms > 23000; ms -= 377) times.push_back(ms);
  int32_t wrong = 0;
  for (int64_t ms : times) {
    const ::testing::AssertionResult landed = SeekLands(media, reference, 44100, ms, 1024);
    EXPECT_TRUE(landed);
    if (!landed && ++wrong == 5) break;  // the first few tell
  }
  media.Dll->CloseAudio(media.Handle);
}

// Joined MP3 files whose channels or rate change midway, and a sound with a
// damaged frame in the middle: the PCM keeps the format the audio opened with
// and lasts to the end, as long as the ffmpeg tool's own decode of the file to
// that format.
TEST(MediaContainers, ASoundLastsToItsEndThroughChangesAndDamage) {
  struct {
    const char* File;
    uint32_t Rate;  // of the first part, which the PCM keeps
    int64_t Bytes;  // the ffmpeg tool's decode to stereo at that rate
  } cases[] = {{"joined.mp3", 44100, 718848},  // 2 s of stereo, then 2 s of mono
               {"rates-44-48.mp3", 44100, 719652},
               {"rates-48-44.mp3", 48000, 782484},
               {"damaged.aac", 44100, 716800}};
  for (const auto& c : cases) {
    TRealMedia media(c.File);
    TMediaHandle* h = media.Handle;
    EXPECT_NE(h, nullptr) << c.File;
    if (!h) continue;
    TAudioInfo info;
    media.Dll->GetAudioInfoRec(h, 0, info);
    EXPECT_EQ(info.Channels, 2) << c.File;
    EXPECT_EQ(info.SampleRate, c.Rate) << c.File;
    ASSERT_GT(media.Dll->OpenAudio(h, 0), 0) << c.File;
    int64_t total = 0;
    int32_t laterPeak = 0;
    for (int i = 0; i < 1000; ++i) {
      int32_t bytes = media.Dll->ReadAudio(h);
      if (bytes <= 0) break;
      EXPECT_EQ(bytes % 4, 0) << c.File;
      total += bytes;
      if (total < 3 * 4 * static_cast<int64_t>(c.Rate)) continue;  // from 3 s on: the second part
      laterPeak = std::max(laterPeak, PcmPeak(h->AudioBuffer, bytes));
    }
    // Within half a frame (an MP3 frame is 1,152 samples, an AAC one 1,024: 4,608 and 4,096 bytes), so a lost frame shows.
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(c.Bytes), 2048) << c.File;
    EXPECT_GT(laterPeak, 1000) << c.File;  // the tone, not silence
    // The end stays the end.
    EXPECT_EQ(media.Dll->ReadAudio(h), 0) << c.File;
    media.Dll->CloseAudio(h);
  }
}

// Sounds whose rate changes near their end, read to the end: the PCM keeps the
// first rate and holds every sample of each stretch at its share of that rate
// (within a sample each), as many as the ffmpeg tool decodes of the file: a
// resampler replaced at a change, or left at the end, keeps what its filter
// spans, and of an input shorter than the filter its flush gives nothing. The
// made clip's first stretch is its PCM as it is, the second the tool's own
// resampling of it but for the last samples (its filter's delay: the tool
// reflects the sound there, the DLL goes on into silence), the third a tone.
TEST(MediaContainers, EverySampleOfAStretchAtAnotherRateIsHeard) {
  struct {
    const char* File;
    uint32_t Rate;    // the first stretch's, which the PCM keeps
    double Samples;   // the tool's decode: each stretch's samples at that rate
    int32_t Changes;  // of rate
  } cases[] = {{"rate-switch.flv", 5512, 8 + 61 * 5512 / 22050.0, 1},
               {"rates-tail.flv", 11025, 11025 + 11025 / 4.0 + 60 / 2.0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TRealMedia media(c.File);
    ASSERT_NE(media.Handle, nullptr);
    TAudioInfo info;
    media.Dll->GetAudioInfoRec(media.Handle, 0, info);
    EXPECT_EQ(info.SampleRate, c.Rate);
    ASSERT_EQ(info.Channels, 1);
    ASSERT_GT(media.Dll->OpenAudio(media.Handle, 0), 0);
    const std::vector<int16_t> got = ReadSamples(media, SIZE_MAX);
    EXPECT_NEAR(static_cast<double>(got.size()), c.Samples, c.Changes + 1);
    EXPECT_EQ(media.Dll->ReadAudio(media.Handle), 0);  // the end stays the end
    media.Dll->CloseAudio(media.Handle);
    if (std::string(c.File) != "rates-tail.flv") continue;
    const std::vector<uint8_t> first = FixtureBytes("pcm-part-11k.raw"), second = FixtureBytes("pcm-part-44k.raw");
    ASSERT_EQ(first.size(), 2u * 11025);
    ASSERT_GT(second.size(), 2u * 2700);
    const std::vector<int16_t> stretch1 = Samples(first.data(), first.size());
    const std::vector<int16_t> stretch2 = Samples(second.data(), second.size());
    ASSERT_GE(got.size(), stretch1.size() + stretch2.size());
    EXPECT_TRUE(SameFrom(got, stretch1, 0, stretch1.size()));
    constexpr size_t Delay = 40;  // the filter's reach past the end at a quarter of the rate
    const std::vector<int16_t> after(got.begin() + static_cast<ptrdiff_t>(stretch1.size()), got.end());
    EXPECT_TRUE(SameFrom(after, stretch2, 0, stretch2.size() - Delay));
    const std::vector<int16_t> tail(got.end() - 30, got.end());
    int peak = 0;
    for (int16_t v : tail) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 1000);  // the last 60 samples at 22,050 Hz: the tone, not silence
  }
}

}  // namespace
