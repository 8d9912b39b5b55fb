// The playback engine on a fake clock: the frame loop runs on the test's
// thread, the slide loader and the music player on their own, the music clock
// is the fake wave-out device's timer moved by hand.
#include "kxZelEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "kxCaptureLog.h"
#include "kxTempManager.h"
#include "kxTestHost.h"
#include "kxUTF8.h"
#include "kxWatchdog.h"
#include "kxZelEngineTestSupport.h"
#include "qpFileStream.h"

namespace {

// --- TFrameInterpolator ---------------------------------------------------------------

// The interpolator's arithmetic over an independent ring: the reference the
// engine's is compared with.
struct TReferenceInterpolator {
  double LastOut = 0, LastIn = 0, Sum = 0;
  std::vector<double> Ring = std::vector<double>(32, 0);
  int32_t WarmUp = 16, Taken = 0, Index = 0;
  bool Raw = false, Leave = false;
  double Next(double x) {
    double out = x;
    if (Raw || WarmUp > 0) {
      if (!Raw) --WarmUp;
    } else {
      if (++Taken > 32) Sum -= Ring[Index];
      Sum += x - LastIn;
      Ring[Index] = x - LastIn;
      Index = (Index + 1) % 32;
      if (Taken > 32) {
        const double p = LastOut + Sum / 32;
        out = std::max(p + (x - p) / 6, LastOut);
      }
    }
    LastOut = out;
    LastIn = x;
    if (Leave) Leave = Raw = false;
    return out;
  }
};

TEST(TFrameInterpolator, RawWhileWarmingUpAndCollectingThenSmoothed) {
  TOwned<TFrameInterpolator> f(New<TFrameInterpolator>());
  // Frames 16 ms apart with a jitter every seventh frame.
  auto input = [](int32_t i) { return i * 16.0 + (i % 7 == 6 ? 9 : 0); };
  for (int32_t i = 0; i < 48; ++i) EXPECT_EQ(f->Next(input(i)), input(i)) << "frame " << i + 1;
  const double smoothed = f->Next(input(48));
  EXPECT_NE(smoothed, input(48));
  TReferenceInterpolator reference;
  for (int32_t i = 0; i < 48; ++i) reference.Next(input(i));
  EXPECT_DOUBLE_EQ(smoothed, reference.Next(input(48)));
}

TEST(TFrameInterpolator, RawModeAndItsEndAgreeWithTheReference) {
  TOwned<TFrameInterpolator> f(New<TFrameInterpolator>());
  TReferenceInterpolator r;
  double x = 0;
  for (int32_t i = 0; i < 400; ++i) {
    // Raw frames in the middle count neither as warm-up nor as steps.
    if (i == 120) f->SetRaw(true), r.Raw = true, r.Leave = false;
    if (i == 130) f->SetRaw(false), r.Leave = r.Raw;
    x += 15 + (i * 37 % 11);
    const double out = f->Next(x);
    ASSERT_DOUBLE_EQ(out, r.Next(x)) << "frame " << i;
    if (i >= 120 && i <= 130) {
      EXPECT_EQ(out, x) << "raw frame " << i;
    }
  }
  // Raw at once; leaving raw gives one more raw frame.
  f->SetRaw(true);
  EXPECT_TRUE(f->Raw());
  f->SetRaw(false);
  EXPECT_TRUE(f->Raw());
  EXPECT_EQ(f->Next(x + 1000), x + 1000);
  EXPECT_FALSE(f->Raw());
}

TEST(TFrameInterpolator, RandomRunsOfRawFramesAgreeWithTheReference) {
  std::mt19937 random(125);
  TOwned<TFrameInterpolator> f(New<TFrameInterpolator>());
  TReferenceInterpolator r;
  double x = 0;
  for (int32_t i = 0; i < 20000; ++i) {
    // Raw mode switched on and off at random, also twice in a row.
    const uint32_t pick = random() % 40;
    if (pick == 0) f->SetRaw(true), r.Raw = true, r.Leave = false;
    if (pick == 1) f->SetRaw(false), r.Leave = r.Raw;
    x += std::uniform_real_distribution<double>(-5, 40)(random);
    ASSERT_DOUBLE_EQ(f->Next(x), r.Next(x)) << "frame " << i;
    ASSERT_EQ(f->Raw(), r.Raw) << "frame " << i;
  }
}

// Readings that stop and go on, or come in a burst of late frames and then on
// time again, leave the mean step above the readings' pace: the prediction runs
// ahead of them, and the output waits for them to catch up rather than going
// back, which would play the show backwards (and show the slide before again
// for a few frames when the readings had just passed a slide's start).
TEST(TFrameInterpolator, TheSmoothedOutputNeverGoesBack) {
  struct TCase {
    const char* Name;
    int32_t StandFrames;  // readings that stand after 100 frames 16 ms apart
    double LateMs;        // then 20 frames this far apart (0: none)
  } cases[] = {{"a clock that stands for 20 frames", 20, 0},
               {"a clock that stands for 40 frames", 40, 0},
               {"20 frames late by 300 ms", 0, 300},
               {"a stand, then late frames", 30, 150}};
  for (const TCase& c : cases) {
    TOwned<TFrameInterpolator> f(New<TFrameInterpolator>());
    std::vector<double> readings;
    double x = 0;
    for (int32_t i = 0; i < 100; ++i) readings.push_back(x += 16);
    for (int32_t i = 0; i < c.StandFrames; ++i) readings.push_back(x);
    for (int32_t i = 0; c.LateMs > 0 && i < 20; ++i) readings.push_back(x += c.LateMs);
    for (int32_t i = 0; i < 200; ++i) readings.push_back(x += 16);
    double last = f->Next(readings[0]);
    for (size_t i = 1; i < readings.size(); ++i) {
      const double out = f->Next(readings[i]);
      ASSERT_GE(out, last) << c.Name << ", frame " << i;
      last = out;
    }
    EXPECT_NEAR(last, x, 1) << c.Name << ": the output is back with the readings";
  }
}

// A show that plays for months draws billions of frames: the count of the
// deltas taken stops once the ring is full, where it no longer changes what
// the interpolator does.
TEST(TFrameInterpolator, TheCountOfDeltasStopsOnceTheRingIsFull) {
  TOwned<TFrameInterpolator> f(New<TFrameInterpolator>());
  for (int32_t i = 0; i < 1000; ++i) f->Next(i * 16.0);
  EXPECT_EQ(f->DeltasTaken(), TFrameInterpolator::RingSize + 1);
}

// --- TZelDrawController -----------------------------------------------------------------

TEST(TZelDrawController, AllocatesOnSetupAndForAnotherDrawer) {
  TFakeAllocator allocator;
  TOwned<TZelDrawController> c(New<TZelDrawController>(allocator.Event()));
  EXPECT_EQ(c->GetState(), 0);
  EXPECT_EQ(c->GetSize(), DefaultDrawSize);
  c->Setup(1, {800, 600}, true);
  ASSERT_EQ(allocator.Calls.size(), 1u);
  EXPECT_EQ(allocator.Calls[0].Reason, AllocateFirst);
  EXPECT_EQ(allocator.Calls[0].Size, (TSize{800, 600}));
  EXPECT_TRUE(allocator.Calls[0].PreferDirect3D);
  EXPECT_EQ(c->Drawer(), allocator.Drawer);
  EXPECT_EQ(allocator.DrawersMade, 1);
  // The drawer keeps failing: another one is asked for until the state is good.
  allocator.Controller->State = DrawStateNeedsDrawer | DrawStateReady;
  EXPECT_EQ(c->GetState(), DrawStateReady);
  EXPECT_EQ(allocator.Calls.back().Reason, AllocateAnother);
  EXPECT_EQ(allocator.DrawersMade, 2);
  EXPECT_EQ(c->Drawer(), allocator.Drawer);
  // When none can be had, no controller nor drawer is left.
  allocator.RefuseAnother = true;
  allocator.Controller->State = DrawStateNeedsDrawer;
  EXPECT_EQ(c->GetState(), DrawStateNeedsDrawer);
  EXPECT_EQ(c->Drawer(), nullptr);
  EXPECT_EQ(c->Controller(), nullptr);
  EXPECT_FALSE(c->WithDrawer([](TDeviceDrawer*) { ADD_FAILURE() << "no drawer to run with"; }));
}

// An allocator whose every drawer fails at once, as a device that is lost for
// good: the controller keeps asking for another drawer.
struct TAlwaysFailingAllocator {
  int32_t Calls = 0;
  bool Allocate(TZelDrawController*, TDrawController*& controller, TDeviceDrawer*& drawer, TSize&, int32_t, bool&,
                int32_t) {
    ++Calls;
    if (!controller) controller = New<TFakeDrawController>();
    static_cast<TFakeDrawController*>(controller)->State = DrawStateNeedsDrawer;
    return true;
  }
};

TEST(TZelDrawController, ADrawerThatNeverWorksLeavesTheFrameLoopFree) {
  TWatchdog watchdog{20000, "a drawer that never works"};
  TAlwaysFailingAllocator allocator;
  TOwned<TZelDrawController> c(New<TZelDrawController>(TDrawerAllocateEvent::Of<&TAlwaysFailingAllocator::Allocate>(&allocator)));
  c->Setup(1, {640, 480}, false);
  // A frame asks a few times, then answers; the next frame tries again.
  EXPECT_EQ(c->GetState() & DrawStateNeedsDrawer, DrawStateNeedsDrawer);
  const int32_t perFrame = allocator.Calls - 1;
  EXPECT_GT(perFrame, 0);
  EXPECT_LE(perFrame, TZelDrawController::MaxAllocationsPerFrame);
  c->GetState();
  EXPECT_EQ(allocator.Calls - 1, 2 * perFrame);
}

// --- The frame loop -------------------------------------------------------------------------

struct TEngineTest : testing::Test {
  TWatchdog Watchdog{120000, "engine test"};
  TCaptureLogScope Log;
  TEngineHarness H;
  TZelEngine* E = H.Engine;

