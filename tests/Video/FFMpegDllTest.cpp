// The media DLL binding over the scripted fake DLL: binding and sharing,
// opening (container kinds, frame-rate repair, frame count), frame-accurate
// seeking, stepping by position, audio seeking in its three modes, interlace
// and aspect, and the floating-point state around conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "DecoderStreamCallbacks.h"
#include "FFMpegMedia.h"
#include "StreamWrapper.h"
#include "VideoTestSupport.h"
#include "kxFakeMediaDll.h"

namespace {

TEST(TFFMpegDll, RefusesADllThatLacksAnExportAndUnloadsIt) {
  TFakeMediaDll& fake = TFakeMediaDll::Instance();
  fake.Install();
  for (const char* name : {"OpenMediaFile", "GetCurrentPts", "CreateVideoAudioFile"}) {
    int32_t unloads = fake.Unloads, refs = StreamWrapper->RefCount();
    fake.Missing = {name};
    EXPECT_THROW(New<TFFMpegDll>(u"fake.dll"), Exception) << name;
    EXPECT_EQ(fake.Unloads, unloads + 1) << name;
    EXPECT_EQ(StreamWrapper->RefCount(), refs) << name;  // the wrapper's reference went too
  }
  fake.Missing.clear();
  fake.LoadFails = true;
  EXPECT_THROW(New<TFFMpegDll>(u"fake.dll"), Exception);
  fake.LoadFails = false;
}

TEST(TFFMpegDll, SharedBindingStaysLoadedWhenItsUsersRelease) {
  TFFMpegDll* shared = FakeBinding();
  int32_t unloads = TFakeMediaDll::Instance().Unloads;
  TFFMpegDll* a = AcquireFFMpegDll(u"");
  TFFMpegDll* b = AcquireFFMpegDll(u"");
  EXPECT_EQ(a, shared);
  EXPECT_EQ(b, shared);
  ReleaseFFMpegDll(a);
  ReleaseFFMpegDll(b);
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(FFMpegDllLoaded());
  EXPECT_EQ(TFakeMediaDll::Instance().Unloads, unloads);
  TFFMpegDll* none = nullptr;
  ReleaseFFMpegDll(none);  // nothing happens
}

// A worker whose decode outlives the wait at exit still reads through the
// stream callbacks, closes its media and releases the binding after the units
// have ended (this one, then the stream wrapper's): the locks and the wrapper
// live until its release, which then unloads the DLL and lets the wrapper go.
TEST(TFFMpegDll, TheUnitsEndLeavesTheLocksToALateUser) {
  TFakeMediaDll& fake = TFakeMediaDll::Instance();
  FakeBinding();
  TFFMpegDll* user = AcquireFFMpegDll(u"");
  TMemoryStream stream;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  stream.Write(TConstByteSpan(bytes, sizeof(bytes)), 0, static_cast<int32_t>(sizeof(bytes)));
  stream.SetPosition(0);
  TMediaHandle* h = user->OpenMedia("clip.mp4", &stream);
  ASSERT_NE(h, nullptr);
  std::promise<void> unitsEnded;
  int64_t read = 0, position = 0;
  std::thread worker([&, ended = unitsEnded.get_future()]() mutable {
    ended.wait();  // still decoding when the units end
    TFrameBuffer* buffer = user->Exports().AllocBuffer(h, PixelFormatYUV420);
    user->SeekFrame(h, 3, buffer, false);
    uint8_t got[4];  // as the DLL reads its media
    read = DecoderStreamCallbacks.Read64(&stream, got, sizeof(got));
    position = DecoderStreamCallbacks.Tell64(&stream);
    user->Exports().FreeBuffer(buffer);
    user->CloseMedia(h);
    ReleaseFFMpegDll(user);
  });
  int32_t unloads = fake.Unloads;
  FFMpegDllFinalize();
  StreamWrapperFinalize();
  EXPECT_TRUE(FFMpegDllLoaded());  // the worker's reference keeps it bound
  EXPECT_EQ(fake.Unloads, unloads);
  EXPECT_NE(StreamWrapper, nullptr);  // and the binding the wrapper
  unitsEnded.set_value();
  worker.join();
  EXPECT_EQ(read, 4);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(fake.Unloads, unloads + 1);
  EXPECT_EQ(StreamWrapper, nullptr);  // gone with the binding's reference
  StreamWrapperInitialize();  // the units again, for the tests that follow
  FFMpegDllInitialize();
  EXPECT_FALSE(FFMpegDllLoaded());
}

TEST(TFFMpegDll, ContainerKindsByTheirExactNames) {
  const std::pair<const char*, int> cases[] = {
      {"avi", ckAvi},       {"matroska", ckMatroska},         {"mov,mp4,m4a,3gp,3g2,mj2", ckMov},
      {"mpeg", ckMpeg},     {"mpegvideo", ckMpeg},            {"flv", ckFlv},
      {"mpegts", ckMpegTs}, {"asf", ckAsf},                   {"matroska,webm", ckOther},
      {"AVI", ckOther},     {"", ckOther}};
  for (auto [name, kind] : cases) {
    TFakeClip clip;
    clip.FormatName = name;
    TOpenedMedia media(clip);
    ASSERT_TRUE(media.Handle) << name;
    EXPECT_EQ(media.Handle->Extra->ContainerKind, kind) << name;
  }
}

struct TRateCase {
  const char* What;
  std::string Format;
  int32_t RateNum, RateDen, StreamNum, StreamDen, Ticks, Codec;
  int32_t WantNum, WantDen;
  bool WantStep;
};

TEST(TFFMpegDll, FrameRateRepairAndStepChoice) {
  const TRateCase cases[] = {
      {"29.97 as 2997/100 is kept", "matroska", 2997, 100, 0, 0, 0, VideoCodecH264, 2997, 100, false},
      {"23.976 kept", "matroska", 2397602, 100000, 25, 1, 0, VideoCodecH264, 2397602, 100000, false},
      {"stream rate 24000/1001 chosen", "mov,mp4,m4a,3gp,3g2,mj2", 2350, 100, 24000, 1001, 0, VideoCodecH264, 24000,
       1001, false},
      {"stream rate per tick 30000/1001", "avi", 25, 1, 60000, 1001, 2, VideoCodecH264, 30000, 1001, false},
      {"mpeg takes the stream rate", "mpeg", 50, 1, 25, 1, 0, VideoCodecMPEG2, 25, 1, false},
      {"flv takes it with ticks", "flv", 1000, 1, 50, 1, 2, VideoCodecH264, 50, 2, true},
      {"mpegts refuses a rate above 130", "mpegts", 25, 1, 180, 1, 0, VideoCodecMPEG2, 25, 1, false},
      {"mov keeps its rate", "mov,mp4,m4a,3gp,3g2,mj2", 25, 1, 50, 1, 0, VideoCodecH264, 25, 1, false},
      {"above 100 fps steps by position", "matroska", 120, 1, 0, 0, 0, VideoCodecH264, 120, 1, true},
      {"codec 16 steps", "matroska", 25, 1, 0, 0, 0, VideoCodecStepByPosition, 25, 1, true},
      {"MPEG-4 in AVI steps", "avi", 25, 1, 0, 0, 0, VideoCodecMPEG4, 25, 1, true},
      {"XviD in AVI steps", "avi", 25, 1, 0, 0, 0, VideoCodecXviD, 25, 1, true},
      {"XviD in MP4 keeps its rate", "mov,mp4,m4a,3gp,3g2,mj2", 25, 1, 0, 0, 0, VideoCodecXviD, 25, 1, false},
      {"MPEG-2 never steps", "avi", 200, 1, 0, 0, 0, VideoCodecMPEG2, 200, 1, false},
  };
  for (const TRateCase& c : cases) {
    TFakeClip clip;
    clip.FormatName = c.Format;
    clip.RateNum = c.RateNum;
    clip.RateDen = c.RateDen;
    clip.StreamRateNum = c.StreamNum;
    clip.StreamRateDen = c.StreamDen;
    clip.TicksPerFrame = c.Ticks;
    clip.VideoCodec = c.Codec;
    TOpenedMedia media(clip);
    ASSERT_TRUE(media.Handle) << c.What;
    if (c.WantStep && c.Format == "flv") {  // steps: the rate stays as it came
      EXPECT_TRUE(media.Handle->Extra->StepByPosition) << c.What;
      continue;
    }
    EXPECT_EQ(media.Handle->RateNum, c.WantNum) << c.What;
    EXPECT_EQ(media.Handle->RateDen, c.WantDen) << c.What;
    EXPECT_EQ(media.Handle->Extra->StepByPosition, c.WantStep) << c.What;
  }
}

TEST(TFFMpegDll, OpenCountsFramesAndClearsAnUnknownStart) {
  TFakeClip clip;
  clip.FormatName = "flv";
  clip.RateNum = 30000;
  clip.RateDen = 1001;
  clip.Duration = 10010000;  // 10.01 s at 29.97: 300 frames
  clip.StartTime = NoMediaTime;
  TOpenedMedia media(clip);
  EXPECT_EQ(media.Handle->FrameCount, 300);
  EXPECT_EQ(media.Handle->StartTime, 0);
  EXPECT_EQ(media.Handle->AudioBuffer, nullptr);
  EXPECT_EQ(media.Handle->Extra->AudioSeekMode, asNone);
}

TEST(TFFMpegDll, OpenRefusesMediaWithoutStreamsAndTakesTheSelectorOff) {
  TFakeClip clip;
  clip.HasVideo = false;
  clip.AudioStreams = 0;
  TOpenedMedia none(clip);
  EXPECT_EQ(none.Handle, nullptr);
  TFakeClip audio;
  audio.HasVideo = false;
  TOpenedMedia song(audio, "clip.mkv?1");
  EXPECT_NE(song.Handle, nullptr);
  EXPECT_EQ(TFakeMediaDll::Instance().LastOpenedName, "clip.mkv");
}

// --- Frames ---------------------------------------------------------------------------

TEST(TFFMpegDll, SeekFramePaths) {
  TFakeClip clip;
  clip.Frames = 2000;
  clip.Duration = 80000000;
  TOpenedMedia media(clip);
  TMediaHandle* h = media.Handle;
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
  TFakeCalls& calls = TFakeMediaDll::Calls(h);

  // Forced: seek back, decode once, and answer the position reached (the key frame).
  EXPECT_EQ(media.Dll->SeekFrame(h, 10, buffer, true), 0);
  EXPECT_EQ(calls.SeekFlags.back(), SeekVideoBackward);
  EXPECT_EQ(h->CurrentFrame, 10);

  TFakeMediaDll::SetCursor(h, 11);  // the decoder stands after frame 10
  size_t seeks = calls.SeekFlags.size();
  int32_t decodes = calls.Decodes;
  EXPECT_EQ(media.Dll->SeekFrame(h, 12, buffer, false), 12);
  EXPECT_EQ(calls.Decodes - decodes, 2);  // 10 to 12: two decodes, no seek
  EXPECT_EQ(calls.SeekFlags.size(), seeks);
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 12);

