// The ring arithmetic of the output buffers and the show clock's slew, driven
// by scripted cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SampleClock.h"
#include "WaveRing.h"
#include "kxTestSupport.h"

namespace {

const TWaveFormatEx Stereo16 = PcmWaveFormat(44100, 2, 16);
const TWaveFormatEx Mono8 = PcmWaveFormat(22050, 1, 8);

TEST(WaveRingTest, SizesAreWholeFrames) {
  EXPECT_EQ(RingSize(Stereo16), 352800u);
  EXPECT_EQ(RingPrefillSize(Stereo16), 264600u);
  EXPECT_EQ(RingMaxRefill(Stereo16), 88200u);
  EXPECT_EQ(RingFlushMargin(Stereo16), 4408u);  // 1102 frames of 4 bytes
  const TWaveFormatEx odd = PcmWaveFormat(11025, 2, 16);  // 44,100 bytes/s
  EXPECT_EQ(RingPrefillSize(odd) % 4, 0u);
  EXPECT_EQ(RingMaxRefill(odd), 22048u);
  EXPECT_EQ(RingSize(Mono8), 44100u);
}

TEST(WaveRingTest, RefusesFormatsThatWouldDivideByZero) {
  TWaveFormatEx f = Stereo16;
  EXPECT_TRUE(IsRingFormat(f));
  f.nSamplesPerSec = 0;
  EXPECT_FALSE(IsRingFormat(f));
  f = Stereo16;
  f.nChannels = 0;
  EXPECT_FALSE(IsRingFormat(f));
  f = Stereo16;
  f.nAvgBytesPerSec = 99;
  EXPECT_FALSE(IsRingFormat(f));
  f = Stereo16;
  f.nAvgBytesPerSec = 400000000;
  EXPECT_FALSE(IsRingFormat(f));
}

TEST(WaveRingTest, FreeSpaceAndQueuedBytes) {
  struct Case { uint32_t w, p, free; } cases[] = {{100, 100, 0}, {100, 300, 200}, {300, 100, 800}, {0, 999, 999}};
  for (const auto& c : cases) EXPECT_EQ(RingFreeSpace(c.w, c.p, 1000), c.free) << c.w << " " << c.p;
  EXPECT_EQ(RingQueuedBytes(500, 200, 1000), 300u);
  EXPECT_EQ(RingQueuedBytes(200, 500, 1000), 700u);
  EXPECT_EQ(RingQueuedBytes(400, 400, 1000), 1000u);  // equal positions: the whole ring
}

TEST(WaveRingTest, FlushRange) {
  struct Case { uint32_t play, cursor, margin, w, start, count; } cases[] = {
      {50, 100, 50, 400, 150, 250},   // plain
      {900, 950, 100, 300, 50, 250},  // the start wraps
      {850, 900, 50, 100, 950, 150},  // the write position wraps
      {50, 100, 50, 150, 150, 0},     // start equals the write position: nothing
      {50, 100, 50, 120, 150, 0},     // write position inside the margin: nothing, not ~the whole ring
      {100, 100, 50, 100, 150, 950},  // write position at the play cursor: a full ring
      {20, 80, 50, 900, 130, 770},    // a full ring but for 120 bytes
      // The refill fell behind: the write position lies between the play and the
      // write cursor, so the card is about to reach it. Nothing, not ~the whole ring.
      {50, 100, 50, 70, 150, 0},
      {50, 100, 50, 100, 150, 0},     // write position at the write cursor
      {950, 20, 50, 990, 70, 0},      // the same across the wrap
  };
  for (const auto& c : cases) {
    const TRingFlush r = RingFlushRange(c.play, c.cursor, c.margin, c.w, 1000);
    EXPECT_EQ(r.Start, c.start) << c.play << " " << c.cursor << " " << c.w;
    EXPECT_EQ(r.Count, c.count) << c.play << " " << c.cursor << " " << c.w;
  }
}

TEST(WaveRingTest, FlushDistanceIsWhatIsHeardBeforeTheFade) {
  struct {
    uint32_t play, cursor, margin, w, distance;
  } cases[] = {
      {100, 150, 25, 600, 75},   // up to the write cursor and the margin
      {900, 50, 25, 400, 175},   // across the wrap
      {100, 150, 25, 160, 60},   // the write position comes first: the fade begins with new data
      {100, 100, 25, 100, 25},   // a full ring: the margin only
      {100, 150, 0, 600, 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RingFlushDistance(c.play, c.cursor, c.margin, c.w, 1000), c.distance) << c.play << " " << c.w;
    // The rewrite begins where the distance ends, unless nothing is left to rewrite.
    const TRingFlush r = RingFlushRange(c.play, c.cursor, c.margin, c.w, 1000);
    if (r.Count > 0) {
      EXPECT_EQ((c.play + c.distance) % 1000, r.Start);
    }
  }
  EXPECT_EQ(RingForward(900, 100, 1000), 200u);
  EXPECT_EQ(RingForward(100, 100, 1000), 0u);
}

TEST(WaveRingTest, UnderrunWhenTheCursorPassedTheWritePosition) {
  EXPECT_FALSE(RingUnderrun(NoCursor, 500, 100, 1000));
  EXPECT_FALSE(RingUnderrun(100, 300, 400, 1000));
  EXPECT_TRUE(RingUnderrun(100, 500, 400, 1000));
  EXPECT_TRUE(RingUnderrun(900, 200, 100, 1000));  // across the wrap
  EXPECT_FALSE(RingUnderrun(900, 50, 100, 1000));
  EXPECT_FALSE(RingUnderrun(300, 300, 300, 1000));
  EXPECT_FALSE(RingUnderrun(300, 900, 300, 1000));  // a full ring: 1000 bytes were queued
}

TEST(WaveRingTest, WrapsAndPlayedTime) {
  EXPECT_EQ(RingWrapMs(NoCursor, 10, 2000), 0);
  EXPECT_EQ(RingWrapMs(300000, 1000, 2000), 2000);
  EXPECT_EQ(RingWrapMs(1000, 300000, 2000), 0);
  EXPECT_EQ(RingPlayedTime(4000, NoCursor, 55, 176400), 4000);
  EXPECT_EQ(RingPlayedTime(4000, 176400, 5, 176400), 5005);
  EXPECT_EQ(RingPlayedTime(0, 1763, 0, 176400), 9);  // integer divisions
}

TEST(WaveRingTest, VolumeScale) {
  EXPECT_EQ(VolumeToAttenuation(1.0f), 0);
  EXPECT_EQ(VolumeToAttenuation(0.5f), -600);
  EXPECT_EQ(VolumeToAttenuation(0.25f), -1200);
  EXPECT_EQ(VolumeToAttenuation(0.0f), -10000);
  EXPECT_EQ(VolumeToAttenuation(-1.0f), -10000);
  EXPECT_EQ(VolumeToAttenuation(static_cast<float>(std::exp2(-10000.0 / 600) / 2)), -10000);
  EXPECT_EQ(VolumeToAttenuation(2.0f), 0);
  EXPECT_FLOAT_EQ(AttenuationToVolume(0), 1.0f);
  EXPECT_FLOAT_EQ(AttenuationToVolume(-10000), 0.0f);
  EXPECT_FLOAT_EQ(AttenuationToVolume(-600), 0.5f);
}

// A 2-second ring of the device format whose cursor runs at `speed` times the
// nominal rate from `startTick` on, `AheadMs` further on (or stands still).
struct TScriptedCursor {
  uint32_t Now = 0;
  uint32_t StartTick = 0;
  uint32_t AheadMs = 0;
  double Speed = 1.0;
  bool Frozen = false;
  uint32_t FrozenAt = 0;
  uint32_t Read() {
    if (Now < StartTick) return 0;
    if (Frozen) return FrozenAt;
    const double bytes = (Now - StartTick + AheadMs) * 176.4 * Speed;
    return static_cast<uint32_t>(static_cast<uint64_t>(bytes / 4) * 4 % 352800);
  }
};

struct TClockRig {
  TScriptedCursor Cursor;
  TSampleClock Clock{TCursorSource::Of<&TScriptedCursor::Read>(&Cursor)};
  // Polls every 10 ms up to the time.
  void RunTo(uint32_t t) {
    while (Cursor.Now + 10 <= t) {
      Cursor.Now += 10;
      Clock.Poll(Cursor.Now);
    }
  }
  int32_t Time() { return Clock.GetTime(Cursor.Now); }
  // The cursor stands where it is now.
  void Freeze() {
    Cursor.FrozenAt = Cursor.Read();
    Cursor.Frozen = true;
  }
};

TEST(SampleClockTest, ReadsZeroUntilTheCursorMoves) {
  TClockRig rig;
  rig.Cursor.Now = 1000;
  rig.Cursor.StartTick = 1100;
  rig.Clock.Start(rig.Cursor.Now);
  EXPECT_EQ(rig.Time(), 0);
  rig.RunTo(1100);
  EXPECT_EQ(rig.Time(), 0);
  rig.RunTo(1110);
  EXPECT_FALSE(rig.Clock.IsWaiting());
  const int32_t first = rig.Time();
  EXPECT_LE(first, 1);
  rig.RunTo(2110);
  EXPECT_NEAR(rig.Time(), 1000, 3);
}

// The wait for the cursor is the output's start latency: taken midway between
// the last poll that saw the cursor at 0 and the first that saw it move, kept
// from the last start that measured it, and not taken from a wait past the bound
// or from a cursor that never moved.
TEST(SampleClockTest, TheWaitForTheCursorIsTheStartLatency) {
  struct {
    uint32_t MovesAfter;  // ms after the start, or never
    int32_t Expected;
  } cases[] = {{0, 5}, {37, 35}, {40, 45}, {41, 45}, {195, 195}, {250, 195}, {0xFFFFF, 195}};
  TClockRig rig;
  EXPECT_EQ(rig.Clock.StartLatency(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MovesAfter);
    rig.Clock.Stop(rig.Cursor.Now);
    rig.Cursor.StartTick = rig.Cursor.Now + c.MovesAfter;
    rig.Clock.Start(rig.Cursor.Now);
    rig.RunTo(rig.Cursor.Now + 1000);
    EXPECT_EQ(rig.Clock.StartLatency(), c.Expected);
  }
}

TEST(SampleClockTest, FollowsAFastCardByOneMsSteps) {
  TClockRig rig;
  rig.Cursor.Speed = 1.01;
  rig.Cursor.StartTick = 5;
  rig.Clock.Start(0);
  rig.RunTo(10);
  int32_t last = rig.Time();
  int32_t worstStep = 0;
  for (uint32_t t = 20; t <= 10010; t += 10) {
    rig.RunTo(t);
    const int32_t now = rig.Time();
    worstStep = std::max(worstStep, std::abs(now - last - 10));
    last = now;
  }
  // 10 s of a 1% fast card: about 100 ms gained, never more than 1 ms per poll.
  EXPECT_NEAR(rig.Time() - 10000, 100, 15);
  EXPECT_LE(worstStep, 1);
  EXPECT_GE(rig.Clock.WrapTotal(), 10000);  // five wraps of the 2-second ring
}

TEST(SampleClockTest, CountsEveryWrapOnce) {
  TClockRig rig;
  rig.Cursor.StartTick = 5;
  rig.Clock.Start(0);
  rig.RunTo(4500);
  EXPECT_EQ(rig.Clock.WrapTotal(), 4000);
  EXPECT_NEAR(rig.Time(), 4490, 3);  // counted from the first poll that saw the cursor move
}

TEST(SampleClockTest, FallsBackToTheTimerWhenTheCursorStalls) {
  TClockRig rig;
  rig.Cursor.StartTick = 5;
  rig.Clock.Start(0);
  rig.RunTo(1000);
  rig.Freeze();
  rig.RunTo(3000);
  // The frozen cursor slows the clock for the stall time only, then the timer runs it.
  EXPECT_GT(rig.Time(), 2900);
  rig.Cursor.Frozen = false;
  rig.Cursor.StartTick = 3000 - 0;  // moving again, from 0
  const int32_t before = rig.Time();
  rig.RunTo(4000);
  EXPECT_NEAR(rig.Time() - before, 1000, 10);
}

// The output stalls for a while (the cursor stands) and goes on where it stood,
// or its cursor jumps on. The clock never goes back; while the cursor stands it
// runs on, and once the cursor moves again the clock waits for it: within the
// stall's length of the cursor's count throughout, and within MaxOffMs and one
// poll from a stall's length after it on.
TEST(SampleClockTest, FollowsAStallingOrJumpingCursorAndNeverGoesBack) {
  struct {
    uint32_t StallMs;  // how long the cursor stands at 1,000 ms
    int32_t JumpMs;    // how far it jumps on at 1,000 ms
  } cases[] = {{30, 0}, {50, 0}, {200, 0}, {450, 0}, {0, 60}, {0, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stall " << c.StallMs << ", jump " << c.JumpMs);
    TClockRig rig;
    rig.Cursor.StartTick = 5;
    rig.Clock.Start(0);
    rig.RunTo(1000);
    rig.Cursor.FrozenAt = rig.Cursor.Read();
    rig.Cursor.Frozen = c.StallMs > 0;
    rig.Cursor.AheadMs = static_cast<uint32_t>(c.JumpMs);
    const uint32_t resume = 1000 + c.StallMs;
    // The sound the cursor has played by t, from the poll that first saw it move.
    const auto counted = [&](uint32_t t) {
      const int32_t played = t < 1000 ? int32_t(t) : t < resume ? 1000 : int32_t(t - c.StallMs) + c.JumpMs;
      return played - 10;
    };
    int32_t last = rig.Time(), worst = 0, worstAfter = 0;
    for (uint32_t t = 1010; t <= 2500; t += 10) {
      if (t == resume && c.StallMs > 0) {
        rig.Cursor.Frozen = false;
        rig.Cursor.StartTick += c.StallMs;  // on from where it stood
      }
      rig.RunTo(t);
      for (uint32_t at : {t, t + 5}) {  // at the poll and between polls
        rig.Cursor.Now = at;
        const int32_t now = rig.Time();
        EXPECT_GE(now, last) << "at " << at;
        last = now;
        const int32_t off = std::abs(now - counted(at));
        worst = std::max(worst, off);
        if (at >= resume + c.StallMs + 20) worstAfter = std::max(worstAfter, off);
      }
      rig.Cursor.Now = t;
    }
    EXPECT_LE(worst, int32_t(c.StallMs) + TSampleClock::MaxOffMs + 10);
    EXPECT_LE(worstAfter, TSampleClock::MaxOffMs + 10);
    EXPECT_NEAR(rig.Time(), counted(2500), 3);
  }
}

// A cursor trace shaped as Wine gives it: the ms of sound the cursor has passed
// at each ms since the sound began, read in the steps of the mixer's periods,
// and the ms of sound heard then. The clock's thread polls every 10 ms but where
// the process is scripted not to run.
struct TCursorTrace {
  const char* Name;
  std::function<double(double)> Cursor;
  std::function<double(double)> Heard;
  double StepMs = 20;  // Wine's mixer moves the cursor in 20 ms periods
  double SkipFrom = 0, SkipMs = 0;  // no poll from SkipFrom for SkipMs
};

// The trace's cursor at its time T (ms since the sound began): moved to the end
// of each period as the mixer mixes it.
struct TTraceCursor {
  const TCursorTrace& Trace;
  double T = 0;
  uint32_t Read() {
    const double stepped = std::ceil(std::max(0.0, Trace.Cursor(T)) / Trace.StepMs) * Trace.StepMs;
    return static_cast<uint32_t>(static_cast<uint64_t>(stepped * 176.4 / 4) * 4 % 352800);
  }
};

// A reading of the clock at one poll, and the ms of sound heard then.
struct THeardPoll {
  double Heard = 0;
  int32_t Clock = 0;
  bool NearStall = false;
};

// How far at worst the clock was from the sound heard plus its lead (the median
// of clock - heard, which the player cannot see) at the polls away from a stall
// and near it, and whether it ever went back.
struct TTraceResult {
  double Worst = 0, WorstNearStall = 0;
  double WorstHeard = 0;
  bool WentBack = false;
};

TTraceResult Judge(const std::vector<THeardPoll>& polls) {
  std::vector<double> leads;
  for (const THeardPoll& poll : polls)
    if (poll.Heard > 0) leads.push_back(poll.Clock - poll.Heard);
  std::nth_element(leads.begin(), leads.begin() + leads.size() / 2, leads.end());
  const double lead = leads[leads.size() / 2];
  TTraceResult result;
  int32_t last = 0;
  for (const THeardPoll& poll : polls) {
    result.WentBack |= poll.Clock < last;
    last = poll.Clock;
    // Before the sound is heard the clock may still stand at 0, never run ahead.
    double off = std::abs(poll.Clock - poll.Heard - lead);
    if (poll.Heard <= 0 && poll.Clock - lead <= 0) off = 0;
    double& worst = poll.NearStall ? result.WorstNearStall : result.Worst;
    if (off > worst) {
      worst = off;
      result.WorstHeard = poll.Heard;
    }
  }
  return result;
}

// The clock through 3 s of a scripted trace, polled from 100 ms on.
TTraceResult RunTrace(const TCursorTrace& trace) {
  TTraceCursor cursor{trace};
  TSampleClock clock(TCursorSource::Of<&TTraceCursor::Read>(&cursor));
  const uint32_t base = 100000;  // the timer when the sound began
  clock.Start(base - 5);
  std::vector<THeardPoll> polls;
  for (cursor.T = 5; cursor.T <= 3000; cursor.T += 10) {
    if (cursor.T >= trace.SkipFrom && cursor.T < trace.SkipFrom + trace.SkipMs) continue;
    const uint32_t now = base + static_cast<uint32_t>(cursor.T);
    clock.Poll(now);
    if (cursor.T >= 100) polls.push_back({trace.Heard(cursor.T), clock.GetTime(now)});
  }
  return Judge(polls);
}

// A mixer that comes late stands its cursor and then catches up, while what is
// heard never stops; an output that stalls stands its cursor with the sound,
// which then goes on from where it stood. Shaped as Wine's cursor does both: a
// mixer 20-30 ms late every 70-200 ms, moving on a step before catching up or
// not; this process not running for 35-77 ms while its mixer falls up to 84 ms
// behind and catches up over 10-150 ms; the output stalled for 50-300 ms. The
// clock stays within 20 ms of what was heard at every poll and never goes back.
// (A cursor that stands 40 ms while this process runs on time begins a stall as
// much as a late mixer: the clock stands with it, up to 30 ms off if it was late.)
TEST(SampleClockTest, FollowsWhatIsHeardThroughALateMixerAndThroughAStall) {
  const auto realTime = [](double t) { return t; };
  // Every `every` ms from 500 ms on the cursor stands for `late` ms (moving on
  // by `step` ms in its last 10) and then is back on time.
  const auto lateMixer = [](double every, double late, double step) {
    return [=](double t) {
      if (t < 500) return t;
      const double into = std::fmod(t - 500, every);
      if (into >= late) return t;
      return t - into + (into + 10 >= late ? step : 0);
    };
  };
  // From 1,000 ms the cursor stands for `behind` ms, then catches up over `over` ms.
  const auto catchingUp = [](double behind, double over) {
    return [=](double t) {
      if (t < 1000) return t;
      if (t < 1000 + behind) return 1000.0;
      return std::min(t, 1000 + (t - 1000 - behind) * (behind + over) / over);
    };
  };
  // From 1,000 ms the sound stands for `ms`, then goes on from where it stood.
  const auto stalled = [](double ms) { return [=](double t) { return t < 1000 ? t : std::max(1000.0, t - ms); }; };
  const std::vector<TCursorTrace> traces = {
      {"in real time", realTime, realTime},
      {"in real time, every ms", realTime, realTime, 1},
      {"late 20 every 100", lateMixer(100, 20, 0), realTime},
      {"late 30 every 200", lateMixer(200, 30, 0), realTime},
      {"late 30 every 70", lateMixer(70, 30, 0), realTime},
      {"late 30 every 150, a 5 ms step", lateMixer(150, 30, 5), realTime, 1},
      {"late 25 every 200, a 10 ms step", lateMixer(200, 25, 10), realTime, 1},
      {"late 40 while not run for 35 ms", catchingUp(40, 10), realTime, 20, 1000, 35},
      {"not run for 56 ms", catchingUp(60, 100), realTime, 20, 1000, 56},
      {"not run for 66 ms", catchingUp(70, 150), realTime, 20, 1000, 66},
      {"not run for 77 ms", catchingUp(84, 150), realTime, 20, 1000, 77},
      {"not run for 77 ms, caught up over 100", catchingUp(84, 100), realTime, 20, 1000, 77},
      {"stalled 50 ms", stalled(50), stalled(50)},
      {"stalled 100 ms", stalled(100), stalled(100)},
      {"stalled 300 ms", stalled(300), stalled(300)},
      {"stalled 100 ms, in 10 ms steps", stalled(100), stalled(100), 10},
  };
  for (const TCursorTrace& trace : traces) {
    SCOPED_TRACE(trace.Name);
    const TTraceResult result = RunTrace(trace);
    EXPECT_LE(result.Worst, 20) << " ms off at " << result.WorstHeard << " ms heard";
    EXPECT_FALSE(result.WentBack);
  }
}

// A recorded trace (tests/data/clock-traces): the timer and the cursor at each
// of the clock's polls (C), and at each of the capture test's polls the timer
// and the ms of sound then heard from the sink (P); S is when a stall was asked
// for (0 for none).
struct TRecordedTrace {
  uint32_t StallTick = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Cursor;  // (tick, cursor)
  std::vector<std::pair<uint32_t, double>> Heard;     // (tick, ms heard)
  size_t Next = 0;
  uint32_t Read() { return Cursor[Next].second; }
};

TRecordedTrace ReadTrace(const std::string& path) {
  TRecordedTrace trace;
  std::ifstream file(path);
  std::string kind;
  while (file >> kind) {
    if (kind == "S") {
      file >> trace.StallTick;
    } else if (kind == "C") {
      uint32_t tick = 0, cursor = 0;
      file >> tick >> cursor;
      trace.Cursor.emplace_back(tick, cursor);
    } else if (kind == "P") {
      uint32_t tick = 0;
      double heard = 0;
      file >> tick >> heard;
      trace.Heard.emplace_back(tick, heard);
    } else {
      std::getline(file, kind);  // a comment
    }
  }
  return trace;
}

// Traces recorded under Wine by the clock's capture test: four of plain play,
// eight with the output stalled for 50 ms so that its cursor stands with the
// sound. Replayed, the clock is within 20 ms of what was heard plus its lead at
// every poll; near a stall (from asking for it to 250 ms after) within 30 ms,
// since the cursor shows a stall only at the 20 ms step it does not take, seen
// at the next poll.
TEST(SampleClockTest, FollowsWhatWasHeardInRecordedWineTraces) {
  for (const char* name : {"plain-1", "plain-2", "plain-3", "plain-4", "stall-1", "stall-2", "stall-3", "stall-4",
                           "stall-5", "stall-6", "stall-7", "stall-8"}) {
    SCOPED_TRACE(name);
    TRecordedTrace trace = ReadTrace(TestDataDir() + "/clock-traces/" + name + ".txt");
    ASSERT_FALSE(trace.Cursor.empty());
    ASSERT_FALSE(trace.Heard.empty());
    TSampleClock clock(TCursorSource::Of<&TRecordedTrace::Read>(&trace));
    clock.Start(trace.Heard[0].first);  // the first reading starts the clock
    std::vector<THeardPoll> polls;
    for (const auto& [tick, heard] : trace.Heard) {
      for (; trace.Next < trace.Cursor.size() && trace.Cursor[trace.Next].first <= tick; ++trace.Next)
        clock.Poll(trace.Cursor[trace.Next].first);
      const bool nearStall = trace.StallTick > 0 && tick > trace.StallTick && tick < trace.StallTick + 250;
      polls.push_back({heard, clock.GetTime(tick), nearStall});
    }
    const TTraceResult result = Judge(polls);
    EXPECT_LE(result.Worst, 20);
    EXPECT_LE(result.WorstNearStall, 30);
    EXPECT_FALSE(result.WentBack);
  }
}

TEST(SampleClockTest, ACursorThatNeverMovesStillGivesAClock) {
  TClockRig rig;
  rig.Cursor.StartTick = 0xFFFFFFF0u;  // stays at 0
  rig.Clock.Start(0);
  rig.RunTo(400);
  EXPECT_EQ(rig.Time(), 0);
  rig.RunTo(1500);
  EXPECT_NEAR(rig.Time(), 1000, 15);
}

TEST(SampleClockTest, StopAndRestartResumeAtTheStoredTime) {
  TClockRig rig;
  rig.Cursor.StartTick = 5;
  rig.Clock.Start(0);
  rig.RunTo(1000);
  rig.Clock.Stop(rig.Cursor.Now);
  const int32_t stopped = rig.Time();
  rig.Cursor.Now += 500;  // GetTime runs on with the timer while stopped
  EXPECT_NEAR(rig.Time(), stopped + 500, 1);
  rig.Cursor.StartTick = rig.Cursor.Now + 5;
  rig.Clock.Start(rig.Cursor.Now);
  EXPECT_EQ(rig.Time(), 0);  // waiting again for the cursor
  rig.RunTo(rig.Cursor.Now + 20);
  EXPECT_NEAR(rig.Time(), 1000, 25);
}

}  // namespace