  int32_t LinesWith(const WideString& text) {
    int32_t n = 0;
    for (const WideString& line : Log.Log->Lines()) n += line.find(text) != WideString::npos;
    return n;
  }
  // Opens paused at the time and lets the window fill.
  void OpenAt(const AnsiString& settings, int32_t time = 0) {
    H.Open(settings, time);
    ASSERT_TRUE(H.Clock);
    ASSERT_TRUE(H.StepUntil([&] { return E->WindowCount() == 3 || E->SlidesLoaded(); }));
  }
  void Resume() {
    E->Queue()->PostEvent(EngineEventMode, New<TModeData>(false));
  }
};

TEST_F(TEngineTest, PacingSleepsLessAfterALongFrame) {
  OpenAt(ThreeSlides());
  struct {
    double FrameMs;
    uint32_t Sleep;
  } cases[] = {{0, 3}, {16, 3}, {17, 1}, {40, 1}};
  for (const auto& c : cases) {
    // The frame took FrameMs since the last one ended.
    H.Allocator.Drawer->OnCall[TDrawerSlot::BeginDraw] = nullptr;
    H.Timer.Sleeps.clear();
    const double lastEnd = H.Timer.Now;
    H.Allocator.Controller->State = DrawStateReady | DrawStateActive | DrawStateRepaint;
    // The draw takes the frame's time.
    H.Allocator.Drawer->OnCall[TDrawerSlot::BeginDraw] = [&, c, lastEnd] { H.Timer.Now = lastEnd + c.FrameMs; };
    E->MainLoop();
    H.Allocator.Drawer->OnCall.clear();
    ASSERT_FALSE(H.Timer.Sleeps.empty());
    EXPECT_EQ(H.Timer.Sleeps.back(), c.Sleep) << c.FrameMs;
  }
  // A controller that is not ready: 5 ms.
  H.Allocator.Controller->State = DrawStateActive;
  H.Timer.Sleeps.clear();
  E->MainLoop();
  EXPECT_EQ(H.Timer.Sleeps, (std::vector<uint32_t>{5}));
}

TEST_F(TEngineTest, ActivationAndPauseDecisions) {
  OpenAt(ThreeSlides(), 2000);
  EXPECT_FALSE(E->Active());  // created paused
  for (int i = 0; i < 5; ++i) E->MainLoop();
  EXPECT_FALSE(E->Active());
  Resume();
  ASSERT_TRUE(H.Play());
  EXPECT_EQ(LinesWith(u"SetActive(True) - Start by NewActive"), 1);
  // The show time follows the music clock from where playback stood.
  H.Advance(500);
  EXPECT_NEAR(E->CurrentTime(), 2500, 30);
  // Another window is active: with opt_pausewheninactive (the default) playback stops.
  H.Allocator.Controller->State = DrawStateReady;
  E->MainLoop();
  EXPECT_FALSE(E->Active());
  EXPECT_EQ(LinesWith(u"SetActive(False) - Stop by not NewActive"), 1);
  const double stood = E->CurrentTime();
  H.Advance(700);  // the clock runs on; the show does not
  EXPECT_EQ(E->CurrentTime(), stood);
  // Back: on from where it stood.
  H.Allocator.Controller->State = DrawStateReady | DrawStateActive;
  ASSERT_TRUE(H.Play());
  EXPECT_NEAR(E->CurrentTime(), stood, 1);
  // A dialog that pauses the show stops it too.
  ASSERT_TRUE(H.LastOverlay);
  H.LastOverlay->PausingDialog = true;
  E->MainLoop();
  EXPECT_FALSE(E->Active());
}

TEST_F(TEngineTest, PlaysInTheBackgroundWhenTheShowSaysSo) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0"}), 2000);
  H.Allocator.Controller->State = DrawStateReady;  // not the active window
  Resume();
  ASSERT_TRUE(H.Play());
}

