// The music player on the real audio engine over the fake wave-out device,
// whose timer channel is the device clock the tests move by hand.
#include "kxZelMusicPlayer2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "MusicClasses.h"
#include "kxCaptureLog.h"
#include "kxEventually.h"
#include "kxFakeFileSource.h"
#include "kxFakeWaveOut.h"
#include "kxZelMusicTestSupport.h"
#include "qpTime.h"

namespace {

// Three slides of 10 s each: a show of 30 s.
AnsiString Show(const AnsiString& mainKeys, const AnsiString& slides = "") {
  return "[main]\r\nopt_slidescount=3\r\nopt_synchpos1=10000\r\nopt_synchpos2=20000\r\nopt_synchpos3=30000\r\n" +
         mainKeys + slides;
}

class MusicPlayer2Test : public ::testing::Test {
protected:
  void SetUp() override {
    Files->Files[u"a.wav"] = ToneWav(8000);
    Files->Files[u"late.wav"] = ToneWav(4000);
    Files->Files[u"four.wav"] = ToneWav(4000);
  }
  void TearDown() override { Free(Player); }
  void Open(const AnsiString& settings) {
    TOwned<TZelSource> source = MusicSourceOf(settings, New<TFileAccessor>(Files.Get()));
    Player = New<TZelMusicPlayer>(source.Release(), true);
    ASSERT_NE(Player->Device(), nullptr);
    Clock = static_cast<TFakeTimerChannel*>(static_cast<TMusicPlayerClass*>(Player->Device())->GetTimerChannel());
    ASSERT_NE(Clock, nullptr);
    Clock->Time.store(1000);
    Player->Start();
  }
  // Everything posted before has been handled once this returns.
  void Flush() { Player->Seek(-1, -1); }
  int32_t LinesWith(const WideString& text) {
    int32_t n = 0;
    for (const WideString& line : Log.Log->Lines()) n += line.find(text) != WideString::npos;
    return n;
  }
  // Moves the device clock and waits until the player has taken a whole step at
  // the new time, however loaded the machine: a message is handled at the start
  // of a step, so the step that handled the first of these saw the new time and
  // has done its work once a later one is handled. (A message sent while that
  // step still empties its queue is handled in it too: three make that moot.)
  void ClockTo(int32_t ms) {
    Clock->Time.store(ms);
    for (int i = 0; i < 3; ++i) Flush();
  }

