// Arbitrary project settings turned into a show source: either the show is
// refused (EZelSourceError) or its timeline holds for every slide, and every
// answer about it agrees with a second way of getting it.
//
// - Slides follow each other without gaps or overlaps: start = the previous
//   end, transition-in within 0 .. end - start, gone = end + next transition,
//   the total duration the last end and above 0, every time finite.
// - Each slide's transition is a type of the catalogues (0 .. 18) with a
//   variant of 1 .. 16 (0 .. 16 without a type), the timeline gives it the time the
//   transition question answers, and no option a drawer divides by is 0.
// - The position search ends for every time (NaN and infinities too) and its
//   position holds the time, while the position before it ends earlier;
//   counting positions up from -1 finds the same one in the first cycles.
// - A second source of the same project makes the same choices.
// - A show without a project path (whose draws no earlier show recorded)
//   agrees with the model of the rules (tests/support/kxShowModel.h) drawn
//   from the same seeded sequence: refusal, transitions and timeline.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxFuzzSettings.h"
#include "kxIniFile.h"
#include "kxScriptedRandom.h"
#include "kxShowModel.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSource2.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

TZelSource* SourceOf(TIniFile* settings) {
  try {
    return New<TZelSource>(GlobalFileAccessor, false, settings);
  } catch (const EZelSourceError&) {
    return nullptr;
  }
}

void CheckTimeline(const TZelSource& source) {
  const TSlideInfoList& timeline = source.Timeline();
  Check(source.SlideCount() >= 1 && source.SlideCount() <= MaxSlideCount);
  Check(timeline.size() == static_cast<size_t>(source.SlideCount()));
  Check(std::isfinite(source.TotalDuration()) && source.TotalDuration() > 0);
  Check(source.TotalDuration() == timeline.back().End);
  double previous = 0;
  for (size_t i = 0; i < timeline.size(); ++i) {
    const TSlideInfo& slide = timeline[i];
    Check(slide.Start == previous && slide.End >= slide.Start);
    Check(slide.TransitionIn >= 0 && slide.TransitionIn <= slide.End - slide.Start);
    Check(slide.NextTransition >= 0 && slide.Gone == slide.End + slide.NextTransition);
    Check(std::isfinite(slide.Gone));
    const auto position = static_cast<int32_t>(i);
    Check(slide.TransitionIn == std::min(source.GetEffectTime(position), slide.End - slide.Start));
    Check(slide.NextTransition == source.GetEffectTime(position + 1));
    previous = slide.End;
  }
}

void CheckEffects(const TZelSource& source) {
  for (int32_t i = 0; i < source.SlideCount(); ++i) {
    const TSlideEffect& effect = source.SlideEffect(i);
    Check(effect.Type >= 0 && effect.Type <= MaxEffectType);
    // The group of type 0 names variants too; they draw nothing.
    Check(effect.Variant >= (effect.Type == 0 ? 0 : 1) && effect.Variant <= 16);
    Check(std::isfinite(effect.Duration) && effect.Duration >= 0);
    if (effect.Type == 0) continue;
    const TEffectOptions& o = effect.Options;
    Check(o.EffectMosaicDX >= 1 && o.EffectMosaicDY >= 1 && o.EffectRollCurving != 0);
    for (float value : {o.EffectSmoothline, o.EffectBroomOffset, o.EffectRollDiameter, o.EffectRollCurving,
                        o.EffectFlipCurving, o.EffectSwapDepth, o.EffectSwapWidth, o.EffectSwapMaxAngle})
      Check(std::isfinite(value));
    // One answer for a position of a later cycle, however often it is asked.
    const TSlideEffect later = source.SlideEffect(i + source.SlideCount());
    const TSlideEffect again = source.SlideEffect(i + source.SlideCount());
    Check(later.Type == again.Type && later.Variant == again.Variant &&
          later.Options.RandomSeed == again.Options.RandomSeed && later.Duration == again.Duration);
  }
}

// The search against the timings it searches: the position holds the time and
// the one before it ends earlier (position -1 ends at 0).
void CheckFindSlideAt(const TZelSource& source, double time) {
  const int32_t position = source.FindSlideAt(time);
  Check(position >= -1 && position <= MaxPlayingPosition);
  if (!(time > 0)) {
    Check(position == -1);
    return;
  }
  // Beyond 2^52 ms the shifted times of the timings are rounded themselves.
  if (position == MaxPlayingPosition || time > 0x1p52) return;
  TSlideTiming timing, before;
  source.GetSlideTiming(position, timing);
  source.GetSlideTiming(position - 1, before);
  Check(timing.Start <= time && time <= timing.End);
  Check(before.End < time);
}

// Counting up from -1 over the first three cycles of a short show.
void CheckAgainstCounting(const TZelSource& source, double time) {
  if (source.SlideCount() > 200 || !(time > 0) || time > 3 * source.TotalDuration()) return;
  TSlideTiming timing;
  int32_t counted = -1;
  for (;; ++counted) {
    source.GetSlideTiming(counted, timing);
    if (timing.Start <= time && time <= timing.End) break;
  }
  Check(source.FindSlideAt(time) == counted);
}

