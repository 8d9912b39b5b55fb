/*
 * Tests a show source built from settings text: its timeline, the search for the position at a
 * given time, refusals, transition choices and end actions. SourceOf turns text into a source that
 * owns its settings and accessor, and a show that cannot be timed comes out as EZelSourceError.
 * Making a source already draws the first pass of transitions, so tests that script the random
 * numbers set up TShowRandomScope before they call SourceOf. Sources with the same open key share
 * recorded choices while one of them lives, which is why some tests depend on the order in which
 * sources are made and reset.
 */
#include "kxZelSource2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "kxScriptedRandom.h"
#include "kxZelSlideRandom.h"
#include "kxShowSettings.h"
#include "kxZelFileAccessor2.h"
#include "qpFileUtils.h"

namespace {

// A source over the settings text, owning them and its accessor.
TOwned<TZelSource> SourceOf(const AnsiString& text) {
  // The settings stay a raw pointer because they change owner halfway: the source has them once
  // its constructor succeeds, the catch block frees them if it throws. The accessor stays in its
  // TOwned until the source has been told to own it, so a throw from the constructor frees it
  // without help.
  TIniFile* settings = NewSettings(text);
  TOwned<TFileAccessor> accessor(CreateDiskFileAccessor());
  try {
    TOwned<TZelSource> source(New<TZelSource>(accessor.Get(), true, settings));
    source->SetOwnsAccessor(true);
    accessor.Release();
    return source;
  } catch (...) {
    Free(settings);  // a refused show leaves its settings to the caller
    throw;
  }
}

TOwned<TZelSource> SourceOf(std::initializer_list<const char*> lines) { return SourceOf(JoinLines(lines)); }

// Each id is closed by a bar, also the last and the empty ones, so "intro|hill||" reads as intro,
// hill and an empty id. Characters are narrowed one by one, which suits the plain ASCII ids used
// here.
std::string Ids(const TZelSource& source) {
  std::string ids;
  for (const TSlideInfo& slide : source.Timeline()) ids += std::string(slide.Id.begin(), slide.Id.end()) + "|";
  return ids;
}

// Compares the doubles exactly: the times in these tests are sums of whole or half milliseconds,
// which a double holds without rounding. Timeline records are passed here as well as plain
// timings.
void ExpectTiming(const TSlideTiming& actual, const TSlideTiming& expected) {
  EXPECT_EQ(actual.Start, expected.Start);
  EXPECT_EQ(actual.End, expected.End);
  EXPECT_EQ(actual.TransitionIn, expected.TransitionIn);
  EXPECT_EQ(actual.NextTransition, expected.NextTransition);
  EXPECT_EQ(actual.Gone, expected.Gone);
}

// Three slides 0..10000, ..12000, ..20000; every transition 3000 ms.
AnsiString ThreeSlides(const char* repeat) {
  // The repeat line has to come before the slide sections so that it still belongs to [main]. The
  // three slides cover the three sources of an id: a "slideid" of its own, the picture's file name
  // without folder and extension, and an empty picture, which leaves the id empty.
  return JoinLines({"[main]", "opt_slidescount=3", "opt_fx_enable=1", "opt_fx_time=3000", "opt_fx_eff3=1",
                    "opt_synchpos1=10000", "opt_synchpos2=12000", "opt_synchpos3=20000", repeat}) +
         JoinLines({"[Slide1]", "slideid=intro", "picture=C:\\Pictures\\sea.view.jpg", "[Slide2]",
                    "picture=C:\\Pictures\\hill.jpg", "[Slide3]", "picture="});
}

// The first position, counting from -1 upward, whose times hold the time:
// the reference for the position search.
int32_t SlideAtByCounting(const TZelSource& source, double time) {
  // The loop has no upper bound and ends only when a position holds the time, so callers pass a
  // finite time that is not before the start of position -1. Both ends count as inside; as it
  // counts upward, a time shared by two slides goes to the earlier one, so 10000 gives 0.
  TSlideTiming timing;
  for (int32_t position = -1;; ++position) {
    source.GetSlideTiming(position, timing);
    if (timing.Start <= time && time <= timing.End) return position;
  }
}

}  // namespace

TEST(TZelSource, TimelineRecordsFromTheSettings) {
  struct {
    const char* Repeat;
    uint8_t Mode;
    // What the last slide waits for after its end. Only a repeating show brings the first slide's
    // 3000 ms transition in again; with "stop" and "close" nothing follows, so the last slide is
    // gone at 20000.
    double LastNext;
  } cases[] = {{"opt_repeat=stop", rmStop, 0}, {"opt_repeat=close", rmClose, 0}, {"opt_repeat=repeat", rmRepeat, 3000},
               {"opt_repeat=Repeat", rmRepeat, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Repeat);
    TOwned<TZelSource> source = SourceOf(ThreeSlides(c.Repeat));
    EXPECT_EQ(source->RepeatMode(), c.Mode);
    ASSERT_EQ(source->SlideCount(), 3);
    EXPECT_EQ(source->TotalDuration(), 20000);
    const TSlideInfoList& timeline = source->Timeline();
    // The 3000 ms transition into the 2000 ms slide is cut to the slide; the
    // slide before it still waits the whole 3000 ms before it is gone.
    ExpectTiming(timeline[0], {0, 10000, 3000, 3000, 13000});
    ExpectTiming(timeline[1], {10000, 12000, 2000, 3000, 15000});
    ExpectTiming(timeline[2], {12000, 20000, 3000, c.LastNext, 20000 + c.LastNext});
    EXPECT_EQ(Ids(*source), "intro|hill||");
    // The hold time is what the slide's own transition leaves of it: 10000 - 0 - 3000 = 7000 for
    // the first, and 12000 - 10000 - 2000 = 0 for the second, whose cut transition fills it
    // completely.
    EXPECT_EQ(SlideHoldTime(timeline[0]), 7000);
    EXPECT_EQ(SlideHoldTime(timeline[1]), 0);
  }
}