TEST_F(TEngineTest, TheFirstFrameAfterEveryActivationIsRaw) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0"}), 1500);
  Resume();
  ASSERT_TRUE(H.Play());
  // Past the warm-up and the collection: smoothing is on.
  for (int i = 0; i < 60; ++i) H.Advance(16 + (i % 3));
  EXPECT_FALSE(E->Interpolator()->Raw());
  H.LastOverlay->PausingDialog = true;
  E->MainLoop();
  EXPECT_FALSE(E->Active());
  EXPECT_TRUE(E->Interpolator()->Raw());
  // Resumed: the first frame gives the clock's own value, then smoothing is back.
  H.LastOverlay->PausingDialog = false;
  ASSERT_TRUE(H.Play());
  EXPECT_FALSE(E->Interpolator()->Raw());
}

// The log holds one line per slide reaching the screen, with the show time of
// its first frame and that of the step before: the new slide is drawn by the
// first step after its start.
TEST_F(TEngineTest, EachSlideIsLoggedOnceWithItsFirstFrameAndTheStepBefore) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0"}), 9000);
  Resume();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 40; ++i) H.Advance(50);  // through slide 2's start at 10 s
  std::vector<std::string> shown;
  for (const WideString& line : Log.Log->Lines())
    if (line.rfind(u"Slide ", 0) == 0) shown.push_back(WideToUTF8(line));
  ASSERT_EQ(shown.size(), 2u) << testing::PrintToString(shown);
  double first = -1, at = -1, before = -1;
  ASSERT_EQ(std::sscanf(shown[0].c_str(), "Slide 1 shown at %lf ms", &first), 1) << shown[0];
  EXPECT_NEAR(first, 9000, 60);
  ASSERT_EQ(std::sscanf(shown[1].c_str(), "Slide 2 shown at %lf ms, the step before at %lf ms", &at, &before), 2)
      << shown[1];
  // The step at the start itself shows nothing of the slide yet (its transition is at 0).
  EXPECT_LE(before, 10000);
  EXPECT_GE(at, 10000);
  EXPECT_LE(at - before, 60);  // one step of 50 ms on the show clock
}

// The music clock stands just before slide 2's start (its output stalled on a
// loaded machine) while the frames go on: the show waits for it, and neither
// goes back before the start nor logs slide 1 again.
TEST_F(TEngineTest, AMusicClockThatStandsAtASlidesStartNeitherTakesTheShowBackNorLogsItTwice) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0"}), 9000);
  Resume();
  ASSERT_TRUE(H.Play());
  while (E->CurrentTime() < 9950) H.Advance(16);
  double latest = E->CurrentTime(), back = 0;
  for (int32_t i = 0; i < 100; ++i) {
    H.Advance(i < 40 ? 0 : 16);
    back = std::max(back, latest - E->CurrentTime());
    latest = std::max(latest, E->CurrentTime());
  }
  ASSERT_GT(latest, 10000);
  EXPECT_EQ(back, 0) << "ms back from the latest time shown";
  EXPECT_EQ(LinesWith(u"Slide 1 shown"), 1);
  EXPECT_EQ(LinesWith(u"Slide 2 shown"), 1);
}

TEST_F(TEngineTest, ARecreatedDeviceReloadsEverySlideAndReopensOnANewSize) {
  OpenAt(ThreeSlides(), 12000);
  ASSERT_TRUE(H.StepUntil([&] { return E->WindowCount() == 3; }));
  H.ClearNotices();
  H.Builder.Log.Clear();
  // Same size: the slides are unloaded and preloaded again, the slide on screen too.
  H.Allocator.Controller->State |= DrawStateRecreated;
  E->MainLoop();
  EXPECT_EQ(LinesWith(u"DrawDevice Reinited (Slides:3)"), 1);
  std::vector<int32_t> positions;
  for (int32_t i = 0; i < E->WindowCount(); ++i) positions.push_back(E->WindowContainer(i)->Position);
  for (int32_t position : positions) {
    EXPECT_EQ(H.Builder.Log.CountOf("unload " + std::to_string(position)), 1u) << position;
    EXPECT_EQ(H.Builder.Log.CountOf("preload " + std::to_string(position)), 1u) << position;
  }
  // A new size: the show is opened again at the time it stood.
  H.Allocator.Controller->Size = {800, 600};
  H.Allocator.Controller->State |= DrawStateRecreated;
  E->MainLoop();
  EXPECT_EQ(LinesWith(u"Reopen from new position>>>>>>>> 12000"), 1);
  EXPECT_EQ(E->Loader()->WindowSize, (TSize{800, 600}));
  EXPECT_EQ(E->CurrentTime(), 12000);
  ASSERT_TRUE(H.StepUntil([&] { return E->WindowCount() == 3; }));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(E->WindowContainer(i)->Position, positions[i]);
  // The first frame after the new device is notified again.
  const auto notices = H.Notices();
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const TPostedNotice& n) { return n.Code == 1; }));
}

