// The media DLL's audio converter over the fake DLL, and its place in the converter factory.
#include <gtest/gtest.h>

#include "FFMpegConverter.h"
#include "VideoTestSupport.h"
#include "WavConverters.h"

namespace {

// The format handed over is the device's own in each case, so a wish to resample can only come
// from what the opened clip reports.
TMediaInfo MediaDllInfo() {
  TMediaInfo info;
  info.Kind = mkMediaDll;
  info.Format = DeviceWaveFormat;
  return info;
}

struct TConverterCase {
  uint32_t Rate;
  uint16_t Channels;
  int32_t Bits;
  bool WantResampler;
};

// The cases fix the rule from both sides: another rate (48000) or channel count (1) calls for the
// resampler, while depths of 0 and 4 bits do not count as a difference.
TEST(TFFMpegConverter, ResamplesOnlyWhatDiffersFromTheDevice) {
  const TConverterCase cases[] = {
      {48000, 2, 16, true}, {44100, 2, 16, false}, {44100, 1, 16, true}, {44100, 2, 0, false}, {44100, 2, 4, false}};
  for (const TConverterCase& c : cases) {
    FakeBinding();
    TFakeClip clip;
    clip.SampleRate = c.Rate;
    clip.Channels = c.Channels;
    clip.Bits = c.Bits;
    TFakeMediaDll::Instance().Clip = clip;
    // Declared before the converter, so the stream is destroyed after the converter that reads
    // from it.
    TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
    TOwned<TFFMpegConverter> converter(New<TFFMpegConverter>(u"clip.mkv?1"));
    converter->SetStream(stream.Get());
    ASSERT_TRUE(converter->Open(MediaDllInfo())) << c.Rate;
    EXPECT_EQ(converter->Selector(), 1);
    EXPECT_EQ(converter->Resamples(), c.WantResampler) << c.Rate << " " << c.Channels << " " << c.Bits;
    ASSERT_TRUE(converter->Fill(20000));
    if (!c.WantResampler) {
      // One decoded frame is 1152 samples of 2 channels and 2 bytes, 4608 bytes, so index 4609 is
      // byte 1 of frame 1. The expected value is frame plus byte, 2. Resampled output has no such
      // fixed bytes and is not compared.
      EXPECT_EQ(converter->Output().Data()[4608 + 1], static_cast<uint8_t>(1 + 1));  // frame 1, byte 1
    }
  }
}

TEST(TFFMpegConverter, VideoOnlyMediaDoesNotOpen) {
  FakeBinding();
  TFakeClip clip;
  clip.AudioStreams = 0;
  TFakeMediaDll::Instance().Clip = clip;
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  TOwned<TFFMpegConverter> converter(New<TFFMpegConverter>(u"clip.mp4"));
  converter->SetStream(stream.Get());
  EXPECT_FALSE(converter->Open(MediaDllInfo()));
  // After a failed open, Convert must report failure too instead of trying to decode.
  EXPECT_FALSE(converter->Convert(converter->Input()));
}

TEST(TFFMpegConverter, TheFactoryMakesItForKind10WhileTheDllIsBound) {
  FakeBinding();
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  TWavConverter* converter = CreateWavConverter(stream.Get(), u"song.ogg?2", MediaDllInfo());
  ASSERT_NE(dynamic_cast<TFFMpegConverter*>(converter), nullptr);
  EXPECT_EQ(static_cast<TFFMpegConverter*>(converter)->Selector(), 2);
  // The caller owns what the factory returns; it is freed while the stream is still alive.
  Free(converter);
}

}  // namespace