  EXPECT_EQ(media.Dll->SeekFrame(h, 12, buffer, false), TFFMpegDll::SeekNothingToDo);
  EXPECT_EQ(media.Dll->SeekFrame(h, 13, buffer, false), 13);  // the next frame: one decode

  media.Dll->SeekFrame(h, 100, buffer, false);
  ASSERT_EQ(h->CurrentFrame, 100);
  decodes = calls.Decodes;
  EXPECT_EQ(media.Dll->SeekFrame(h, 5, buffer, false), 5);  // 100 to 5 seeks backward
  EXPECT_EQ(calls.SeekFlags.back(), SeekVideoBackward);
  EXPECT_EQ(calls.SeekTimestamps.back(), 5);  // 1/25 time base: the frame's own timestamp
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 5);
  EXPECT_EQ(calls.Decodes - decodes, 6);  // key frame 0, then up to 5

  EXPECT_EQ(media.Dll->SeekFrame(h, 0, buffer, false), 0);  // frame 0: flush and seek back
  EXPECT_GE(calls.VideoFlushes, 1);
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 0);
  media.Dll->Exports().FreeBuffer(buffer);
}

TEST(TFFMpegDll, SeekFrameFallsBackToACoarseSeekWhenPositionsLieFarOff) {
  TFakeClip clip;
  clip.Frames = 5000;
  clip.Duration = 200000000;
  clip.KeyInterval = 1000;  // a backward seek lands up to 999 frames early
  TOpenedMedia media(clip);
  TMediaHandle* h = media.Handle;
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
  TFakeCalls& calls = TFakeMediaDll::Calls(h);
  EXPECT_EQ(media.Dll->SeekFrame(h, 1900, buffer, false), 1900);
  EXPECT_EQ(calls.SeekFlags.back(), SeekVideoForward);  // found 1000: more than 400 off
  EXPECT_EQ(h->CurrentFrame, 1900);
  // Near a key frame the search decodes forward to the frame itself.
  EXPECT_EQ(media.Dll->SeekFrame(h, 3200, buffer, false), 3200);
  EXPECT_EQ(calls.SeekFlags.back(), SeekVideoBackward);
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 3200);
  media.Dll->Exports().FreeBuffer(buffer);
}