  TFakeSoundOutputScope Sound;
  TCaptureLogScope Log;
  TRef<TFakeFileSource> Files = MakeRef<TFakeFileSource>();
  TZelMusicPlayer* Player = nullptr;
  TFakeTimerChannel* Clock = nullptr;
};

TEST_F(MusicPlayer2Test, APauseKeepsTheShowTime) {
  Open(Show(""));
  EXPECT_EQ(Player->GetTime(), 0);
  Player->SetPlaying(true);
  Flush();
  ClockTo(13000);
  EXPECT_EQ(Player->GetTime(), 12000);
  Player->SetPlaying(false);
  Flush();
  ClockTo(16000);  // 3 s paused
  EXPECT_EQ(Player->GetTime(), 12000);
  Player->SetPlaying(true);
  Flush();
  EXPECT_EQ(Player->GetTime(), 12000);
  ClockTo(17000);
  EXPECT_EQ(Player->GetTime(), 13000);
  Player->Seek(5000, -1);  // a seek stops the clock at the new time
  EXPECT_FALSE(Player->IsRunning());
  EXPECT_EQ(Player->GetTime(), 5000);
}

TEST_F(MusicPlayer2Test, TheBarrierHoldsTheClockAndTheScheduling) {
  // Slide 3 starts at 20000; a show of 4 slides puts the fourth at 30000.
  Open("[main]\r\nopt_slidescount=4\r\nopt_synchpos1=10000\r\nopt_synchpos2=20000\r\nopt_synchpos3=30000\r\n"
       "opt_synchpos4=40000\r\nopt_usemusic=1\r\nopt_fullyplaysound=1\r\n[Slide4]\r\nSound=four.wav\r\n"
       "SoundLength=4000\r\n");
  Player->SetBarrier(30000);
  Player->Seek(27000, -1);
  Player->SetPlaying(true);
  Flush();
  ClockTo(1000 + 4000);  // show time 31000 without the barrier
  EXPECT_EQ(Player->GetTime(), 30000);
  EXPECT_EQ(LinesWith(u"New Comment params 30000, 0, 34000"), 1);  // opened ahead
  EXPECT_EQ(LinesWith(u"Play Channel four.wav"), 0);  // the step's time is 29999
  Player->SetBarrier(60000);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Play Channel four.wav") == 1; }));
}

TEST_F(MusicPlayer2Test, ALateSlideSoundStartsWhereItsSlideIs) {
  Open(Show("opt_usemusic=1\r\nopt_fullyplaysound=1\r\n", "[Slide2]\r\nSound=late.wav\r\nSoundLength=4000\r\n"));
  Player->Seek(11500, -1);  // slide 2 began at 10000
  EXPECT_EQ(LinesWith(u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params 11500, 1500, 14000"), 1);
  Player->Seek(14000, -1);  // 4000 ms late: its whole length has passed
  EXPECT_EQ(LinesWith(u"New Comment begin late.wav"), 2);
  EXPECT_EQ(LinesWith(u"New Comment params"), 1);
  Player->Seek(11500, -1);
  Player->SetPlaying(true);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"+++++++++++++++++++ Play Channel late.wav") == 1; }));
  // It stops 10 ms before its end: show time 13990.
  ClockTo(1000 + 2480);
  EXPECT_EQ(LinesWith(u"Stop Time"), 0);
  ClockTo(1000 + 2500);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Channel late.wav Stop Time") == 1; }));
}

// The output takes 40 ms to make a started channel heard, as the clock measured
// it: sounds are told to start and stop that much before their show time, so
// they are heard in step with the clock (and with the sounds already playing).
// Free-running music keeps its own time and is not moved.
TEST_F(MusicPlayer2Test, SoundsStartAndStopAheadByTheOutputsStartLatency) {
  Open(Show("opt_usemusic=1\r\nopt_fullyplaysound=1\r\nopt_syncmode=1\r\nopt_music_count=2\r\nopt_music1=a.wav\r\n"
            "opt_lengthlist1=9500\r\nopt_music2=a.wav\r\nopt_lengthlist2=8000\r\n",
            "[Slide2]\r\nSound=late.wav\r\nSoundLength=4000\r\n"));
  Clock->StartLatency.store(40);
  Player->Seek(9000, -1);
  Player->SetPlaying(true);
  Flush();
  ClockTo(1000 + 440);  // show time 9440: the second item is heard from 9500
  EXPECT_EQ(LinesWith(u"Start Channel: a.wav   IntTime: 9"), 0);
  ClockTo(1000 + 470);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Start Channel: a.wav   IntTime: 9") == 1; }));
  ClockTo(1000 + 950);  // 9950: the slide sound is heard from 10000
  EXPECT_EQ(LinesWith(u"Play Channel late.wav"), 0);
  ClockTo(1000 + 970);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Play Channel late.wav") == 1; }));
  // It ends at 14000 and stops 10 ms before, as heard: told at 13950.
  ClockTo(1000 + 4940);
  EXPECT_EQ(LinesWith(u"Channel late.wav Stop Time"), 0);
  ClockTo(1000 + 4960);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Channel late.wav Stop Time") == 1; }));
}

TEST_F(MusicPlayer2Test, ASynchronisedRepeatingShowMakesASequencePerLoop) {
  Open(Show("opt_usemusic=1\r\nopt_syncmode=1\r\nopt_music_count=1\r\nopt_music1=a.wav\r\nopt_lengthlist1=8000\r\n"));
  Player->Seek(25000, -1);  // finishes the sequence scheduled from 0
  Player->SetPlaying(true);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Sequence started at abs Time 25000") == 1; }));
  const int32_t finished = LinesWith(u"Finally sequence stop");
  ClockTo(1000 + 6000);  // show time 31000: the second loop has begun
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Sequence started at abs Time 31000") == 1; }));
  // The first loop's, replaced when the second becomes current in the same step.
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Finally sequence stop") == finished + 1; }));
  ClockTo(1000 + 36000);  // show time 61000: the third
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Sequence started at abs Time 61000") == 1; }));
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Finally sequence stop") == finished + 2; }));
}

