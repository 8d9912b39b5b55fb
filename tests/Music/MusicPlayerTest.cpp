// The music player, its channels, their playing instances and the channel
// killer, over the fake wave-out device and converter factory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ChannelKiller.h"
#include "MusicChannel.h"
#include "MusicClasses.h"
#include "MusicTestSupport.h"
#include "kxCountingSignal.h"
#include "kxFakeWaveOut.h"
#include "kxTestSupport.h"
#include "qpTime.h"

namespace {

// A 16-bit WAV of `ms` of a constant sample (stereo 44.1 kHz unless told).
TByteVector ToneWav(uint32_t ms, int16_t sample = 8000, uint32_t rate = 44100, uint16_t channels = 2) {
  TWavFile wav;
  wav.Rate = rate;
  wav.Channels = channels;
  wav.BlockAlign = static_cast<uint16_t>(2 * channels);
  wav.BytesPerSecond = rate * wav.BlockAlign;
  const uint32_t frames = rate * ms / 1000;
  wav.Data.resize(frames * wav.BlockAlign);
  for (uint32_t i = 0; i < frames * channels; ++i) {
    wav.Data[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    wav.Data[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
  }
  return wav.Bytes();
}

// A WAV of `ms` of the counting signal: each frame carries its own number.
TByteVector CountingWav(uint32_t ms) {
  TWavFile wav;
  const std::vector<int16_t> samples = TCountingSignal{}.Samples(0, 44100 * ms / 1000);
  wav.Data.resize(samples.size() * 2);
  std::memcpy(wav.Data.data(), samples.data(), wav.Data.size());
  return wav.Bytes();
}

// A sound whose header reads and whose samples do not: storage that fails under it.
class TUnreadableDataStream : public TMemoryStream {
public:
  static constexpr int64_t HeaderSize = 44;
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override {
    if (GetPosition() >= HeaderSize) throw EStreamReadError();
    return TMemoryStream::Read(buffer, offset, count);
  }
};

struct TSounds {
  TByteVector Long = ToneWav(10000);
  TByteVector Short = ToneWav(100);
  TByteVector Light = ToneWav(10000, 8000, 8000, 1);  // a ring of a tenth of the bytes
  TByteVector Counting = CountingWav(10000);
  std::atomic<int32_t> Open{0};
  static TStream* OpenSound(void* data, TCommonObject*, const WideString& name) {
    auto* self = static_cast<TSounds*>(data);
    if (name == u"unreadable.wav") {
      auto* stream = New<TUnreadableDataStream>();
      stream->Write(TConstByteSpan(self->Long), 0, static_cast<int32_t>(self->Long.size()));
      stream->SetPosition(0);
      self->Open.fetch_add(1);
      return stream;
    }
    const TByteVector* bytes = name == u"long.wav"       ? &self->Long
                               : name == u"short.wav"    ? &self->Short
                               : name == u"counting.wav" ? &self->Counting
                               : name == u"light.wav"    ? &self->Light
                                                         : nullptr;
    if (!bytes) return nullptr;
    self->Open.fetch_add(1);
    return StreamOf(*bytes).Release();
  }
  static void ReleaseSound(void* data, TCommonObject*, TStream* stream) {
    static_cast<TSounds*>(data)->Open.fetch_sub(1);
    Free(stream);
  }
};

class MusicPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FSavedDevices = WaveOutDeviceFactory;
    FSavedConverters = WavConverterFactory;
    WaveOutDeviceFactory = FakeWaveOutDeviceFactory;
    WavConverterFactory = FakeConverterFactory;
    FakeConvertersRefuse.store(false);
    Device = New<TFakeWaveOutDevice>();
    NextFakeDevice = Device;
    Player = New<TMusicPlayerClass>();
    Player->SetOpenStreamHook({&TSounds::OpenSound, &Sounds});
    Player->SetReleaseStreamHook({&TSounds::ReleaseSound, &Sounds});
  }
  void TearDown() override {
    Free(Player);
    EXPECT_EQ(TFakeWaveOutBuffer::LiveBuffers.load(), 0);
    EXPECT_EQ(TFakeWaveOutBuffer::LiveThreads.load(), 0);
    EXPECT_EQ(Sounds.Open.load(), 0);
    WaveOutDeviceFactory = FSavedDevices;
    WavConverterFactory = FSavedConverters;
  }
  TChannelMusic* Make(const char16_t* name, int32_t start = -1) {
    return static_cast<TChannelMusic*>(Player->CreateChannel(name, start));
  }
  TFakeWaveOutBuffer* LastBuffer() {
    std::lock_guard<std::mutex> guard(Device->Lock);
    return Device->Buffers.back();
  }
  static bool WaitUntil(const std::function<bool()>& done, uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 5) {
      if (done()) return true;
      SleepMs(5);
    }
    return done();
  }

