// DirectSound output under Wine (PulseAudio's null sink, tools/test-env.sh): the
// device, its buffers and the timer channel against real time; what the sink
// played, recorded by the test environment; and 50 channels at once leaving no
// thread or buffer behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "CompositeParams.h"
#include "MusicClasses.h"
#include "kxLog.h"
#include "kxUTF8.h"
#include "MusicTestSupport.h"
#include "kxFakeWaveOut.h"
#include "kxSoundCapture.h"
#include "qpTime.h"
#include "winTimerChannel.h"
#include "winWaveOutBuffer.h"
#include "winWaveOutDevice.h"

namespace {

double QpcMs() {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

int32_t ThreadsOfProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  int32_t count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

bool WaitUntil(const std::function<bool()>& done, uint32_t ms) {
  for (uint32_t t = 0; t < ms && !done(); t += 10) SleepMs(10);
  return done();
}

class winWaveOutTest : public ::testing::Test {
protected:
  void SetUp() override {
    Device = CreateWinWaveOutDevice();
    ASSERT_TRUE(Device->IsReady()) << "no sound device: run the tests in tools/test-env.sh's environment";
  }
  void TearDown() override { Free(Device); }
  TWaveOutDevice* Device = nullptr;
};

TEST_F(winWaveOutTest, TheClockWaitsForTheCursorThenRunsOneSecondPerSecond) {
  // A second buffer on the card shows how fast the card itself plays: on an
  // overloaded machine the null sink falls behind real time, and the clock
  // follows the card, as it should.
  TWaveOutBuffer* card = Device->CreateBuffer(DeviceWaveFormat);
  card->Start();
  TTimerChannel* timer = Device->CreateTimerChannel();
  EXPECT_FALSE(timer->IsRunning());
  timer->Start();
  EXPECT_TRUE(timer->IsRunning());
  ASSERT_TRUE(WaitUntil([&] { return timer->GetTime() != 0 && card->GetPlayedTime() > 0; }, 3000));
  const int32_t clock0 = timer->GetTime(), card0 = card->GetPlayedTime();
  const double qpc0 = QpcMs();
  SleepMs(5000);
  const double clockMs = timer->GetTime() - clock0;
  const double cardMs = card->GetPlayedTime() - card0;
  const double realMs = QpcMs() - qpc0;
  Free(card);
  std::printf("over %.0f ms: the clock ran %.0f ms, the card played %.0f ms\n", realMs, clockMs, cardMs);
  if (std::fabs(cardMs - realMs) < realMs * 0.01) {
    EXPECT_NEAR(clockMs, realMs, realMs * 0.02);
  } else {
    // A card off real time by more than the slew can follow (100 ms a second):
    // the clock lies between the system timer it counts and the card it is pulled to.
    std::printf("the sink is not playing in real time (an overloaded machine)\n");
    EXPECT_GE(clockMs, std::min(cardMs, realMs) - realMs * 0.02);
    EXPECT_LE(clockMs, std::max(cardMs, realMs) + realMs * 0.02);
  }

  // Stopped, it stands at the cursor's time and keeps counting on the system timer;
  // started again, it counts from that stored time once the cursor moves.
  timer->Stop();
  EXPECT_FALSE(timer->IsRunning());
  const int32_t stopped = timer->GetTime();
  EXPECT_GT(stopped, 4500);
  timer->Start();
  int32_t restarted = 0;
  ASSERT_TRUE(WaitUntil([&] { return (restarted = timer->GetTime()) != 0; }, 3000));
  // (The stored time is the card's time, which the clock follows.)
  EXPECT_NEAR(restarted, stopped, 300 + std::fabs(clockMs - cardMs));
  Free(timer);
}

TEST_F(winWaveOutTest, BuffersForTheirFormatWithVolumeInHundredthsOfADecibel) {
  TWaveOutBuffer* buffer = Device->CreateBuffer(DeviceWaveFormat);
  EXPECT_TRUE(buffer->IsCreated());
  EXPECT_FLOAT_EQ(buffer->GetVolume(), 1.0f);  // read back: 0 dB
  buffer->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(buffer->GetVolume(), 0.5f);
  EXPECT_EQ(buffer->GetPrefillSize(), 264600u);
  Free(buffer);
  // Formats no ring can play never reach DirectSound.
  for (const TWaveFormatEx& format : {PcmWaveFormat(0, 2, 16), PcmWaveFormat(44100, 0, 16), PcmWaveFormat(40, 1, 8)}) {
    buffer = Device->CreateBuffer(format);
    EXPECT_FALSE(buffer->IsCreated());
    buffer->Start();  // does nothing
    Free(buffer);
  }
  EXPECT_EQ(TwinWaveOutBuffer::LiveCount(), 0);
  TFakeWaveOutDevice* other = New<TFakeWaveOutDevice>();
  try {
    Free(New<TwinWaveOutBuffer>(other, DeviceWaveFormat));
    ADD_FAILURE() << "a buffer on another device class";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "WaveOutDevice is not TwinWaveOutDevice");
  }
  EXPECT_THROW(Free(New<TwinTimerChannel>(other)), Exception);
  Free(other);
}

TEST(TwinWaveOutDevice, ADeviceMadeAfterTheFirstDevicesThreadEndedIsReady) {
  bool firstReady = false;
  std::thread first([&] {
    TWaveOutDevice* device = CreateWinWaveOutDevice();
    firstReady = device->IsReady();
    Free(device);
  });
  first.join();
  EXPECT_TRUE(firstReady);
  // The helper window belongs to no show's thread: it is still there for this one.
  TWaveOutDevice* device = CreateWinWaveOutDevice();
  EXPECT_TRUE(device->IsReady());
  Free(device);
}

class TTraceRecorder {
public:
  void Line(const WideString& line) {
    std::lock_guard<std::mutex> guard(FLock);
    FLines.push_back(line);
  }
  std::vector<WideString> Lines() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
  }

private:
  std::mutex FLock;
  std::vector<WideString> FLines;
};