TEST(TZelSource, TimingOfPositionsBeforeTheShowAndInLaterCycles) {
  TOwned<TZelSource> source = SourceOf(ThreeSlides("opt_repeat=repeat"));
  // A position is split into cycle and slide: 5 of 3 slides is cycle 1, slide 2, so its times are
  // those of slide 2 moved by 20000, and 301 is cycle 100, slide 1. Position -1 is the time before
  // the show: it ends at 0 and waits for the first transition. Everything from -2 down to the
  // lowest integer shares one stretch that lies before it.
  struct {
    int32_t Position, Cycle;
    TSlideTiming Timing;
  } cases[] = {
      {-1, -1, {-1073741823, 0, 0, 3000, 3000}},
      {-2, -1, {-2147483647, -1073741823, 0, 0, -1073741823}},
      {-2147483647 - 1, -1, {-2147483647, -1073741823, 0, 0, -1073741823}},
      {0, 0, {0, 10000, 3000, 3000, 13000}},
      {3 + 2, 1, {20000 + 12000, 40000, 3000, 3000, 43000}},
      {3 * 100 + 1, 100, {2000000 + 10000, 2012000, 2000, 3000, 2015000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    TSlideTiming timing;
    EXPECT_EQ(source->GetSlideTiming(c.Position, timing), c.Cycle);
    ExpectTiming(timing, c.Timing);
  }
}

TEST(TZelSource, FindSlideAtGivesBoundariesToTheEarlierSlide) {
  TOwned<TZelSource> source = SourceOf(ThreeSlides("opt_repeat=stop"));
  // A slide's end still belongs to it, so 0 goes to position -1 and 10000 to slide 0. Positions go
  // on counting after the end even with "stop": 20000 to 30000 is position 3 and 40000 ends
  // position 5. Times too large to count, infinity included, stop at MaxPlayingPosition, and NaN
  // is answered like a time before the show.
  struct {
    double Time;
    int32_t Position;
  } cases[] = {
      {-5e9, -1},  {-1073741823.5, -1}, {-1, -1},         {0, -1},          {0.5, 0},       {10000, 0},
      {10000.25, 1}, {12000, 1},        {12001, 2},       {20000, 2},       {20000.5, 3},   {30000, 3},
      {40000, 5},  {1e18, MaxPlayingPosition}, {INFINITY, MaxPlayingPosition}, {-INFINITY, -1}, {NAN, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(source->FindSlideAt(c.Time), c.Position) << c.Time;
  // Against counting up from -1, over the first cycles and the boundaries in them.
  for (double time = 1; time < 100000; time += 997) EXPECT_EQ(source->FindSlideAt(time), SlideAtByCounting(*source, time));
  // Steps of 997 ms hardly ever meet a boundary exactly, so the ends of all slides in five cycles
  // are tried here, each with the times half a millisecond to either side, where the answer has to
  // change.
  for (double end : {10000.0, 12000.0, 20000.0})
    for (int32_t cycle = 0; cycle < 5; ++cycle)
      for (double nudge : {-0.5, 0.0, 0.5}) {
        const double time = end + cycle * 20000.0 + nudge;
        EXPECT_EQ(source->FindSlideAt(time), SlideAtByCounting(*source, time)) << time;
      }
}

TEST(TZelSource, FindSlideAtPassesSlidesWithoutDuration) {
  TOwned<TZelSource> source =
      SourceOf({"[main]", "opt_slidescount=4", "opt_synchpos1=1000", "opt_synchpos2=1000", "opt_synchpos3=1000",
                "opt_synchpos4=3000"});
  // Slides 1 and 2 both run from 1000 to 1000. The boundary itself belongs to slide 0, and just
  // after it the search must step over both empty slides to slide 3. One cycle is 3000 ms, so 4000
  // is the end of slide 0 in the next one, position 4.
  EXPECT_EQ(source->FindSlideAt(1000), 0);
  EXPECT_EQ(source->FindSlideAt(1000.5), 3);
  EXPECT_EQ(source->FindSlideAt(3000), 3);
  EXPECT_EQ(source->FindSlideAt(4000), 4);
}

TEST(TZelSource, RefusesShowsThatCannotBeTimed) {
  struct {
    const char* What;
    AnsiString Text;
  } cases[] = {
      {"no main section", JoinLines({"[Slide1]"})},
      {"no slide count", JoinLines({"[main]", "opt_synchpos1=1000"})},
      {"slide count 0", JoinLines({"[main]", "opt_slidescount=0", "opt_synchpos1=1000"})},
      {"negative slide count", JoinLines({"[main]", "opt_slidescount=-3", "opt_synchpos1=1000"})},
      {"slide count beyond the bound", JoinLines({"[main]", "opt_slidescount=100001", "opt_synchpos1=1000"})},
      {"huge slide count", JoinLines({"[main]", "opt_slidescount=2147483647"})},
      {"no synchronisation positions", JoinLines({"[main]", "opt_slidescount=2"})},
      {"positions that decrease", JoinLines({"[main]", "opt_slidescount=3", "opt_synchpos1=1000", "opt_synchpos2=3000",
                                             "opt_synchpos3=2000"})},
      {"a missing position", JoinLines({"[main]", "opt_slidescount=2", "opt_synchpos1=1000"})},
      {"positions that all coincide", JoinLines({"[main]", "opt_slidescount=3", "opt_synchpos1=5000",
                                                 "opt_synchpos2=5000", "opt_synchpos3=5000"})},
      {"negative positions", JoinLines({"[main]", "opt_slidescount=1", "opt_synchpos1=-5"})},
  };
  // Three positions at 5000 are refused although the first slide would last from 0 to 5000, while
  // the show below with a single position is accepted. Equal positions alone are no reason to
  // refuse: the test above has three at 1000 followed by a later one.
  for (const auto& c : cases) EXPECT_THROW(SourceOf(c.Text), EZelSourceError) << c.What;
  // One slide with a duration is a show.
  EXPECT_NO_THROW(SourceOf({"[main]", "opt_slidescount=1", "opt_synchpos1=1"}));
}

TEST(TZelSource, ScreenSaverProgramForcesItsOptions) {
  const WideString program = ProgramFileName;
  // The extension decides, in either case; a folder whose name ends in ".scr" does not make a
  // screen saver.
  struct {
    const char16_t* Program;
    bool Saver;
  } cases[] = {{u"C:\\Shows\\Show.SCR", true}, {u"C:\\Shows\\show.scr", true}, {u"C:\\Shows\\show.exe", false},
               {u"C:\\Shows.scr\\show.exe", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Program, c.Program + std::char_traits<char16_t>::length(c.Program)));
    ProgramFileName = c.Program;
    TOwned<TZelSource> source =
        SourceOf({"[main]", "opt_slidescount=1", "opt_synchpos1=500", "opt_repeat=close", "opt_fcp=1", "opt_hidecursor=0"});
    // The constructor looks at the program name and writes the forced options into the settings,
    // so the global can be put back as soon as the source exists and before the checks.
    ProgramFileName = program;
    EXPECT_EQ(source->ScreenSaverMode(), c.Saver);
    const TIniSection* main = source->Main();
    EXPECT_EQ(main->ReadString(u"opt_ssaver", u"?"), c.Saver ? u"1" : u"0");
    EXPECT_EQ(main->ReadString(u"opt_repeat", u"?"), c.Saver ? u"repeat" : u"close");
    EXPECT_EQ(main->ReadString(u"opt_fcp", u"?"), c.Saver ? u"0" : u"1");
    EXPECT_EQ(main->ReadString(u"opt_hidecursor", u"?"), c.Saver ? u"1" : u"0");
    // Written only for a screen saver. The default "?" is returned when the key is absent, which
    // shows that an ordinary program leaves it alone, whereas "opt_ssaver" is written in both
    // cases.
    EXPECT_EQ(main->ReadString(u"opt_scr_full", u"?"), c.Saver ? u"1" : u"?");
    // The repeat mode was read after the write.
    EXPECT_EQ(source->RepeatMode(), c.Saver ? rmRepeat : rmClose);
  }
}

TEST(TZelSource, ShowWideOptions) {
  TOwned<TZelSource> source =
      SourceOf({"[main]", "opt_slidescount=1", "opt_synchpos1=500", "opt_pausewheninactive=0",
                "opt_scr_hidercolor=$00123456", "opt_scr_unsharpamount=1.5", "opt_scr_unsharpthreshold=300"});
  EXPECT_FALSE(source->PauseWhenInactive());
  // Colours are written with blue in the high byte and red in the low one, so $00123456 has red
  // 0x56, green 0x34 and blue 0x12.
  EXPECT_EQ(source->HiderColor().R, 0x56);
  EXPECT_EQ(source->HiderColor().G, 0x34);
  EXPECT_EQ(source->HiderColor().B, 0x12);
  EXPECT_EQ(source->UnsharpAmount(), 1.5f);
  EXPECT_EQ(source->UnsharpThreshold(), 300 % 256);  // kept as a byte
  TOwned<TZelSource> defaults = SourceOf({"[main]", "opt_slidescount=1", "opt_synchpos1=500"});
  EXPECT_TRUE(defaults->PauseWhenInactive());
  EXPECT_EQ(defaults->RepeatMode(), rmRepeat);
}

TEST(TZelSource, ShowWideEffectOptionsAndTheirScales) {
  TOwned<TZelSource> source = SourceOf(
      {"[main]", "opt_slidescount=1", "opt_synchpos1=5000", "opt_fx_enable=1", "opt_fx_time=800", "opt_fx_eff4=1",
       "opt_fx_smoothline=250", "opt_fx_broomoffset=35", "opt_fx_rolldiameter=125", "opt_fx_rollvariants=2",
       "opt_fx_rollusebackcolor=1", "opt_fx_rollbackcolor=$00FF8040", "opt_fx_roll3d=1", "opt_fx_rollcurving=0.25",
       "opt_fx_flipcenter=2", "opt_fx_flipcurving=0.75", "opt_fx_flipsmooth=0", "opt_fx_swapdepth=2.5",
       "opt_fx_swapwidth=0.5", "opt_fx_swapmaxangle=45", "opt_fx_center_x=20", "opt_fx_center_y=80",
       "opt_fx_mosaic_dx=8", "opt_fx_mosaic_dy=6", "opt_fx_mosaic_sc=40"});
  const TEffectOptions& o = source->ShowEffectOptions();
  // The whole-number keys have different scales: smooth line and roll diameter are in thousandths,
  // so 250 becomes 0.25, and the broom offset is in hundredths, so 35 becomes 0.35. The centre and
  // mosaic values, and the keys written with a decimal point, are taken as they stand.
  EXPECT_FLOAT_EQ(o.EffectSmoothline, 0.25f);
  EXPECT_FLOAT_EQ(o.EffectBroomOffset, 0.35f);
  EXPECT_FLOAT_EQ(o.EffectRollDiameter, 0.125f);
  EXPECT_EQ(o.EffectRollVariants, 0);  // "2" is not "1"
  EXPECT_EQ(o.EffectRollUseBackColor, 1);
  EXPECT_EQ(o.EffectRollBackColor.R, 0x40);
  EXPECT_EQ(o.EffectRollBackColor.G, 0x80);
  EXPECT_EQ(o.EffectRollBackColor.B, 0xFF);
  EXPECT_EQ(o.EffectRoll3D, 1);
  EXPECT_FLOAT_EQ(o.EffectRollCurving, 0.25f);
  // A show-wide flag is on only for "1", so the "2" in the settings switches it off, as it does
  // for the roll variants above.
  EXPECT_EQ(o.EffectFlipCenter, 0);
  EXPECT_FLOAT_EQ(o.EffectFlipCurving, 0.75f);
  EXPECT_EQ(o.EffectFlipSmooth, 0);
  EXPECT_FLOAT_EQ(o.EffectSwapDepth, 2.5f);
  EXPECT_FLOAT_EQ(o.EffectSwapWidth, 0.5f);
  EXPECT_FLOAT_EQ(o.EffectSwapMaxAngle, 45);
  EXPECT_EQ(o.EffectCenterX, 20);
  EXPECT_EQ(o.EffectCenterY, 80);
  EXPECT_EQ(o.EffectMosaicDX, 8);
  EXPECT_EQ(o.EffectMosaicDY, 6);
  EXPECT_EQ(o.EffectMosaicSC, 40);
  // The defaults of the show-wide keys.
  TOwned<TZelSource> defaults =
      SourceOf({"[main]", "opt_slidescount=1", "opt_synchpos1=5000", "opt_fx_enable=1", "opt_fx_time=800", "opt_fx_eff4=1",
                "opt_fx_rollbackcolor=$00FF8040"});
  const TEffectOptions& d = defaults->ShowEffectOptions();
  EXPECT_EQ(d.EffectRollVariants, 1);
  EXPECT_EQ(d.EffectRollUseBackColor, 0);
  // The back colour stands in the settings, but its use is off by default, so the key is passed
  // over and the colour stays black.
  EXPECT_EQ(d.EffectRollBackColor.R + d.EffectRollBackColor.G + d.EffectRollBackColor.B, 0);  // not read
  EXPECT_FLOAT_EQ(d.EffectRollCurving, 0.125f);
  EXPECT_FLOAT_EQ(d.EffectFlipCurving, 0.5f);
  EXPECT_EQ(d.EffectFlipSmooth, 1);
  EXPECT_FLOAT_EQ(d.EffectSwapDepth, 4);
  EXPECT_FLOAT_EQ(d.EffectSwapWidth, 1);
  EXPECT_FLOAT_EQ(d.EffectSwapMaxAngle, 60);
  EXPECT_EQ(d.EffectCenterX, 50);
  EXPECT_EQ(d.EffectMosaicDX, 1);
  EXPECT_EQ(d.EffectMosaicSC, 0);
}

TEST(VariantFromLetter, DigitsAndLettersOfEitherCase) {
  // The digits 1 to 8 stand for themselves and A to H continue with 9 to 16: H is the eighth
  // letter, 8 + 8 = 16. Any other character tried here gives variant 1, the digits 0 and 9 among
  // them.
  const std::pair<char16_t, int32_t> cases[] = {{u'1', 1}, {u'8', 8}, {u'9', 1}, {u'0', 1}, {u'A', 9}, {u'H', 16},
                                                {u'a', 9}, {u'h', 16}, {u'I', 1}, {u'z', 1}, {u' ', 1}, {u'\u00E4', 1}};
  for (const auto& [letter, variant] : cases) EXPECT_EQ(VariantFromLetter(letter), variant) << int(letter);
}

TEST(TEffGroup, MaskAndCountOfItsLetters) {
  // Variant v sets bit v - 1, so "1a" is bit 0 and bit 8, 0x0101. Repeated variants fall together
  // in the mask but still count as letters: "18Hh" has three bits and a count of 4. A letter
  // outside the range counts as variant 1, which gives "zz" the mask 0x0001.
  struct {
    const char16_t* Letters;
    uint16_t Mask;
    int32_t Count;
  } cases[] = {{u"1a", 0x0101, 2}, {u"zz", 0x0001, 2}, {u"", 0, 0}, {u"18Hh", 0x8081, 4}, {u"2222", 0x0002, 4}};
  for (const auto& c : cases) {
    TOwned<TEffGroup> group(New<TEffGroup>(c.Letters));
    EXPECT_EQ(group->VariantMask(), c.Mask);
    EXPECT_EQ(group->LetterCount(), c.Count);
  }
}

TEST(TZelSource, ChoicesAlternateBetweenOddAndEvenLetterPositions) {
  // Whatever the letter position drawn, "12" gives 2, 1, 2, 1 ...
  const std::vector<std::vector<int32_t>> scripts = {{0}, {1}, {1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0}};
  for (const auto& script : scripts) {
    TScriptedRandom random(script);
    // The source also draws for things other than the letter, so the script is filled up to 60
    // values with its last one.
    random.Script.resize(60, script.back());
    TShowRandomScope scope(random);
    TOwned<TZelSource> source =
        SourceOf({"[main]", "opt_slidescount=4", "opt_fx_enable=1", "opt_fx_time=500", "opt_fx_eff5=12",
                  "opt_synchpos1=1000", "opt_synchpos2=2000", "opt_synchpos3=3000", "opt_synchpos4=4000"});
    std::vector<int32_t> variants;
    for (int32_t i = 0; i < 4; ++i) {
      // The number in the key is one more than the type: group "opt_fx_eff5" gives type 4, and
      // "opt_fx_eff1" type 0.
      EXPECT_EQ(source->SlideEffect(i).Type, 4);
      variants.push_back(source->SlideEffect(i).Variant);
    }
    int32_t type = 0, variant = 0;
    for (int32_t i = 0; i < 2; ++i) {
      // The four slides had their variants chosen while the source was made. These calls are the
      // fifth and sixth choice from the same group, so the alternation has to carry on from there
      // and not start again.
      source->ChooseEffect(i, type, variant);
      variants.push_back(variant);
    }
    EXPECT_EQ(variants, (std::vector<int32_t>{2, 1, 2, 1, 2, 1})) << ::testing::PrintToString(script);
  }
}

TEST(TZelSource, ChoicesFromGroupsOfOtherLetters) {
  // "1a": positions 1 and 0 alternate, variants 9 and 1; "zz": every letter
  // is variant 1; a group of one letter gives it every time.
  struct {
    const char* Group;
    std::vector<int32_t> Variants;
  } cases[] = {{"opt_fx_eff7=1a", {9, 1, 9, 1}}, {"opt_fx_eff7=zz", {1, 1, 1, 1}}, {"opt_fx_eff7=H", {16, 16, 16, 16}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Group);
    TScriptedRandom random({0, 1, 1, 0, 1, 1, 0, 0});
    TShowRandomScope scope(random);
    TOwned<TZelSource> source =
        SourceOf({"[main]", "opt_slidescount=4", "opt_fx_enable=1", "opt_fx_time=500", c.Group, "opt_synchpos1=1000",
                  "opt_synchpos2=2000", "opt_synchpos3=3000", "opt_synchpos4=4000"});
    std::vector<int32_t> variants;
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(source->SlideEffect(i).Type, 6);
      variants.push_back(source->SlideEffect(i).Variant);
    }
    EXPECT_EQ(variants, c.Variants);
  }
}

TEST(TZelSource, ChoiceGoesRoundTheShuffledGroups) {
  // Groups of types 1, 3 and 6; the order is shuffled with the biased
  // exchange and again whenever the round starts anew.
  TScriptedRandom random({/*creation*/ 2, 1, /*round 1*/ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          /*round 2*/ 1, 0});
  // Has to stand before the source is made: the constructor both shuffles the groups and chooses
  // for all three slides, so by the time it returns the draws under test are done.
  TShowRandomScope scope(random);
  TOwned<TZelSource> source =
      SourceOf({"[main]", "opt_slidescount=3", "opt_fx_enable=1", "opt_fx_time=500", "opt_fx_eff2=1",
                "opt_fx_eff4=2", "opt_fx_eff7=3", "opt_synchpos1=1000", "opt_synchpos2=2000", "opt_synchpos3=3000"});
  // Creation: [1 3 6] -> exchange 0 and 2 -> [6 3 1] -> exchange 1 and 1+... no:
  // j is drawn from the front: i = 1, j = Random(2) = 1 -> no exchange.
  // Round 1 reshuffles with draws 0, 0: i = 0, j = 0; i = 1, j = 0 -> [3 6 1].
  std::vector<int32_t> types;
  // A round uses each group once, so three slides take the shuffled order [3 6 1] from front to
  // back.
  for (int32_t i = 0; i < 3; ++i) types.push_back(source->SlideEffect(i).Type);
  EXPECT_EQ(types, (std::vector<int32_t>{3, 6, 1}));
}

TEST(TZelSource, GroupOfTypeZeroGivesNoTransition) {
  TOwned<TZelSource> source = SourceOf({"[main]", "opt_slidescount=2", "opt_fx_enable=1", "opt_fx_time=700",
                                        "opt_fx_eff1=1", "opt_synchpos1=1000", "opt_synchpos2=2000"});
  for (int32_t i = 0; i < 2; ++i) {
    // The variables start at -1 so that an expected 0 shows the call has written it.
    int32_t type = -1, variant = -1;
    double duration = -1;
    TEffectOptions options;
    source->GetSlideEffect(i, type, duration, options, variant);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(duration, 700);  // the show-wide time stays, yet no time is given to it
    // Time is given only to a type above 0. The 700 ms reported above therefore count as 0 here
    // and in the timeline, and neither slide waits for the next one.
    EXPECT_EQ(source->GetEffectTime(i), 0);
    EXPECT_EQ(source->Timeline()[static_cast<size_t>(i)].TransitionIn, 0);
    EXPECT_EQ(source->Timeline()[static_cast<size_t>(i)].NextTransition, 0);
  }
}

TEST(TZelSource, PersonalEffectWithTransitionsOffTakesMissingOptionsAsZero) {
  TScriptedRandom random({5, 7});
  TShowRandomScope scope(random);
  // "opt_fx_time" 0 switches transitions off: no show-wide options were read.
  TOwned<TZelSource> source = SourceOf(
      JoinLines({"[main]", "opt_slidescount=2", "opt_fx_enable=1", "opt_fx_time=0", "opt_fx_eff3=1",
                 "opt_fx_mosaic_dx=9", "opt_synchpos1=5000", "opt_synchpos2=6000"}) +
      JoinLines({"[Slide1]", "UsePersonal=1", "Pers_Effect=1", "Effect_Class=3", "Effect_Type=b", "EffectTime=700"}));
  // With transitions off the show-wide mosaic value of 9 is not read, so the fallback for the
  // slide's missing options is 1 below and not 9. The explicit effect of slide 0 works all the
  // same.
  EXPECT_FALSE(source->TransitionsEnabled());
  int32_t type = 0, variant = 0;
  double duration = 0;
  TEffectOptions o;
  source->GetSlideEffect(0, type, duration, o, variant);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(variant, 10);
  EXPECT_EQ(duration, 700);
  // The seed is put together from two draws, 5 x 4096 + 7 = 20487. That they are the first two of
  // the script shows that nothing was drawn before, neither for a group order nor for a choice.
  EXPECT_EQ(o.RandomSeed, 5 * 4096 + 7);
  EXPECT_EQ(o.EffectCenterX, 0);
  EXPECT_EQ(o.EffectSwapWidth, 0);
  EXPECT_EQ(o.EffectFlipSmooth, 0);
  EXPECT_EQ(o.EffectRollVariants, 0);
  // Options a drawer divides by get their show-wide defaults instead of 0.
  EXPECT_EQ(o.EffectMosaicDX, 1);
  EXPECT_EQ(o.EffectMosaicDY, 1);
  EXPECT_FLOAT_EQ(o.EffectRollCurving, 0.125f);
  EXPECT_EQ(source->Timeline()[0].TransitionIn, 700);
  // The slide without a personal effect has none.
  source->GetSlideEffect(1, type, duration, o, variant);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(source->GetEffectTime(1), 0);
}

TEST(TZelSource, PersonalEffectClasses) {
  // Classes 1 to 18 are explicit effects and -1 asks for a choice from the show's groups, which
  // ignores the slide's letter: group 8 holds only "1", hence type 7, variant 1. The slide's 900
  // ms apply in both cases. Class 0, a missing class and values outside that range give no effect
  // at all, with a duration of 0 in spite of "EffectTime".
  struct {
    const char* What;
    const char* Class;
    const char* Letter;
    int32_t Type, Variant;
    double Duration;
  } cases[] = {
      {"explicit", "Effect_Class=12", "Effect_Type=3", 12, 3, 900},
      {"explicit without a letter", "Effect_Class=18", "Effect_Type=", 18, 1, 900},
      {"none", "Effect_Class=0", "Effect_Type=3", 0, 0, 0},
      {"missing class", "Effect_Clas=5", "Effect_Type=3", 0, 0, 0},
      {"beyond the catalogues", "Effect_Class=19", "Effect_Type=3", 0, 0, 0},
      {"far beyond", "Effect_Class=2147483647", "Effect_Type=3", 0, 0, 0},
      {"negative", "Effect_Class=-2", "Effect_Type=3", 0, 0, 0},
      {"chosen from the groups", "Effect_Class=-1", "Effect_Type=3", 7, 1, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TZelSource> source = SourceOf(
        JoinLines({"[main]", "opt_slidescount=1", "opt_fx_enable=1", "opt_fx_time=400", "opt_fx_eff8=1",
                   "opt_fx_mosaic_dx=4", "opt_synchpos1=5000"}) +
        JoinLines({"[Slide1]", "UsePersonal=1", "Pers_Effect=1", c.Class, c.Letter, "EffectTime=900",
                   "EffectMosaicDX=0", "EffectCenterX=30"}));
    const TSlideEffect& effect = source->SlideEffect(0);
    EXPECT_EQ(effect.Type, c.Type);
    EXPECT_EQ(effect.Variant, c.Variant);
    EXPECT_EQ(effect.Duration, c.Duration);
    // The slide lasts 5000 ms, so a transition of 900 ms goes into the timeline uncut.
    EXPECT_EQ(source->Timeline()[0].TransitionIn, c.Duration);
    if (c.Type > 0) {
      // Chosen effects keep the show-wide options; explicit ones take the slide's.
      const bool chosen = std::string(c.Class) == "Effect_Class=-1";
      EXPECT_EQ(effect.Options.EffectCenterX, chosen ? 50 : 30);
      // The slide asks for a mosaic width of 0. An explicit effect takes the slide's value but
      // raises it to 1, while a chosen effect does not look at it and keeps the show's 4.
      EXPECT_EQ(effect.Options.EffectMosaicDX, chosen ? 4 : 1);
    }
  }
}

TEST(TZelSource, SlideOptionsReplaceTheShowWideOnes) {
  TOwned<TZelSource> source = SourceOf(
      JoinLines({"[main]", "opt_slidescount=1", "opt_fx_enable=1", "opt_fx_time=400", "opt_fx_eff8=1",
                 "opt_fx_broomoffset=35", "opt_fx_rollusebackcolor=1", "opt_fx_rollbackcolor=$000000FF",
                 "opt_fx_smoothline=100", "opt_synchpos1=5000"}) +
      JoinLines({"[Slide1]", "UsePersonal=1", "Pers_Effect=1", "Effect_Class=14", "EffectUseSmoothline=1",
                 "EffectSmoothline=40", "EffectRollDiameter=250", "EffectRollVariants=2", "EffectRollBackColor=$00FF0000",
                 "EffectRoll3D=2", "EffectSwapDepth=1.5", "EffectMosaicSC=77"}));
  const TEffectOptions& o = source->SlideEffect(0).Options;
  // The slide's keys have the same scales as the show-wide ones: 40 thousandths are 0.04, and a
  // roll diameter of 250 is 0.25.
  EXPECT_FLOAT_EQ(o.EffectSmoothline, 0.04f);
  EXPECT_FLOAT_EQ(o.EffectRollDiameter, 0.25f);
  // "2" means off here, because this key is compared with "1" as in the main section; the same "2"
  // for EffectRoll3D below turns that option on.
  EXPECT_EQ(o.EffectRollVariants, 0);
  EXPECT_EQ(o.EffectRollUseBackColor, 1);  // the show-wide value as default
  // The slide's colour counts only because the flag above came over from the show. $00FF0000 has
  // its high byte in blue, so red is 0.
  EXPECT_EQ(o.EffectRollBackColor.B, 0xFF);
  EXPECT_EQ(o.EffectRollBackColor.R, 0);
  EXPECT_FLOAT_EQ(o.EffectBroomOffset, 0.35f);  // default Round(0.35 x 100) x 0.01
  EXPECT_EQ(o.EffectRoll3D, 1);                 // per-slide keys are booleans
  EXPECT_FLOAT_EQ(o.EffectSwapDepth, 1.5f);
  EXPECT_EQ(o.EffectMosaicSC, 77);
  EXPECT_EQ(o.EffectCenterY, 50);
}

// Every question about one playing position gets one answer, the effect and
// the times alike; a later pass of a repeating show draws its own transitions.
// (Each slide's transition was once chosen for the whole life of the process,
// so every pass of a looping show showed the same "random" transitions.)
TEST(TZelSource, EveryPassDrawsAnewAndEveryPositionHasOneAnswer) {
  // Groups of type 0 and type 1: whether a slide has a transition is drawn.
  const AnsiString text = JoinLines({"[main]", "opt_slidescount=40", "opt_repeat=repeat", "opt_fx_enable=1",
                                     "opt_fx_time=300", "opt_fx_eff1=1", "opt_fx_eff2=12345678", "opt_fx_rollvariants=3"});
  AnsiString positions;
  // Every slide lasts 1000 ms against transitions of 300 ms, so none is cut and the times can be
  // compared with the durations directly.
  for (int32_t i = 1; i <= 40; ++i) positions += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\r\n";
  TOwned<TZelSource> source = SourceOf(text + positions);
  int32_t withTransition = 0;
  std::vector<std::string> passes(4);
  for (int32_t p = 0; p < 4 * 40; ++p) {
    SCOPED_TRACE(p);
    int32_t type = 0, variant = 0;
    double duration = 0;
    TEffectOptions options;
    source->GetSlideEffect(p, type, duration, options, variant);
    // Asks for the same position a second time. The seed is compared too, because two separate
    // draws could agree in type and variant by chance.
    const TSlideEffect again = source->SlideEffect(p);
    EXPECT_EQ(again.Type, type);
    EXPECT_EQ(again.Variant, variant);
    EXPECT_EQ(again.Options.RandomSeed, options.RandomSeed);
    EXPECT_EQ(again.Options.EffectRollVariants, options.EffectRollVariants);
    const double time = type > 0 ? duration : 0;
    EXPECT_EQ(source->GetEffectTime(p), time);
    TSlideTiming timing, before;
    source->GetSlideTiming(p, timing);
    // The slide before has to wait for exactly the transition this one was given. For p = 0 that
    // is position -1, the time before the show; for p = 40 it is the last slide of the first pass.
    source->GetSlideTiming(p - 1, before);
    EXPECT_EQ(timing.TransitionIn, time);  // every slide lasts longer than its transition
    EXPECT_EQ(before.NextTransition, time);
    EXPECT_EQ(before.Gone, before.End + time);
    // The timeline holds the 40 records of the first pass only, so later positions cannot be
    // looked up in it.
    if (p < 40) {
      EXPECT_EQ(source->Timeline()[static_cast<size_t>(p)].TransitionIn, time);
    }
    withTransition += type > 0;
    passes[static_cast<size_t>(p / 40)] += std::to_string(type) + "." + std::to_string(variant) + "." +
                                           std::to_string(options.RandomSeed) + " ";
  }
  // The first pass's last slide is followed by the second pass's first transition.
  EXPECT_EQ(source->Timeline().back().NextTransition, source->GetEffectTime(40));
  // Both kinds of slide must have turned up among the 160 positions; otherwise the checks above
  // would have covered only shows with, or only shows without, transitions.
  EXPECT_GT(withTransition, 0);
  EXPECT_LT(withTransition, 160);
  for (size_t pass = 1; pass < passes.size(); ++pass) EXPECT_NE(passes[pass], passes[0]) << pass;
}

// The settings text with the key of the source's open in "main": what a copy
// of the settings the source was made from holds.
AnsiString WithOpenKeyOf(const AnsiString& text, const TZelSource& source) {
  // The text must begin with the "[main]" line: the key goes in right after its line break, which
  // keeps it inside that section. The name written here has to be the one SOpenKey stands for, or
  // the new source would count as another open.
  const WideString key = source.Main()->ReadString(SOpenKey, u"");
  const size_t line = text.find("\r\n") + 2;
  return text.substr(0, line) + "ShowOpenKey=" + std::string(key.begin(), key.end()) + "\r\n" + text.substr(line);
}

// The main form's source and the engine's, made from a copy of the main
// form's settings, make the same choices for every pass; another open of the
// show draws anew. (The draws were once kept per project path, so every reopen
// showed the same transitions.)
TEST(TZelSource, SourcesOfOneOpenMakeTheSameChoicesAndAnotherOpenDrawsAnew) {
  AnsiString text = JoinLines({"[main]", "ProjectFilePath=C:\\Shows\\same choices.zel", "opt_slidescount=30",
                               "opt_repeat=repeat", "opt_fx_enable=1", "opt_fx_time=300", "opt_fx_eff1=1",
                               "opt_fx_eff2=12", "opt_fx_eff9=ab", "opt_fx_rollvariants=3"});
  for (int32_t i = 1; i <= 30; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\r\n";
  text += JoinLines({"[Slide4]", "UsePersonal=1", "Pers_Effect=1", "Effect_Class=-1", "EffectTime=200"});
  TOwned<TZelSource> gui = SourceOf(text);
  // The text has no open key, so the constructor must have written one into the source's settings.
  // The copy below is made after that and therefore carries it.
  EXPECT_FALSE(gui->Main()->ReadString(SOpenKey, u"").empty());
  // The engine's source is made from a copy of the settings, on another thread.
  TOwned<TIniStorage> copy(New<TIniStorage>());
  copy->Assign(*gui->Settings());
  TOwned<TZelSource> engine;
  std::thread([&] {
    // The new source takes over the copy of the settings but only borrows the accessor, which
    // still belongs to gui. As engine is declared later, it is destroyed first and does not
    // outlive the accessor.
    engine.Reset(New<TZelSource>(gui->Accessor(), true, copy.Release()));
  }).join();
  // Made from the original text, which still has no key, so this counts as a new open although the
  // project path is the same.
  TOwned<TZelSource> reopened = SourceOf(text);
  std::string guiChoices, reopenedChoices;
  for (int32_t p = 0; p < 4 * 30; ++p) {
    SCOPED_TRACE(p);
    // The engine asks for the later passes first.
    const int32_t q = 4 * 30 - 1 - p;
    // Positions run from 119 down to 0 and engine is asked before gui, so equal answers cannot
    // come from both having worked through the passes in the same order.
    const TSlideEffect b = engine->SlideEffect(q);
    const TSlideEffect a = gui->SlideEffect(q);
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.Variant, b.Variant);
    EXPECT_EQ(a.Duration, b.Duration);
    EXPECT_EQ(a.Options.RandomSeed, b.Options.RandomSeed);
    EXPECT_EQ(a.Options.EffectRollVariants, b.Options.EffectRollVariants);
    TSlideTiming x, y;
    EXPECT_EQ(gui->GetSlideTiming(q, x), engine->GetSlideTiming(q, y));
    ExpectTiming(x, y);
    const TSlideEffect r = reopened->SlideEffect(q);
    guiChoices += std::to_string(a.Type) + "." + std::to_string(a.Variant) + "." + std::to_string(a.Options.RandomSeed);
    reopenedChoices += std::to_string(r.Type) + "." + std::to_string(r.Variant) + "." + std::to_string(r.Options.RandomSeed);
  }
  for (int32_t i = 0; i < 30; ++i) ExpectTiming(gui->Timeline()[static_cast<size_t>(i)], engine->Timeline()[static_cast<size_t>(i)]);
  EXPECT_NE(guiChoices, reopenedChoices);
  // Another show under the same path (the settings changed) gets choices
  // that fit its own groups.
  const AnsiString changed = JoinLines({"[main]", "ProjectFilePath=C:\\Shows\\same choices.zel", "opt_slidescount=30",
                                        "opt_fx_enable=1", "opt_fx_time=300", "opt_fx_eff6=h"}) +
                             text.substr(text.find("opt_synchpos1="));
  TOwned<TZelSource> other = SourceOf(changed);
  // The changed show has the single group 6 with the letter h, hence type 5 and variant 16
  // everywhere. Position 3 of each pass is left out, since the text taken over still ends with the
  // personal effect of Slide4.
  for (int32_t i = 0; i < 60; ++i)
    if (i % 30 != 3) {
      EXPECT_EQ(other->SlideEffect(i).Type, 5);
      EXPECT_EQ(other->SlideEffect(i).Variant, 16);
    }
}

// The first pass an open recorded is replayed while a source of the open
// lives and goes with the last one: a later source made under the same key
// draws its first pass anew.
TEST(TZelSource, AnOpensRecordedChoicesGoWithItsLastSource) {
  // The key is written into the text itself, so every source made from it belongs to the same
  // open, unlike text without a key, which gets a new one each time.
  AnsiString text = JoinLines({"[main]", "ShowOpenKey={kept key}", "opt_slidescount=12", "opt_fx_enable=1",
                               "opt_fx_time=300", "opt_fx_eff1=12", "opt_fx_eff4=abcd", "opt_fx_eff9=1234"});
  for (int32_t i = 1; i <= 12; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\r\n";
  const auto firstPass = [](const TZelSource& source) {
    std::string choices;
    for (int32_t p = 0; p < 12; ++p) {
      const TSlideEffect effect = source.SlideEffect(p);
      choices += std::to_string(effect.Type) + "." + std::to_string(effect.Variant) + " ";
    }
    return choices;
  };
  std::vector<int32_t> script;
  // A fixed but well-spread row of numbers, so that drawing it a second time must give the same
  // choices, while the constant row of fives used further down gives others.
  for (int32_t i = 0; i < 200; ++i) script.push_back(i * 7919 % 1009);
  // Opens a source under the key with a generator of its own: how often it drew.
  const auto open = [&](TOwned<TZelSource>& source, const std::vector<int32_t>& values) {
    TScriptedRandom random(values);
    TShowRandomScope scope(random);
    source = SourceOf(text);
    // One range is recorded for each draw, so the size is the number of draws made while the
    // source was built; 0 means its first pass came wholly from the record. The scope ends with
    // this call, so later questions do not reach this generator.
    return random.Ranges.size();
  };
  // A show refused after its first pass drew leaves nothing recorded under
  // the key: the next open draws every choice.
  AnsiString refused = text;
  // Replaces the 20 characters of the last position with a value of 1, below the 11000 before it.
  // The show is then refused for decreasing positions, and the count checked below shows that this
  // happens only after choices have been drawn.
  refused.replace(refused.find("opt_synchpos12=12000"), 20, "opt_synchpos12=1");
  {
    TScriptedRandom random(script);
    TShowRandomScope scope(random);
    EXPECT_THROW(SourceOf(refused), EZelSourceError);
    EXPECT_GT(random.Ranges.size(), 4u);
  }
  TOwned<TZelSource> a, b, c, d;
  const size_t draws = open(a, script);
  ASSERT_GT(draws, 4u);
  const std::string recorded = firstPass(*a);
  const std::vector<int32_t> other(200, 5);
  // The generator offered here would give other choices, so both the count of 0 and the equal
  // first pass show that the record was used.
  EXPECT_EQ(open(b, other), 0u);  // replayed
  EXPECT_EQ(firstPass(*b), recorded);
  a.Reset();
  EXPECT_EQ(open(c, other), 0u);  // b still holds the open
  EXPECT_EQ(firstPass(*c), recorded);
  b.Reset();
  c.Reset();
  // With a, b and c all gone the record is gone too. The number of draws matters here, since the
  // choices alone would look the same whether they were replayed or drawn again from the same
  // script.
  EXPECT_EQ(open(d, script), draws);  // drawn again: the same script gives the same choices
  EXPECT_EQ(firstPass(*d), recorded);
  // Must come before the next open: while d lived, e would replay its choices and draw nothing.
  d.Reset();
  TOwned<TZelSource> e;
  EXPECT_EQ(open(e, other), draws);
  EXPECT_NE(firstPass(*e), recorded);
}

TEST(TZelSource, ChoicesFromManyThreads) {
  TOwned<TZelSource> source = SourceOf({"[main]", "opt_slidescount=1", "opt_fx_enable=1", "opt_fx_time=300",
                                        "opt_fx_eff2=12", "opt_fx_eff3=1", "opt_synchpos1=1000"});
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int32_t i = 0; i < 2000; ++i) {
        int32_t type = 0, variant = 0;
        source->ChooseEffect(i, type, variant);
        // The order in which the threads take their turns is open, so only the limits can be
        // checked: types 1 and 2 from groups 2 and 3, and variants 1 and 2. Failures are counted
        // in an atomic and judged after the join.
        if ((type != 1 && type != 2) || variant < 1 || variant > 2) ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  const std::vector<int32_t> order = source->GroupOrder();
  // The threads went through many rounds of the two groups; the shuffling must have left both in
  // the list.
  EXPECT_EQ(order.size(), 2u);
}

// The loader, the engine and the main form ask for later passes at once: every
// thread gets the one answer of each position (and, under TSan, the positions
// kept for reuse do not race).
TEST(TZelSource, LaterPassesAskedFromManyThreadsGiveOneAnswer) {
  AnsiString text = JoinLines({"[main]", "opt_slidescount=7", "opt_repeat=repeat", "opt_fx_enable=1",
                               "opt_fx_time=300", "opt_fx_eff2=12", "opt_fx_eff5=abc", "opt_fx_rollvariants=3"});
  for (int32_t i = 1; i <= 7; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\r\n";
  TOwned<TZelSource> source = SourceOf(text);
  // Made under the key of the first source and while that one lives, so it shares the recorded
  // first pass and must also agree about later passes.
  TOwned<TZelSource> alone = SourceOf(WithOpenKeyOf(text, *source));  // asked on one thread only
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int32_t k = 0; k < 3000; ++k) {
        // Gives positions 7 to 506, all after the first pass. Each thread starts elsewhere and
        // steps by 1, 3, 5 or 7, so the threads meet at the same positions at different times: t =
        // 1 begins at 7 + 97 = 104 and goes on with 107.
        const int32_t position = 7 + (k * (2 * t + 1) + t * 97) % 500;
        const TSlideEffect a = source->SlideEffect(position);
        TSlideTiming timing;
        source->GetSlideTiming(position, timing);
        if (a.Type < 1 || a.Variant < 1 || timing.TransitionIn != (a.Type > 0 ? a.Duration : 0)) ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int32_t position = 0; position < 507; ++position) {
    const TSlideEffect a = source->SlideEffect(position), b = alone->SlideEffect(position);
    EXPECT_EQ(a.Type, b.Type) << position;
    EXPECT_EQ(a.Variant, b.Variant) << position;
    EXPECT_EQ(a.Options.RandomSeed, b.Options.RandomSeed) << position;
  }
}

// Sources of one open made on several threads at once, while readers of its
// sections make its order grow: all make the same choices in the same order
// of slides, and (under TSan) the shared orders and recorded draws do not race.
TEST(TZelSource, SourcesOfOneShowMadeOnManyThreadsAgree) {
  AnsiString text = JoinLines({"[main]", "ProjectFilePath=C:\\Shows\\made on many threads.zel", "opt_slidescount=24",
                               "opt_random=1", "opt_repeat=repeat", "opt_fx_enable=1", "opt_fx_time=300",
                               "opt_fx_eff2=12", "opt_fx_eff5=abc", "opt_fx_eff9=7", "opt_fx_rollvariants=3"});
  for (int32_t i = 1; i <= 24; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\r\n";
  // Each slide gets an id of its own, so the list of ids shows the order in which a source has put
  // the slides.
  for (int32_t i = 1; i <= 24; ++i) text += "[Slide" + std::to_string(i) + "]\r\nslideid=s" + std::to_string(i) + "\r\n";
  constexpr int32_t Threads = 4, PerThread = 6;
  // The first source of the open; the others are made from copies of its settings.
  TOwned<TZelSource> opened = SourceOf(text);
  const AnsiString copied = WithOpenKeyOf(text, *opened);
  // Sized before the threads start, so the outer vector does not move, and each thread appends
  // only to the inner vector with its own number. No lock is needed.
  std::vector<std::vector<TOwned<TZelSource>>> made(Threads);
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < PerThread; ++i) made[static_cast<size_t>(t)].push_back(SourceOf(copied));
    });
  // A separate document with the same project path and slide count uses the same slide order as
  // the sources. Asking for positions up to 2999 makes that order grow while the sources are being
  // made.
  TOwned<TIniFile> reader(NewSettings(text));
  threads.emplace_back([&] {
    for (int32_t position = 0; position < 3000; ++position) {
      const TIniSection* section = GetSlideSection(reader.Get(), position);
      // Only the first 24 positions have sections; beyond them a null result is expected and is
      // not counted.
      if (position < 24 && !section) ++wrong;
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  const TZelSource& first = *opened;
  for (const auto& list : made)
    for (const TOwned<TZelSource>& source : list) {
      EXPECT_EQ(Ids(*source), Ids(first));
      // 48 positions are two passes: the first comes from the record of the open, the second has
      // to be worked out alike by every source.
      for (int32_t i = 0; i < 48; ++i) {
        const TSlideEffect& a = source->SlideEffect(i);
        const TSlideEffect& b = first.SlideEffect(i);
        EXPECT_EQ(a.Type, b.Type);
        EXPECT_EQ(a.Variant, b.Variant);
        EXPECT_EQ(a.Options.RandomSeed, b.Options.RandomSeed);
        EXPECT_EQ(a.Options.EffectRollVariants, b.Options.EffectRollVariants);
        TSlideTiming x, y;
        source->GetSlideTiming(i, x);
        first.GetSlideTiming(i, y);
        ExpectTiming(x, y);
      }
    }
}

TEST(GetSlideEndAction, PersonalAndShowWideRules) {
  // For a personal slide only the exact texts "pause" and "loop" stop the show. An empty value
  // hands the question to "opt_manualshow", whereas other text or a missing key means no stop even
  // when manual show is on. A slide that is not personal follows "opt_manualshow" whatever its own
  // action says, and only "1" counts as on.
  struct {
    const char* What;
    const char* Manual;
    const char* Personal;
    const char* Action;
    bool Stops;
    double ReturnTime;
  } cases[] = {
      {"pause", "opt_manualshow=0", "UsePersonal=1", "Pers_EndAction=pause", true, 0},
      {"loop", "opt_manualshow=0", "UsePersonal=1", "Pers_EndAction=loop", true, 1200},
      {"empty: the show-wide rule", "opt_manualshow=1", "UsePersonal=1", "Pers_EndAction=", true, 0},
      {"empty, no manual show", "opt_manualshow=0", "UsePersonal=1", "Pers_EndAction=", false, 0},
      {"other text", "opt_manualshow=1", "UsePersonal=1", "Pers_EndAction=Pause", false, 0},
      {"missing key", "opt_manualshow=1", "UsePersonal=1", "Pers_Endaction_=pause", false, 0},
      {"not personal: manual show", "opt_manualshow=1", "UsePersonal=0", "Pers_EndAction=loop", true, 0},
      {"not personal", "opt_manualshow=2", "UsePersonal=0", "Pers_EndAction=pause", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TZelSource> source = SourceOf(
        JoinLines({"[main]", "opt_slidescount=2", c.Manual, "opt_fx_enable=1", "opt_fx_time=300", "opt_fx_eff3=1",
                   "opt_synchpos1=1000", "opt_synchpos2=2500"}) +
        JoinLines({"[Slide2]", c.Personal, c.Action}));
    // Starts at -1 so that a return time of 0 is seen to be written, also when the slide does not
    // stop.
    double returnTime = -1;
    EXPECT_EQ(GetSlideEndAction(*source, 1, returnTime), c.Stops);
    EXPECT_EQ(returnTime, c.ReturnTime);  // 2500 - 1000 - 300 for the loop
  }
}

TEST(GetSlideTimedAction, NeedsPersonalRunAppAndAProgram) {
  struct {
    // The first case meets all three conditions, and each of the others breaks exactly one of
    // them.
    const char* Lines[3];
    bool Runs;
  } cases[] = {
      {{"UsePersonal=1", "Pers_RunApp=1", "RunAppFN=notepad.exe"}, true},
      {{"UsePersonal=0", "Pers_RunApp=1", "RunAppFN=notepad.exe"}, false},
      {{"UsePersonal=1", "Pers_RunApp=0", "RunAppFN=notepad.exe"}, false},
      {{"UsePersonal=1", "Pers_RunApp=1", "RunAppFN="}, false},
  };
  for (const auto& c : cases) {
    TOwned<TZelSource> source =
        SourceOf(JoinLines({"[main]", "opt_slidescount=1", "opt_synchpos1=1000"}) +
                 JoinLines({"[Slide1]", c.Lines[0], c.Lines[1], c.Lines[2]}));
    // Filled beforehand, because a slide without an action must clear the name and not leave the
    // caller an old one.
    WideString program = u"x";
    EXPECT_EQ(GetSlideTimedAction(*source, 0, program), c.Runs) << c.Lines[0] << c.Lines[1] << c.Lines[2];
    EXPECT_EQ(program, c.Runs ? u"notepad.exe" : u"");
  }
}