  TSounds Sounds;
  TFakeWaveOutDevice* Device = nullptr;
  TMusicPlayerClass* Player = nullptr;
  TWaveOutDeviceFactory FSavedDevices = nullptr;
  TWavConverterFactory FSavedConverters = nullptr;
};

TEST_F(MusicPlayerTest, ChannelStateTable) {
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->GetLength(), 10000u);
  EXPECT_EQ(channel->InstanceCount(), 1);
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_FALSE(channel->Stop(10));  // only prepared (here: not even prepared): nothing to stop
  EXPECT_EQ(channel->InstanceCount(), 1);
  EXPECT_TRUE(channel->Play(10));  // start -1: prepared at 0 by its own Play
  EXPECT_TRUE(channel->IsPlaying());
  EXPECT_FALSE(channel->Play(10));  // already playing
  EXPECT_EQ(channel->InstanceCount(), 1);
  EXPECT_TRUE(channel->Stop(10));
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_FALSE(channel->Stop(10));
  Free(channel);
  EXPECT_EQ(Player->ChannelCount(), 0);
}

TEST_F(MusicPlayerTest, StopOnAPreparedChannelKeepsItsInstance) {
  TChannelMusic* channel = Make(u"long.wav", 500);  // prepared at 500
  ASSERT_NE(channel, nullptr);
  EXPECT_FALSE(channel->Stop(10));
  EXPECT_EQ(channel->InstanceCount(), 1);
  EXPECT_EQ(channel->GetPosition(), 500);
  Free(channel);
}

TEST_F(MusicPlayerTest, SetPositionWhilePlayingOverlapsTwoInstances) {
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_TRUE(channel->Play(10));
  TFakeWaveOutBuffer* old = LastBuffer();
  old->Paused.store(true);  // its fade-out waits until the test lets it run
  old->RunPass();           // and a pass already under way has ended: none fades it now
  TMusicChannel* oldInstance = channel->CurrentInstance();
  channel->SetPosition(3000);
  EXPECT_EQ(channel->InstanceCount(), 2);
  EXPECT_EQ(oldInstance->State(), TMusicChannelState::Stopping);
  EXPECT_TRUE(channel->IsPlaying());
  EXPECT_NE(LastBuffer(), old);
  EXPECT_GE(channel->GetPosition(), 3000);
  // The old instance fades out and the killer frees it.
  old->Paused.store(false);
  EXPECT_TRUE(WaitUntil([&] { return channel->InstanceCount() == 1; }, 4000));
  EXPECT_TRUE(channel->IsPlaying());
  Free(channel);
}