TEST_F(TEngineTest, ANewSizeWhilePlayingKeepsThePosition) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0"}), 12000);
  Resume();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 10; ++i) H.Advance(50);
  const double before = E->CurrentTime();
  ASSERT_GT(before, 12000);
  H.Allocator.Controller->Size = {800, 600};
  H.Allocator.Controller->State |= DrawStateRecreated;
  E->MainLoop();
  EXPECT_EQ(E->CurrentTime(), before);  // the new loader's clock starts where the show stood
  ASSERT_TRUE(H.Play());
  EXPECT_NEAR(E->CurrentTime(), before, 1);
}

TEST_F(TEngineTest, TheEndIsNotifiedOncePerRequest) {
  OpenAt(ThreeSlides({"opt_repeat=stop", "opt_pausewheninactive=0"}), 29700);
  Resume();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 40; ++i) H.Advance(50);  // 2 s: past the end at 30 s
  for (int i = 0; i < 3; ++i) {
    H.Advance(50);
    EXPECT_FALSE(E->Active());  // and it stays off
  }
  EXPECT_EQ(E->CurrentTime(), 30000);
  auto ends = [&] {
    int32_t n = 0;
    for (const TPostedNotice& notice : H.Notices())
      n += notice.Code == NoticePosition && notice.Values == std::vector<int32_t>{E->CurrentRequestId(), 30000, 30000, 1};
    return n;
  };
  EXPECT_EQ(ends(), 1);
  // A seek back and the end again: notified once more.
  TOpenParams* seek = New<TOpenParams>();
  seek->RequestId = 7;
  seek->StartTime = 29500;
  E->Queue()->PostEvent(EngineEventOpen, seek);
  ASSERT_TRUE(H.Play());
  EXPECT_EQ(E->CurrentRequestId(), 7);
  for (int i = 0; i < 40; ++i) H.Advance(50);
  EXPECT_EQ(ends(), 1);  // the earlier one carried request 0
}

TEST_F(TEngineTest, ARepeatingShowNeverEnds) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0"}), 29500);
  Resume();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 40; ++i) H.Advance(50);
  EXPECT_TRUE(E->Active());
  EXPECT_GT(E->CurrentTime(), 30500);
  for (const TPostedNotice& n : H.Notices())
    if (n.Code == NoticePosition) {
      EXPECT_EQ(n.Values[3], 0);
    }
}

// A looping show with random transitions: every pass draws its own, and at
// every frame the transition the engine draws is the one the main form's
// source of the same open gives for that slide and pass.
TEST_F(TEngineTest, ALoopingShowDrawsNewTransitionsEveryPassThatTheMainFormsSourceKnows) {
  const AnsiString text = JoinLines({"[main]", "opt_slidescount=5", "opt_synchpos1=1000", "opt_synchpos2=2000",
                                     "opt_synchpos3=3000", "opt_synchpos4=4000", "opt_synchpos5=5000",
                                     "opt_repeat=repeat", "opt_pausewheninactive=0", "opt_fx_enable=1",
                                     "opt_fx_time=300", "opt_fx_eff3=12345678", "opt_fx_eff6=abcd", "opt_fx_eff10=1a",
                                     "opt_fx_rollvariants=3", "opt_scr_full=0", "opt_scr_width=640",
                                     "opt_scr_height=480"});
  // The main form's source of the open; the engine gets a copy of its settings.
  TOwned<TIniFile> formSettings(NewSettings(text));
  TOwned<TFileAccessor> formAccessor(CreateDiskFileAccessor());
  TOwned<TZelSource> form(New<TZelSource>(formAccessor.Get(), false, formSettings.Get()));
  const WideString key = form->Main()->ReadString(SOpenKey, u"");
  const AnsiString copied = text.substr(0, 8) + "ShowOpenKey=" + std::string(key.begin(), key.end()) + "\r\n" +
                            text.substr(8);
  ASSERT_EQ(text.substr(0, 8), "[main]\r\n");
  H.Builder.SlidesChange = true;  // every frame is drawn
  OpenAt(copied);
  Resume();
  ASSERT_TRUE(H.Play());
  ASSERT_TRUE(H.Allocator.Drawer);
  TFakeDrawer* drawer = H.Allocator.Drawer;
  constexpr int32_t Passes = 20;
  std::vector<std::vector<std::string>> drawn(Passes, std::vector<std::string>(5));
  int32_t checked = 0, wrong = 0;
  drawer->OnCall[TDrawerSlot::DrawTransition] = [&] {
    // The frame's calls only (cleared before every frame), read under the
    // drawer's lock: the loader thread records too.
    const std::vector<TFakeDrawer::TCall> calls = drawer->CallsOf(TDrawerSlot::DrawTransition);
    const TFakeDrawer::TCall& call = calls.back();
    const auto* slide = dynamic_cast<const TRecordingSlide*>(call.Second);
    if (!slide || !call.Filter) return;
    const int32_t position = slide->Position();
    const TSlideEffect expected = form->SlideEffect(position);
    const TZelFilter& f = *call.Filter;
    ++checked;
    // (The option record has padding: its fields are compared.)
    const TEffectOptions& o = f.Options;
    const TEffectOptions& e = expected.Options;
    if (f.EffectType != expected.Type || f.Variant != expected.Variant || f.Duration != expected.Duration ||
        o.RandomSeed != e.RandomSeed || o.EffectRollVariants != e.EffectRollVariants ||
        o.EffectCenterX != e.EffectCenterX || o.EffectMosaicDX != e.EffectMosaicDX ||
        o.EffectSwapDepth != e.EffectSwapDepth)
      ++wrong;
    if (position / 5 < Passes && !call.Flag)
      drawn[static_cast<size_t>(position / 5)][static_cast<size_t>(position % 5)] =
          std::to_string(f.EffectType) + "." + std::to_string(f.Variant);
  };
  // The slide of the next frame's time and its neighbours are loaded before
  // the clock gets there.
  const auto loadedFor = [&](double time) {
    const int32_t position = form->FindSlideAt(time);
    TSlideTiming timing;
    form->GetSlideTiming(position, timing);
    const bool entering = time <= timing.Start + timing.TransitionIn;
    for (int32_t wanted = std::max(entering ? position - 1 : position, 0); wanted <= position + 1; ++wanted) {
      bool found = false;
      for (int32_t i = 0; i < E->WindowCount(); ++i) found |= E->WindowContainer(i)->Position == wanted;
      if (!found) return false;
    }
    return E->Active();
  };
  while (E->CurrentTime() < Passes * 5000.0 + 500) {
    // The loader hands its slides over in a frame: one more at the same time
    // when they are late.
    const double next = E->CurrentTime() + 25;
    for (int32_t i = 0; i < 2000 && !loadedFor(next); ++i) {
      SleepMs(1);
      drawer->ClearCalls();
      E->MainLoop();
    }
    ASSERT_TRUE(loadedFor(next)) << next;
    drawer->ClearCalls();
    H.Advance(25);

  }
  drawer->OnCall.erase(TDrawerSlot::DrawTransition);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(checked, Passes * 5);
  std::set<std::vector<std::string>> sequences;
  for (int32_t pass = 1; pass < Passes; ++pass) {  // the first pass's first slide has no transition in
    for (int32_t slide = 0; slide < 5; ++slide) EXPECT_FALSE(drawn[pass][slide].empty()) << pass << " " << slide;
    sequences.insert(drawn[static_cast<size_t>(pass)]);
  }
  EXPECT_GT(sequences.size(), 1u);
}