TEST(TFFMpegDll, MpegContainerDecodesFromTheStartBelowItsFirstFrameIndex) {
  TFakeClip clip;
  clip.FormatName = "mpeg";
  clip.VideoCodec = VideoCodecMPEG2;
  clip.PtsOffset = 3;  // decoding from the start reaches position 3 first
  TOpenedMedia media(clip);
  TMediaHandle* h = media.Handle;
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
  EXPECT_EQ(media.Dll->SeekFrame(h, 0, buffer, false), 3);
  EXPECT_EQ(h->Extra->FirstFrameIndex, 3);
  TFakeCalls& calls = TFakeMediaDll::Calls(h);
  int32_t decodes = calls.Decodes;
  EXPECT_EQ(media.Dll->SeekFrame(h, 2, buffer, false), 2);
  EXPECT_EQ(calls.Decodes - decodes, 2);
  EXPECT_EQ(calls.SeekTimestamps.back(), 0);
  media.Dll->Exports().FreeBuffer(buffer);
}

TEST(TFFMpegDll, SeekFramePastTheEndFailsAndForgetsTheFrame) {
  TFakeClip clip;
  clip.Frames = 20;
  clip.Duration = 800000;  // 20 frames
  TOpenedMedia media(clip);
  TMediaHandle* h = media.Handle;
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
  media.Dll->SeekFrame(h, 18, buffer, true);
  TFakeMediaDll::SetCursor(h, 19);
  EXPECT_EQ(media.Dll->SeekFrame(h, 19, buffer, false), 19);
  int64_t r = media.Dll->SeekFrame(h, 20, buffer, false);
  EXPECT_LT(r, 0);
  EXPECT_NE(r, TFFMpegDll::SeekNothingToDo);
  EXPECT_LT(h->CurrentFrame, -1000);  // unknown: the next request seeks
  EXPECT_EQ(media.Dll->SeekFrame(h, 5, buffer, false), 5);
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 5);
  media.Dll->Exports().FreeBuffer(buffer);
}