TEST_F(MusicPlayerTest, ANewPositionIsHeardFromWhereTheOldSoundsFadeOutEnds) {
  // The cursors stand: the old sound plays on unfaded for the 25 ms margin, then
  // fades for 10 ms; the new one begins with silence until the old one's cursor
  // reaches that end, which standing is the whole 35 ms, however long it took to
  // start (the system timer would count that time off).
  TChannelMusic* channel = Make(u"counting.wav");
  ASSERT_TRUE(channel->Play(10));
  ASSERT_TRUE(WaitUntil([&] { return LastBuffer()->Started(); }, 2000));
  const uint32_t asked = GetTickMs();
  channel->SetPosition(3000);
  TFakeWaveOutBuffer* buffer = LastBuffer();
  // Once the first refill pass has filled the ring behind the prefill.
  ASSERT_TRUE(WaitUntil([&] { return buffer->Started() && buffer->WritePosition() == 0; }, 2000));
  const uint32_t took = GetTickMs() - asked;
  const std::vector<int16_t> heard = Samples16(buffer->Ring());
  const auto frames = static_cast<int64_t>(heard.size() / 2);
  int64_t silent = 0;
  while (silent < frames && heard[2 * silent] == 0 && heard[2 * silent + 1] == 0) ++silent;
  const int64_t lead = silent - 1;  // the fade-in's first frame has no gain
  EXPECT_EQ(lead, 1543) << took << " ms to start";  // 35 ms in whole frames
  // Then its fade-in, and the sound exact from 3,000 ms on, across the end of the
  // prefill (the part the lead pushed past it went into the first refill).
  const std::vector<TCountRun> runs = FindCountRuns(heard, TCountingSignal{});
  ASSERT_FALSE(runs.empty());
  EXPECT_NEAR(double(runs.back().At), double(lead + 441), 8);
  EXPECT_EQ(int64_t{runs.back().First} - 1 - (runs.back().At - lead), 3000 * 441 / 10);
  EXPECT_EQ(runs.back().End(), frames);
  EXPECT_EQ(channel->GetPosition(), 3000);  // nothing of it played yet
  Free(channel);
}

TEST_F(MusicPlayerTest, StopResumesWhereTheFadeOutEnds) {
  Device->AdvancePerPass = 1764;  // 10 ms of sound per pass
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_TRUE(channel->Play(10));
  TFakeWaveOutBuffer* buffer = LastBuffer();
  ASSERT_TRUE(WaitUntil([&] { return channel->GetPosition() >= 300; }, 3000));
  buffer->Paused.store(true);  // the played time stands between passes
  buffer->RunPass();
  const int32_t heard = channel->GetPosition();
  ASSERT_TRUE(channel->Stop(10));
  // Heard unfaded up to the write cursor (the fake's is the play cursor) and the
  // 25 ms margin, then faded for 10 ms: play goes on from there.
  EXPECT_EQ(channel->GetPosition(), heard + 35);
  buffer->Paused.store(false);
  // The new instance is prepared there (its own passes then move it on).
  Device->AdvancePerPass = 0;
  ASSERT_TRUE(channel->Play(10));
  EXPECT_EQ(channel->CurrentInstance()->GetPosition(), heard + 35);
  Free(channel);
}

// A card that moves its cursor in steps: 15 ms after the last pass read it, the
// cursor has not moved on, and the played time, counted on with the timer, is
// 15 ms past it. The fade-out begins 25 ms past that cursor, so play goes on
// 35 ms past what the cursor stood at, not 35 ms past the counted time.
TEST_F(MusicPlayerTest, StopResumesWhereTheFadeOutEndsWhenTheCursorMovesInSteps) {
  Device->AdvancePerPass = 1764;  // 10 ms of sound per pass
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_TRUE(channel->Play(10));
  TFakeWaveOutBuffer* buffer = LastBuffer();
  ASSERT_TRUE(WaitUntil([&] { return channel->GetPosition() >= 300; }, 3000));
  buffer->Paused.store(true);
  buffer->RunPass();
  const int32_t atCursor = channel->GetPosition();
  buffer->Now.store(15);
  ASSERT_EQ(channel->GetPosition(), atCursor + 15);
  ASSERT_TRUE(channel->Stop(10));
  EXPECT_EQ(channel->GetPosition(), atCursor + 35);
  buffer->Paused.store(false);
  Free(channel);
}