// --- Requests ------------------------------------------------------------------------------

TOpenParams* OpenRequest(int32_t id, int32_t time, const AnsiString& settings) {
  TOpenParams* p = New<TOpenParams>();
  p->RequestId = id;
  p->StartTime = time;
  p->Accessor = CreateDiskFileAccessor();
  p->Settings = NewSettings(settings);
  return p;
}

TOpenParams* SeekRequest(int32_t id, int32_t time) {
  TOpenParams* p = New<TOpenParams>();
  p->RequestId = id;
  p->StartTime = time;
  return p;
}

TEST_F(TEngineTest, AnOpenThenASeekOpensAtTheSeeksTimeAndId) {
  OpenAt(ThreeSlides());
  E->Queue()->PostEvent(EngineEventOpen, OpenRequest(1, 0, ThreeSlides({"opt_synchpos1=11000"})));
  E->Queue()->PostEvent(EngineEventOpen, SeekRequest(2, 15000));
  E->MainLoop();
  EXPECT_EQ(E->Source()->Timeline()[0].End, 11000);
  EXPECT_EQ(E->CurrentRequestId(), 2);
  EXPECT_EQ(E->CurrentTime(), 15000);
  EXPECT_EQ(LinesWith(u"Open from new position>>>>>>>> 15000"), 1);
  EXPECT_EQ(LinesWith(u"Process AsyncEvent SetPosition"), 0);
  // The next frame tells where the show stands, for the newest request.
  const auto notices = H.Notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().Values, (std::vector<int32_t>{2, 15000, 30000, 0}));
}

TEST_F(TEngineTest, APauseDuringAPendingOpenIsAppliedAfterIt) {
  OpenAt(ThreeSlides());
  ASSERT_TRUE(E->Paused());
  TOpenParams* open = OpenRequest(1, 0, ThreeSlides());
  // Handled in one drain: the open waits, the pause goes with it.
  E->Queue()->PostEvent(EngineEventOpen, open);
  E->Queue()->PostEvent(EngineEventMode, New<TModeData>(false));
  E->Queue()->ProcessMessages();
  EXPECT_TRUE(E->PendingRequest());
  EXPECT_TRUE(E->Paused());  // not the current state
  EXPECT_FALSE(E->PendingPause());
  E->MainLoop();
  EXPECT_FALSE(E->PendingRequest());
  EXPECT_FALSE(E->Paused());
  // Without a pending request the pause is direct.
  E->Queue()->PostEvent(EngineEventMode, New<TModeData>(true));
  E->Queue()->ProcessMessages();
  EXPECT_TRUE(E->Paused());
  EXPECT_EQ(LinesWith(u"TZelEngine: SetPauseEvent Async: False"), 1);
  EXPECT_EQ(LinesWith(u"TZelEngine: SetPauseEvent Direct: True"), 1);
}

// --- Barriers and timed actions ------------------------------------------------------------

TEST_F(TEngineTest, TwoPauseSlidesInARow) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0", "[Slide1]", "UsePersonal=1", "Pers_EndAction=pause", "[Slide2]",
                      "UsePersonal=1", "Pers_EndAction=pause"}),
         9000);
  EXPECT_TRUE(E->Barrier().Active);
  EXPECT_EQ(E->Barrier().Time, 10000);
  Resume();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 30 && !E->StoppedAtBarrier(); ++i) H.Advance(50);
  ASSERT_TRUE(E->StoppedAtBarrier());
  EXPECT_EQ(E->CurrentTime(), 10000);
  EXPECT_EQ(E->Barrier().Time, 20000);  // the next one is the second slide's end
  EXPECT_EQ(E->Barrier().Slide, 1);
  for (int i = 0; i < 5; ++i) H.Advance(50);
  EXPECT_FALSE(E->Active());
  EXPECT_EQ(E->CurrentTime(), 10000);
  // Released (the main form's pause key): on to the second barrier.
  E->ReleaseBarrierStop();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 300 && !E->StoppedAtBarrier(); ++i) H.Advance(50);
  ASSERT_TRUE(E->StoppedAtBarrier());
  EXPECT_EQ(E->CurrentTime(), 20000);
  // The show repeats: the next one is the first slide's end a loop later.
  EXPECT_EQ(E->Barrier().Time, 40000);
  EXPECT_EQ(E->Barrier().Slide, 3);
}

TEST_F(TEngineTest, ALoopingSlideGoesBackByItsHoldTime) {
  // Slide 2 holds 9 s (10 s minus the 1 s transition in) and loops.
  OpenAt(ThreeSlides({"opt_pausewheninactive=0", "[Slide2]", "UsePersonal=1", "Pers_EndAction=loop"}), 19500);
  EXPECT_EQ(E->Barrier().LoopLength, 9000);
  Resume();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 30 && E->CurrentTime() >= 19000; ++i) H.Advance(50);
  EXPECT_LT(E->CurrentTime(), 20000);
  EXPECT_GE(E->CurrentTime(), 11000);
  EXPECT_FALSE(E->StoppedAtBarrier());
  EXPECT_EQ(E->Barrier().Time, 20000);
}