// A container whose length runs two frames past its last one: those indexes,
// reached in order, by a step forward or by a search, show the last frame.
TEST(TFFMpegDll, IndexesUpToTheFrameCountShowTheLastFrame) {
  TFakeClip clip;
  clip.Frames = 20;
  clip.Duration = 880000;  // 22 frames
  TOpenedMedia media(clip);
  TMediaHandle* h = media.Handle;
  ASSERT_EQ(h->FrameCount, 22);
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
  for (std::vector<int32_t> path : {std::vector<int32_t>{18, 19, 20, 21}, {17, 21}, {20}, {5, 21}}) {
    for (int32_t n : path) EXPECT_GE(media.Dll->SeekFrame(h, n, buffer, false), 0) << n;
    EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 19);
  }
  EXPECT_LT(media.Dll->SeekFrame(h, 22, buffer, false), 0);
  media.Dll->Exports().FreeBuffer(buffer);
}

TEST(TFFMpegDll, StepsByPositionWithinTheRangeOfTheLastFrame) {
  TFakeClip clip;
  clip.RateNum = 200;  // stepping: frame positions at 200 per second, decoded frames every 8 positions
  clip.FrameTicks = 8;
  clip.VideoTimeBaseDen = 200;
  clip.KeyInterval = 1;
  TOpenedMedia media(clip);
  TMediaHandle* h = media.Handle;
  ASSERT_TRUE(h->Extra->StepByPosition);
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
  EXPECT_EQ(media.Dll->SeekFrame(h, 16, buffer, false), 17);  // the frame at 16; where it ends is not known yet
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 2);
  EXPECT_EQ(h->Extra->RangeFirst, 16);
  // Inside the frame: the next one tells where it ends, and the one at 16 is decoded again.
  EXPECT_EQ(media.Dll->SeekFrame(h, 20, buffer, false), 24);
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 2);
  EXPECT_EQ(h->CurrentFrame, 20);
  int32_t decodes = TFakeMediaDll::Calls(h).Decodes;
  EXPECT_EQ(media.Dll->SeekFrame(h, 20, buffer, false), TFFMpegDll::SeekNothingToDo);
  EXPECT_EQ(media.Dll->SeekFrame(h, 23, buffer, false), 24);  // inside the known range: nothing decoded
  EXPECT_EQ(TFakeMediaDll::Calls(h).Decodes, decodes);
  EXPECT_EQ(media.Dll->SeekFrame(h, 24, buffer, false), 25);  // the next frame: one decode
  EXPECT_EQ(TFakeMediaDll::Calls(h).Decodes, decodes + 1);
  EXPECT_EQ(TFakeMediaDll::FrameIn(buffer), 3);
  media.Dll->Exports().FreeBuffer(buffer);
}

