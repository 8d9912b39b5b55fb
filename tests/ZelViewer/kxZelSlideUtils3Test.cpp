/*
 * Checks how a show becomes pictures in time: the size and place of the show on the screen, which
 * slide positions are visible at a given time, the small window of built slides kept around that
 * time, and the loader thread that passes changes of the window to the engine. The pieces build on
 * one another: a source made from settings text feeds a producer, a cache owns the producer, and a
 * loader drives the cache by its clock. Most tests put a recording builder in place of the real
 * slide unit, so they can compare requests and positions; it has to be set before the first
 * container is built, and before the loader starts. The last test uses the real builder.
 */
#include "kxZelSlideUtils3.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxCaptureLog.h"
#include "kxEventually.h"
#include "kxFakeDrawer.h"
#include "kxShowSettings.h"
#include "kxWatchdog.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSlideLoader2.h"
#include "kxZelSlide.h"
#include "kxZelSlideHost.h"
#include "kxZelSource2.h"

namespace {

// The expected sizes follow from fitting the aspect into the screen: for 4:3 on 1920 x 1080 the
// full height gives 1080 x 4 / 3 = 1440, while covering takes the full width and gives 1920 x 3 /
// 4 = 1440 in height, more than the screen has.
TEST(ComputeShowSize, Table) {
  struct TCase {
    const char* Name;
    TShowGeometry G;
    TSize Expected;
  };
  // Both shares get the same percentage, so the cases cover equal shares only. At 50 percent the
  // result is still 1440 x 1080, as at 100.
  auto g = [](TSize screen, double aspect, int32_t fit = FitInside, float percent = 100) {
    TShowGeometry r;
    r.Screen = screen;
    r.Aspect = aspect;
    r.FitMode = fit;
    r.WidthPercent = r.HeightPercent = percent;
    return r;
  };
  // The aspect keeps its default here. The case of a fixed size without a height shows it: the
  // size is ignored and 1440 x 1080 comes out, which is 4:3 on that screen.
  auto fixed = [](TSize screen, TSize fixedSize, bool enlarge = false) {
    TShowGeometry r;
    r.Screen = screen;
    r.Fixed = fixedSize;
    r.FixedSize = true;
    r.EnlargeFixedSize = enlarge;
    return r;
  };
  // Odd sides are rounded up to even ones unless they already equal the screen's side. On 1000 x
  // 601 the width is 601 x 4 / 3 = 801.3, so 801, and grows to 802, while the height of 601 stays;
  // on 801 x 601 both sides stay odd. A fixed size of 1000 x 500 on 800 x 600 shrinks by 0.8 to
  // 800 x 400, unless enlarging is on, which keeps it at 1000 x 500 although it is wider than the
  // screen.
  const TCase cases[] = {
      {"4:3 show letter-boxed on 16:9", g({1920, 1080}, 4.0 / 3), {1440, 1080}},
      {"4:3 show covering 16:9", g({1920, 1080}, 4.0 / 3, FitCover), {1920, 1440}},
      {"16:9 show on 5:4", g({1280, 1024}, 16.0 / 9), {1280, 720}},
      {"16:9 show covering 5:4", g({1280, 1024}, 16.0 / 9, FitCover), {1820, 1024}},
      {"stretched", g({1280, 1024}, 16.0 / 9, FitStretch), {1280, 1024}},
      {"half the screen", g({1920, 1080}, 4.0 / 3, FitInside, 50), {1440, 1080}},
      {"odd sizes as large as the screen stay", g({801, 601}, 4.0 / 3), {801, 601}},
      {"an odd width below the screen's grows", g({1000, 601}, 4.0 / 3), {802, 601}},
      {"no screen", g({0, 0}, 4.0 / 3), {0, 0}},
      {"a share of 0 gives no show, without dividing by it", g({1920, 1080}, 4.0 / 3, FitInside, 0), {0, 0}},
      {"an unusable aspect is 4:3", g({1920, 1080}, 0), {1440, 1080}},
      {"fixed size fits unenlarged", fixed({1920, 1080}, {800, 600}), {800, 600}},
      {"fixed size shrinks to the screen height", fixed({640, 480}, {800, 600}), {640, 480}},
      {"fixed size shrinks to the screen width", fixed({800, 600}, {1000, 500}), {800, 400}},
      {"fixed size enlarged", fixed({800, 600}, {1000, 500}, true), {1000, 500}},
      {"fixed size without a height is not used", fixed({1920, 1080}, {800, 0}), {1440, 1080}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ComputeShowSize(c.G), c.Expected);
  }
}

// The show is laid around the centre and cut to the screen: 802 in a width of 1000 leaves 198,
// half of it on the left, so the view runs from 99 to 901.
TEST(ComputeViewRect, CentresAndClipsTheShow) {
  struct {
    TSize Screen, Show;
    TRect Expected;
  } cases[] = {
      {{1920, 1080}, {1440, 1080}, {240, 0, 1680, 1080}},
      {{1920, 1080}, {1920, 1440}, {0, 0, 1920, 1080}},  // cut at top and bottom
      {{1000, 601}, {802, 601}, {99, 0, 901, 601}},
      {{1920, 1080}, {0, 0}, {960, 540, 960, 540}},
      {{0, 0}, {0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const TPointF centre{c.Screen.Width * 0.5f, c.Screen.Height * 0.5f};
    const TRect r = ComputeViewRect(c.Screen, centre, c.Show);
    // An expected rectangle without any width stands for the zero rectangle. The entry 960, 540,
    // 960, 540 only shows where the empty show would lie; the function has to return zeros for it.
    EXPECT_EQ(r, c.Expected.Left < c.Expected.Right ? c.Expected : TRect{});
  }
}



// Five slides of 1 s each, every transition 500 ms, repeating: 5 s a loop.
const char* const FiveSlides[] = {"[main]", "opt_slidescount=5", "opt_fx_enable=1", "opt_fx_time=500",
                                  "opt_fx_eff3=1", "opt_synchpos1=1000", "opt_synchpos2=2000",
                                  "opt_synchpos3=3000", "opt_synchpos4=4000", "opt_synchpos5=5000"};

// Extra lines follow the keys of the main section, so they belong to it until one of them opens a
// section of its own. The accessor has two possible owners for a moment: the local one lets go
// only after the source has been told to own it, so an exception in the source's constructor
// doesn't leak it.
TZelSource* NewSource(std::vector<const char*> extra = {}) {
  AnsiString text;
  for (const char* line : FiveSlides) text.append(line).append("\r\n");
  for (const char* line : extra) text.append(line).append("\r\n");
  TIniFile* settings = NewSettings(text);
  TOwned<TFileAccessor> accessor(CreateDiskFileAccessor());
  auto* source = New<TZelSource>(accessor.Get(), true, settings);
  source->SetOwnsAccessor(true);
  accessor.Release();
  return source;
}

// Builds fake slides and remembers what it was asked.
class TFakeSlideBuilder : public TSlideBuilder {
public:
  // The request is recorded before the two failure cases are looked at, so a failed build counts
  // as asked too. The lock is needed because the loader's thread builds here while the test's
  // thread polls the count.
  TDrawItem* BuildSlide(const TSlideRequest& request) override {
    std::lock_guard<std::mutex> lock(FLock);
    Requests.push_back(request);
    if (request.Index == FailIndex) return nullptr;
    if (request.Index == RaiseIndex) throw EStreamError("damaged slide");
    return New<TFakeDrawItem>("slide " + std::to_string(request.Index));
  }
  TDrawItem* BuildDialog(TSlideProducer*, TIniSection* section, const WideString& name, bool pause) override {
    DialogSection = section;
    DialogName = name;
    DialogPause = pause;
    return New<TFakeDrawItem>("dialog");
  }
  size_t Built() {
    std::lock_guard<std::mutex> lock(FLock);
    return Requests.size();
  }
  void SetSlideTime(TDrawItem* slide, double time) override {
    Times.emplace_back(slide, time);
  }

  std::mutex FLock;
  // Guarded by the lock while a loader runs. The single-threaded tests read it directly.
  std::vector<TSlideRequest> Requests;
  std::vector<std::pair<TDrawItem*, double>> Times;
  // Slide indices start at -1, the blank slide before the show, so -100 matches no request and
  // both failures are off until a test sets them.
  int32_t FailIndex = -100, RaiseIndex = -100;
  TIniSection* DialogSection = nullptr;
  WideString DialogName;
  bool DialogPause = false;
};

struct TProducerFixture : testing::Test {
  TFakeSlideBuilder Builder;
  TRef<TTiming> Clock = MakeRef<TTiming>();
  TSlideProducer* Producer = nullptr;
  void SetUp() override { Make({}); }
  // Can be called again within a test to replace the show: the old producer is freed first, and
  // the new one gets the same builder and clock. What the builder has recorded is kept, so request
  // numbers go on counting.
  void Make(std::vector<const char*> extra) {
    Free(Producer);
    Producer = New<TSlideProducer>(NewSource(extra), true);
    Producer->Builder = &Builder;
    Producer->CurrentTiming = Clock;
  }
  void TearDown() override { Free(Producer); }
};

// Slide n starts at n x 1000 ms, and its predecessor stays visible for the 500 ms of the
// transition. At 1200 slides 0 and 1 are both needed, at 1700 only slide 1. The steps share one
// producer, so each search starts from the state the previous one left, and jumps in both
// directions are covered.
TEST_F(TProducerFixture, FindRangeSequences) {
  struct {
    double Time;
    int32_t First, Last;
  } steps[] = {
      {0, -1, 0},           // the blank slide, the first slide's transition begins
      {400, -1, 0},
      {1200, 0, 1},         // the transition into slide 1
      {1700, 1, 1},
      {7200, 6, 7},         // position 7 is slide 2 of the second loop
      {1e9, 999999, 1000000},  // a long jump ahead is bounded
      {1e9 + 600, 1000000, 1000000},
      {0, -1, 0},           // and back
      {-5e9, -1, -1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Time);
    int32_t first = 0, last = 0;
    Producer->FindRange(s.Time, first, last);
    EXPECT_EQ(first, s.First);
    EXPECT_EQ(last, s.Last);
  }
}

// Positions count on through the loops while indices start again: with five slides position 7 is
// index 7 - 5 = 2 in cycle 1, and its offset is one loop of 5000 ms. It stays visible until 8500,
// which is its end at 8000 plus the 500 ms of the next transition.
TEST_F(TProducerFixture, PositionsOfLaterLoopsAreShiftedSlides) {
  TOwned<TDrawContainer> c(Producer->BuildContainer(7));
  EXPECT_EQ(c->Position, 7);
  EXPECT_EQ(c->Timing.Start, 7000);
  EXPECT_EQ(c->Timing.End, 8000);
  EXPECT_EQ(c->Timing.InDuration, 500);
  EXPECT_EQ(c->Timing.VisibleEnd, 8500);
  EXPECT_EQ(c->CycleOffset, 5000);
  ASSERT_EQ(Builder.Requests.size(), 1u);
  EXPECT_EQ(Builder.Requests[0].Index, 2);
  EXPECT_EQ(Builder.Requests[0].Cycle, 1);
  EXPECT_EQ(Builder.Requests[0].Section, Producer->Source()->Settings()->FindSection(u"Slide3"));
  ASSERT_NE(c->Filter, nullptr);
  EXPECT_EQ(c->Filter->EffectType, 2);
  EXPECT_EQ(c->Filter->Duration, 500);

  // One time becomes two values: the slide gets 7300 - 5000 = 2300, the time within its own loop,
  // and the filter gets 7300 - 7000 = 300, the time since the transition began.
  c->SetTime(7300);
  ASSERT_EQ(Builder.Times.size(), 1u);
  EXPECT_EQ(Builder.Times[0].first, c->Slide);
  EXPECT_EQ(Builder.Times[0].second, 2300);  // in the slide's own loop
  EXPECT_EQ(c->Filter->Position, 300);

  // The blank slide has no transition into it, hence no filter, but it must last until 500 because
  // the first slide fades in over it. Its request carries the section of the first slide.
  TOwned<TDrawContainer> blank(Producer->BuildContainer(-1));
  EXPECT_EQ(blank->Filter, nullptr);
  EXPECT_EQ(blank->CycleOffset, 0);
  EXPECT_EQ(blank->Timing.VisibleEnd, 500);
  EXPECT_EQ(Builder.Requests[1].Index, -1);
  EXPECT_EQ(Builder.Requests[1].Section, Producer->Source()->Settings()->FindSection(u"Slide1"));
}

// A slide that cannot be built is an empty slide with its timing, never null.
TEST_F(TProducerFixture, ASlideThatCannotBeBuiltIsEmpty) {
  TCaptureLogScope log;
  // Two ways to fail, a null result and an exception, have to end the same way. Timing and filter
  // must survive both, or the slides around the damaged one would lose their transitions.
  Builder.FailIndex = 1;
  Builder.RaiseIndex = 2;
  for (int32_t position : {1, 2}) {
    TOwned<TDrawContainer> c(Producer->BuildContainer(position));
    EXPECT_NE(dynamic_cast<TEmptySlide*>(c->Slide), nullptr);
    EXPECT_EQ(c->Timing.Start, position * 1000);
    EXPECT_NE(c->Filter, nullptr);
    c->SetTime(position * 1000 + 100);  // an empty slide has no time to set
  }
  EXPECT_TRUE(Builder.Times.empty());
  EXPECT_TRUE(log.Log->Has(u"an empty slide stands in for 1"));
  EXPECT_TRUE(log.Log->Has(u"damaged slide"));

  Producer->Builder = nullptr;  // before the slide unit is there
  TOwned<TDrawContainer> c(Producer->BuildContainer(0));
  EXPECT_NE(dynamic_cast<TEmptySlide*>(c->Slide), nullptr);
}

// Unlike a missing builder, a missing clock isn't covered by an empty slide: it is an error of the
// caller and raises.
TEST_F(TProducerFixture, BuildingNeedsTheClock) {
  Producer->CurrentTiming.Reset();
  EXPECT_THROW(Producer->BuildContainer(0), EAbort);
}

// A name is first looked for among the custom dialogs, where its number gives the section: "Help"
// is the second, so "dialog_2_". A name that isn't listed, such as "Other", leads to the section
// that bears the name itself. Without a section the result is null.
TEST_F(TProducerFixture, DialogsByNameOrNumber) {
  Make({"opt_customdialogscount=2", "custom_dialog1=Info", "custom_dialog2=Help", "[dialog_2_]", "DialogPause=1",
        "[dialog_Other]"});
  TOwned<TDrawItem> help(Producer->BuildDialog(u"Help"));
  ASSERT_TRUE(help);
  EXPECT_EQ(Builder.DialogSection, Producer->Source()->Settings()->FindSection(u"dialog_2_"));
  EXPECT_TRUE(Builder.DialogPause);
  EXPECT_EQ(Builder.DialogName, u"Help");
  TOwned<TDrawItem> other(Producer->BuildDialog(u"Other"));
  EXPECT_TRUE(other);
  EXPECT_FALSE(Builder.DialogPause);
  EXPECT_EQ(Producer->BuildDialog(u"Info"), nullptr);  // no section "dialog_1_"

  Make({"opt_customdialogscount=2147483647", "[dialog_x]"});
  TOwned<TDrawItem> x(Producer->BuildDialog(u"x"));  // a damaged count is not searched for ever
  EXPECT_TRUE(x);
}

// An older show takes its proportions from the ratio key, a newer one from its fixed size, of
// which only the proportions count here: 800 x 600 fills the screen's height as 1440 x 1080. When
// the show covers the screen, its size of 1920 x 1440 goes beyond the view, which stays cut to
// 1920 x 1080.
TEST_F(TProducerFixture, ScreenAndViewOfTheShow) {
  Make({"MinorVersion=12", "opt_scr_ratio=1.3333333333"});
  Producer->SetScreen({1920, 1080}, false, 100, 100);
  EXPECT_EQ(Producer->ShowSize(), (TSize{1440, 1080}));
  EXPECT_EQ(Producer->GetViewRect(), (TRect{240, 0, 1680, 1080}));
  EXPECT_EQ(Producer->GetViewSize(), (TSize{1440, 1080}));
  Producer->SetScreen({1920, 1080}, true, 100, 100);
  EXPECT_EQ(Producer->ShowSize(), (TSize{1920, 1440}));
  EXPECT_EQ(Producer->GetViewRect(), (TRect{0, 0, 1920, 1080}));

  Make({"opt_scr_width=800", "opt_scr_height=600"});  // a newer show: the fixed proportions
  Producer->SetScreen({1920, 1080}, false, 100, 100);
  EXPECT_EQ(Producer->ShowSize(), (TSize{1440, 1080}));
  Make({});  // a newer show without a fixed size: the screen's proportions
  Producer->SetScreen({1920, 1080}, false, 100, 100);
  EXPECT_EQ(Producer->ShowSize(), (TSize{1920, 1080}));
  // A negative fixed size is no fixed size: the screen's proportions, and the
  // host is told none.
  Make({"opt_scr_width=-800", "opt_scr_height=-600"});
  Producer->SetScreen({1920, 1080}, false, 100, 100);
  EXPECT_EQ(Producer->ShowSize(), (TSize{1920, 1080}));
  EXPECT_EQ(Producer->Host()->ScreenWidth, 0);
  EXPECT_EQ(Producer->Host()->ScreenHeight, 0);
}

// --- TSlideCache --------------------------------------------------------------

struct TCacheFixture : TProducerFixture {
  // Owns the producer once it is made, so this fixture frees the cache alone.
  TSlideCache* Cache = nullptr;
  std::vector<std::vector<int32_t>> HandOvers;  // the positions of each hand-over
  std::vector<int32_t> Made;

  void SetUp() override {
    TProducerFixture::SetUp();
    Cache = New<TSlideCache>(Producer, 3, true);
    // Cleared so that the producer isn't reached or freed through the fixture as well; the
    // teardown below replaces the inherited one for the same reason.
    Producer = nullptr;  // the cache owns it
    Cache->OnWindowChanged = TWindowChangedEvent::Of<&TCacheFixture::Changed>(this);
    Cache->OnContainerMade = TContainerMadeEvent::Of<&TCacheFixture::ContainerMade>(this);
  }
  void TearDown() override { Free(Cache); }
  // Runs inside a refill, once for each change of the window. The positions are copied because the
  // cache may free a container after it has left the window. The high index is that of the full
  // window, 3 - 1 = 2, however few containers are in it.
  void Changed(TDrawContainer* const* containers, int32_t highIndex, int32_t count) {
    EXPECT_EQ(highIndex, 2);
    std::vector<int32_t> positions;
    for (int32_t k = 0; k < count; ++k) positions.push_back(containers[k]->Position);
    HandOvers.push_back(positions);
  }
  void ContainerMade(TDrawContainer* c) { Made.push_back(c->Position); }
  std::vector<int32_t> Held() const {
    std::vector<int32_t> p;
    for (int32_t k = 0; k < Cache->Count(); ++k) p.push_back(Cache->Container(k)->Position);
    return p;
  }
};

using V = std::vector<int32_t>;

// At time 0 only positions -1 and 0 are visible, yet the third call builds position 1 as well:
// free places are filled ahead of time. The result is the number of containers added, so 0 means
// the window is complete.
TEST_F(TCacheFixture, RefillFillsTheWindowOneContainerACall) {
  EXPECT_EQ(Cache->Refill(0), 1);
  EXPECT_EQ(Held(), (V{-1}));
  EXPECT_EQ(Cache->Refill(0), 1);
  EXPECT_EQ(Cache->Refill(0), 1);
  EXPECT_EQ(Held(), (V{-1, 0, 1}));
  EXPECT_EQ(Cache->Refill(0), 0);
  EXPECT_EQ(Made, (V{-1, 0, 1}));
  EXPECT_EQ(HandOvers, (std::vector<V>{{-1}, {-1, 0}, {-1, 0, 1}}));
}

// After a seek the window empties one hand-over at a time, never below one
// container, then fills one container a call.
TEST_F(TCacheFixture, RefillAfterALongJump) {
  for (int i = 0; i < 3; ++i) Cache->Refill(0);
  HandOvers.clear();
  // Time 7200 needs positions 6 and 7. This call drops -1 and 0 but keeps 1, since the window may
  // not become empty, and then adds 6. The outdated 1 goes in the next call, when 6 can hold the
  // window.
  EXPECT_EQ(Cache->Refill(7200), 1);
  EXPECT_EQ(HandOvers, (std::vector<V>{{0, 1}, {1}, {1, 6}}));
  EXPECT_EQ(Cache->Refill(7200), 1);
  EXPECT_EQ(Held(), (V{6, 7}));
  EXPECT_EQ(Cache->Refill(7200), 1);
  EXPECT_EQ(Held(), (V{6, 7, 8}));
  EXPECT_EQ(Cache->Refill(7200), 0);
  // Back before the show: the new window sorts in front.
  HandOvers.clear();
  EXPECT_EQ(Cache->Refill(0), 1);
  EXPECT_EQ(HandOvers, (std::vector<V>{{7, 8}, {8}, {-1, 8}}));
  EXPECT_EQ(Cache->Refill(0), 1);
  EXPECT_EQ(Held(), (V{-1, 0}));
}

TEST_F(TCacheFixture, NeverMoreThanThreeNorFewerThanOne) {
  // Repeated times let the window fill up, small steps move it on, and the large ones replace it
  // in both directions.
  const double times[] = {0, 0, 0, 600, 1200, 1700, 2600, 2600, 9000, 9100, 15000, 0, 400, 1e8, 1e8, 1e8, 3000};
  for (double t : times) {
    const int32_t before = Cache->Count();
    const int32_t added = Cache->Refill(t);
    EXPECT_GE(Cache->Count(), 1) << t;
    EXPECT_LE(Cache->Count(), 3) << t;
    EXPECT_LE(added, 1);
    // A call that adds nothing may only drop containers or leave the window as it is.
    if (before > 0 && added == 0) {
      EXPECT_LE(Cache->Count(), before);
    }
    // Strictly ascending positions also rule out the same position being held twice.
    for (int32_t k = 1; k < Cache->Count(); ++k)
      EXPECT_LT(Cache->Container(k - 1)->Position, Cache->Container(k)->Position);
  }
}

// A cache needs a producer and a size from 1 to 3. Ownership isn't passed on here, so the producer
// stays with the test after each failed constructor and can serve the next attempt.
TEST(TSlideCache, Assertions) {
  EXPECT_THROW(New<TSlideCache>(nullptr, 3, false), EAbort);
  TOwned<TSlideProducer> producer(New<TSlideProducer>(NewSource(), true));
  EXPECT_THROW(New<TSlideCache>(producer.Get(), 0, false), EAbort);
  EXPECT_THROW(New<TSlideCache>(producer.Get(), 4, false), EAbort);
}

// --- TZelSlideLoader ------------------------------------------------------------

TEST(TZelSlideLoader, WindowSettings) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Keys;
    const char16_t* Caption;
    TSize Size;  // {-1, -1}: the screen's
    int32_t Mode;
    bool WithBorder;
  } cases[] = {
      {"full screen by default", {"projectname=Trip"}, u"Trip", {-1, -1}, 0, false},
      {"window with border and caption",
       {"opt_scr_full=0", "opt_withoutborder=0", "opt_scr_caption=Holiday", "opt_scr_width=800", "opt_scr_height=500"},
       u"Holiday", {800, 500}, 1, true},
      {"window without border keeps the project name", {"projectname=Trip", "opt_scr_full=0", "opt_scr_caption=X"},
       u"Trip", {640, 480}, 2, false},
      {"sized window without border", {"opt_scr_full=3", "opt_scr_width=1024", "opt_scr_height=768"}, u"ZelShow",
       {1024, 768}, 2, false},
      {"other modes: a borderless window of the screen", {"opt_scr_full=7", "opt_scr_width=10"}, u"ZelShow",
       {-1, -1}, 2, false},
      // Sides no window can have take the default, each on its own.
      {"negative sides", {"opt_scr_full=0", "opt_scr_width=-800", "opt_scr_height=-600"}, u"ZelShow", {640, 480}, 2,
       false},
      {"a zero width and a negative height",
       {"opt_scr_full=3", "opt_scr_width=0", "opt_scr_height=-2147483648"}, u"ZelShow", {640, 480}, 2, false},
      {"one side good, the other negative", {"opt_scr_full=3", "opt_scr_width=1024", "opt_scr_height=-1"}, u"ZelShow",
       {1024, 480}, 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TZelSlideLoader> loader(New<TZelSlideLoader>(NewSource(c.Keys), 3, true));
    EXPECT_EQ(loader->Caption, c.Caption);
    // For sizes that follow the screen there is no fixed number to expect, so those cases check
    // only the other values.
    if (c.Size.Width >= 0) {
      EXPECT_EQ(loader->WindowSize, c.Size);
    }
    EXPECT_EQ(loader->WindowMode(), c.Mode);
    EXPECT_EQ(loader->WithBorder, c.WithBorder);
    EXPECT_TRUE(loader->PreferDirect3D());
  }
  TOwned<TZelSlideLoader> soft(New<TZelSlideLoader>(NewSource({"opt_scr_acceleration=0"}), 3, true));
  EXPECT_FALSE(soft->PreferDirect3D());
  EXPECT_THROW(New<TZelSlideLoader>(nullptr, 3, false), EAbort);
}

// The engine's side of the hand-over: a queue drained by a thread of the test.
struct TFakeEngineQueue {
  TThreadEventList* Queue = New<TThreadEventList>();
  std::mutex Lock;
  std::vector<V> Windows;
  std::atomic<bool> Done{false};
  std::thread Drainer;

  TFakeEngineQueue() {
    Queue->OnEvent = TThreadEventHandler::Of<&TFakeEngineQueue::Handle>(this);
    Drainer = std::thread([this] {
      while (!Done.load()) {
        Queue->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // The thread has to be joined before the queue is freed, because it may still be processing
  // messages in it.
  ~TFakeEngineQueue() {
    Done = true;
    Drainer.join();
    Free(Queue);
  }
  // Events of other kinds are marked as handled and dropped, so that only hand-overs are counted.
  void Handle(TCommonObject*, int32_t code, void* data, bool& handled) {
    handled = true;
    if (code != EngineEventSlides) return;
    // The pointer goes back to the common base before it is narrowed: a cast straight from void
    // could not adjust the address if the base didn't lie at the start of the object.
    auto* slides = static_cast<TSlideData*>(static_cast<TCommonObject*>(data));
    V positions;
    // The containers are the engine's to use until the next hand-over.
    for (int32_t k = 0; k < slides->Count; ++k) positions.push_back(slides->Containers[k]->Position);
    std::lock_guard<std::mutex> lock(Lock);
    Windows.push_back(positions);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(Lock);
    return Windows.size();
  }
};

TEST(TZelSlideLoader, HandsEveryChangeToTheEngine) {
  TWatchdog watchdog(60000, "slide loader hand-over");
  TFakeSlideBuilder builder;
  // Declared before the loader and therefore destroyed after it, so the loader never outlives the
  // queue or the builder it uses.
  TFakeEngineQueue engine;
  TOwned<TZelSlideLoader> loader(New<TZelSlideLoader>(NewSource(), 3, true));
  // Builder and queue are set before the start, as the loader's thread uses both from its first
  // refill on.
  loader->Cache()->Producer()->Builder = &builder;
  loader->TargetQueue = engine.Queue;
  ASSERT_TRUE(loader->Start());
  ASSERT_TRUE(Eventually([&] { return engine.Count() == 3; }));
  loader->Clock()->CurrentTime = 7200;  // a seek
  // Three hand-overs from filling the window and six from the seek: two drops, position 6 added,
  // position 1 dropped, then 7 and 8 added.
  ASSERT_TRUE(Eventually([&] { return engine.Count() == 9; }));
  EXPECT_TRUE(loader->Stop());
  // The loader has stopped, but the draining thread still runs until the fixture goes, so the list
  // is read under its lock.
  std::lock_guard<std::mutex> lock(engine.Lock);
  EXPECT_EQ(engine.Windows,
            (std::vector<V>{{-1}, {-1, 0}, {-1, 0, 1}, {0, 1}, {1}, {1, 6}, {6}, {6, 7}, {6, 7, 8}}));
}

// Hand-overs that find the queue closed are lost, but the window must still fill up to its three
// containers.
TEST(TZelSlideLoader, ClosedTargetQueueDoesNotStopTheRefills) {
  TWatchdog watchdog(60000, "slide loader with a closed queue");
  TOwned<TThreadEventList> closed(New<TThreadEventList>());
  closed->Close();
  TFakeSlideBuilder builder;
  TOwned<TZelSlideLoader> loader(New<TZelSlideLoader>(NewSource(), 3, true));
  loader->Cache()->Producer()->Builder = &builder;
  loader->TargetQueue = closed.Get();
  ASSERT_TRUE(loader->Start());
  ASSERT_TRUE(Eventually([&] { return builder.Built() == 3; }));
  EXPECT_TRUE(loader->Stop());
  // Checked after the stop, because a build is counted when it is asked for, before its container
  // can be in the cache.
  EXPECT_EQ(loader->Cache()->Count(), 3);
}

}  // namespace

// Without a replacement the producer uses the global builder, and the slides it makes belong to
// the producer's host. The clock and the screen are set first: building needs the clock, and the
// slide's width and origin come from the show's size.
TEST(TSlideProducer, TheSlideUnitBuildsTheSlidesOnTheHost) {
  TOwned<TSlideProducer> producer(New<TSlideProducer>(NewSource({"[Slide1]", "[Slide2]"}), true));
  producer->CurrentTiming = MakeRef<TTiming>();
  producer->SetScreen({800, 600}, false, 100, 100);
  ASSERT_EQ(producer->Builder, SlideBuilder);
  ASSERT_TRUE(producer->Host());
  EXPECT_EQ(producer->Host()->SlideCount, 5);
  // The eye stands over the middle of the 800 x 600 screen, at 400 and 300.
  const TPoint3F eye = producer->Host()->Camera();
  EXPECT_EQ(eye.X, 400);
  EXPECT_EQ(eye.Y, 300);
  EXPECT_EQ(eye.Z, -600);

  TOwned<TDrawContainer> first(producer->BuildContainer(1));
  auto* slide = dynamic_cast<TZelSlide*>(first->Slide);
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->GetHost(), producer->Host());
  EXPECT_EQ(slide->Index, 1);
  EXPECT_EQ(slide->SlideStart, 1000);
  EXPECT_EQ(slide->Width, producer->ShowSize().Width);
  EXPECT_EQ(slide->BaseOrigin.X, 400);
  // The slide's own time runs from its start: 1200 - 1000 = 200.
  first->SetTime(1200);
  EXPECT_EQ(slide->LocalTime, 200);

  TOwned<TDrawContainer> blank(producer->BuildContainer(-1));
  auto* before = dynamic_cast<TZelSlide*>(blank->Slide);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Index, -1);
  EXPECT_EQ(before->SlideStart, blank->Timing.Start);
  EXPECT_EQ(before->OriginTime(3), blank->Timing.End + blank->Timing.OutDuration);

  // "tracks" is the main section's "VideoBoss" block; slide-effect names have no provider.
  EXPECT_EQ(producer->LookupSection(u"Slide2"), producer->Source()->Settings()->FindSection(u"Slide2"));
  EXPECT_FALSE(producer->LookupSection(u"slideeffect3"));
  EXPECT_FALSE(producer->LookupSection(u"tracks"));
}