TEST_F(TEngineTest, ATimedActionFiresAMillisecondAfterItsSlideStartsAndAgainAfterASeekBack) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0", "[Slide2]", "UsePersonal=1", "Pers_RunApp=1",
                      "RunAppFN=prog.exe"}),
         9500);
  EXPECT_EQ(E->TimedAction().Time, 10001);  // slide 2 starts at 10000
  EXPECT_EQ(E->TimedAction().Slide, 1);
  Resume();
  ASSERT_TRUE(H.Play());
  H.ClearNotices();
  auto runs = [&] {
    int32_t n = 0;
    for (const TPostedNotice& notice : H.Notices())
      n += notice.Code == NoticeAction && notice.Values == std::vector<int32_t>{akRunApp, 0} && notice.Text == u"prog.exe";
    return n;
  };
  for (int i = 0; i < 40; ++i) H.Advance(50);
  EXPECT_EQ(runs(), 1);
  // The next one is a loop later.
  EXPECT_EQ(E->TimedAction().Time, 40001);
  E->Queue()->PostEvent(EngineEventOpen, SeekRequest(3, 9000));
  ASSERT_TRUE(H.Play());
  EXPECT_EQ(E->TimedAction().Time, 10001);
  H.ClearNotices();
  for (int i = 0; i < 40; ++i) H.Advance(50);
  EXPECT_EQ(runs(), 1);
}

TEST_F(TEngineTest, BarrierAndTimedActionSearchesAreBoundedAndSigned) {
  OpenAt(ThreeSlides({"[Slide1]", "UsePersonal=1", "Pers_EndAction=pause", "Pers_RunApp=1", "RunAppFN=a.exe"}));
  // Time 0 belongs to the blank position before the show: the first slide's end is the barrier.
  E->NextBarrier(0);
  EXPECT_EQ(E->Barrier().Slide, 0);
  E->NextTimedAction(0);
  EXPECT_EQ(E->TimedAction().Time, 1);
  EXPECT_EQ(E->TimedAction().Text, u"a.exe");
  // Weeks into a repeating show: times beyond 2^31 ms are found exactly.
  const double weeks = 3000000000.0 + 5000;  // cycle 100000, 5 s in
  E->NextBarrier(weeks);
  EXPECT_EQ(E->Barrier().Time, 3000010000.0);
  EXPECT_EQ(E->Barrier().Slide, 300000);
  E->NextTimedAction(weeks);
  EXPECT_EQ(E->TimedAction().Time, 3000030001.0);
  // Beyond the last position: nothing, at once.
  E->NextBarrier(1e300);
  EXPECT_FALSE(E->Barrier().Active);
  E->NextTimedAction(1e300);
  EXPECT_EQ(E->TimedAction().Time, TZelEngine::NoTimedActionTime);
  // Searches switched off.
  E->SetActionsEnabled(false);
  E->NextBarrier(0);
  EXPECT_FALSE(E->Barrier().Active);
}

// --- Actions and the mouse ---------------------------------------------------------------

TEST_F(TEngineTest, ActionRouting) {
  OpenAt(ThreeSlides({"[dialog_help]", "[dialog_about]"}));
  TRecordingOverlay* overlay = H.LastOverlay;
  ASSERT_TRUE(overlay);
  H.ClearNotices();
  EXPECT_FALSE(E->ExecuteAction(MakeActionInfo(akNone, 0)));
  // Help opens the dialog in the overlay and tells the main form nothing.
  EXPECT_TRUE(E->ExecuteAction(MakeActionInfo(akHelp, 0)));
  EXPECT_EQ(overlay->Dialogs.size(), 1u);
  EXPECT_TRUE(E->ExecuteAction(MakeActionInfo(akOpenDialog, 0, u"about")));
  EXPECT_EQ(H.Builder.DialogNames, (std::vector<WideString>{u"help", u"about"}));
  E->ExecuteAction(MakeActionInfo(akOpenDialog, 0, u"missing"));
  EXPECT_EQ(overlay->OpenedNull, 1);
  EXPECT_TRUE(E->ExecuteAction(MakeActionInfo(akCloseDialog, 0)));
  EXPECT_TRUE(E->ExecuteAction(MakeActionInfo(akCloseDialog, 0)));
  EXPECT_TRUE(overlay->Dialogs.empty());
  EXPECT_TRUE(H.Notices().empty());
  // Kind 16 without a dialog, and the kinds the main form carries out, go to it.
  EXPECT_TRUE(E->ExecuteAction(MakeActionInfo(akCloseDialog, 0)));
  EXPECT_TRUE(E->ExecuteAction(MakeActionInfo(akGotoSlide, 3, u"intro")));
  EXPECT_EQ(overlay->NavigationCloses, 1);
  E->SeekFromOverlay(1234.5);
  E->SeekFromOverlay(5e12);
  const auto notices = H.Notices();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].Code, NoticeAction);
  EXPECT_EQ(notices[0].Values, (std::vector<int32_t>{akCloseDialog, 0}));
  EXPECT_EQ(notices[1].Values, (std::vector<int32_t>{akGotoSlide, 3}));
  EXPECT_EQ(notices[1].Text, u"intro");
  EXPECT_EQ(notices[2].Values, (std::vector<int32_t>{akSeek, 1234}));
  EXPECT_EQ(notices[3].Values, (std::vector<int32_t>{akSeek, 2147483647}));
  // The events of the viewer.
  E->Queue()->PostEvent(EngineEventHelp, nullptr);
  E->Queue()->ProcessMessages();
  EXPECT_EQ(overlay->Dialogs.size(), 1u);
  E->Queue()->PostEvent(EngineEventCloseDialog, nullptr);
  E->Queue()->ProcessMessages();
  EXPECT_TRUE(overlay->Dialogs.empty());
}