// Every index, in order, backwards and scattered, gives the frame whose range
// holds it: the frame at position 8i covers 8i..8i+7 (the last one up to the
// end), with key frames every fourth frame, and a clip at its own rate steps
// one frame per index. MPEG-4 with B-frames in AVI: each picture stands a
// position late (XviD's three), and a key frame's packet comes one or two
// frames before its picture, so a seek may land past its target.
TEST(TFFMpegDll, SteppingByPositionGivesTheFrameWhoseRangeHoldsTheIndex) {
  struct {
    int32_t Ticks, PtsOffset, KeyLead;
  } cases[] = {{8, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 2}, {1, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ticks " << c.Ticks << ", offset " << c.PtsOffset << ", lead " << c.KeyLead);
    TFakeClip clip;
    clip.FormatName = "avi";
    clip.VideoCodec = VideoCodecMPEG4;  // MPEG-4 in AVI steps by position
    clip.RateNum = 25 * c.Ticks;
    clip.FrameTicks = c.Ticks;
    clip.VideoTimeBaseDen = 25 * c.Ticks;
    clip.PtsOffset = c.PtsOffset;
    clip.KeyLead = c.KeyLead;
    clip.KeyInterval = 4;
    clip.Frames = 40;
    clip.Duration = 1600000;  // 40 frames of 40 ms: the last one covers the indexes up to the end
    TOpenedMedia media(clip);
    TMediaHandle* h = media.Handle;
    ASSERT_TRUE(h->Extra->StepByPosition);
    TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
    std::vector<int32_t> targets;
    const int32_t last = clip.Frames * c.Ticks - 1;
    for (int32_t n = 0; n <= last; ++n) targets.push_back(n);
    for (int32_t n = last; n >= 0; n -= 3) targets.push_back(n);
    for (int32_t i = 0; i < 200; ++i) targets.push_back((i * 7919) % (last + 1));
    for (int32_t n : targets) {
      int64_t r = media.Dll->SeekFrame(h, n, buffer, false);
      ASSERT_GE(r, TFFMpegDll::SeekNothingToDo) << "index " << n;
      ASSERT_EQ(TFakeMediaDll::FrameIn(buffer), n / c.Ticks) << "index " << n;
    }
    media.Dll->Exports().FreeBuffer(buffer);
  }
}

TEST(TFFMpegDll, FramePositionUsesTheTimeBaseAndStart) {
  TFakeClip clip;
  clip.VideoTimeBaseNum = 1;
  clip.VideoTimeBaseDen = 90000;
  clip.FrameTicks = 3600;  // 25 fps in a 90 kHz time base
  clip.StartTime = 400000;
  clip.PtsOffset = 10;     // the first frame at 0.4 s
  clip.KeyInterval = 1;
  TOpenedMedia media(clip);
  TMediaHandle* h = media.Handle;
  TFrameBuffer* buffer = media.Dll->Exports().AllocBuffer(h, 0);
  EXPECT_EQ(media.Dll->GetFramePosition(h), -1);  // nothing decoded yet
  EXPECT_EQ(media.Dll->SeekFrame(h, 7, buffer, true), 7);
  EXPECT_EQ(TFakeMediaDll::Calls(h).SeekTimestamps.back(), (7 + 10) * 3600);
  media.Dll->Exports().FreeBuffer(buffer);
}

// --- Audio ----------------------------------------------------------------------------

struct TAudioSeekCase {
  const char* What;
  std::string Format;
  bool DirectFails;
  int64_t OvershootUs;
  uint8_t WantMode;
};

TEST(TFFMpegDll, AudioSeekModesReachTheTimeInTheAudioTimeBase) {
  const TAudioSeekCase cases[] = {
      {"direct", "mov,mp4,m4a,3gp,3g2,mj2", false, 0, asDirect},
      {"direct refused: iterative", "avi", true, 0, asIterative},
      {"matroska: iterative with overshoot", "matroska", false, 700000, asIterative},
      {"asf: stepping", "asf", false, 0, asStepping},
  };
  for (const TAudioSeekCase& c : cases) {
    for (bool audioOnly : {false, true}) {
      TFakeClip clip;
      clip.FormatName = c.Format;
      clip.HasVideo = !audioOnly;
      clip.VideoTimeBaseDen = 90000;  // video and audio count in different units
      clip.AudioTimeBaseDen = 48000;
      clip.AudioFrameTicks = 1024;
      clip.SampleRate = 48000;
      clip.AudioFrames = 1000;
      clip.AudioDirectSeekFails = c.DirectFails;
      clip.IterativeOvershootUs = c.OvershootUs;
      TOpenedMedia media(clip);
      ASSERT_GT(media.Dll->OpenAudio(media.Handle, 0), 0);
      EXPECT_EQ(media.Handle->Extra->AudioSeekMode, c.WantMode) << c.What;
      media.Dll->SeekAudio(media.Handle, 5000);
      int64_t target = 5 * 48000;
      int64_t reached = TFakeMediaDll::AudioPts(media.Handle);
      // Stepping decodes until it has passed the time: at most one frame beyond.
      EXPECT_LE(reached, target + (c.WantMode == asStepping ? 1024 : 0)) << c.What << (audioOnly ? " audio only" : "");
      EXPECT_GT(reached, target - 2 * 1024) << c.What << (audioOnly ? " audio only" : "");
      media.Dll->CloseAudio(media.Handle);
    }
  }
}

TEST(TFFMpegDll, SteppingEndsWhenTheTimestampStopsChanging) {
  TFakeClip clip;
  clip.FormatName = "asf";
  clip.AudioFrames = 10;  // 10 frames: the target lies beyond the end
  TOpenedMedia media(clip);
  ASSERT_GT(media.Dll->OpenAudio(media.Handle, 0), 0);
  media.Dll->SeekAudio(media.Handle, 60000);  // returns: the loop ends at the last frame
  EXPECT_EQ(TFakeMediaDll::AudioPts(media.Handle), 10 * 1152);
}

TEST(TFFMpegDll, OpenAudioSeeksToTheStartOnceAndReadsAtMostItsBuffer) {
  TFakeClip clip;
  clip.StartTime = 1000000;  // audio starts 1 s into the container
  clip.AudioFrameBytes = 300000;
  TOpenedMedia media(clip);
  ASSERT_GT(media.Dll->OpenAudio(media.Handle, 1), 0);
  TFakeCalls& calls = TFakeMediaDll::Calls(media.Handle);
  EXPECT_EQ(calls.OpenedSelector, 1);
  EXPECT_EQ(calls.SeekTimestamps.back(), 44100);  // 1 s of media time, not 2
  ASSERT_NE(media.Handle->AudioBuffer, nullptr);
  EXPECT_EQ(media.Dll->ReadAudio(media.Handle), AudioBufferSize);
  EXPECT_EQ(calls.AudioCountOffered, 192000);
  EXPECT_EQ(calls.Flushes, 1);  // every audio seek flushes first
  TAudioInfo info;
  clip.Bits = 0;
  TFakeMediaDll::ClipOf(media.Handle).Bits = 0;
  media.Dll->GetAudioInfoRec(media.Handle, 0, info);
  EXPECT_EQ(info.BitsPerSample, 16);
  media.Dll->CloseAudio(media.Handle);
  EXPECT_EQ(media.Handle->AudioBuffer, nullptr);
  EXPECT_EQ(media.Dll->ReadAudio(media.Handle), 0);
}

// --- Interlace, aspect, conversion ----------------------------------------------------

TEST(TFFMpegDll, DetectInterlace) {
  struct TCase {
    const char* What;
    std::string Format;
    const char* Tag;
    std::vector<int32_t> Interlaced;
    bool Want, WantTop;
  };
  const TCase cases[] = {
      {"tag A", "avi", "Korvex_ITFA", {}, true, true},
      {"tag B", "avi", "Korvex_ITFB", {}, true, false},
      {"avi is never asked", "avi", nullptr, {0, 1}, false, false},
      {"matroska neither", "matroska", nullptr, {0}, false, false},
      {"third frame interlaced", "mov,mp4,m4a,3gp,3g2,mj2", nullptr, {2}, true, true},
      {"fourth is not looked at", "mov,mp4,m4a,3gp,3g2,mj2", nullptr, {3}, false, false},
  };
  for (const TCase& c : cases) {
    TFakeClip clip;
    clip.FormatName = c.Format;
    clip.FormatTag = c.Tag;
    clip.InterlacedFrames = c.Interlaced;
    TOpenedMedia media(clip);
    bool top = false;
    EXPECT_EQ(media.Dll->DetectInterlace(media.Handle, top), c.Want) << c.What;
    if (c.Want) {
      EXPECT_EQ(top, c.WantTop) << c.What;
    }
  }
}

TEST(TFFMpegDll, AspectKinds) {
  struct TCase {
    int32_t Width, Height, Num, Den, Want;
  };
  const TCase cases[] = {
      {1440, 1080, 0, 1, 1},  {720, 576, 64, 45, 1},  {720, 576, 16, 15, 2}, {1920, 1080, 1, 1, 1},
      {640, 480, 1, 1, 2},    {1000, 1000, 1, 1, 0},  {720, 576, 0, 0, 0},   {1440, 1080, 0, 0, 0},
      {720, 480, 32, 27, 1},  {4096, 2, 1048577, 1, 0}, {0, 576, 64, 45, 1}};
  for (const TCase& c : cases) {
    TMediaHandle h = {};
    h.Width = c.Width;
    h.Height = c.Height;
    h.AspectNum = c.Num;
    h.AspectDen = c.Den;
    EXPECT_EQ(AspectKindOf(h), c.Want) << c.Width << "x" << c.Height << " " << c.Num << "/" << c.Den;
  }
}

TEST(TFFMpegDll, ReduceFractionFollowsTheContinuedFraction) {
  int64_t n = 0, d = 0;
  EXPECT_TRUE(ReduceFraction(46080, 25920, 1048576, n, d));
  EXPECT_EQ(n, 16);
  EXPECT_EQ(d, 9);
  EXPECT_FALSE(ReduceFraction(3141592653, 1000000000, 1000, n, d));
  EXPECT_EQ(n, 355);
  EXPECT_EQ(d, 113);
  EXPECT_TRUE(ReduceFraction(-6, 4, 100, n, d));
  EXPECT_EQ(n, -3);
  EXPECT_EQ(d, 2);
}

#if defined(__x86_64__)
TEST(TFFMpegDll, ConvertFrameRunsUnderTheDllsFloatStateAndRestoresTheCallers) {
  TFakeClip clip;
  TOpenedMedia media(clip);
  TFrameBuffer* source = media.Dll->Exports().AllocBufferWithData(media.Handle, 0);
  TFrameBuffer* target = media.Dll->Exports().AllocBufferWithData(media.Handle, 2);
  TFloatState before = ReadFloatState();
  TFloatState unusual = before;
  unusual.ControlWord = static_cast<uint16_t>((before.ControlWord & ~0x0F00) | 0x0C00);
  unusual.MXCSR = (before.MXCSR & ~0x6000u) | 0x6000u;
  WriteFloatState(unusual);
  media.Dll->ConvertFrameSafe(media.Handle, source, target, 0, 2);
  TFloatState after = ReadFloatState();
  WriteFloatState(before);
  TFakeCalls& calls = TFakeMediaDll::Calls(media.Handle);
  EXPECT_EQ(calls.ConvertControlWord, 0x27F);
  EXPECT_EQ(calls.ConvertMXCSR & 0xFFBF, 0x1F80);  // the denormals-are-zero bit aside
  EXPECT_EQ(after.ControlWord, unusual.ControlWord);
  EXPECT_EQ(after.MXCSR, unusual.MXCSR);  // the flag the call raised is gone
  media.Dll->Exports().FreeBuffer(source);
  media.Dll->Exports().FreeBuffer(target);
}
#endif

}  // namespace
