// A show's music through the whole stack under Wine: a packed show opened as
// the program opens it, its music player on the real sound output, and what
// the test environment's null sink played read back from its recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "../ZelLib2/kxShowFixtures.h"
#include "kxEventually.h"
#include "kxSoundCapture.h"
#include "kxZelLoader2.h"
#include "kxZelMusicPlayer2.h"
#include "qpTime.h"

namespace {

AnsiString FixtureBytes(const char* name) {
  const std::string path = std::string(KX_ZELVIEWER_FIXTURES) + "/" + name;
  return ReadFileBytes(WideString(path.begin(), path.end()));
}

// Three slides of 2 s without transitions. The show's music is one track: a
// 440 Hz tone of 1.5 s, then after a pause of 1.8 s an 880 Hz tone of 1.5 s
// (at 3300 ms). Slide 2 (from 2000 ms) has a 1 kHz sound of 0.8 s.
AnsiString Project() {
  return "[main]\r\nopt_slidescount=3\r\nopt_fx_enable=0\r\nopt_synchpos1=2000\r\nopt_synchpos2=4000\r\n"
         "opt_synchpos3=6000\r\nopt_repeat=stop\r\n"
         "object Music: TMusic\r\nobject T: TMusicTrack\r\n"
         "object A: TMusicItem\r\nFileName=a.wav\r\nDuration=1500\r\nend\r\n"
         "object B: TMusicItem\r\nFileName=b.wav\r\nDuration=1500\r\nCrossMode=1\r\nPause=1800\r\nend\r\n"
         "end\r\nend\r\n"
         "[Slide1]\r\n"
         "[Slide2]\r\nobject Music: TMusic\r\nobject SoundComment: TSoundComment\r\nFileName=s.wav\r\n"
         "Duration=800\r\nend\r\nend\r\n"
         "[Slide3]\r\n";
}

std::vector<TToneRun> PlayShowAndCapture(const WideString& show, const char* capture) {
  WideString error;
  TOwned<TZelShowLocator> locator(OpenShowExecutable(show, error));
  EXPECT_TRUE(locator);
  if (!locator) return {};
  TOwned<TZelMusicPlayer> player(New<TZelMusicPlayer>(locator->GetSource(), false));
  EXPECT_NE(player->Device(), nullptr);
  player->Start();
  player->Seek(0, -1);
  EXPECT_TRUE(Eventually([&] { return player->IsReady(); }));
  SleepMs(300);  // the capture runs on before the music starts
  const long from = FileSize(capture);
  player->SetPlaying(true);
  SleepMs(5500);  // the whole music, then its release
  player->SetPlaying(false);
  player.Reset();
  SleepMs(1000);  // what the sink played reaches the file
  const std::vector<TToneRun> runs = FindToneRuns(CapturedLeft(capture, from));
  for (const TToneRun& run : runs)
    std::printf("captured run: at %.0f ms, %.0f ms at %.1f Hz\n", run.StartMs, run.LengthMs, run.Hz);
  return runs;
}

// Where each tone is first heard: the first run of at least 50 ms (shorter
// ones tell their frequency badly) within 40 Hz of it; -1 when none is.
struct TOnsets {
  double First = -1, Slide = -1, Second = -1;
  bool Heard() const { return First >= 0 && Slide >= 0 && Second >= 0; }
};

TOnsets FindOnsets(const std::vector<TToneRun>& runs) {
  TOnsets onsets;
  for (const TToneRun& run : runs) {
    if (run.LengthMs < 50) continue;
    double* onset = std::fabs(run.Hz - 440) <= 40    ? &onsets.First
                    : std::fabs(run.Hz - 1000) <= 40 ? &onsets.Slide
                    : std::fabs(run.Hz - 880) <= 40  ? &onsets.Second
                                                     : nullptr;
    if (onset && *onset < 0) *onset = run.StartMs;
  }
  return onsets;
}

TEST(ShowMusicCapture, TracksAndTheSlideSoundAreHeardAtTheirTimes) {
  const char* capture = std::getenv("KX_SOUND_CAPTURE");
  ASSERT_NE(capture, nullptr) << "the test environment records the sink (tools/test-env.sh)";
  const WideString show = WriteShow("MZ program", {{u"Project.zel", Project(), pmDeflated},
                                                   {u"a.wav", FixtureBytes("a.wav"), pmStored},
                                                   {u"b.wav", FixtureBytes("b.wav"), pmDeflated},
                                                   {u"s.wav", FixtureBytes("s.wav"), pmEnciphered}});
  const auto heardRight = [](const TOnsets& o) {
    return o.Heard() && std::fabs(o.Slide - o.First - 2000) <= 50 && std::fabs(o.Second - o.First - 3300) <= 50;
  };
  // An overloaded machine's mixer may drop periods (the sound tests of the
  // output retry for the same reason), which cuts a tone into pieces but does
  // not move where it begins; a fault of the player's timing shows every time.
  TOnsets onsets;
  for (int attempt = 0; attempt < 3; ++attempt) {
    onsets = FindOnsets(PlayShowAndCapture(show, capture));
    if (heardRight(onsets)) break;
  }
  ASSERT_TRUE(onsets.Heard());  // the first track, the slide sound and the second track
  EXPECT_NEAR(onsets.Slide - onsets.First, 2000, 50);  // the slide sound at its slide's time
  EXPECT_NEAR(onsets.Second - onsets.First, 3300, 50);
}

}  // namespace