TEST_F(MusicPlayerTest, AStoppedInstanceWaitsForItsCursorToPassTheFade) {
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_TRUE(channel->Play(10));
  TFakeWaveOutBuffer* buffer = LastBuffer();
  TMusicChannel* instance = channel->CurrentInstance();
  ASSERT_TRUE(WaitUntil([&] { return buffer->Started(); }, 2000));
  // The cursor stands (a stalled output): 35 ms of sound to go, 55 ms by the
  // timer, but nothing of it was played.
  ASSERT_TRUE(channel->Stop(10));
  // Stop's own note may still count the whole queue; the pass that rewrites and
  // fades the queue brings the release down to what is left.
  EXPECT_TRUE(WaitUntil([&] { return instance->ReleaseDelay() == 55; }, 2000)) << instance->ReleaseDelay();
  SleepMs(300);
  EXPECT_EQ(channel->InstanceCount(), 1);
  // The cursor passes the fade's end at the buffer's next pass: the killer frees
  // it, buffer and all (so the test waits for no pass of that buffer).
  buffer->AdvancePerPass.store(176400 / 10);
  EXPECT_TRUE(WaitUntil([&] { return channel->InstanceCount() == 0; }, 150));
  Free(channel);
}

TEST_F(MusicPlayerTest, ACursorThatNeverMovesIsWaitedForOnlyUpToTheBound) {
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_TRUE(channel->Play(10));
  ASSERT_TRUE(WaitUntil([&] { return LastBuffer()->Started(); }, 2000));
  const uint32_t stopped = GetTickMs();
  ASSERT_TRUE(channel->Stop(10));
  ASSERT_TRUE(WaitUntil([&] { return channel->InstanceCount() == 0; }, 3000));
  const uint32_t waited = GetTickMs() - stopped;
  EXPECT_GE(waited, 55u + TMusicChannel::ReleaseBoundMs);
  EXPECT_LT(waited, 55u + TMusicChannel::ReleaseBoundMs + 500);
  Free(channel);
}

TEST_F(MusicPlayerTest, PlayAfterStopResumesWhereItStopped) {
  Device->AdvancePerPass = 1764;  // 10 ms of sound per pass
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_TRUE(channel->Play(10));
  ASSERT_TRUE(WaitUntil([&] { return channel->GetPosition() >= 300; }, 3000));
  ASSERT_TRUE(channel->Stop(10));
  const int32_t stopped = channel->GetPosition();
  EXPECT_GE(stopped, 300);
  // Its own passes move its played time on meanwhile (and the killer may free it
  // after any of them, so the test waits for none).
  SleepMs(20);
  EXPECT_EQ(channel->GetPosition(), stopped);  // not the old instance's running time
  ASSERT_TRUE(channel->Play(10));
  EXPECT_GE(channel->InstanceCount(), 1);
  const int32_t resumed = channel->GetPosition();
  EXPECT_GE(resumed, stopped);
  EXPECT_LT(resumed, stopped + 200);
  Free(channel);
}

TEST_F(MusicPlayerTest, MasterVolumeReachesEveryChannel) {
  TChannelMusic* a = Make(u"long.wav");
  EXPECT_EQ(a->GetPlayerGain(), 1.0f);
  a->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(LastBuffer()->GetVolume(), 0.5f);
  Player->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(a->GetPlayerGain(), 0.5f);
  EXPECT_FLOAT_EQ(LastBuffer()->GetVolume(), 0.25f);
  TChannelMusic* b = Make(u"long.wav");  // made under a master volume of 0.5
  EXPECT_FLOAT_EQ(b->GetPlayerGain(), 0.5f);
  EXPECT_FLOAT_EQ(LastBuffer()->GetVolume(), 0.5f);
  Free(a);
  Free(b);
}

