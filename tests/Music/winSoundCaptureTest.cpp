// What the listener hears, under Wine: the counting signal played through the
// music player (and, for the sound path itself, through a plain DirectSound
// program), recorded from the test environment's sink (tools/test-env.sh) and
// aligned with what was sent frame by frame. A break in a slot's count is a
// fade, a gap, a repeat or a loss; how the runs of the count join tells which.
// The show clock is read against the sound heard at the same moment, which the
// capture watch (kxCaptureWatch.h) places in time.
//
// The sound path of the environment may still lose a period on an overloaded
// machine (then the plain program shows it too): each case is tried up to three
// times, and a fault of the player shows in every attempt.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MusicClasses.h"
#include "MusicTestSupport.h"
#include "kxCaptureWatch.h"
#include "kxCountingSignal.h"
#include "kxTestSupport.h"
#include "kxUTF8.h"
#include "qpTime.h"

namespace {

constexpr int64_t FadeFrames = 441;  // the channels' 10 ms fades
// Frames a join may take beyond a fade: the mixer starts a buffer on its own
// period (10 ms) and a refill pass may come a few ms after a stop.
constexpr int64_t SlackFrames = 441;

const char* CapturePath() { return std::getenv("KX_SOUND_CAPTURE"); }

// Runs the action while the sink records; what it played from the action on.
std::vector<int16_t> Capture(const std::function<void()>& action) {
  SleepMs(200);
  TCaptureWatch watch(CapturePath());
  action();
  SleepMs(500);  // what the sink played reaches the file
  watch.Finish();
  return watch.Samples();
}

// A 16-bit stereo 44.1 kHz WAV of the slot's counting signal, in the temp folder.
WideString CountingWav(const std::string& name, uint32_t frames, const TCountingSignal& signal) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + name;
  TWavFile wav;
  const std::vector<int16_t> samples = signal.Samples(0, frames);
  wav.Data.resize(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    wav.Data[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    wav.Data[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  const TByteVector bytes = wav.Bytes();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return UTF8ToWide(path);
}

std::string Describe(const std::vector<TCountRun>& runs, const TCountingSignal& signal) {
  std::string text;
  const std::vector<TCountJoin> joins = JoinsOf(runs, signal);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0)
      text += "  then " + std::to_string(joins[i - 1].Frames) + " frames, " + std::to_string(joins[i - 1].Skipped) +
              " counts on\n";
    text += "  run at " + std::to_string(runs[i].At) + ": count " + std::to_string(runs[i].First) + ", " +
            std::to_string(runs[i].Length) + " frames\n";
  }
  return text.empty() ? "  nothing heard\n" : text;
}

// Tries a case up to three times; each attempt gives its verdict ("" when
// right) and the case fails with the last one.
void Attempts(const std::function<std::string()> attempt) {
  ASSERT_NE(CapturePath(), nullptr) << "the test environment records the sink (tools/test-env.sh)";
  std::string verdict;
  for (int i = 0; i < 3; ++i) {
    verdict = attempt();
    if (verdict.empty()) return;
    std::printf("attempt %d:\n%s", i + 1, verdict.c_str());
  }
  ADD_FAILURE() << verdict;
}

// A slot heard without a gap, a repeat or a loss: each break of its count is
// no longer than a fade and the count goes on by exactly the frames it took.
std::string Continuous(const std::vector<TCountRun>& runs, const TCountingSignal& signal) {
  const auto modulus = static_cast<int64_t>(signal.Modulus());
  for (const TCountJoin& join : JoinsOf(runs, signal))
    if ((join.Frames - join.Skipped) % modulus != 0 || join.Frames > FadeFrames + SlackFrames)
      return "a break in the count:\n";
  return "";
}

// Plays a channel of the file from its start with a 10 ms fade-in, does what the
// case asks of it meanwhile, frees it and gives the runs of the count heard.
std::vector<TCountRun> HeardRuns(TMusicPlayer* player, const WideString& wav,
                                 const std::function<void(TChannel*)>& meanwhile) {
  const std::vector<int16_t> heard = Capture([&] {
    TChannel* channel = player->CreateChannel(wav, -1);
    channel->Play(10);
    meanwhile(channel);
    Free(channel);
  });
  return FindCountRuns(heard, TCountingSignal{});
}

TEST(SoundCapture, APlainDirectSoundProgramIsHeardWithoutAGap) {
  const std::string exe = TestBinDir() + "\\winPlainDirectSound.exe";
  int32_t clean = 0;
  std::string report;
  for (int run = 0; run < 10; ++run) {
    const std::vector<int16_t> heard = Capture([&] { EXPECT_EQ(RunProgramClosingBoxes(exe, "4", 30000, nullptr), 0); });
    const std::vector<TCountRun> runs = FindCountRuns(heard, TCountingSignal{});
    // Whole from its first 10 ms on: the player's own sounds begin with a fade of
    // that length, so what the capture tests rely on is no break after it. (At the
    // full test run's load a stream's first 2-3 ms were once not heard.)
    const bool whole = runs.size() == 1 && runs[0].First <= FadeFrames + 1 && runs[0].Last() == 4 * 44100;
    clean += whole;
    if (!whole) report += "run " + std::to_string(run + 1) + ":\n" + Describe(runs, TCountingSignal{});
  }
  std::printf("%d of 10 runs heard whole\n%s", clean, report.c_str());
  EXPECT_EQ(clean, 10) << report;
}

TEST(SoundCapture, ASoundPlaysExactFromItsFadeInToItsLastFrame) {
  const uint32_t frames = 3 * 44100;
  const WideString wav = CountingWav("kx-count-whole.wav", frames, TCountingSignal{});
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  Attempts([&]() -> std::string {
    const std::vector<TCountRun> runs = HeardRuns(player, wav, [](TChannel*) { SleepMs(3300); });
    if (runs.size() == 1 && runs[0].First <= FadeFrames + 1 && runs[0].Last() == frames) return "";
    return "not one run from the fade-in to the end:\n" + Describe(runs, TCountingSignal{});
  });
  Free(player);
}

TEST(SoundCapture, PauseAndResumeRepeatNothingAndLoseNothing) {
  const uint32_t frames = 3 * 44100;
  const WideString wav = CountingWav("kx-count-pause.wav", frames, TCountingSignal{});
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  Attempts([&]() -> std::string {
    const std::vector<TCountRun> runs = HeardRuns(player, wav, [](TChannel* channel) {
      SleepMs(1000);
      channel->Stop(10);
      SleepMs(400);
      channel->Play(10);
      SleepMs(2500);
    });
    const std::string heardText = Describe(runs, TCountingSignal{});
    if (runs.size() != 2 || runs[1].Last() != frames) return "not two runs, the second to the end:\n" + heardText;
    // What lies between the two exact runs is the fade-out and the fade-in.
    const TCountJoin join = JoinsOf(runs, TCountingSignal{})[0];
    std::printf("between the runs %lld frames, the count %lld on (two fades: %lld)\n",
                static_cast<long long>(join.Frames), static_cast<long long>(join.Skipped),
                static_cast<long long>(2 * FadeFrames));
    if (join.Skipped < 0) return "heard twice:\n" + heardText;
    if (join.Skipped > 2 * FadeFrames + SlackFrames) return "lost:\n" + heardText;
    return "";
  });
  Free(player);
}

TEST(SoundCapture, SetPositionWhilePlayingGoesOnExactlyFromTheNewPosition) {
  const uint32_t frames = 4 * 44100;
  const WideString wav = CountingWav("kx-count-seek.wav", frames, TCountingSignal{});
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  // From about 1 s to 2 s: there the two counts differ in both samples (left
  // negative against positive, right 0 against 1), so the model tells them apart.
  constexpr int64_t newFrame = 2000 * 441 / 10;
  Attempts([&]() -> std::string {
    const std::vector<int16_t> heard = Capture([&] {
      TChannel* channel = player->CreateChannel(wav, -1);
      channel->Play(10);
      SleepMs(1000);
      channel->SetPosition(2000);
      SleepMs(2300);
      Free(channel);
    });
    const std::vector<TCountRun> runs = FindCountRuns(heard, TCountingSignal{});
    const std::string heardText = Describe(runs, TCountingSignal{});
    // The old sound exact up to its fade-out, the new one from 2,000 ms to the end.
    if (runs.size() != 2 || runs[1].Last() != frames) return "not two runs, the second to the end:\n" + heardText;
    // Between them the old sound fades out and the new one fades in: the new one
    // begins where the old one's fade ends (measured by the old buffer's cursor,
    // which the mixer moves in the same steps as the new one's), so they sound
    // together, or leave silence between them, for no longer than the fade. More
    // overlap is the old sound playing on unfaded under the new one, more silence
    // a gap (before that cursor was used: from 4 ms before the fade's start to
    // 9 ms after its end, the mixer's period either way).
    const TSoundCrossing crossing = FindCrossing(heard, runs[0], runs[1], FadeFrames);
    const int64_t overlap = crossing.Overlap(FadeFrames);
    char line[200];
    std::snprintf(line, sizeof(line), "both sound for %lld frames (the model off by %.1f per sample)\n",
                  static_cast<long long>(overlap), crossing.Error);
    std::printf("%s", line);
    if (crossing.Error > 4) return "the break is no fade-out and fade-in:\n" + heardText + line;
    // The count the new sound's fade-in began with.
    const int64_t newBegan = int64_t{runs[1].First} - 1 - (runs[1].At - crossing.NewFadeAt);
    if (std::abs(newBegan - newFrame) > 8) return "not from 2,000 ms:\n" + heardText + line;
    if (std::abs(overlap) > FadeFrames) return "not where the old fade ends:\n" + heardText + line;
    return "";
  });
  Free(player);
}

// Channels playing at once, one per slot: each heard exactly in the sum.
std::string PlaySlots(TMusicPlayer* player, int32_t slots, uint32_t frames, int32_t killed) {
  std::vector<WideString> files;
  for (int32_t slot = 0; slot < slots; ++slot)
    files.push_back(CountingWav("kx-count-slot" + std::to_string(slot) + ".wav", frames, TCountingSignal{slots, slot}));
  const std::vector<int16_t> heard = Capture([&] {
    std::vector<TChannel*> channels;
    for (const WideString& file : files) channels.push_back(player->CreateChannel(file, -1));
    for (TChannel* channel : channels) channel->Play(10);
    SleepMs(frames / 44 / 2);
    if (killed >= 0) {
      // Stopped and freed mid-sound while the player's volume walk goes over its
      // channels (at the same volume, so every slot still sums exactly).
      std::atomic<bool> freed{false};
      std::thread walk([&] {
        while (!freed.load()) {
          player->SetVolume(1.0f);
          SleepMs(1);
        }
      });
      Free(channels[killed]);
      channels[killed] = nullptr;
      freed.store(true);
      walk.join();
    }
    SleepMs(frames / 44 / 2 + 300);
    for (TChannel* channel : channels) Free(channel);
  });
  std::vector<std::vector<TCountRun>> runs;
  int64_t steadyEnd = INT64_MAX;  // where the first of the others begins its end (its fade spills into every field)
  for (int32_t slot = 0; slot < slots; ++slot) {
    runs.push_back(FindCountRuns(heard, TCountingSignal{slots, slot}));
    if (slot != killed && !runs.back().empty()) steadyEnd = std::min(steadyEnd, runs.back().back().End());
  }
  for (int32_t slot = 0; slot < slots; ++slot) {
    const TCountingSignal signal{slots, slot};
    const std::string text = "slot " + std::to_string(slot) + ":\n" + Describe(runs[slot], signal);
    if (runs[slot].empty()) return "nothing heard of " + text;
    const std::string continuous = Continuous(runs[slot], signal);
    if (!continuous.empty()) return continuous + text;
    const int64_t span = runs[slot].back().End() - runs[slot].front().At;
    if (slot == killed) {
      // Half of it, then its fade, then nothing while the others play on.
      if (span > frames * 3 / 4) return "heard after it was freed: " + text;
      if (FirstNonSilent(heard, signal, runs[slot].back().End() + FadeFrames, steadyEnd) >= 0)
        return "sound after its fade: " + text;
    } else if (span < frames - FadeFrames - SlackFrames || span > frames) {
      return "not heard whole: " + text;
    }
  }
  return "";
}

TEST(SoundCapture, FourChannelsAreHeardSummedExactlyAndOneKilledWhileTheVolumeChangesFadesOut) {
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  Attempts([&] { return PlaySlots(player, 4, 2 * 44100, 2); });
  Free(player);
}

TEST(SoundCapture, EightChannelsAtOnceAreEachHeardWhole) {
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  Attempts([&] { return PlaySlots(player, 8, 2 * 44100, -1); });
  Free(player);
}

// Runs a program of the host (a Unix command line) and waits for it.
void RunHostCommand(std::string line) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

// Suspends the sink for the ms (the output stalls), through the environment's
// own sound server.
void StallSink(int32_t ms) {
  RunHostCommand("Z:\\usr\\bin\\pactl suspend-sink null 1");
  SleepMs(ms);
  RunHostCommand("Z:\\usr\\bin\\pactl suspend-sink null 0");
}

// Stalls the output for the ms so that its cursor stands with the sound
// (tools/stall-sink.sh).
void StallOutput(int32_t ms) {
  RunHostCommand("Z:\\bin\\bash " + std::string(KX_TEST_DATA_DIR) + "/../../tools/stall-sink.sh " +
                 std::to_string(ms / 1000.0));
}

TEST(SoundCapture, TheEndOfASoundIsHeardInFullAlsoWhenTheOutputStalls) {
  // As long as the ring, so it ends where a refill pass ends the queue: a release
  // that came before the cursor reached that end would cut the sound. (A shorter
  // sound ends inside the prefill or the first refill, with silence queued after
  // it, and would hide that.) Two at once, one per slot of the signal, each
  // released on its own: 30 ends heard in 15 captures.
  const uint32_t frames = 2 * 44100;
  const int32_t slots = 2;
  std::vector<WideString> files;
  for (int32_t slot = 0; slot < slots; ++slot)
    files.push_back(CountingWav("kx-count-end" + std::to_string(slot) + ".wav", frames, TCountingSignal{slots, slot}));
  TMusicPlayer* player = MusicPlayerFactory();
  ASSERT_NE(player, nullptr);
  int32_t whole = 0;
  std::string report;
  const int32_t runs = 15;
  for (int32_t run = 0; run < runs; ++run) {
    // Every third with the sink suspended for 50 ms near the end (Wine's cursor
    // runs on into its own buffer meanwhile), every third but one with the output
    // stalled so that the cursor stands with the sound, as the release waits for.
    const bool suspend = run % 3 == 2, stall = run % 3 == 1;
    const std::vector<int16_t> heard = Capture([&] {
      std::vector<TChannel*> channels;
      for (const WideString& file : files) channels.push_back(player->CreateChannel(file, -1));
      for (TChannel* channel : channels) channel->Play(10);
      SleepMs(1850);
      if (suspend) StallSink(50);
      if (stall) StallOutput(50);
      // The killer releases each ended instance once its cursor passed the end
      // (freeing the channel before would fade out what is still queued).
      for (TChannel* channel : channels) {
        for (int32_t waited = 0; channel->IsPlaying() && waited < 3000; waited += 10) SleepMs(10);
        Free(channel);
      }
    });
    for (int32_t slot = 0; slot < slots; ++slot) {
      const TCountingSignal signal{slots, slot};
      const std::vector<TCountRun> found = FindCountRuns(heard, signal);
      // The count of the last run's last frame is the sound's last (modulo the field).
      const bool end = !found.empty() && (uint64_t{found.back().Last()}) % signal.Modulus() == frames % signal.Modulus();
      whole += end;
      if (!end)
        report += "run " + std::to_string(run + 1) + (suspend ? " (sink suspended)" : stall ? " (stalled)" : "") +
                  ", slot " + std::to_string(slot) +
                  ":\n" + Describe(found, signal);
    }
  }
  Free(player);
  std::printf("the end heard in %d of %d sounds\n%s", whole, runs * slots, report.c_str());
  EXPECT_EQ(whole, runs * slots) << report;
}

// The ms of the sound heard at capture frame f: counted on from the exact run at
// or before it (the first run begins after the fade-in, so the count runs back
// from it to the sound's start); 0 before the sound began.
double HeardMs(const std::vector<TCountRun>& runs, double f) {
  if (runs.empty()) return 0;
  size_t r = 0;
  while (r + 1 < runs.size() && double(runs[r + 1].At) <= f) ++r;
  const double frame = double(runs[r].First) - 1 + (f - double(runs[r].At));
  return frame <= 0 ? 0 : frame / 44.1;
}

struct TClockPoll {
  double At = 0;  // s since the capture watch began
  double Clock = 0;
};

// How far the sink's sound lags behind the output's cursor at most: the sound
// server's queue (tools/test-env.sh), which Wine's cursor does not count, and a
// mixer period.
double HiddenLatencyMs() {
  const char* queued = std::getenv("PULSE_LATENCY_MSEC");
  return (queued ? std::atof(queued) : 0) + 50;
}

// Starts a new player's clock and a sound with it, polls the clock every 10 ms
// while the sound plays and compares each reading with the ms of the sound heard
// at that moment. The clock leads what is heard by the output's latency past its
// cursor, a constant the player cannot see (the median lead): what it must
// follow within 20 ms is the sound heard plus that lead. With a stall at 1.5 s
// whose cursor stands with the sound (tools/stall-sink.sh: a sink suspended
// alone leaves Wine's cursor running on, at two thirds of its pace for three
// times the stall, which no clock that reads it can follow), the cursor shows
// the stall only at the 20 ms step it does not take, seen at the next poll: from
// the stall's start until 100 ms after it the clock may be 30 ms off.
std::string ClockAgainstHeard(const WideString& wav, bool stalled) {
  TMusicPlayer* player = MusicPlayerFactory();
  TChannel* channel = player->CreateChannel(wav, -1);
  SleepMs(200);
  TCaptureWatch watch(CapturePath());
  SleepMs(100);  // a few pieces of the recorder before the sound
  std::vector<TClockPoll> polls;
  polls.push_back({watch.Now(), player->GetClockTime()});  // the first reading starts the clock
  channel->Play(0);
  std::thread stall;
  double stallFrom = 1e9;
  while (polls.back().At < 3.0) {
    SleepMs(10);
    if (stalled && !stall.joinable() && polls.back().At > 1.5) {
      stallFrom = watch.Now();
      stall = std::thread([] { StallOutput(50); });
    }
    polls.push_back({watch.Now(), player->GetClockTime()});
  }
  if (stall.joinable()) stall.join();
  Free(channel);
  Free(player);
  SleepMs(300);
  watch.Finish();
  const std::vector<TCountRun> runs = FindCountRuns(watch.Samples(), TCountingSignal{});
  if (runs.empty()) return "nothing heard\n";
  std::vector<double> heard, leads;
  for (const TClockPoll& poll : polls) {
    heard.push_back(HeardMs(runs, watch.FrameAt(poll.At)));
    if (heard.back() > 0) leads.push_back(poll.Clock - heard.back());
  }
  if (leads.size() < polls.size() / 2) return "the sound heard at too few polls\n";
  std::nth_element(leads.begin(), leads.begin() + leads.size() / 2, leads.end());
  const double lead = leads[leads.size() / 2];
  // Near the stall: from asking for it (the host's programs start in 20-40 ms)
  // until 200 ms after it was to end.
  const auto nearStall = [&](size_t i) { return polls[i].At > stallFrom && polls[i].At < stallFrom + 0.25; };
  double furthest = 0, furthestNear = 0, worst = 0, stood = 0;
  size_t worstPoll = 0, standFrom = 0;
  for (size_t i = 0; i < polls.size(); ++i) {
    // Before the sound is heard the clock may still stand at 0, never run ahead.
    double off = polls[i].Clock - heard[i] - lead;
    if (heard[i] <= 0 && off < 0) off = 0;
    const bool close = nearStall(i);
    double& furthestHere = close ? furthestNear : furthest;
    furthestHere = std::max(furthestHere, std::abs(off));
    const double over = std::abs(off) - (close ? 30 : 20);
    if (over > worst) {
      worst = over;
      worstPoll = i;
    }
    // How long the sound stood near the stall.
    if (heard[i] - heard[standFrom] > 1) standFrom = i;
    if (nearStall(i)) stood = std::max(stood, (polls[i].At - polls[standFrom].At) * 1000);
  }
  char line[240];
  std::snprintf(line, sizeof(line), "lead %.0f ms; clock off by %.0f ms at most%s (%d polls)\n", lead, furthest,
                stalled ? (", near the stall " + std::to_string(int(furthestNear)) + " (the sound stood " +
                           std::to_string(int(stood)) + " ms from " + std::to_string(stallFrom) + " s)").c_str()
                        : "",
                int(polls.size()));
  std::printf("%s", line);
  if (lead < -20 || lead > HiddenLatencyMs()) return std::string("the clock is not what was heard: ") + line;
  if (stalled && stood < 40) return std::string("the stall was not heard: ") + line;
  if (worst > 0) {
    char at[100];
    std::snprintf(at, sizeof(at), "  furthest over at %.3f s: clock %.0f ms, %.0f ms heard\n", polls[worstPoll].At,
                  polls[worstPoll].Clock, heard[worstPoll]);
    return std::string("the clock off what was heard: ") + line + at;
  }
  return "";
}

TEST(SoundCapture, TheClockFollowsWhatWasHeardAlsoThroughAStall) {
  const WideString wav = CountingWav("kx-count-clock.wav", 4 * 44100, TCountingSignal{});
  Attempts([&] { return ClockAgainstHeard(wav, false); });
  Attempts([&] { return ClockAgainstHeard(wav, true); });
}

}  // namespace
