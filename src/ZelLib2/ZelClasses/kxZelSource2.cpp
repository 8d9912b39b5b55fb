#include "kxZelSource2.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "kxIniFile.h"
#include "kxSaturate.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSlideRandom.h"
#include "qpFileUtils.h"
#include "qpStringUtils.h"

namespace {

// --- The recorded draws of a show ---------------------------------------------------

// One draw of a show's choices: Range 0 stands for a reseeding.
struct TDraw {
  int32_t Range = 0;
  int32_t Value = 0;
};
using TDrawTape = std::vector<TDraw>;

// The draws of the first pass of every opened show while a source of it
// lives, by the key of the open, and the lock held while they are drawn.
class TShowDraws : public TCommonObject {
public:
  TCriticalSection& Lock() { return *FLock; }
  // The tape of an open, taken for one more source (under the lock).
  TDrawTape& Take(const WideString& key) {
    TEntry& entry = FTapes[key];
    ++entry.Users;
    return entry.Tape;
  }
  // A source of the open is gone; the last one takes the tape with it (under the lock).
  void Release(const WideString& key) {
    const auto found = FTapes.find(key);
    if (found != FTapes.end() && --found->second.Users == 0) FTapes.erase(found);
  }

private:
  struct TEntry {
    TDrawTape Tape;
    int32_t Users = 0;
  };
  TOwned<TCriticalSection> FLock = MakeOwned<TCriticalSection>();
  std::map<WideString, TEntry> FTapes;
};

TShowDraws* ShowDraws = nullptr;

// Gives the recorded draws again while the requests match them (the same
// settings ask for the same ranges in the same order); from the first request
// that differs on, draws from the live generator and records those instead.
class TTapeRandom final : public IShowRandom {
public:
  TTapeRandom(IShowRandom& live, TDrawTape& tape) : FLive(live), FTape(tape) {}

  void Randomize() override {
    if (Replays(0)) return;
    FLive.Randomize();
    Record({0, 0});
  }
  int32_t Random(int32_t range) override {
    if (range <= 0) return 0;
    if (Replays(range)) return FTape[FNext - 1].Value;
    const int32_t value = FLive.Random(range);
    Record({range, value});
    return value;
  }

private:
  bool Replays(int32_t range) {
    if (FNext >= FTape.size() || FTape[FNext].Range != range) return false;
    ++FNext;
    return true;
  }
  void Record(TDraw draw) {
    FTape.resize(FNext);
    FTape.push_back(draw);
    ++FNext;
  }

  IShowRandom& FLive;
  TDrawTape& FTape;
  size_t FNext = 0;
};

// The generator of one later pass of the slides, or of the group order of one
// round of choices: a sequence of its own, started from the open's seed and
// the numbers that name it, so that every source of the open gives the same
// draws for it in any order of questions. Its reseeding does nothing: it was
// seeded afresh for what it draws.
class TPassRandom final : public IShowRandom {
public:
  TPassRandom(uint64_t seed, uint64_t stream, uint64_t a, uint64_t b)
      : FState(Mix(Mix(Mix(seed ^ stream) + a) + b)) {}