TEST_F(MusicPlayer2Test, FreeRunningMusicSurvivesPausesAndSeeks) {
  Open(Show("opt_usemusic=1\r\nopt_music_count=1\r\nopt_music1=a.wav\r\nopt_lengthlist1=8000\r\n"));
  Player->SetPlaying(true);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Start Channel: a.wav") == 1; }));
  Player->Seek(20000, -1);
  Player->SetPlaying(false);
  ClockTo(1000 + 3000);
  EXPECT_EQ(LinesWith(u"Finally sequence stop"), 0);
  EXPECT_EQ(LinesWith(u"Stop Channel: a.wav"), 0);
  EXPECT_EQ(LinesWith(u"Sequence started"), 1);
  // The device clock moves it on: the next loop of the list is opened ahead.
  ClockTo(1000 + 4000);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"Preload a.wav") == 2; }));
}

TEST_F(MusicPlayer2Test, ReadyOnceTheChannelsAreOpened) {
  Open(Show("opt_usemusic=1\r\nopt_music_count=1\r\nopt_music1=a.wav\r\nopt_lengthlist1=8000\r\n"));
  Player->Seek(0, -1);
  EXPECT_TRUE(Eventually([&] { return Player->IsReady(); }));
  EXPECT_TRUE(LinesWith(u"Receive Channel: a.wav") >= 1);
}

TEST_F(MusicPlayer2Test, WithoutAReadyDeviceTheProgramClockRuns) {
  TFakeWaveOutDevice* device = New<TFakeWaveOutDevice>();
  device->Ready = false;
  NextFakeDevice = device;
  TOwned<TZelSource> source = MusicSourceOf(Show(""), New<TFileAccessor>(Files.Get()));
  Player = New<TZelMusicPlayer>(source.Release(), true);
  EXPECT_EQ(Player->Device(), nullptr);
  EXPECT_EQ(Player->GetVolume(), 0);
  Player->Start();
  Player->SetPlaying(true);
  Flush();
  const double start = Player->GetTime();
  EXPECT_TRUE(Eventually([&] { return Player->GetTime() >= start + 50; }));
}

TEST_F(MusicPlayer2Test, APlayerNeverStartedIsFreed) {
  TOwned<TZelSource> source = MusicSourceOf(
      Show("opt_usemusic=1\r\nopt_music_count=1\r\nopt_music1=a.wav\r\nopt_lengthlist1=8000\r\n"),
      New<TFileAccessor>(Files.Get()));
  Player = New<TZelMusicPlayer>(source.Release(), true);
  EXPECT_FALSE(Player->IsReady());
}

TEST_F(MusicPlayer2Test, AFarSeekIsBounded) {
  // Items of 1 ms in a repeating list of a repeating show: a seek near the end
  // of time walks a bounded number of loops and items.
  Open(Show("opt_usemusic=1\r\nopt_syncmode=1\r\nopt_music_count=2\r\nopt_music1=a.wav\r\n"
            "opt_lengthlist1=1\r\nopt_music2=a.wav\r\nopt_lengthlist2=1\r\n"));
  const double start = ProgramClockMs();
  Player->Seek(2147480000.0, -1);
  Player->Seek(1e15, -1);
  EXPECT_LT(ProgramClockMs() - start, 5000);
  // The player keeps stepping while the clock stands, so later runs may walk on,
  // but never past the 5 s window of 1 ms items each seek opens.
  EXPECT_LE(LinesWith(u"Preload a.wav"), 2 * 5000);
}

