// The ring arithmetic of the output buffers and the show clock's slew, driven
// by scripted cursors.
#include <gtest/gtest.h>

#include <cmath>

#include "SampleClock.h"
#include "WaveRing.h"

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
// nominal rate from `startTick` on, `AheadMs` further on (or stands still). A
// late mixer (LateEveryMs > 0) holds the cursor back for the first LateMs of
// every LateEveryMs of play from LateFromMs on, moving it on by LateStepMs in
// its last poll, and then catches up.
struct TScriptedCursor {
  uint32_t Now = 0;
  uint32_t StartTick = 0;
  uint32_t AheadMs = 0;
  double Speed = 1.0;
  bool Frozen = false;
  uint32_t FrozenAt = 0;
  uint32_t LateEveryMs = 0;
  uint32_t LateFromMs = 0;
  uint32_t LateMs = 0;
  uint32_t LateStepMs = 0;
  uint32_t Read() {
    if (Now < StartTick) return 0;
    if (Frozen) return FrozenAt;
    uint32_t played = Now - StartTick;
    if (LateEveryMs > 0 && played >= LateFromMs && (played - LateFromMs) % LateEveryMs < LateMs) {
      const uint32_t lateFor = (played - LateFromMs) % LateEveryMs;
      played -= lateFor;
      if (lateFor + 10 >= LateMs) played += LateStepMs;
    }
    const double bytes = (played + AheadMs) * 176.4 * Speed;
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

// A mixer that comes late holds the cursor for 20-40 ms (and may move it on by
// a step in between, as one whose cursor moves in 20 ms periods does) and then
// catches up: what is heard never stopped, so the clock never stands and stays
// on the sound's own time. An output that stalls for 50-300 ms holds its cursor
// as long and then plays on from where it stood: the clock stands until the
// cursor reaches it.
TEST(SampleClockTest, RunsOnThroughALateMixerAndWaitsThroughAStall) {
  struct {
    uint32_t LateEveryMs, LateMs, LateStepMs;
  } late[] = {{100, 20, 0}, {200, 30, 0}, {70, 30, 0}, {150, 30, 5}, {200, 25, 10}, {60, 30, 5}, {200, 40, 20}};
  for (const auto& c : late) {
    SCOPED_TRACE(testing::Message() << "late " << c.LateMs << " ms every " << c.LateEveryMs << ", step " << c.LateStepMs);
    TClockRig rig;
    rig.Cursor.StartTick = 5;
    rig.Clock.Start(0);
    rig.RunTo(500);
    rig.Cursor.LateFromMs = 500;
    rig.Cursor.LateEveryMs = c.LateEveryMs;
    rig.Cursor.LateMs = c.LateMs;
    rig.Cursor.LateStepMs = c.LateStepMs;
    int32_t last = rig.Time(), worst = 0, shortestStep = 10;
    for (uint32_t t = 510; t <= 3000; t += 10) {
      rig.RunTo(t);
      const int32_t now = rig.Time();
      shortestStep = std::min(shortestStep, now - last);
      last = now;
      worst = std::max(worst, std::abs(now - int32_t(t - 10)));  // the cursor's true time
    }
    EXPECT_GE(shortestStep, 9);
    EXPECT_LE(worst, 20);
  }
  for (const uint32_t stallMs : {50u, 100u, 300u}) {
    SCOPED_TRACE(testing::Message() << "stall " << stallMs);
    TClockRig rig;
    rig.Cursor.StartTick = 5;
    rig.Clock.Start(0);
    rig.RunTo(1000);
    rig.Freeze();
    rig.RunTo(1000 + stallMs);
    rig.Cursor.Frozen = false;
    rig.Cursor.StartTick += stallMs;
    int32_t last = rig.Time(), stoodMs = 0, worstAfter = 0;
    for (uint32_t t = 1010 + stallMs; t <= 2500; t += 10) {
      rig.RunTo(t);
      const int32_t now = rig.Time();
      if (now == last) stoodMs += 10;
      last = now;
      if (t >= 1000 + 2 * stallMs + 20)
        worstAfter = std::max(worstAfter, std::abs(now - int32_t(t - stallMs - 10)));
    }
    // It stood for about what the stall put it ahead, and follows the cursor after.
    EXPECT_GE(stoodMs, int32_t(stallMs) - 30);
    EXPECT_LE(worstAfter, TSampleClock::MaxOffMs + 10);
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