TEST_F(MusicPlayerTest, SoundsThatCannotPlayGiveNoChannel) {
  EXPECT_EQ(Make(u"missing.wav"), nullptr);
  FakeConvertersRefuse.store(true);
  EXPECT_EQ(Make(u"long.wav"), nullptr);
  FakeConvertersRefuse.store(false);
  Device->BuffersFail = true;  // a buffer that was not made fails the instance
  EXPECT_EQ(Make(u"long.wav"), nullptr);
  Device->BuffersFail = false;
  Device->Ready = false;
  EXPECT_EQ(Make(u"long.wav"), nullptr);
  EXPECT_EQ(Player->GetClockTime(), 0.0);
  EXPECT_EQ(Player->ChannelCount(), 0);
}

// Positioning a new channel decodes its first block. When that fails the
// channel, its instance, buffer and stream are freed, not left to no one
// (the tear-down counts buffers and streams).
TEST_F(MusicPlayerTest, ASoundThatCannotBeReadWherePositionedGivesNoChannel) {
  EXPECT_EQ(Make(u"unreadable.wav", 1000), nullptr);
  EXPECT_EQ(Player->ChannelCount(), 0);
  TChannelMusic* readable = Make(u"long.wav", 1000);  // the player goes on
  ASSERT_NE(readable, nullptr);
  EXPECT_EQ(readable->GetPosition(), 1000);
  EXPECT_EQ(Player->ChannelCount(), 1);
  Free(readable);
}

TEST_F(MusicPlayerTest, AnEndedSoundIsReleasedAfterWhatIsQueued) {
  Device->AdvancePerPass = 4410;  // 25 ms per pass
  TChannelMusic* channel = Make(u"short.wav");
  struct TEnd {
    std::atomic<int32_t> Calls{0};
    void On(TChannel*) { Calls.fetch_add(1); }
  } end;
  channel->OnEnd = TChannelEndHandler::Of<&TEnd::On>(&end);
  ASSERT_TRUE(channel->Play(0));
  // The whole 100 ms sound lies in the prefill: the release waits for the queue
  // (measured from the prefill's queue end: the whole ring) plus 20 ms.
  EXPECT_TRUE(WaitUntil([&] { return channel->InstanceCount() == 0; }, 4000));
  EXPECT_EQ(end.Calls.load(), 1);
  EXPECT_FALSE(channel->IsPlaying());
  Free(channel);
}

TEST_F(MusicPlayerTest, ReleaseDelayRule) {
  TChannelMusic* channel = Make(u"short.wav");
  ASSERT_TRUE(channel->Play(0));
  TMusicChannel* instance = channel->CurrentInstance();
  // Ended in the prefill, measured from the prefill's queue end (0) at the cursor
  // 0: the whole 2-second ring, plus 20 ms.
  ASSERT_TRUE(WaitUntil([&] { return instance->ReleaseDelay() >= 0; }, 2000));
  EXPECT_EQ(instance->ReleaseDelay(), 2020);
  // Stop after the end recomputes it from the fade-out: the rewrite starts 4,408
  // bytes (25 ms) past the cursor and the 10 ms fade ends 1,764 bytes later.
  // (35 + 20 ms; the killer may free the instance at once, so the test watches
  // the channel, not the instance.)
  const uint32_t stopped = GetTickMs();
  ASSERT_TRUE(channel->Stop(10));
  EXPECT_TRUE(WaitUntil([&] { return channel->InstanceCount() == 0; }, 2000));
  EXPECT_LT(GetTickMs() - stopped, 1000u);
  Free(channel);
}

TEST_F(MusicPlayerTest, TheClockIsMadeAndStartedOnceFromTwoThreads) {
  TFakeTimerChannel::Made.store(0);
  TFakeTimerChannel::Starts.store(0);
  std::thread t1([&] { for (int i = 0; i < 200; ++i) Player->GetClockTime(); });
  std::thread t2([&] { for (int i = 0; i < 200; ++i) Player->GetClockTime(); });
  t1.join();
  t2.join();
  EXPECT_EQ(TFakeTimerChannel::Made.load(), 1);
  EXPECT_EQ(TFakeTimerChannel::Starts.load(), 1);
}