  void Randomize() override {}
  int32_t Random(int32_t range) override {
    if (range <= 0) return 0;
    FState += 0x9E3779B97F4A7C15ull;
    return static_cast<int32_t>((Mix(FState) >> 11) % static_cast<uint64_t>(range));
  }

private:
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t FState;
};

constexpr uint64_t SlideStream = 1;
constexpr uint64_t RoundStream = 2;

// The seed of an open's later passes, from its key.
uint64_t SeedOfKey(const WideString& key) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the code units
  for (WideChar c : key) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

// A key no other open of the process (nor, by its randomness, of another
// run) has.
WideString NewOpenKey() {
  TGUID guid;
  CreateGUID(guid);
  return GUIDToStringW(guid);
}

// --- Settings readers ----------------------------------------------------------------

WideString NumberedKey(const char16_t* prefix, int64_t number) { return prefix + IntToStrW(number); }

// The show-wide boolean options are compared as text with "1" ("2" is false).
bool ReadTextFlag(const TIniSection* main, const WideString& key, const WideString& defaultText) {
  return (main ? main->ReadString(key, defaultText) : defaultText) == u"1";
}

WideString ReadText(const TIniSection* section, const WideString& key) {
  return section ? section->ReadString(key, u"") : WideString();
}

float ReadSingle(const TIniSection* section, const WideString& key, float defaultValue) {
  return static_cast<float>(IniReadFloat(section, key, defaultValue));
}

// A value of 0 here would divide a drawer by 0 (cells per row, the roll's
// depth factor); values that are no number at all would spread through its
// geometry. Both get the value the show-wide options have by default.
void KeepDrawableOptions(TEffectOptions& options) {
  if (options.EffectMosaicDX <= 0) options.EffectMosaicDX = 1;
  if (options.EffectMosaicDY <= 0) options.EffectMosaicDY = 1;
  if (options.EffectRollCurving == 0 || !std::isfinite(options.EffectRollCurving)) options.EffectRollCurving = 0.125f;
  const std::pair<float*, float> singles[] = {
      {&options.EffectSmoothline, 0.0f},  {&options.EffectBroomOffset, 0.0f}, {&options.EffectRollDiameter, 0.0f},
      {&options.EffectFlipCurving, 0.5f}, {&options.EffectSwapDepth, 4.0f},   {&options.EffectSwapWidth, 1.0f},
      {&options.EffectSwapMaxAngle, 60.0f}};
  for (const auto& [value, fallback] : singles)
    if (!std::isfinite(*value)) *value = fallback;
}

// Transition times below 0 would end a transition before it began.
double TransitionDuration(int32_t milliseconds) { return std::max(milliseconds, 0); }

int32_t Random24(IShowRandom& random) { return random.Random(4096) * 4096 + random.Random(4096); }

WideString SlideId(const TIniSection* slide) {
  if (!slide) return WideString();
  WideString id = slide->ReadString(u"slideid", u"");
  if (!id.empty()) return id;
  const WideString picture = slide->ReadString(u"picture", u"");
  if (picture.empty()) return WideString();
  return ChangeFileExtW(ExtractFileNameW(picture), u"");
}

}  // namespace

// --- TEffGroup ----------------------------------------------------------------------------

TEffGroup::TEffGroup(const WideString& letters) : FLetters(letters) {
  for (WideChar letter : FLetters) {
    FVariantMask = static_cast<uint16_t>(FVariantMask | (1u << (VariantFromLetter(letter) - 1)));
    ++FLetterCount;
  }
}

int32_t VariantFromLetter(WideChar letter) {
  if (letter >= u'1' && letter <= u'8') return letter - u'1' + 1;
  if (letter >= u'A' && letter <= u'H') return letter - u'A' + 9;
  if (letter >= u'a' && letter <= u'h') return letter - u'a' + 9;
  return 1;
}

void ShuffleIntegers(std::vector<int32_t>& values, IShowRandom& random) {
  random.Randomize();
  const auto n = static_cast<int32_t>(values.size());
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int32_t j = random.Random(n - i);
    if (i != j) std::swap(values[static_cast<size_t>(i)], values[static_cast<size_t>(j)]);
  }
}

// --- TZelSource: building -----------------------------------------------------------------

TZelSource::TZelSource(TFileAccessor* accessor, bool ownsSettings, TIniStorage* settings)
    : FSettings(settings),
      FOwnsSettings(ownsSettings),
      FAccessor(accessor),
      FChoiceLock(MakeOwned<TCriticalSection>()),
      FLaterLock(MakeOwned<TCriticalSection>()) {
  KX_ASSERT_MSG(accessor, "TZelSource.Create - Accessor not Assigned");
  KX_ASSERT_MSG(settings, "TZelSource.Create - Settings not Assigned");
  FMain = settings->ForceSection(u"Main");
  ReadShowOptions();
  KX_ASSERT_MSG(ShowDraws, "kxZelSource2 not Initialized");
  // The first source of an open leaves its key in the settings held in
  // memory: the copies made of them for the engine carry it.
  FOpenKey = FMain->ReadString(SOpenKey, u"");
  if (FOpenKey.empty()) {
    FOpenKey = NewOpenKey();
    FMain->WriteString(SOpenKey, FOpenKey);
  }
  FPassSeed = SeedOfKey(FOpenKey);
  TLockGuard<TCriticalSection> guard(ShowDraws->Lock());
  TTapeRandom draws(ShowRandom(), ShowDraws->Take(FOpenKey));
  FRandom = &draws;
  try {
    ReadEffectSettings();
    BuildTimeline();
  } catch (...) {
    FRandom = nullptr;
    ShowDraws->Release(FOpenKey);
    throw;
  }
  FRandom = nullptr;
}