// A repeating show of 1 ms whose slides all sound for 4 s: every loop of the
// 5 s window would start three more sounds, thousands at once. The player
// holds a bounded number of them, so such a show cannot exhaust its memory.
TEST_F(MusicPlayer2Test, AShowOfMillisecondLoopsHoldsABoundedNumberOfSounds) {
  AnsiString slides;
  for (int n = 1; n <= 3; ++n) slides += "[Slide" + std::to_string(n) + "]\r\nSound=late.wav\r\nSoundLength=4000\r\n";
  Open("[main]\r\nopt_slidescount=3\r\nopt_synchpos1=0\r\nopt_synchpos2=0\r\nopt_synchpos3=1\r\nopt_usemusic=1\r\n"
       "opt_fullyplaysound=1\r\n" + slides);
  EXPECT_LE(LinesWith(u"New Comment params"), MaxPlayItems);
  Player->SetPlaying(true);
  Flush();
  ClockTo(1000 + 200);
  Flush();
  EXPECT_LE(LinesWith(u"New Comment params"), MaxPlayItems);
  EXPECT_EQ(LinesWith(u"more sounds at once than the player holds"), 1);
}

// The engine's calls meet the player and loader threads: seeks, barriers,
// pauses and the volume from one thread, the clock read from another, the
// device clock moving under them, and a new show's player after each round.
// Run under the thread sanitizer, this is where their locks are proven.
TEST_F(MusicPlayer2Test, EngineCallsMeetThePlayerThreads) {
  const AnsiString shows[] = {
      Show("opt_usemusic=1\r\nopt_syncmode=1\r\nopt_music_count=2\r\nopt_music1=a.wav\r\nopt_lengthlist1=3000\r\n"
           "opt_music2=late.wav\r\nopt_lengthlist2=2000\r\n",
           "[Slide2]\r\nSound=four.wav\r\nSoundLength=4000\r\n"),
      Show("opt_usemusic=1\r\nopt_rndmusic=1\r\nopt_music_count=2\r\nopt_music1=a.wav\r\nopt_lengthlist1=3000\r\n"
           "opt_music2=late.wav\r\nopt_lengthlist2=2000\r\n",
           "[Slide1]\r\nSound=four.wav\r\n[Slide3]\r\nSound=late.wav\r\nSoundLength=1500\r\n"),
  };
  for (int32_t round = 0; round < 4; ++round) {
    Open(shows[round % 2]);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      double sum = 0;
      while (!done.load()) sum += Player->GetTime() + (Player->IsReady() ? 1 : 0) + Player->Barrier();
      EXPECT_TRUE(std::isfinite(sum));
    });
    std::thread engine([&] {
      std::mt19937 random(static_cast<uint32_t>(round));
      for (int32_t i = 0; i < 60; ++i) {
        switch (random() % 5) {
          case 0: Player->Seek(static_cast<double>(random() % 40000), -1); break;
          case 1: Player->SetPlaying(random() % 2 == 0); break;
          case 2: Player->SetVolume(static_cast<float>(random() % 100) / 100); break;
          case 3: Player->SetBarrier(static_cast<double>(random() % 60000)); break;
          default: SleepMs(2); break;
        }
        EXPECT_LE(Player->GetTime(), Player->Barrier());
      }
      done.store(true);
    });
    for (int32_t ms = 1000; !done.load(); ms += 37) {
      Clock->Time.store(ms);
      SleepMs(1);
    }
    engine.join();
    reader.join();
    Free(Player);
    Player = nullptr;
  }
}

// The engine reads the clock without a lock while the player starts and stops
// it. With the device clock standing, every reading is the show time the clock
// stands at, running or not; a reading that took a start's or a stop's running
// flag with the clock value from before it (or the reverse) is the device time
// minus that show time instead.
TEST_F(MusicPlayer2Test, AClockReadNeverSeesAStartOrStopHalfMade) {
  Open(Show(""));
  Player->Seek(5000, -1);
  Clock->Time.store(13000);
  std::atomic<bool> done{false};
  std::atomic<int32_t> readings{0}, wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      wrong += Player->GetTime() != 5000;
      ++readings;
    }
  });
  for (int32_t i = 0; i < 20000; ++i) {
    Player->SetPlaying(i % 2 == 0);
    if (i % 200 == 199) Flush();  // the player takes the starts and stops in batches
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << readings.load() << " readings";
  EXPECT_FALSE(Player->IsRunning());
}