TEST_F(MusicPlayerTest, ATimerThatCannotBeMadeLeavesTheClockAtZero) {
  Device->TimerRaises = true;
  EXPECT_EQ(Player->GetClockTime(), 0.0);
  EXPECT_EQ(Player->GetTimerChannel(), nullptr);
}

TEST_F(MusicPlayerTest, FreeingThePlayerWithChannelsPlaying) {
  Device->AdvancePerPass = 4410;
  TChannelMusic* a = Make(u"long.wav");
  TChannelMusic* b = Make(u"long.wav", 2000);
  ASSERT_TRUE(a->Play(10));
  ASSERT_TRUE(b->Play(10));
  EXPECT_EQ(Player->ChannelCount(), 2);
  // TearDown frees the player: every channel, instance, buffer and thread goes.
}

TEST_F(MusicPlayerTest, DisposeFreesInstancesThatWillNotStopInTime) {
  TChannelMusic* channel = Make(u"long.wav");
  ASSERT_TRUE(channel->Play(10));
  TFakeWaveOutBuffer* buffer = LastBuffer();
  ASSERT_TRUE(WaitUntil([&] { return buffer->Started(); }, 2000));
  buffer->Paused.store(true);  // a card that stalls: the fade-out never runs
  buffer->RunPass();           // nor a pass that was under way when it stalled
  const std::string output = CaptureDebuggerOutput([&] { Free(channel); });
  // Everything is freed, then the failure is reported.
  EXPECT_NE(output.find("Instances of a channel were not released in time"), std::string::npos) << output;
  EXPECT_EQ(Player->ChannelCount(), 0);
  EXPECT_EQ(TFakeWaveOutBuffer::LiveBuffers.load(), 0);
  EXPECT_EQ(TFakeWaveOutBuffer::LiveThreads.load(), 0);
  EXPECT_EQ(Sounds.Open.load(), 0);
}

TEST_F(MusicPlayerTest, AnInstanceWithdrawnFromTheKillerIsNeverTouchedByIt) {
  TChannelMusic* channel = Make(u"long.wav");
  TMusicChannel* instance = channel->CurrentInstance();
  GetChannelKiller()->Add(instance);  // its delay is unset: the killer only looks at it
  SleepMs(30);
  GetChannelKiller()->Withdraw(instance);
  Free(channel);  // frees the prepared instance at once
  SleepMs(50);    // a killer that still held it would read freed memory now
  EXPECT_EQ(TFakeWaveOutBuffer::LiveBuffers.load(), 0);
}

// One thread moves the master volume and pauses and resumes a channel of its
// own while three others make, play, stop and free channels: the volume walk
// must never reach a channel whose instances and locks are being freed.
TEST_F(MusicPlayerTest, MasterVolumeWhileChannelsComeAndGo) {
  // The cursors run (10 ms of sound a pass, a pass every 5 ms): a stop's 35 ms
  // of fade-out have passed the cursor within a few passes, and the killer frees
  // the instance then, so a round takes tens of ms, not the timer's bound. The
  // sound is 8 kHz mono, so filling a ring costs little under the sanitizers.
  Device->AdvancePerPass = 160;
  TChannelMusic* own = Make(u"light.wav");
  ASSERT_NE(own, nullptr);
  std::atomic<bool> done{false};
  std::thread master([&] {
    for (int i = 0; !done.load(); ++i) {
      Player->SetVolume(static_cast<float>(i % 11) / 10.0f);
      if (i % 128 == 0) own->Play(10);
      if (i % 128 == 64) own->Stop(10);
      if (i % 4 == 0) SleepMs(1);
    }
  });
  constexpr int Rounds = 200;  // for each of the three: 600 channels in all
  std::atomic<int32_t> missing{0};
  std::vector<std::thread> makers;
  for (int t = 0; t < 3; ++t)
    makers.emplace_back([&, t] {
      for (int round = 0; round < Rounds; ++round) {
        TChannelMusic* channel = Make(u"light.wav", round % 2 == 0 ? -1 : 1000);
        if (!channel) {
          missing.fetch_add(1);
          continue;
        }
        channel->Play(10);
        // Stopped once it plays: a fade-out of the prefill would keep the
        // instance for the whole prefill.
        auto* buffer = static_cast<TFakeWaveOutBuffer*>(channel->CurrentInstance()->Buffer());
        WaitUntil([&] { return buffer->Started(); }, 2000);
        if ((round + t) % 3 != 0) channel->Stop(10);  // the others are stopped by Free
        Free(channel);
      }
    });
  for (std::thread& maker : makers) maker.join();
  done.store(true);
  master.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(Player->ChannelCount(), 1);
  Free(own);
}