IShowRandom& TZelSource::Draws() const { return FRandom ? *FRandom : ShowRandom(); }

void TZelSource::Dispose() {
  if (ShowDraws) {
    TLockGuard<TCriticalSection> guard(ShowDraws->Lock());
    ShowDraws->Release(FOpenKey);
  }
  FSlideEffects.clear();
  FGroups.clear();
  if (FOwnsAccessor) Free(FAccessor);
  FAccessor = nullptr;
  if (FOwnsSettings) Free(FSettings);
  FSettings = nullptr;
  FChoiceLock.Reset();
  FLaterLock.Reset();
  TCommonObject::Dispose();
}

void TZelSource::ReadShowOptions() {
  FScreenSaverMode = LowerCaseW(ExtractFileExtW(ProgramFileName)) == u".scr";
  if (FScreenSaverMode) {
    FMain->WriteString(u"opt_ssaver", u"1");
    FMain->WriteString(u"opt_fcp", u"0");
    FMain->WriteString(u"opt_hidecursor", u"1");
    FMain->WriteString(u"opt_scr_full", u"1");
    FMain->WriteString(u"opt_repeat", u"repeat");
  } else {
    FMain->WriteString(u"opt_ssaver", u"0");
  }
  FPauseWhenInactive = IniReadBool(FMain, u"opt_pausewheninactive", true);
  const WideString repeat = FMain->ReadString(u"opt_repeat", u"");
  FRepeatMode = repeat == u"close" ? rmClose : repeat == u"stop" ? rmStop : rmRepeat;
  FSlideCount = IniReadInteger(FMain, u"opt_slidescount", 0);
  ColorRefToTriple(static_cast<TColorRef>(IniReadInteger(FMain, u"opt_scr_hidercolor", 0)), FHiderColor);
  FUnsharpAmount = ReadSingle(FMain, u"opt_scr_unsharpamount", 0);
  if (!std::isfinite(FUnsharpAmount)) FUnsharpAmount = 0;
  FUnsharpThreshold = static_cast<uint8_t>(IniReadInteger(FMain, u"opt_scr_unsharpthreshold", 0));
}

void TZelSource::ReadEffectSettings() {
  FTransitionsEnabled = IniReadBool(FMain, u"opt_fx_enable", false);
  FTransitionTime = FTransitionsEnabled ? TransitionDuration(IniReadInteger(FMain, u"opt_fx_time", 0)) : 0;
  if (FTransitionTime == 0) FTransitionsEnabled = false;
  FEffectOptions.EffectSmoothline = static_cast<float>(IniReadInteger(FMain, u"opt_fx_smoothline", 0) * 0.001);
  FRandomRollDirection = FMain->ReadString(u"opt_fx_rollvariants", u"1") == u"3";
  FGroups.clear();
  FChoice.Order.clear();
  for (int32_t i = 1; i <= EffectGroupCount; ++i) {
    const WideString letters = FTransitionsEnabled ? ReadText(FMain, NumberedKey(u"opt_fx_eff", i)) : WideString();
    FGroups.emplace_back(New<TEffGroup>(letters));
    if (FGroups.back()->VariantMask() != 0) FChoice.Order.push_back(i - 1);
  }
  if (!FTransitionsEnabled) return;
  ReadShowEffectOptions();
  if (FChoice.Order.empty()) {
    FTransitionTime = 0;
    FTransitionsEnabled = false;
    return;
  }
  ShuffleIntegers(FChoice.Order, Draws());
  FCreationOrder = FChoice.Order;
}

