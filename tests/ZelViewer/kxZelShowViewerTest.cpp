#include "kxZelShowViewer.h"

#include <gtest/gtest.h>

#include "../ZelLib2/kxShowFixtures.h"
#include "ChannelKiller.h"
#include "kxCaptureLog.h"
#include "kxEventually.h"
#include "kxFakeApplication.h"
#include "kxFakeDrawController.h"
#include "kxFakeFormController.h"
#include "kxFakeScreen.h"
#include "kxScreenMetrics.h"
#include "kxShowSettings.h"
#include "kxTestSupport.h"
#include "kxWatchdog.h"
#include "kxZelEngine.h"
#include "kxZelFileAccessor2.h"
#include "kxZelEngineTestSupport.h"
#include "kxZelMusicTestSupport.h"
#include "kxUTF8.h"

namespace {

// The platform's allocator in the tests: the recording drawer behind the fake controller.
class TTestAllocator : public TControllerAllocator {
public:
  TTestAllocator(TKxForm* form, bool hidden) : TControllerAllocator(form, hidden) {}
  bool Allocate(TZelDrawController* owner, TDrawController*& controller, TDeviceDrawer*& drawer, TSize& size,
                int32_t windowMode, bool& preferDirect3D, int32_t reason) override {
    return Fake.Allocate(owner, controller, drawer, size, windowMode, preferDirect3D, reason);
  }
  void ApplyBounds(bool atOwnPlace) override {
    Applied.push_back(atOwnPlace);
    TControllerAllocator::ApplyBounds(atOwnPlace);
  }
  TFakeAllocator Fake;
  std::vector<bool> Applied;
};

TControllerAllocator* MakeTestAllocator(TKxForm* form) { return New<TTestAllocator>(form, true); }
TControllerAllocator* MakeNoAllocator(TKxForm*) { return nullptr; }

struct TFactoryScope {
  explicit TFactoryScope(TControllerAllocatorFactory f) : Saved(std::exchange(ControllerAllocatorFactory, f)) {}
  ~TFactoryScope() { ControllerAllocatorFactory = Saved; }
  TControllerAllocatorFactory Saved;
};

TEST(TControllerAllocator, HiddenFormsWaitFarAwayAndBoundsApplyWhenTheyChange) {
  TOwned<TKxForm> form(New<TKxForm>(MakeFakeController));
  TOwned<TTestAllocator> a(New<TTestAllocator>(form.Get(), true));
  // The form's client area is 10 x 20 inside its 640 x 480 bounds.
  EXPECT_EQ(a->OverheadWidth(), 630);
  EXPECT_EQ(a->OverheadHeight(), 460);
  EXPECT_EQ(form->BoundsRect(), (TRect{100 - 10000, 50, 740 - 10000, 530}));
  EXPECT_TRUE(form->Visible());
  // Hidden: only the size is taken, the form stays away.
  a->SetDrawBounds(20, 30, 300, 400);
  EXPECT_EQ(a->DrawRect(), (TRect{20, 30, 420, 330}));
  EXPECT_EQ(form->BoundsRect(), (TRect{100 - 10000, 50, 500 - 10000, 350}));
  a->SetDrawRect({20, 30, 420, 330});  // unchanged
  a->SetDrawRect({0, 0, 0, 0});        // empty: applied once more
  a->SetDrawRect({5, 5, 5, 9});        // empty before and after: not applied
  EXPECT_EQ(a->Applied, (std::vector<bool>{false, false}));
  a->Hidden = false;
  a->SetDrawRect({20, 30, 420, 330});
  EXPECT_EQ(form->BoundsRect(), (TRect{20, 30, 420, 330}));
  a.Reset();
  TOwned<TTestAllocator> shown(New<TTestAllocator>(form.Get(), false));
  EXPECT_EQ(form->BoundsRect(), (TRect{20, 30, 420, 330}));
}

TEST(FitScale, Table) {
  const struct {
    TSize Frame, Content;
    double Scale;
  } cases[] = {
      {{800, 600}, {400, 300}, 0.5},     // the same proportions
      {{1000, 600}, {400, 300}, 0.5},    // a wider frame: fitted 800 wide
      {{800, 1000}, {400, 300}, 0.5},    // a taller frame: the full width
      {{1001, 600}, {3, 2}, 3.0 / 900},  // Round(3 x 600 / 2) = 900
      {{0, 600}, {400, 300}, 1},         // no width to fit into
      {{800, 600}, {0, 300}, 1},         // an empty content
      {{800, 600}, {400, 0}, 1},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(FitScale(c.Frame, c.Content), c.Scale) << c.Frame.Width << "x" << c.Frame.Height;
}

TEST(TZelShowViewer, NeedsAnAllocatorFactory) {
  TOwned<TKxForm> form(New<TKxForm>(MakeFakeController));
  TFakeApplication* app = New<TFakeApplication>();
  {
    TFactoryScope none(nullptr);
    TOwned<TZelShowViewer> viewer(New<TZelShowViewer>(form.Get(), app));
    EXPECT_THROW(viewer->EnsureEngine(), EAbort);
  }
  {
    TFactoryScope nothing(&MakeNoAllocator);
    TOwned<TZelShowViewer> viewer(New<TZelShowViewer>(form.Get(), app));
    EXPECT_THROW(viewer->EnsureEngine(), EAbort);
  }
  Free(app);
}

struct TViewerTest : testing::Test {
  TWatchdog Watchdog{60000, "viewer test"};
  TCaptureLogScope Log;
  TFakeSoundOutputScope Sound;
  TRecordingSlideBuilder Builder;
  TSlideBuilder* SavedBuilder = std::exchange(SlideBuilder, &Builder);
  TFactoryScope Factory{&MakeTestAllocator};
  TFakeApplication* App = New<TFakeApplication>();
  TOwned<TKxForm> Form{New<TKxForm>(MakeFakeController)};
  TZelShowViewer* Viewer = New<TZelShowViewer>(Form.Get(), App);
  std::vector<TZelActionInfo> Actions;
  std::vector<std::pair<int32_t, bool>> Ends;
  int32_t Pictures = 0;

  TViewerTest() {
    Viewer->OnAction = TViewerActionEvent::Of<&TViewerTest::Action>(this);
    Viewer->OnEnd = TViewerEndEvent::Of<&TViewerTest::End>(this);
    Viewer->OnPicture = TViewerPictureEvent::Of<&TViewerTest::Picture>(this);
  }
  ~TViewerTest() override {
    Free(Viewer);
    App->Deliver();
    Free(App);
    SlideBuilder = SavedBuilder;
  }
  int32_t LinesWith(const WideString& text) {
    int32_t n = 0;
    for (const WideString& line : Log.Log->Lines()) n += line.find(text) != WideString::npos;
    return n;
  }
  void Action(const TZelActionInfo& a) { Actions.push_back(a); }
  void End(int32_t position, bool end) { Ends.emplace_back(position, end); }
  void Picture(TImage* picture) { Pictures += picture != nullptr; }
  void OpenShow(const AnsiString& text, int32_t start = 0) {
    TOwned<TIniFile> settings(NewSettings(text));
    TOwned<TFileAccessor> accessor(CreateDiskFileAccessor());
    Viewer->Open(accessor.Get(), *settings, start);
  }
  TTestAllocator* Allocator() { return static_cast<TTestAllocator*>(Viewer->Allocator()); }
};

TEST_F(TViewerTest, RequestsBeforeAndAfterTheEngineRuns) {
  // Nothing reaches an engine that is not there.
  Viewer->Seek(1000);
  Viewer->PostMouse(0, 1, 2, 0, 0);
  EXPECT_EQ(Viewer->Engine(), nullptr);
  OpenShow(ThreeSlides(), 2000);
  TZelEngine* engine = Viewer->Engine();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->Started());
  // The same pause state posts nothing; a negative seek nothing either.
  Viewer->SetPaused(true);
  Viewer->Seek(-1);
  EXPECT_EQ(Viewer->LastPosition(), 0);
  EXPECT_EQ(engine->RequestCounter(), 0);
  // What the engine does is seen through its notices (its state is its thread's).
  auto reaches = [&](int32_t position, int32_t duration) {
    return Eventually([&] {
      App->Deliver();
      return !Ends.empty() && Ends.back().first == position && Viewer->LastDuration() == duration;
    });
  };
  EXPECT_TRUE(reaches(2000, 30000));
  // A second show (36 s) while the engine runs: posted, applied by the engine later.
  OpenShow(ThreeSlides({"opt_synchpos3=36000"}), 500);
  EXPECT_EQ(engine->RequestCounter(), 1);
  EXPECT_TRUE(reaches(500, 36000));
  Viewer->Seek(4000);
  EXPECT_EQ(Viewer->LastPosition(), 4000);
  EXPECT_EQ(engine->RequestCounter(), 2);
  EXPECT_TRUE(reaches(4000, 36000));
  Viewer->SetPaused(false);
  EXPECT_EQ(LinesWith(u"TZelShowViewer Post fEngine.Events.Post(event_SetMode): False"), 1);
  EXPECT_TRUE(Eventually([&] { return LinesWith(u"TZelEngine: SetPauseEvent Direct: False") == 1; }));
}

TEST_F(TViewerTest, NoticesReachTheFormsHandlers) {
  OpenShow(ThreeSlides({"opt_pausewheninactive=0"}), 3000);
  TZelEngine* engine = Viewer->Engine();  // its notices only: the rest is its thread's
  // The first frame brings the form to its drawing rectangle.
  ASSERT_TRUE(Eventually([&] {
    App->Deliver();
    return !Allocator()->Hidden;
  }));
  EXPECT_EQ(Allocator()->Applied.back(), true);
  EXPECT_TRUE(Form->Visible());
  // Positions of the newest request reach the end handler.
  Viewer->Seek(5000);
  ASSERT_TRUE(Eventually([&] {
    App->Deliver();
    return !Ends.empty() && Ends.back().first == 5000;
  }));
  EXPECT_FALSE(Ends.back().second);
  EXPECT_EQ(Viewer->LastDuration(), 30000);
  // Actions and pictures.
  engine->PostNotice(NoticeAction, {akGotoSlide, 2}, New<TStrValue>(u"intro"), true);
  engine->PostNotice(NoticeAction, {akNextSlide, 0});
  Viewer->PostCapture();
  ASSERT_TRUE(Eventually([&] {
    App->Deliver();
    return Pictures == 1;
  }));
  ASSERT_EQ(Actions.size(), 2u);
  EXPECT_EQ(Actions[0].Kind, akGotoSlide);
  EXPECT_EQ(Actions[0].Number, 2);
  EXPECT_EQ(Actions[0].Text, u"intro");
  EXPECT_EQ(Actions[1].Kind, akNextSlide);
  EXPECT_TRUE(Actions[1].Text.empty());
}

// The program ends as the main form closes it: the engine stops, then the viewer
// goes. By then every thread the show started has ended (the engine, the slide
// loaders, the music player and its loader, the sound outputs), so nothing of
// the show is left running when the program returns.
TEST_F(TViewerTest, StoppingAndFreeingAPlayingViewerEndsEveryThreadItStarted) {
  const WideString sound = TempFileName(u".wav");
  const TBytes tone = ToneWav(8000);
  WriteFileBytes(sound, AnsiString(tone.begin(), tone.end()));
  GetChannelKiller();  // the process's own, which outlives every show
  const int32_t before = ProcessThreadCount();
  ASSERT_GT(before, 0);
  const std::string soundLine = "Sound=" + WideToUTF8(sound);
  OpenShow(ThreeSlides({"opt_usemusic=1", "opt_fullyplaysound=1", "opt_pausewheninactive=0", "[Slide1]",
                        soundLine.c_str(), "SoundLength=8000"}));
  Viewer->SetPaused(false);
  EXPECT_TRUE(Eventually([&] {
    App->Deliver();
    return LinesWith(u"Play Channel") > 0;
  }));
  // The engine, the music player, its loader and the sound's output at least.
  EXPECT_GE(ProcessThreadCount(), before + 4);
  Viewer->Engine()->Stop();
  Free(Viewer);
  Viewer = nullptr;
  EXPECT_EQ(ProcessThreadCount(), before);
}

struct TMonitorIndexTest : testing::Test {
  TFakeScreen Fake;
  TScreenSystem* Saved = nullptr;
  void SetUp() override { Saved = SetScreenSystem(&Fake); }
  void TearDown() override {
    SetScreenSystem(Saved);
    kxScreenMetricsInitialize();
  }
};

TEST_F(TMonitorIndexTest, TheGivenMonitorElseThePrimaryOneFromTheLastDown) {
  const TRect r{0, 0, 100, 100};
  struct TCase {
    std::vector<bool> Primary;
    int32_t Display, Index;
  } cases[] = {
      {{true, false}, 2, 1},          // "display" 2 on two monitors
      {{false, true}, 3, 1},          // 3 on two: the primary one
      {{true, false}, 3, 0},          // none of the others is primary
      {{false, false, true}, 0, 2},   // no switch
      {{false, true, true}, -4, 2},   // searched from the last down
      {{true}, 1, 0},
      {{false}, 5, 0},
  };
  for (const TCase& c : cases) {
    Fake.Monitors.clear();
    for (bool primary : c.Primary) Fake.Monitors.push_back({r, primary});
    TOwned<TScreen> screen = MakeOwned<TScreen>();
    EXPECT_EQ(MonitorIndex(*screen, c.Display), c.Index) << c.Display << " of " << c.Primary.size();
  }
}

TEST(ShowWindowBounds, ScalesDownToTheAreaAndCentres) {
  struct TCase {
    TSize Requested;
    bool Bordered;
    TRect Area, Expected;
  } cases[] = {
      // 1024 x 768 with a border on 1280 x 720: s = 681 / 768, 908 x 681 inside.
      {{1024, 768}, true, {0, 0, 1280, 720}, {178, 0, 1102, 720}},
      {{800, 600}, true, {0, 0, 1280, 1024}, {232, 192, 1048, 831}},
      {{800, 600}, false, {1280, 0, 2560, 1024}, {1520, 212, 2320, 812}},
      {{2000, 500}, false, {0, 0, 1000, 1000}, {0, 375, 1000, 625}},
      {{0, -5}, false, {0, 0, 11, 11}, {5, 5, 6, 6}},  // sides below 1 are 1
      {{101, 101}, false, {0, 0, 100, 100}, {0, 0, 100, 100}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ShowWindowBounds(c.Requested, c.Bordered, {16, 39}, c.Area), c.Expected)
        << c.Requested.Width << " x " << c.Requested.Height;
}

}  // namespace