// Slides of one picture with an action at the centre of the window.
class TClickSlides {
public:
  TClickSlides() { Test.AddPicture(u"sq", 100, 100, R8G8B8, [](int32_t, int32_t) { return 0x808080u; }); }
  TDrawContainer* Make(int32_t position, double start, double visibleEnd, const char* action) {
    const AnsiString text = std::string("[main]\r\nopt_slidescount=1\r\n[Slide1]\r\nobject a: image\r\n") +
                            "  ImageName=sq\r\n  FitMode=None\r\n  Action=" + action + "\r\nend\r\n";
    Settings.emplace_back(NewSettings(text));
    TZelSlide* slide = Test.NewSlide();
    slide->Load(Settings.back()->FindSection(u"main"), Settings.back()->FindSection(u"Slide1"), 1, 0, 0);
    slide->SetTimeAndUpdate(true, 0);
    auto* c = New<TDrawContainer>(Clock, position, TContainerTiming{start, start + 1000, 0, 0, visibleEnd}, 0);
    c->Slide = slide;
    Containers.push_back(c);
    return c;
  }
  ~TClickSlides() {
    for (TDrawContainer* c : Containers) Free(c);
  }
  TTestHost Test;
  TRef<TTiming> Clock = MakeRef<TTiming>();
  std::vector<TOwned<TIniFile>> Settings;
  std::vector<TDrawContainer*> Containers;
};

TZelActionInfo ParseForTest(const WideString& text) {
  if (text == u"help") return MakeActionInfo(akHelp, 0);
  if (text.rfind(u"next", 0) == 0) return MakeActionInfo(akNextSlide, 0, text);
  return TZelActionInfo();
}

TEST_F(TEngineTest, HitTestAsksTheOverlayFirstThenTheSlidesFromTheTop) {
  OpenAt(ThreeSlides({"[dialog_help]"}));
  TRecordingOverlay* overlay = H.LastOverlay;
  ASSERT_TRUE(overlay);
  const TActionTextParser saved = std::exchange(ActionTextParser, &ParseForTest);
  {
    TClickSlides slides;
    TDrawContainer* window[3] = {slides.Make(0, 0, 6000, "next a"), slides.Make(1, 5000, 11000, "next b"),
                                 slides.Make(2, 10000, 20000, "next c")};
    // The window as the loader hands it over (the loader itself waits for its first frame).
    E->Loader()->Terminate();
    E->Queue()->PostEvent(EngineEventSlides, New<TSlideData>(window, 2, 3));
    E->Queue()->ProcessMessages();
    auto click = [&](double time) {
      E->Loader()->Clock()->CurrentTime = time;
      H.ClearNotices();
      E->HandleMouse(TEngineMouseData(0, 320, 240, 1, 1));
      E->HandleMouse(TEngineMouseData(16, 320, 240, 1, 2));
      const auto notices = H.Notices();
      return notices.empty() ? WideString() : notices.back().Text;
    };
    // In the transition from a to b, b lies on top.
    EXPECT_EQ(click(5500), u"next b");
    EXPECT_TRUE(E->Hover().Over);
    EXPECT_EQ(E->Hover().ClassName, u"TZelImage");
    // The main form's move for a pointer that left the window: nothing lies under it.
    E->HandleMouse(TEngineMouseData(0, 2147483647, 2147483647, 0, 0));
    EXPECT_EQ(E->Hover(), TEngineHover());
    EXPECT_EQ(click(3000), u"next a");
    // Time 0 counts as 0.1: the first slide (from 0 on) is under the mouse.
    EXPECT_EQ(click(0), u"next a");
    // The overlay takes the event first.
    overlay->Handles = true;
    overlay->Action = MakeActionInfo(akPause, 0);
    EXPECT_EQ(click(5500), u"");
    for (const TPostedNotice& n : H.Notices()) EXPECT_EQ(n.Values, (std::vector<int32_t>{akPause, 0}));
    overlay->Handles = false;
    overlay->Action = TZelActionInfo();
    overlay->NavState = 2;
    E->HandleMouse(TEngineMouseData(0, 5, 5, 0, 0));
    EXPECT_EQ(E->Hover(), (TEngineHover{false, u"NavPanel"}));
    // A click on a slide's help button opens the dialog and sends nothing.
    slides.Containers[2]->Slide->Changed[0] = 1;
    static_cast<TZelSlide*>(slides.Containers[2]->Slide)->Child(0)->Action = u"help";
    EXPECT_EQ(click(15000), u"");
    EXPECT_EQ(overlay->Dialogs.size(), 1u);
    // The main form's action attached to a click on nothing.
    E->Loader()->Clock()->CurrentTime = 50000;
    H.ClearNotices();
    E->HandleMouse(TEngineMouseData(0, 320, 240, 1, 2, MakeActionInfo(akNextSlide, 0)));
    EXPECT_EQ(H.Notices().size(), 1u);
    E->Queue()->PostEvent(EngineEventSlides, New<TSlideData>(window, 2, 0));
    E->Queue()->ProcessMessages();
  }
  ActionTextParser = saved;
}

// --- Capture and the container hook ------------------------------------------------------

TEST_F(TEngineTest, CaptureDrawsThroughTheControllerWithoutThePanel) {
  OpenAt(ThreeSlides(), 3000);
  H.ClearNotices();
  H.LastOverlay->HidePanel = false;
  E->Queue()->PostEvent(EngineEventCapture, nullptr);
  E->Queue()->ProcessMessages();
  EXPECT_EQ(H.Allocator.Controller->Captures, 1);
  EXPECT_EQ(H.LastOverlay->HidePanelLog, (std::vector<bool>{true, false}));
  EXPECT_FALSE(H.Allocator.Drawer->Capturing);
  auto notices = H.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Code, NoticePicture);
  // A device that is not ready gives no picture (and nothing beside it).
  H.ClearNotices();
  H.Allocator.Controller->State = 0;
  E->Capture();
  EXPECT_EQ(H.Allocator.Controller->Captures, 2);
  EXPECT_TRUE(H.Notices().empty());
  EXPECT_EQ(LinesWith(u"Image not Assigned"), 1);
  // A failing frame gives none either, and leaves capturing off.
  H.Allocator.Controller->State = DrawStateReady;
  H.Allocator.Drawer->OnCall[TDrawerSlot::BeginDraw] = [] { throw EDeviceLost("lost"); };
  E->Capture();
  EXPECT_FALSE(H.Allocator.Drawer->Capturing);
  EXPECT_TRUE(H.Notices().empty());
}