void TZelSource::ReadShowEffectOptions() {
  TEffectOptions& o = FEffectOptions;
  o.EffectBroomOffset = static_cast<float>(IniReadInteger(FMain, u"opt_fx_broomoffset", 0) * 0.01);
  o.EffectRollDiameter = static_cast<float>(IniReadInteger(FMain, u"opt_fx_rolldiameter", 0) * 0.001);
  o.EffectRollVariants = ReadTextFlag(FMain, u"opt_fx_rollvariants", u"1");
  o.EffectRollUseBackColor = ReadTextFlag(FMain, u"opt_fx_rollusebackcolor", u"0");
  if (o.EffectRollUseBackColor)
    ColorRefToTriple(static_cast<TColorRef>(IniReadInteger(FMain, u"opt_fx_rollbackcolor", 0)),
                     o.EffectRollBackColor);
  o.EffectRoll3D = ReadTextFlag(FMain, u"opt_fx_roll3d", u"0");
  o.EffectRollCurving = ReadSingle(FMain, u"opt_fx_rollcurving", 0.125f);
  o.EffectFlipCenter = ReadTextFlag(FMain, u"opt_fx_flipcenter", u"0");
  o.EffectFlipCurving = ReadSingle(FMain, u"opt_fx_flipcurving", 0.5f);
  o.EffectFlipSmooth = ReadTextFlag(FMain, u"opt_fx_flipsmooth", u"1");
  o.EffectSwapDepth = ReadSingle(FMain, u"opt_fx_swapdepth", 4);
  o.EffectSwapWidth = ReadSingle(FMain, u"opt_fx_swapwidth", 1);
  o.EffectSwapMaxAngle = ReadSingle(FMain, u"opt_fx_swapmaxangle", 60);
  o.EffectCenterX = IniReadInteger(FMain, u"opt_fx_center_x", 50);
  o.EffectCenterY = IniReadInteger(FMain, u"opt_fx_center_y", 50);
  o.EffectMosaicDX = IniReadInteger(FMain, u"opt_fx_mosaic_dx", 1);
  o.EffectMosaicDY = IniReadInteger(FMain, u"opt_fx_mosaic_dy", 1);
  o.EffectMosaicSC = IniReadInteger(FMain, u"opt_fx_mosaic_sc", 0);
}

void TZelSource::BuildTimeline() {
  if (FSlideCount <= 0 || FSlideCount > MaxSlideCount) throw EZelSourceError(SIncorrectSlideCount);
  // The transitions of the first pass first, slide by slide in order: every
  // question about them is answered from these from now on. How many choices
  // each slide makes is the same in every pass.
  FSlideEffects.clear();
  FSlideEffects.reserve(static_cast<size_t>(FSlideCount));
  FChoicesBefore.assign(static_cast<size_t>(FSlideCount) + 1, 0);
  for (int32_t i = 0; i < FSlideCount; ++i) {
    FChoicesBefore[static_cast<size_t>(i)] = FChoice.Count;
    FSlideEffects.push_back(MakeSlideEffect(i, FChoice, Draws(), false));
  }
  FChoicesBefore.back() = FChoice.Count;
  FPassZeroEndOrder = FChoice.Order;
  FTimeline.assign(static_cast<size_t>(FSlideCount), TSlideInfo());
  FTotalDuration = 0;
  double previous = 0;
  for (int32_t i = 0; i < FSlideCount; ++i) {
    TSlideInfo& slide = FTimeline[static_cast<size_t>(i)];
    slide.End = IniReadInteger(FMain, NumberedKey(u"opt_synchpos", int64_t{i} + 1), 0);
    if (slide.End < previous) throw EZelSourceError(SIncorrectTime);
    slide.Start = previous;
    slide.TransitionIn = std::min(GetEffectTime(i), slide.End - slide.Start);
    slide.NextTransition = GetEffectTime(i + 1);
    slide.Gone = slide.End + slide.NextTransition;
    slide.Id = SlideId(GetSlideSection(FSettings, i));
    FTotalDuration = slide.End;
    previous = slide.End;
  }
  // A show without duration has no time to find a slide at; one whose slides
  // all end at the same moment shows only its first.
  const bool allCoincide = FSlideCount > 1 && FTimeline.front().End == FTimeline.back().End;
  if (FTotalDuration <= 0 || allCoincide) throw EZelSourceError(SIncorrectTime);
}