bool SameEffect(const TSlideEffect& a, const TSlideEffect& b) {
  if (a.Type != b.Type || a.Variant != b.Variant || a.Duration != b.Duration) return false;
  if (a.Type == 0) return true;
  const TEffectOptions &x = a.Options, &y = b.Options;
  return x.EffectSmoothline == y.EffectSmoothline && x.EffectBroomOffset == y.EffectBroomOffset &&
         x.EffectRollDiameter == y.EffectRollDiameter && x.EffectRollVariants == y.EffectRollVariants &&
         x.EffectRollUseBackColor == y.EffectRollUseBackColor && x.EffectRollBackColor.R == y.EffectRollBackColor.R &&
         x.EffectRollBackColor.G == y.EffectRollBackColor.G && x.EffectRollBackColor.B == y.EffectRollBackColor.B &&
         x.EffectRoll3D == y.EffectRoll3D && x.EffectRollCurving == y.EffectRollCurving &&
         x.EffectFlipCenter == y.EffectFlipCenter && x.EffectFlipCurving == y.EffectFlipCurving &&
         x.EffectFlipSmooth == y.EffectFlipSmooth && x.EffectSwapDepth == y.EffectSwapDepth &&
         x.EffectSwapWidth == y.EffectSwapWidth && x.EffectSwapMaxAngle == y.EffectSwapMaxAngle &&
         x.EffectCenterX == y.EffectCenterX && x.EffectCenterY == y.EffectCenterY &&
         x.EffectMosaicDX == y.EffectMosaicDX && x.EffectMosaicDY == y.EffectMosaicDY &&
         x.EffectMosaicSC == y.EffectMosaicSC && x.RandomSeed == y.RandomSeed;
}

// Two sources of one open: the same choices and times in the first two passes.
void CheckSameChoices(const TZelSource& a, const TZelSource& b) {
  Check(a.SlideCount() == b.SlideCount());
  for (int32_t i = 0; i < 2 * a.SlideCount() && i < 400; ++i) {
    const TSlideEffect x = a.SlideEffect(i);
    const TSlideEffect y = b.SlideEffect(i);
    Check(SameEffect(x, y));
    TSlideTiming s, t;
    a.GetSlideTiming(i, s);
    b.GetSlideTiming(i, t);
    Check(s.Start == t.Start && s.End == t.End && s.TransitionIn == t.TransitionIn && s.Gone == t.Gone);
  }
}

// A show without a project path against the model, both drawing from one seed.
void CheckAgainstModel(const TIniFile& settings, uint64_t seed) {
  const TIniSection* main = settings.FindSection(u"main");
  if (main && !main->ReadString(u"ProjectFilePath", u"").empty()) return;
  // The key of the open, in both.
  TOwned<TIniFile> forModel(New<TIniFile>());
  forModel->Assign(settings);
  forModel->WriteString(u"main", SOpenKey, u"{fuzzed open}");
  TSeededRandom modelRandom(seed);
  const TShowModel model(*forModel, modelRandom);
  TOwned<TIniFile> copy(New<TIniFile>());
  copy->Assign(*forModel);
  TSeededRandom sourceRandom(seed);
  TShowRandomScope scope(sourceRandom);
  TOwned<TZelSource> source(SourceOf(copy.Get()));
  Check(!source == model.Refused());
  if (!source) return;
  Check(sourceRandom.Draws == modelRandom.Draws && sourceRandom.Reseeds == modelRandom.Reseeds);
  Check(source->TotalDuration() == model.TotalDuration() && source->RepeatMode() == model.RepeatMode());
  for (int32_t i = 0; i < model.SlideCount(); ++i) {
    Check(SameEffect(source->SlideEffect(i), model.Effects()[static_cast<size_t>(i)]));
    Check(SameEffect(source->SlideEffect(i + model.SlideCount()), model.EffectAt(i + model.SlideCount())));
    const TSlideInfo& s = source->Timeline()[static_cast<size_t>(i)];
    const TSlideInfo& t = model.Timeline()[static_cast<size_t>(i)];
    Check(s.Start == t.Start && s.End == t.End && s.TransitionIn == t.TransitionIn &&
          s.NextTransition == t.NextTransition && s.Gone == t.Gone && s.Id == t.Id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetAssertHandler(FuzzAssertion);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOwned<TIniFile> settings(SettingsOf(data, size));
  if (!settings) return 0;
  CheckAgainstModel(*settings, size * 0x9E3779B97F4A7C15ull + (size ? data[0] : 0));
  TOwned<TIniFile> copy(New<TIniFile>());
  TOwned<TZelSource> source(SourceOf(settings.Get()));
  if (!source) return 0;
  copy->Assign(*source->Settings());  // a copy made after the open, with its key
  CheckTimeline(*source);
  CheckEffects(*source);
  const double total = source->TotalDuration();
  std::vector<double> times = {NAN, INFINITY, -INFINITY, 0, -1, 1e300, total, total * 2.5, total * 1e9};
  for (const TSlideInfo& slide : source->Timeline())
    for (double cycle : {0.0, 1.0, 7.0})
      for (double nudge : {-0.5, 0.0, 0.5}) times.push_back(slide.End + cycle * total + nudge);
  for (size_t i = 0; i + 8 <= size && times.size() < 400; i += 8) {
    double value;
    std::memcpy(&value, data + i, sizeof value);
    times.push_back(value);
  }
  for (double time : times) {
    CheckFindSlideAt(*source, time);
    CheckAgainstCounting(*source, time);
  }
  TOwned<TZelSource> second(SourceOf(copy.Get()));
  Check(second.Get() != nullptr);
  CheckSameChoices(*source, *second);
  return 0;
}