TEST(SoundTrace, TheDeviceAndTheClockTraceTheirDirectSoundCalls) {
  TTraceRecorder recorder;
  const TLogOutputEvent saved = MutedLog->OnOutput;
  MutedLog->OnOutput = TLogOutputEvent::Of<&TTraceRecorder::Line>(&recorder);
  TWaveOutDevice* device = CreateWinWaveOutDevice();
  TTimerChannel* timer = device->CreateTimerChannel();
  timer->Start();
  WaitUntil([&] { return timer->GetTime() != 0; }, 3000);
  SleepMs(200);  // a cursor reading of the running clock
  timer->Stop();
  Free(timer);
  Free(device);
  MutedLog->OnOutput = saved;
  const std::vector<WideString> lines = recorder.Lines();
  // Each in this order (the clock's cursor readings repeat in between).
  const std::vector<WideString> expected = {
      u"-> DirectSoundCreate8 [MusicClasses, 158]",
      u"<- DirectSoundCreate8 [MusicClasses, 160]",
      u"DirectSound8 <> nil [MusicClasses, 163]",
      u"-> FDirectSound.SetCooperativeLevel [MusicClasses, 184]",
      u"<- FDirectSound.SetCooperativeLevel [MusicClasses, 189]",
      u"-> FDirectSound.CreateSoundBuffer [TimerChannel, 129]",
      u"<- FDirectSound.CreateSoundBuffer [TimerChannel, 131]",
      u"-> FDirectSoundBuffer.Lock [TimerChannel, 137]",
      u"<- FDirectSoundBuffer.Lock [TimerChannel, 139]",
      u"-> FDirectSoundBuffer.Unlock [TimerChannel, 143]",
      u"<- FDirectSoundBuffer.Unlock [TimerChannel, 145]",
      u"-> FDirectSoundBuffer.Play [TimerChannel, 177]",
      u"<- FDirectSoundBuffer.Play [TimerChannel, 186]",
      u"-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 230]",
      u"<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 232]",
      u"-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 262]",
      u"<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 264]",
      u"-> FDirectSoundBuffer.Stop [TimerChannel, 326]",
      u"<- FDirectSoundBuffer.Stop [TimerChannel, 328]",
      u"-> FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 330]",
      u"<- FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 332]",
      u"-> FDirectSoundBuffer.Stop [TimerChannel, 153]",
      u"<- FDirectSoundBuffer.Stop [TimerChannel, 155]",
      u"-> FDirectSoundBuffer := nil [TimerChannel, 161]",
      u"<- FDirectSoundBuffer := nil [TimerChannel, 163]",
      u"-> FDirectSound := nil [MusicClasses, 216]",
      u"<- FDirectSound := nil [MusicClasses, 218]",
  };
  auto at = lines.begin();
  for (const WideString& line : expected) {
    at = std::find(at, lines.end(), line);
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << WideToUTF8(line);
  }
}