TSlideEffect TZelSource::MakeSlideEffect(int32_t index, TChoiceState& state, IShowRandom& random,
                                         bool laterPass) const {
  TSlideEffect effect;
  effect.Duration = FTransitionTime;
  effect.Options = FEffectOptions;
  if (FRandomRollDirection) effect.Options.EffectRollVariants = (random.Random(1000) > 500) != state.Parity;
  const TIniSection* slide = GetSlideSection(FSettings, index);
  const bool personal = slide && IniReadBool(slide, u"UsePersonal", false) && IniReadBool(slide, u"Pers_Effect", false);
  const bool smoothline = personal && IniReadBool(slide, u"EffectUseSmoothline", false);
  bool applyOptions = personal;
  if (personal) {
    const int32_t effectClass = IniReadInteger(slide, u"Effect_Class", 0);
    if (effectClass == -1) {
      Choose(state, random, laterPass, effect.Type, effect.Variant);
      applyOptions = false;
    } else if (effectClass >= 1 && effectClass <= MaxEffectType) {
      effect.Type = effectClass;
      const WideString letters = ReadText(slide, u"Effect_Type");
      effect.Variant = letters.empty() ? 1 : VariantFromLetter(letters[0]);
    }
    // Class 0, and classes outside the catalogues, are no transition.
    if (effect.Type == 0) {
      effect.Variant = 0;
      effect.Duration = 0;
      return effect;
    }
    effect.Duration = TransitionDuration(IniReadInteger(slide, u"EffectTime", 0));
  } else {
    Choose(state, random, laterPass, effect.Type, effect.Variant);
  }
  if (effect.Type == 0) return effect;
  if (slide) ApplySlideOptions(*slide, smoothline, applyOptions, effect.Options);
  effect.Options.RandomSeed = Random24(random);
  KeepDrawableOptions(effect.Options);
  return effect;
}

void TZelSource::ApplySlideOptions(const TIniSection& slide, bool smoothline, bool applyOptions,
                                   TEffectOptions& o) const {
  if (smoothline) o.EffectSmoothline = static_cast<float>(IniReadInteger(&slide, u"EffectSmoothline", 0) * 0.001);
  if (!applyOptions) return;
  const TIniSection* s = &slide;
  o.EffectRollVariants = ReadText(s, u"EffectRollVariants") == u"1";
  o.EffectRollDiameter = static_cast<float>(IniReadInteger(s, u"EffectRollDiameter", 0) * 0.001);
  o.EffectRollUseBackColor = IniReadBool(s, u"EffectRollUseBackColor", o.EffectRollUseBackColor != 0);
  if (o.EffectRollUseBackColor)
    ColorRefToTriple(static_cast<TColorRef>(IniReadInteger(s, u"EffectRollBackColor", 0)), o.EffectRollBackColor);
  const int32_t broomDefault = RoundToInt32(o.EffectBroomOffset * 100.0);
  o.EffectBroomOffset = static_cast<float>(IniReadInteger(s, u"EffectBroomOffset", broomDefault) * 0.01);
  o.EffectRoll3D = IniReadBool(s, u"EffectRoll3D", o.EffectRoll3D != 0);
  o.EffectFlipCenter = IniReadBool(s, u"EffectFlipCenter", o.EffectFlipCenter != 0);
  o.EffectFlipSmooth = IniReadBool(s, u"EffectFlipSmooth", o.EffectFlipSmooth != 0);
  o.EffectRollCurving = ReadSingle(s, u"EffectRollCurving", o.EffectRollCurving);
  o.EffectFlipCurving = ReadSingle(s, u"EffectFlipCurving", o.EffectFlipCurving);
  o.EffectSwapDepth = ReadSingle(s, u"EffectSwapDepth", o.EffectSwapDepth);
  o.EffectSwapWidth = ReadSingle(s, u"EffectSwapWidth", o.EffectSwapWidth);
  o.EffectSwapMaxAngle = ReadSingle(s, u"EffectSwapMaxAngle", o.EffectSwapMaxAngle);
  o.EffectMosaicDX = IniReadInteger(s, u"EffectMosaicDX", o.EffectMosaicDX);
  o.EffectMosaicDY = IniReadInteger(s, u"EffectMosaicDY", o.EffectMosaicDY);
  o.EffectMosaicSC = IniReadInteger(s, u"EffectMosaicSC", o.EffectMosaicSC);
  o.EffectCenterX = IniReadInteger(s, u"EffectCenterX", o.EffectCenterX);
  o.EffectCenterY = IniReadInteger(s, u"EffectCenterY", o.EffectCenterY);
}

