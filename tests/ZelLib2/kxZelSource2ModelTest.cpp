// The show source against the model of its rules (kxShowModel.h) over many
// random project settings: refusals, the transition of every slide with its
// options in the first passes, the timeline, the timings of positions in the
// first and in later passes, the position search, the slide order and the end
// actions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kxScriptedRandom.h"
#include "kxShowModel.h"
#include "kxShowSettings.h"
#include "kxZelFileAccessor2.h"
#include "qpStringUtils.h"

namespace {

using TRng = std::mt19937;

template <class T, size_t N>
const T& Pick(TRng& rng, const T (&items)[N]) {
  return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}
bool Chance(TRng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
int32_t Between(TRng& rng, int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(rng); }

// A key line with probability p, its value picked from the list.
template <size_t N>
void MaybeKey(std::string& text, TRng& rng, double p, const char* key, const char* const (&values)[N]) {
  if (Chance(rng, p)) text += std::string(key) + "=" + Pick(rng, values) + "\r\n";
}

std::string Letters(TRng& rng, int32_t count) {
  static const char alphabet[] = "12345678abcdefghABCDEFGHzZ90";
  std::string letters;
  for (int32_t i = 0; i < count; ++i) letters += alphabet[Between(rng, 0, sizeof alphabet - 2)];
  return letters;
}

const char* const Integers[] = {"0", "1", "-1", "2", "3", "7", "50", "100", "250", "1000", "-40", "x", "", "2147483647"};
const char* const Singles[] = {"0", "0.25", "1.5", "-2", "60", "1e39", "1e-50", "-1e39", "x", "", "0.125"};
const char* const Flags[] = {"0", "1", "2", "", "x"};

// Settings of a random show: mostly a show that can be timed, sometimes not.
// The project path is one the process has not opened before (a slide order
// drawn for a path is kept for the process, which the model does not follow):
// it names the run of the test as well as the trial.
std::string RandomShow(TRng& rng, int32_t run, int32_t trial) {
  std::string text = "[main]\r\n";
  const int32_t count = Chance(rng, 0.05) ? Pick(rng, {0, -1, 100001}) : Between(rng, 1, 9);
  text += "opt_slidescount=" + std::to_string(count) + "\r\n";
  if (Chance(rng, 0.5))
    text += "ProjectFilePath=C:\\Model\\run" + std::to_string(run) + "\\show" + std::to_string(trial) + ".zel\r\n";
  MaybeKey(text, rng, 0.5, "opt_random", Flags);
  MaybeKey(text, rng, 0.8, "opt_repeat", {"repeat", "close", "stop", "Repeat", ""});
  MaybeKey(text, rng, 0.9, "opt_fx_enable", {"1", "1", "1", "0", "2"});
  MaybeKey(text, rng, 0.9, "opt_fx_time", {"0", "-300", "250", "1000", "3000", "1"});
  for (int32_t i = 1; i <= 19; ++i)
    if (Chance(rng, 0.2)) text += "opt_fx_eff" + std::to_string(i) + "=" + Letters(rng, Between(rng, 1, 4)) + "\r\n";
  MaybeKey(text, rng, 0.5, "opt_fx_rollvariants", {"1", "3", "3", "0", "2"});
  for (const char* key : {"opt_fx_smoothline", "opt_fx_broomoffset", "opt_fx_rolldiameter", "opt_fx_rollbackcolor",
                          "opt_fx_center_x", "opt_fx_center_y", "opt_fx_mosaic_dx", "opt_fx_mosaic_dy", "opt_fx_mosaic_sc"})
    MaybeKey(text, rng, 0.3, key, Integers);
  for (const char* key : {"opt_fx_rollusebackcolor", "opt_fx_roll3d", "opt_fx_flipcenter", "opt_fx_flipsmooth"})
    MaybeKey(text, rng, 0.3, key, Flags);
  for (const char* key : {"opt_fx_rollcurving", "opt_fx_flipcurving", "opt_fx_swapdepth", "opt_fx_swapwidth",
                          "opt_fx_swapmaxangle"})
    MaybeKey(text, rng, 0.3, key, Singles);
  MaybeKey(text, rng, 0.5, "opt_manualshow", Flags);
  // Positions that mostly grow, some by nothing; now and then one is missing
  // or falls back. A refused count gets a few.
  const int32_t written = std::clamp(count, 0, 9);
  int32_t end = 0;
  for (int32_t i = 1; i <= written; ++i) {
    end += Chance(rng, 0.2) ? 0 : Between(rng, 1, 6000);
    if (Chance(rng, 0.02)) continue;
    const int32_t position = Chance(rng, 0.02) ? end - Between(rng, 1, 500) : end;
    text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(position) + "\r\n";
  }
  for (int32_t i = 1; i <= written; ++i) {
    if (Chance(rng, 0.2)) continue;
    text += (Chance(rng, 0.5) ? "[slide" : "[Slide") + std::to_string(i) + "]\r\n";
    MaybeKey(text, rng, 0.3, "slideid", {"intro", "", "end"});
    MaybeKey(text, rng, 0.6, "picture", {"C:\\Pictures\\sea.view.jpg", "hill", "", "x.", "D:\\a\\b\\c.png"});
    MaybeKey(text, rng, 0.7, "UsePersonal", {"1", "1", "0"});
    MaybeKey(text, rng, 0.7, "Pers_Effect", {"1", "1", "0"});
    MaybeKey(text, rng, 0.8, "Effect_Class", {"-2", "-1", "-1", "0", "1", "5", "14", "18", "19", "x"});
    if (Chance(rng, 0.6)) text += "Effect_Type=" + Letters(rng, Between(rng, 0, 2)) + "\r\n";
    MaybeKey(text, rng, 0.7, "EffectTime", {"-20", "0", "400", "2500", "9000"});
    MaybeKey(text, rng, 0.3, "EffectUseSmoothline", Flags);
    for (const char* key : {"EffectSmoothline", "EffectRollDiameter", "EffectRollBackColor", "EffectBroomOffset",
                            "EffectMosaicDX", "EffectMosaicDY", "EffectMosaicSC", "EffectCenterX", "EffectCenterY"})
      MaybeKey(text, rng, 0.2, key, Integers);
    for (const char* key : {"EffectRollVariants", "EffectRollUseBackColor", "EffectRoll3D", "EffectFlipCenter",
                            "EffectFlipSmooth"})
      MaybeKey(text, rng, 0.2, key, Flags);
    for (const char* key : {"EffectRollCurving", "EffectFlipCurving", "EffectSwapDepth", "EffectSwapWidth",
                            "EffectSwapMaxAngle"})
      MaybeKey(text, rng, 0.2, key, Singles);
    MaybeKey(text, rng, 0.3, "Pers_EndAction", {"pause", "loop", "", "Pause"});
  }
  return text;
}

void ExpectSameOptions(const TEffectOptions& a, const TEffectOptions& b) {
  EXPECT_EQ(a.EffectSmoothline, b.EffectSmoothline);
  EXPECT_EQ(a.EffectBroomOffset, b.EffectBroomOffset);
  EXPECT_EQ(a.EffectRollDiameter, b.EffectRollDiameter);
  EXPECT_EQ(a.EffectRollVariants, b.EffectRollVariants);
  EXPECT_EQ(a.EffectRollUseBackColor, b.EffectRollUseBackColor);
  EXPECT_EQ(a.EffectRollBackColor.R, b.EffectRollBackColor.R);
  EXPECT_EQ(a.EffectRollBackColor.G, b.EffectRollBackColor.G);
  EXPECT_EQ(a.EffectRollBackColor.B, b.EffectRollBackColor.B);
  EXPECT_EQ(a.EffectRoll3D, b.EffectRoll3D);
  EXPECT_EQ(a.EffectRollCurving, b.EffectRollCurving);
  EXPECT_EQ(a.EffectFlipCenter, b.EffectFlipCenter);
  EXPECT_EQ(a.EffectFlipCurving, b.EffectFlipCurving);
  EXPECT_EQ(a.EffectFlipSmooth, b.EffectFlipSmooth);
  EXPECT_EQ(a.EffectSwapDepth, b.EffectSwapDepth);
  EXPECT_EQ(a.EffectSwapWidth, b.EffectSwapWidth);
  EXPECT_EQ(a.EffectSwapMaxAngle, b.EffectSwapMaxAngle);
  EXPECT_EQ(a.EffectCenterX, b.EffectCenterX);
  EXPECT_EQ(a.EffectCenterY, b.EffectCenterY);
  EXPECT_EQ(a.EffectMosaicDX, b.EffectMosaicDX);
  EXPECT_EQ(a.EffectMosaicDY, b.EffectMosaicDY);
  EXPECT_EQ(a.EffectMosaicSC, b.EffectMosaicSC);
  EXPECT_EQ(a.RandomSeed, b.RandomSeed);
}

void ExpectSameTiming(const TSlideTiming& a, const TSlideTiming& b) {
  EXPECT_EQ(a.Start, b.Start);
  EXPECT_EQ(a.End, b.End);
  EXPECT_EQ(a.TransitionIn, b.TransitionIn);
  EXPECT_EQ(a.NextTransition, b.NextTransition);
  EXPECT_EQ(a.Gone, b.Gone);
}

// The end action of slide s by its rules.
bool ModelEndAction(const TIniStorage& settings, const TShowModel& model, int32_t s, double& returnTime) {
  returnTime = 0;
  const WideString name = u"Slide" + IntToStrW(int64_t{model.SlideOf(s)} + 1);
  const TIniSection* slide = settings.FindSection(name);
  int32_t action = 2;
  if (slide && IniReadBool(slide, u"UsePersonal", false)) {
    const TIniIdent* key = slide->FindIdent(u"Pers_EndAction");
    if (!key) action = -1;
    else if (key->GetValue() == u"pause") action = 0;
    else if (key->GetValue() == u"loop") action = 1;
    else if (!key->GetValue().empty()) action = -1;
  }
  if (action == 2) action = settings.ReadString(u"main", u"opt_manualshow", u"") == u"1" ? 0 : -1;
  if (action == 1) {
    const TSlideInfo& info = model.Timeline()[static_cast<size_t>(s)];
    returnTime = info.End - info.Start - info.TransitionIn;
  }
  return action == 0 || action == 1;
}

void CompareWithModel(const std::string& text, uint64_t seed, int32_t& timed, int32_t& withTransitions,
                      int32_t& cut) {
  // The open's key, as the first source of an open leaves it for the others.
  // A run of the test again opens under the same keys: what the sources of
  // an open recorded goes with the last of them, so it draws anew.
  const WideString key = u"{open " + IntToStrW(static_cast<int64_t>(seed % 1000000007)) + u"}";
  TOwned<TIniFile> forModel(NewSettings(text));
  forModel->WriteString(u"main", SOpenKey, key);
  TSeededRandom modelRandom(seed);
  const TShowModel model(*forModel, modelRandom);

  TSeededRandom sourceRandom(seed);
  TShowRandomScope scope(sourceRandom);
  TIniFile* settings = NewSettings(text);
  settings->WriteString(u"main", SOpenKey, key);
  TOwned<TFileAccessor> accessor(CreateDiskFileAccessor());
  TOwned<TZelSource> source;
  try {
    source.Reset(New<TZelSource>(accessor.Get(), true, settings));
  } catch (const EZelSourceError&) {
    Free(settings);
  }
  ASSERT_EQ(!source, model.Refused());
  if (!source) return;
  ++timed;
  // The same draws in the same places.
  EXPECT_EQ(sourceRandom.Draws, modelRandom.Draws);
  EXPECT_EQ(sourceRandom.Reseeds, modelRandom.Reseeds);

  const int32_t n = model.SlideCount();
  ASSERT_EQ(source->SlideCount(), n);
  EXPECT_EQ(source->TotalDuration(), model.TotalDuration());
  EXPECT_EQ(source->RepeatMode(), model.RepeatMode());
  for (int32_t i = 0; i < n; ++i) {
    SCOPED_TRACE("slide " + std::to_string(i));
    // The slide's transition in one of the first cycles of the show.
    const int32_t position = i + n * static_cast<int32_t>((seed + static_cast<uint64_t>(i)) % 4);
    const TSlideEffect expected = model.EffectAt(position);
    int32_t type = -1, variant = -1;
    double duration = -1;
    TEffectOptions options;
    source->GetSlideEffect(position, type, duration, options, variant);
    EXPECT_EQ(type, expected.Type);
    EXPECT_EQ(variant, expected.Variant);
    EXPECT_EQ(duration, expected.Duration);
    if (expected.Type > 0) ExpectSameOptions(options, expected.Options);
    withTransitions += expected.Type > 0;
    const TSlideInfo& slide = source->Timeline()[static_cast<size_t>(i)];
    const TSlideInfo& modelSlide = model.Timeline()[static_cast<size_t>(i)];
    ExpectSameTiming(slide, modelSlide);
    EXPECT_EQ(slide.Id, modelSlide.Id);
    cut += modelSlide.TransitionIn < model.EffectTime(i);
    const TIniSection* section = GetSlideSection(source->Settings(), i);
    const WideString name = section ? LowerCaseW(section->GetName()) : u"-";
    const TIniSection* modelSection = forModel->FindSection(u"Slide" + IntToStrW(int64_t{model.SlideOf(i)} + 1));
    EXPECT_EQ(name, modelSection ? LowerCaseW(modelSection->GetName()) : u"-");
    double returnTime = -1, modelReturnTime = -2;
    EXPECT_EQ(GetSlideEndAction(*source, i, returnTime), ModelEndAction(*forModel, model, i, modelReturnTime));
    EXPECT_EQ(returnTime, modelReturnTime);
  }
  for (int32_t p = 0; p < 3 * n + 2; ++p) EXPECT_EQ(source->GetEffectTime(p), model.EffectTime(p)) << p;
  for (int32_t p : {-5, -2, -1, 0, 1, n - 1, n, n + 1, 2 * n + 1, 1000 * n + 3, 2147483647}) {
    TSlideTiming actual, expected;
    EXPECT_EQ(source->GetSlideTiming(p, actual), model.Timing(p, expected)) << p;
    ExpectSameTiming(actual, expected);
  }
  // Every boundary of the first cycles and the times beside it, and times at random.
  const double total = model.TotalDuration();
  std::vector<double> times = {-1e9, -1, 0, 0.25, total, 2 * total};
  for (const TSlideInfo& slide : model.Timeline())
    for (int32_t cycle = 0; cycle < 3; ++cycle)
      for (double nudge : {-0.5, 0.0, 0.5}) times.push_back(slide.End + cycle * total + nudge);
  TRng rng(static_cast<uint32_t>(seed));
  for (int32_t i = 0; i < 20; ++i) times.push_back(std::uniform_real_distribution<double>(-100, 3 * total)(rng));
  for (double time : times) {
    const std::optional<int32_t> expected = model.PositionAt(time, 3 * n + 1);
    if (expected) {
      EXPECT_EQ(source->FindSlideAt(time), *expected) << time;
    }
  }
}

}  // namespace

TEST(TZelSource, AgreesWithTheModelOfItsRulesOverRandomShows) {
  static int32_t runs = 0;
  const int32_t run = runs++;
  int32_t timed = 0, withTransitions = 0, cut = 0;
  const int32_t trials = 1500;
  for (int32_t trial = 0; trial < trials; ++trial) {
    TRng rng(static_cast<uint32_t>(trial) * 2654435761u);
    const std::string text = RandomShow(rng, run, trial);
    SCOPED_TRACE(text);
    CompareWithModel(text, 1000003ull * static_cast<uint64_t>(trial) + 17, timed, withTransitions, cut);
    if (::testing::Test::HasFailure()) break;  // one show's report is enough
  }
  // The shows cover what they are for: refusals, transitions, cut transitions.
  EXPECT_GT(timed, trials / 2);
  EXPECT_LT(timed, trials);
  EXPECT_GT(withTransitions, trials);
  EXPECT_GT(cut, 50);
}
