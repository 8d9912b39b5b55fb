// The counting signal the capture tests play, and the reading of a capture:
// sums of every slot count decode exactly, and a gap, a repeat, a loss or a fade
// in a capture shows as the join the tests look for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PcmFade.h"
#include "kxCountingSignal.h"

namespace {

TEST(CountingSignal, EverySumOfTheSlotsGivesEachSlotItsCountBack) {
  for (const int32_t slots : {1, 2, 4, 8}) {
    SCOPED_TRACE(slots);
    const uint32_t frames = 70000;  // past the wrap of every slot's count but the single one's
    std::vector<int32_t> sum(size_t{frames} * 2, 0);
    for (int32_t slot = 0; slot < slots; ++slot) {
      // Each source from its own first frame, as channels started at different times.
      const std::vector<int16_t> samples = TCountingSignal{slots, slot}.Samples(1000u * slot * slot + 65000u * (slot % 2), frames);
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += samples[i];
    }
    std::vector<int16_t> mixed(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) {
      ASSERT_GE(sum[i], -32768);
      ASSERT_LE(sum[i], 32767);
      mixed[i] = static_cast<int16_t>(sum[i]);
    }
    for (int32_t slot = 0; slot < slots; ++slot) {
      const TCountingSignal signal{slots, slot};
      const std::vector<TCountRun> runs = FindCountRuns(mixed, signal);
      ASSERT_EQ(runs.size(), 1u) << "slot " << slot;
      EXPECT_EQ(runs[0].At, 0);
      EXPECT_EQ(runs[0].Length, frames);
      EXPECT_EQ(runs[0].First, (1000u * slot * slot + 65000u * (slot % 2) + 1) % signal.Modulus());
    }
  }
}

// One source's capture: 200 silent frames, then the signal with the damage a
// case puts in, then silence again.
struct TDamage {
  const char* Name;
  uint32_t At;        // signal frames before the damage
  int32_t Silence;    // silent frames inserted there
  int32_t Shift;      // then the count goes on this many frames further (< 0 repeats)
  int32_t Faded;      // frames scaled by a fade around there
  size_t Runs;
  TCountJoin Join;
};

std::vector<int16_t> Captured(const TDamage& damage) {
  const TCountingSignal signal;
  std::vector<int16_t> capture(400, 0);
  const std::vector<int16_t> before = signal.Samples(0, damage.At);
  capture.insert(capture.end(), before.begin(), before.end());
  for (int32_t i = 0; i < damage.Faded; ++i) {
    int16_t left = 0, right = 0;
    signal.Frame(damage.At + static_cast<uint32_t>(i), left, right);
    const double gain = 1.0 - double(i + 1) / (damage.Faded + 1);
    capture.push_back(static_cast<int16_t>(std::lround(left * gain)));
    capture.push_back(static_cast<int16_t>(std::lround(right * gain)));
  }
  capture.insert(capture.end(), size_t(damage.Silence) * 2, 0);
  const std::vector<int16_t> after =
      signal.Samples(static_cast<uint32_t>(int64_t{damage.At} + damage.Faded + damage.Shift), 5000);
  capture.insert(capture.end(), after.begin(), after.end());
  capture.insert(capture.end(), 400, 0);
  return capture;
}

TEST(CountingSignal, ACaptureShowsGapsRepeatsLossesAndFadesAsJoins) {
  const TDamage cases[] = {
      {"whole", 3000, 0, 0, 0, 1, {}},
      {"silence, nothing lost", 3000, 441, 0, 0, 2, {441, 0}},
      {"heard twice", 3000, 0, -1764, 0, 2, {0, -1764}},
      {"lost", 3000, 0, 93, 0, 2, {0, 93}},
      {"silence and lost", 3000, 130, 40, 0, 2, {130, 40}},
      {"a fade out and in", 70000, 0, 0, 441, 2, {441, 441}},
  };
  for (const TDamage& damage : cases) {
    SCOPED_TRACE(damage.Name);
    const std::vector<TCountRun> runs = FindCountRuns(Captured(damage), TCountingSignal{});
    ASSERT_EQ(runs.size(), damage.Runs);
    EXPECT_EQ(runs[0].At, 200);
    EXPECT_EQ(runs[0].First, 1u);
    if (damage.Runs < 2) continue;
    const TCountJoin join = JoinsOf(runs, TCountingSignal{})[0];
    // A fade keeps a few of its first frames exact (their gain rounds back).
    EXPECT_NEAR(double(join.Frames), double(damage.Join.Frames), damage.Faded ? 8 : 0);
    EXPECT_NEAR(double(join.Skipped), double(damage.Join.Skipped), damage.Faded ? 8 : 0);
  }
}

TEST(CountingSignal, AnEndedSlotIsSilentWhileTheOthersPlayOn) {
  std::vector<int16_t> mixed = TCountingSignal{4, 1}.Samples(0, 2000);
  const std::vector<int16_t> ended = TCountingSignal{4, 3}.Samples(0, 1000);
  for (size_t i = 0; i < ended.size(); ++i) mixed[i] = static_cast<int16_t>(mixed[i] + ended[i]);
  EXPECT_EQ(FirstNonSilent(mixed, TCountingSignal{4, 3}, 1000, 2000), -1);
  EXPECT_EQ(FirstNonSilent(mixed, TCountingSignal{4, 3}, 0, 2000), 0);
  EXPECT_EQ(FindCountRuns(mixed, TCountingSignal{4, 1}).size(), 1u);
}

// A move of one source from frame 44,100 to frame 88,200 of the signal, as the
// channels play it: the old sound faded out from oldFadeAt (capture frames), the
// new one faded in from newFadeAt, both through the channels' own fade, summed as
// the mixer sums them.
std::vector<int16_t> Moved(int64_t oldFadeAt, int64_t newFadeAt, int32_t fadeFrames) {
  const int64_t frames = 6000;
  std::vector<int16_t> oldSound = TCountingSignal{}.Samples(44100, frames);
  TPcmFade fadeOut(16, 2);
  fadeOut.StartFadeOut(fadeFrames);
  const auto tail = static_cast<size_t>(oldFadeAt) * 2;
  fadeOut.CopyFaded(reinterpret_cast<uint8_t*>(oldSound.data() + tail), reinterpret_cast<uint8_t*>(oldSound.data() + tail),
                    static_cast<uint32_t>((oldSound.size() - tail) * 2), {});
  std::vector<int16_t> newSound = TCountingSignal{}.Samples(88200, static_cast<uint32_t>(frames - newFadeAt));
  TPcmFade fadeIn(16, 2);
  fadeIn.StartFadeIn(fadeFrames);
  fadeIn.CopyFaded(reinterpret_cast<uint8_t*>(newSound.data()), reinterpret_cast<uint8_t*>(newSound.data()),
                   static_cast<uint32_t>(newSound.size() * 2), {});
  std::vector<int16_t> heard(oldSound);
  for (size_t i = 0; i < newSound.size(); ++i) {
    const int32_t sum = heard[static_cast<size_t>(newFadeAt) * 2 + i] + newSound[i];
    heard[static_cast<size_t>(newFadeAt) * 2 + i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
  }
  return heard;
}

TEST(CountingSignal, AMoveShowsWhichSoundBeganFirstAndHowLongBothSound) {
  // The break alone is alike for the new sound 300 frames early and 300 late.
  const struct {
    const char* Name;
    int64_t NewFadeAt;
  } cases[] = {{"the new sound while the old plays on", 1400}, {"a crossfade", 2000},
               {"the new sound halfway into the fade", 2220}, {"the new sound as the fade ends", 2441},
               {"the new sound 300 frames after", 2741}};
  const int64_t oldFadeAt = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int16_t> heard = Moved(oldFadeAt, c.NewFadeAt, 441);
    const std::vector<TCountRun> runs = FindCountRuns(heard, TCountingSignal{});
    ASSERT_EQ(runs.size(), 2u);
    const TSoundCrossing crossing = FindCrossing(heard, runs[0], runs[1], 441);
    EXPECT_NEAR(double(crossing.OldFadeAt), double(oldFadeAt), 1);
    EXPECT_NEAR(double(crossing.NewFadeAt), double(c.NewFadeAt), 1);
    EXPECT_NEAR(double(crossing.Overlap(441)), double(oldFadeAt + 441 - c.NewFadeAt), 2);
    EXPECT_LT(crossing.Error, 1.0);
  }
}

}  // namespace