// --- TZelSource: transitions ----------------------------------------------------------------

void TZelSource::ChooseEffect(int32_t position, int32_t& type, int32_t& variant) {
  (void)position;  // the random choice does not depend on it
  TLockGuard<TCriticalSection> guard(*FChoiceLock);
  Choose(FChoice, Draws(), false, type, variant);
}

void TZelSource::Choose(TChoiceState& state, IShowRandom& random, bool laterPass, int32_t& type,
                        int32_t& variant) const {
  type = 0;
  variant = 0;
  if (!FTransitionsEnabled) return;
  const auto groupCount = static_cast<int64_t>(FCreationOrder.size());
  const int64_t slot = state.Count % groupCount;
  if (laterPass)
    state.Order = RoundOrder(state.Count / groupCount);
  else if (slot == 0)
    ShuffleIntegers(state.Order, random);
  ++state.Count;
  type = state.Order[static_cast<size_t>(slot)];
  const TEffGroup& group = *FGroups[static_cast<size_t>(type)];
  int32_t b = random.Random(group.LetterCount());
  if ((b % 2 == 0) != state.Parity) {
    ++b;
    if (b == group.LetterCount()) b = 0;
  }
  state.Parity = !state.Parity;
  variant = VariantFromLetter(group.Letters()[static_cast<size_t>(b)]);
}

std::vector<int32_t> TZelSource::RoundOrder(int64_t round) const {
  // The round still going when the first pass ended keeps the order it was
  // shuffled to; every later round shuffles the order of the open afresh.
  const auto groupCount = static_cast<int64_t>(FCreationOrder.size());
  if (round <= (FChoicesBefore.back() - 1) / groupCount) return FPassZeroEndOrder;
  std::vector<int32_t> order = FCreationOrder;
  TPassRandom random(FPassSeed, RoundStream, static_cast<uint64_t>(round), 0);
  ShuffleIntegers(order, random);
  return order;
}

std::vector<int32_t> TZelSource::GroupOrder() const {
  TLockGuard<TCriticalSection> guard(*FChoiceLock);
  return FChoice.Order;
}

TSlideEffect TZelSource::SlideEffect(int32_t position) const {
  const int32_t index = PositiveModulo(position, FSlideCount);
  const int32_t cycle = position > 0 ? position / FSlideCount : 0;
  if (cycle == 0) return FSlideEffects[static_cast<size_t>(index)];
  // The loader and the engine ask for the same few positions over and over.
  TLaterEffect& kept = FLaterEffects[static_cast<size_t>(position) % FLaterEffects.size()];
  {
    TLockGuard<TCriticalSection> guard(*FLaterLock);
    if (kept.Position == position) return kept.Effect;
  }
  const TSlideEffect effect = LaterPassEffect(cycle, index);
  TLockGuard<TCriticalSection> guard(*FLaterLock);
  kept = {position, effect};
  return effect;
}

TSlideEffect TZelSource::LaterPassEffect(int32_t cycle, int32_t index) const {
  // A later pass draws anew: its choices go on from where the passes before
  // left the count of choices, the parity and the round of groups.
  TChoiceState state;
  state.Count = int64_t{cycle} * FChoicesBefore.back() + FChoicesBefore[static_cast<size_t>(index)];
  state.Parity = state.Count % 2 != 0;
  TPassRandom random(FPassSeed, SlideStream, static_cast<uint64_t>(cycle), static_cast<uint64_t>(index));
  return MakeSlideEffect(index, state, random, true);
}

void TZelSource::GetSlideEffect(int32_t position, int32_t& type, double& duration, TEffectOptions& options,
                                int32_t& variant) const {
  const TSlideEffect effect = SlideEffect(position);
  type = effect.Type;
  duration = effect.Duration;
  options = effect.Options;
  variant = effect.Variant;
}