// A buffer fed by its refill thread: the played time follows real time and the
// ring stays fed (no underrun) while the card plays.
class TSineSource {
public:
  uint32_t Frame = 0;
  void Fill(TWaveOutBuffer*, uint8_t* destination, uint32_t count) {
    auto* samples = reinterpret_cast<int16_t*>(destination);
    for (uint32_t i = 0; i < count / 4; ++i, ++Frame) {
      const auto s = static_cast<int16_t>(8000 * std::sin(Frame * 2 * 3.14159265358979 * 1000 / 44100));
      samples[2 * i] = samples[2 * i + 1] = s;
    }
  }
};

TEST_F(winWaveOutTest, ABufferPlaysAndCountsItsTime) {
  auto* buffer = static_cast<TwinWaveOutBuffer*>(Device->CreateBuffer(DeviceWaveFormat));
  TSineSource source;
  buffer->OnPrefill = TWaveOutCallback::Of<&TSineSource::Fill>(&source);
  buffer->OnRefill = TWaveOutCallback::Of<&TSineSource::Fill>(&source);
  buffer->Start();
  ASSERT_TRUE(WaitUntil([&] { return buffer->GetPlayedTime() > 0; }, 3000));
  const int32_t played0 = buffer->GetPlayedTime();
  const double qpc0 = QpcMs();
  SleepMs(2500);  // the ring wraps on the way
  const double playedMs = buffer->GetPlayedTime() - played0;
  const double realMs = QpcMs() - qpc0;
  // The played time follows the card: never ahead of real time, and only as far
  // behind as the null sink falls on a loaded machine.
  if (std::fabs(playedMs - realMs) > 150)
    std::printf("the card played %.0f ms in %.0f ms (the sink is not playing in real time)\n", playedMs, realMs);
  EXPECT_LT(playedMs, realMs + 150);
  EXPECT_GT(playedMs, realMs * 0.5);
  EXPECT_GT(buffer->GetQueuedBytes(), 176400u);  // more than a second queued
  EXPECT_EQ(buffer->Underruns(), 0);
  EXPECT_GT(source.Frame, 44100u * 3);
  Free(buffer);
}

// Where a tone is loud: from its first to its last loud window, whether a
// quiet window lies inside, and its frequency.
struct TToneFound {
  double LengthMs = 0;
  bool Gap = false;
  double Hz = 0;
};

TToneFound FindTone(const std::vector<int16_t>& samples) {
  const std::vector<TToneRun> runs = FindToneRuns(samples);
  TToneFound found;
  if (runs.empty()) return found;
  found.LengthMs = runs.back().StartMs + runs.back().LengthMs - runs.front().StartMs;
  found.Gap = runs.size() > 1;
  double loudMs = 0;
  for (const TToneRun& run : runs) {
    found.Hz += run.Hz * run.LengthMs;
    loudMs += run.LengthMs;
  }
  found.Hz /= loudMs;
  return found;
}

// Plays the 2-second tone once and finds it in what the sink played.
TToneFound PlayAndCapture(TMusicPlayer* player, const char* capture) {
  TChannel* channel = player->CreateChannel(FixturePath("sine1k.wav"), -1);
  if (!channel) return {};
  EXPECT_EQ(channel->GetLength(), 2000u);
  SleepMs(300);  // the capture runs on before the tone starts
  const long from = FileSize(capture);
  EXPECT_TRUE(channel->Play(10));
  SleepMs(2600);  // the whole sound, then its release
  Free(channel);
  SleepMs(1000);  // what the sink played reaches the file
  const TToneFound tone = FindTone(CapturedLeft(capture, from));
  std::printf("captured tone: %.0f ms at %.1f Hz%s\n", tone.LengthMs, tone.Hz, tone.Gap ? ", with a gap" : "");
  return tone;
}

TEST(SoundCapture, ThePlayedToneIsHeardWholeWithoutAGap) {
  const char* capture = std::getenv("KX_SOUND_CAPTURE");
  ASSERT_NE(capture, nullptr) << "the test environment records the sink (tools/test-env.sh)";
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->IsDeviceReady());
  // The system's mixer under Wine drops periods when the machine is overloaded;
  // a fault of the output itself would show in every attempt.
  TToneFound tone;
  for (int attempt = 0; attempt < 3; ++attempt) {
    tone = PlayAndCapture(player, capture);
    if (!tone.Gap && std::fabs(tone.LengthMs - 2000) <= 100) break;
  }
  Free(player);
  EXPECT_NEAR(tone.LengthMs, 2000, 100);  // within 5% of the file's length
  EXPECT_FALSE(tone.Gap);
  EXPECT_NEAR(tone.Hz, 1000, 20);
}