// The frequency of the tone a ring holds in its first channel, and how long it
// lasts, in ms.
struct TTone {
  double Hz = 0, Ms = 0;
};
TTone MeasureTone(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate) {
  std::vector<double> x;
  for (size_t i = 0; i < samples.size(); i += channels) x.push_back(samples[i]);
  size_t first = 0, last = 0;
  for (size_t i = 0; i < x.size(); ++i)
    if (std::abs(x[i]) > 1000) {
      if (last == 0) first = i;
      last = i;
    }
  // Rising zero crossings, each placed between its two samples.
  double firstCross = -1, lastCross = -1;
  int32_t crossings = 0;
  for (size_t i = first + 1; i <= last; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      double at = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (firstCross < 0) firstCross = at;
      lastCross = at;
      ++crossings;
    }
  TTone tone;
  if (crossings > 1) tone.Hz = (crossings - 1) * double(rate) / (lastCross - firstCross);
  tone.Ms = (last - first + 1) * 1000.0 / rate;
  return tone;
}

// Float WAVs at other rates and channel counts than the device's: the ring of
// the instance holds the 1 kHz tone of the second-long file, at the file's rate.
TEST_F(MusicPlayerTest, FloatWavsPlayAtTheirOwnPitch) {
  Player->SetOpenStreamHook({});  // the files themselves
  Player->SetReleaseStreamHook({});
  for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u})
    for (uint32_t channels : {1u, 2u}) {
      const std::string name = "float-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav";
      SCOPED_TRACE(name);
      auto* channel = static_cast<TChannelMusic*>(Player->CreateChannel(FixturePath(name), -1));
      ASSERT_NE(channel, nullptr);
      ASSERT_TRUE(channel->Play(0));
      TFakeWaveOutBuffer* buffer = LastBuffer();
      ASSERT_TRUE(WaitUntil([&] { return buffer->Started(); }, 2000));
      const TWaveFormatEx& format = channel->CurrentInstance()->OutputFormat();
      EXPECT_EQ(+format.nSamplesPerSec, rate);
      EXPECT_EQ(+format.nChannels, channels);
      // The whole sound lies in the prefill; the cursor stands, so nothing follows it.
      TTone tone = MeasureTone(Samples16(buffer->Ring()), channels, rate);
      EXPECT_NEAR(tone.Hz, 1000.0, 1.0);
      EXPECT_NEAR(tone.Ms, 1000.0, 1.0);
      Free(channel);
    }
}

TEST_F(MusicPlayerTest, FiftyChannelsLeaveNothingBehind) {
  Device->AdvancePerPass = 8820;
  for (int i = 0; i < 50; ++i) {
    TChannelMusic* channel = Make(u"long.wav");
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(channel->Play(10));
    channel->Stop(10);
    Free(channel);
  }
  EXPECT_EQ(TFakeWaveOutBuffer::LiveBuffers.load(), 0);
  EXPECT_EQ(TFakeWaveOutBuffer::LiveThreads.load(), 0);
  EXPECT_EQ(Sounds.Open.load(), 0);
}

}  // namespace