double TZelSource::GetEffectTime(int32_t position) const {
  if (position >= FSlideCount && FRepeatMode != rmRepeat) return 0;
  const TSlideEffect effect = SlideEffect(position);
  return effect.Type > 0 ? effect.Duration : 0;
}

// --- TZelSource: timing ---------------------------------------------------------------------

int32_t TZelSource::GetSlideTiming(int32_t position, TSlideTiming& timing) const {
  if (position == -1) {
    const double first = FTimeline.front().TransitionIn;
    timing = {-1073741823.0, 0, 0, first, first};
    return -1;
  }
  if (position < -1) {
    timing = {-2147483647.0, -1073741823.0, 0, 0, -1073741823.0};
    return -1;
  }
  const int32_t cycle = position / FSlideCount;
  const TSlideInfo& slide = FTimeline[static_cast<size_t>(position % FSlideCount)];
  const double shift = cycle * FTotalDuration;
  timing = slide;
  if (cycle > 0 && FRepeatMode == rmRepeat) {
    // The transitions of a later pass are its own. (A show that does not
    // repeat plays no later pass: its end keeps the first pass's times.)
    timing.TransitionIn = std::min(GetEffectTime(position), slide.End - slide.Start);
    timing.NextTransition = position < MaxPlayingPosition ? GetEffectTime(position + 1) : 0;
    timing.Gone = slide.End + timing.NextTransition;
  }
  timing.Start += shift;
  timing.End += shift;
  timing.Gone += shift;
  return cycle;
}

int32_t TZelSource::FindSlideAt(double time) const {
  if (!(time > 0)) return -1;
  // The first position whose end is at or after the time: its start, the end
  // of the position before, lies before the time. Begin a cycle early, so
  // that rounding in the division cannot skip the one that holds it.
  const double firstCycle = std::max(std::ceil(time / FTotalDuration) - 2, 0.0);
  if (firstCycle * FSlideCount >= MaxPlayingPosition) return MaxPlayingPosition;
  for (auto cycle = static_cast<int64_t>(firstCycle);; ++cycle) {
    const double shift = static_cast<double>(cycle) * FTotalDuration;
    // Ends never decrease: the slides that end before the time come first.
    const auto found = std::partition_point(FTimeline.begin(), FTimeline.end(),
                                            [&](const TSlideInfo& slide) { return slide.End + shift < time; });
    const int64_t position = cycle * FSlideCount + (found - FTimeline.begin());
    if (position >= MaxPlayingPosition) return MaxPlayingPosition;
    if (found != FTimeline.end()) return static_cast<int32_t>(position);
  }
}

// --- Slide actions -----------------------------------------------------------------------------

double SlideHoldTime(const TSlideInfo& slide) { return slide.End - slide.Start - slide.TransitionIn; }

bool GetSlideEndAction(const TZelSource& source, int32_t s, double& returnTime) {
  returnTime = 0;
  const TIniSection* slide = GetSlideSection(source.Settings(), s);
  int32_t action = 2;  // the show-wide rule
  if (slide && IniReadBool(slide, u"UsePersonal", false)) {
    const TIniIdent* key = slide->FindIdent(u"Pers_EndAction");
    const WideString text = key ? key->GetValue() : WideString();
    action = !key ? -1 : text == u"pause" ? 0 : text == u"loop" ? 1 : text.empty() ? 2 : -1;
  }
  if (action == 2) action = ReadText(source.Main(), u"opt_manualshow") == u"1" ? 0 : -1;
  if (action == 1) returnTime = SlideHoldTime(source.Timeline()[static_cast<size_t>(PositiveModulo(s, source.SlideCount()))]);
  return action == 0 || action == 1;
}

bool GetSlideTimedAction(const TZelSource& source, int32_t s, WideString& programFile) {
  programFile.clear();
  const TIniSection* slide = GetSlideSection(source.Settings(), s);
  if (!slide || !IniReadBool(slide, u"UsePersonal", false) || !IniReadBool(slide, u"Pers_RunApp", false)) return false;
  programFile = slide->ReadString(u"RunAppFN", u"");
  return !programFile.empty();
}

void kxZelSource2Initialize() { ShowDraws = New<TShowDraws>(); }

void kxZelSource2Finalize() { FreeAndNil(ShowDraws); }