// A composite of two stretches of the 1 kHz tone: 0..1000 ms from the file's
// start, then 1500..2500 ms from 500 ms into the file. Played once, the runs
// found in what the sink played.
std::vector<TToneRun> PlayCompositeAndCapture(TMusicPlayer* player, const char* capture) {
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  params->Duration = 3000;
  params->AddItem(FixturePath("sine1k.wav"), 0)->Duration = 1000;
  TCompositeItem* second = params->AddItem(FixturePath("sine1k.wav"), 1500);
  second->BeginTime = 500;
  second->Duration = 1000;
  WideString text;
  params->SaveToText(text);
  TChannel* channel = player->CreateChannel(text, -1);
  if (!channel) return {};
  EXPECT_EQ(channel->GetLength(), 3000u);
  SleepMs(300);  // the capture runs on before the sound starts
  const long from = FileSize(capture);
  EXPECT_TRUE(channel->Play(10));
  SleepMs(3600);
  Free(channel);
  SleepMs(1000);  // what the sink played reaches the file
  const std::vector<TToneRun> runs = FindToneRuns(CapturedLeft(capture, from));
  for (const TToneRun& run : runs)
    std::printf("captured composite run: at %.0f ms, %.0f ms at %.1f Hz\n", run.StartMs, run.LengthMs, run.Hz);
  return runs;
}

TEST(SoundCapture, ACompositeOfTwoItemsIsHeardWholeAtTheirTimes) {
  const char* capture = std::getenv("KX_SOUND_CAPTURE");
  ASSERT_NE(capture, nullptr) << "the test environment records the sink (tools/test-env.sh)";
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->IsDeviceReady());
  // As for the single tone: an overloaded machine's mixer may drop periods; a
  // fault of the mixer or the output would show in every attempt.
  const auto heardRight = [](const std::vector<TToneRun>& runs) {
    return runs.size() == 2 && std::fabs(runs[0].LengthMs - 1000) <= 50 && std::fabs(runs[1].LengthMs - 1000) <= 50 &&
           std::fabs(runs[1].StartMs - runs[0].StartMs - 1500) <= 30;
  };
  std::vector<TToneRun> runs;
  for (int attempt = 0; attempt < 3; ++attempt) {
    runs = PlayCompositeAndCapture(player, capture);
    if (heardRight(runs)) break;
  }
  Free(player);
  ASSERT_EQ(runs.size(), 2u);  // two stretches, each without a gap
  // Each item lasts its 1000 ms (less the 10 ms fades, which count as quiet
  // only in part), and the second begins 1500 ms after the first.
  EXPECT_NEAR(runs[0].LengthMs, 1000, 50);
  EXPECT_NEAR(runs[1].LengthMs, 1000, 50);
  EXPECT_NEAR(runs[1].StartMs - runs[0].StartMs, 1500, 30);
  EXPECT_NEAR(runs[0].Hz, 1000, 20);
  EXPECT_NEAR(runs[1].Hz, 1000, 20);
}

TEST(FiftyChannels, PlayingAndFreeingThemLeavesNoThreadOrBufferBehind) {
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->IsDeviceReady());
  // A first channel starts what lives on (the channel killer).
  TChannel* first = player->CreateChannel(FixturePath("long8k.wav"), -1);
  ASSERT_NE(first, nullptr);
  first->Play(10);
  SleepMs(200);
  Free(first);
  SleepMs(300);
  const int32_t threads = ThreadsOfProcess();
  for (int32_t round = 0; round < 2; ++round) {
    std::vector<TChannel*> channels;
    for (int32_t i = 0; i < 50; ++i) {
      TChannel* channel = player->CreateChannel(FixturePath("long8k.wav"), i * 10);
      ASSERT_NE(channel, nullptr);
      EXPECT_TRUE(channel->Play(10));
      channels.push_back(channel);
    }
    SleepMs(300);
    EXPECT_EQ(TwinWaveOutBuffer::LiveCount(), 50);
    EXPECT_GE(ThreadsOfProcess(), threads + 50);  // a refill thread each
    for (TChannel* channel : channels) channel->Stop(10);
    for (TChannel* channel : channels) Free(channel);
    EXPECT_EQ(TwinWaveOutBuffer::LiveCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ThreadsOfProcess() <= threads; }, 3000))
        << ThreadsOfProcess() << " threads, " << threads << " before";
  }
  Free(player);
}

}  // namespace