// The slide sounds a seek opens, against a model of the scheduling: from the
// slide a whole show before the one at the new time up to the one 5 s ahead,
// over the loops of a repeating show, each sound that has not ended opened at
// the time it has reached (a late one at the new time, its offset the lateness).
// Sound lengths go past the file's (4 s), so late sounds are asked for from past
// its end; which of them the loader opens before the next seek drops them varies.
TEST_F(MusicPlayer2Test, ASeekOpensTheSlideSoundsTheModelOpens) {
  std::mt19937 random(4129);
  const auto pick = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(random() % (hi - lo + 1)); };
  for (int32_t round = 0; round < 12; ++round) {
    const int32_t count = pick(2, 5);
    const bool cut = pick(0, 1) == 0;
    std::vector<int32_t> ends;
    std::vector<int32_t> lengths;  // -1: no sound
    AnsiString text = "[main]\r\nopt_slidescount=" + std::to_string(count) + "\r\nopt_usemusic=1\r\nopt_fullyplaysound=" +
                      (cut ? "0" : "1") + "\r\n";
    AnsiString slides;
    for (int32_t i = 0; i < count; ++i) {
      ends.push_back((i ? ends.back() : 0) + pick(1, 8) * 500);
      text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends.back()) + "\r\n";
      lengths.push_back(pick(0, 2) == 0 ? -1 : pick(1, 24) * 500);
      if (lengths.back() >= 0)
        slides += "[Slide" + std::to_string(i + 1) + "]\r\nSound=late.wav\r\nSoundLength=" +
                  std::to_string(lengths.back()) + "\r\n";
    }
    Open(text + slides);
    const double duration = ends.back();
    const auto startOf = [&](int64_t p) { return static_cast<double>(p / count) * duration + (p % count ? ends[p % count - 1] : 0); };
    const auto endOf = [&](int64_t p) { return static_cast<double>(p / count) * duration + ends[p % count]; };
    // The position showing the time: the first whose end is not before it.
    const auto slideAt = [&](double time) -> int64_t {
      if (time <= 0) return -1;
      int64_t p = 0;
      while (endOf(p) < time) ++p;
      return p;
    };
    for (int32_t seek = 0; seek < 3; ++seek) {
      const double time = pick(0, 3 * static_cast<int32_t>(duration));
      std::multiset<std::string> expected;
      const int64_t cursor = slideAt(time);
      for (int64_t p = std::max<int64_t>(cursor - count, 0); p <= slideAt(time + 5000); ++p) {
        const int32_t given = lengths[static_cast<size_t>(p % count)];
        if (given < 0) continue;
        const double length = cut ? std::min<double>(given, endOf(p) - startOf(p)) : given;
        const double late = std::max(time - startOf(p), 0.0), start = std::max(startOf(p), time);
        if (late >= length) continue;
        expected.insert(std::to_string(static_cast<int64_t>(start)) + ", " + std::to_string(static_cast<int64_t>(late)) +
                        ", " + std::to_string(static_cast<int64_t>(start + length - late)));
      }
      const size_t before = Log.Log->Lines().size();
      Player->Seek(time, -1);
      std::multiset<std::string> opened;
      const std::vector<WideString> lines = Log.Log->Lines();
      const WideString tag = u"New Comment params ";
      for (size_t i = before; i < lines.size(); ++i)
        if (const size_t at = lines[i].find(tag); at != WideString::npos)
          opened.insert(std::string(lines[i].begin() + static_cast<std::ptrdiff_t>(at + tag.size()), lines[i].end()));
      EXPECT_EQ(opened, expected) << "round " << round << ", seek to " << time;
    }
    Free(Player);
    Player = nullptr;
  }
}

}  // namespace