// The frames of the shot times are composed at exactly those times, however
// far apart the steps around them are, and written as pictures with the
// panel; a time before the play's start (as after a seek) is not written, and
// a file that cannot be made is logged while the show plays on.
TEST_F(TEngineTest, FrameShotsAreComposedAtTheirExactTimesAndWritten) {
  OpenAt(ThreeSlides({"opt_pausewheninactive=0"}), 9000);
  const WideString folder = CreateTempFolder(true);
  const WideString stem = folder + u"show";
  E->SetFrameShots({8000, 9350, 9400, 10500}, stem);
  std::vector<double> captured;
  std::vector<bool> panelHidden;
  H.Allocator.Drawer->OnCall[TDrawerSlot::CopyToBitmap] = [&] {
    captured.push_back(E->CurrentTime());
    panelHidden.push_back(H.LastOverlay->HidePanel);
  };
  Resume();
  ASSERT_TRUE(H.Play());
  for (int i = 0; i < 6; ++i) H.Advance(300);  // steps far apart, as on a loaded machine
  EXPECT_EQ(captured, (std::vector<double>{9350, 9400, 10500}));
  EXPECT_EQ(panelHidden, (std::vector<bool>{false, false, false}));
  EXPECT_GT(E->CurrentTime(), 10500);  // each step still draws its own time
  for (const char16_t* time : {u"9350", u"9400", u"10500"}) {
    const WideString name = stem + u"-at-" + time + u".bmp";
    TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead, fsShareRead, fcOpenExisting));
    TBytes bytes(static_cast<size_t>(file->GetSize()));
    ASSERT_EQ(file->Read(bytes, 0, static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    // A 32-bit BMP of the controller's size, bottom-up, holding what the drawer copied.
    ASSERT_GE(bytes.size(), 54u + 640u * 480u * 4u) << WideToUTF8(name);
    auto word = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(word(18), 640);
    EXPECT_EQ(word(22), 480);
    EXPECT_EQ(static_cast<uint32_t>(word(word(10))) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(LinesWith(u"Frame at " + WideString(time) + u" ms written to " + name), 1);
  }
  EXPECT_EQ(LinesWith(u"Frame at 8000"), 0);
  // A folder that does not exist.
  const double next = E->CurrentTime() + 100;
  const WideString missing = folder + u"missing" + folder.back() + u"show";
  E->SetFrameShots({next}, missing);
  H.Advance(300);
  EXPECT_EQ(LinesWith(u" ms not written to " + missing), 1);
  EXPECT_GT(E->CurrentTime(), next);
  EXPECT_TRUE(E->Active());
}

TEST_F(TEngineTest, EventsThatTouchTheShowWaitWhileTheLoadersStop) {
  OpenAt(ThreeSlides({"[dialog_help]"}));
  ASSERT_TRUE(H.StepUntil([&] { return E->WindowCount() == 3; }));
  const int32_t overlays = H.OverlaysBuilt;
  const int32_t captures = H.Allocator.Controller->Captures;
  // Queued while the next show opens: the tear-down drains them but runs only
  // the loader's hand-overs; help and capture wait for the new show.
  E->Queue()->PostEvent(EngineEventHelp, nullptr);
  E->Queue()->PostEvent(EngineEventCapture, nullptr);
  E->Open(CreateDiskFileAccessor(), NewSettings(ThreeSlides({"[dialog_help]"})), 0);
  EXPECT_EQ(H.OverlaysBuilt, overlays + 1);
  EXPECT_TRUE(H.LastOverlay->Dialogs.empty());
  EXPECT_EQ(H.Allocator.Controller->Captures, captures);
  E->MainLoop();
  EXPECT_EQ(H.LastOverlay->Dialogs.size(), 1u);
  EXPECT_EQ(LinesWith(u"Image not Assigned"), 1);  // the new window is still empty
}

TEST_F(TEngineTest, TheContainerHookNeverReachesAReplacedDrawer) {
  // Forty slides of 250 ms: the loader makes containers all the time.
  AnsiString text = "[main]\r\nopt_slidescount=40\r\nopt_pausewheninactive=0\r\n";
  for (int32_t i = 1; i <= 40; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(250 * i) + "\r\n";
  OpenAt(text);
  Resume();
  ASSERT_TRUE(H.Play());
  for (int32_t frame = 0; frame < 400; ++frame) {
    // Every other frame the drawer keeps failing and the allocator replaces it.
    if (frame % 2 == 0) H.Allocator.Controller->State |= DrawStateNeedsDrawer;
    H.Advance(25);
    SleepMs(2);  // the loader keeps up
  }
  EXPECT_GT(H.Allocator.Calls.size(), 150u);
  EXPECT_GT(H.Builder.Log.CountOf("prepare 30"), 0u);  // containers were made all along
}

// A device call that hangs in a frame while the engine is freed: the stop
// gives up after its limit, and the thread must be over before anything it
// uses is freed (the drawer it is in, the slides and the root item it draws,
// the draw controller its Terminate tells). A thread cannot be killed natively, so the call here comes
// back a while after the stop gave up, as a killed one is cut short.
TEST_F(TEngineTest, AThreadHungInADeviceCallEndsBeforeTheEngineIsFreed) {
  OpenAt(ThreeSlides());
  std::atomic<bool> hold{true}, entered{false}, left{false};
  H.Allocator.Drawer->OnCall[TDrawerSlot::BeginDraw] = [&] {
    entered = true;
    while (hold.load()) SleepMs(1);
    left = true;
  };
  H.Allocator.Controller->State |= DrawStateRepaint;  // every frame draws, paused too
  E->Timer = &SystemFrameTimer();
  E->StopTimeoutMs = 50;
  ASSERT_TRUE(E->Start());
  ASSERT_TRUE(Eventually([&] { return entered.load(); }));
  const WideString gaveUp = u"Stop: the thread did not end within 50 ms";
  std::thread device([&] {
    if (Eventually([&] { return Log.Log->Has(gaveUp); })) SleepMs(300);
    hold = false;
  });
  Free(std::exchange(H.Engine, nullptr));
  device.join();
  EXPECT_TRUE(Log.Log->Has(gaveUp));
  EXPECT_TRUE(left.load());
}

}  // namespace
