// A second way to a show's timeline, transitions and slide order, written
// from the rules of the settings alone and sharing no code with the show
// source: the tests and the fuzz target compare TZelSource with it.
//
// It reads the settings through the library's typed readers and draws from
// the generator it is given in the order the rules call for: per slide, the
// roll direction, then (on the first slide) the slide order, then the group
// choice and the seed; the first pass's transitions are chosen slide by slide
// before the timeline is laid out. A generator that replays one sequence
// (TSeededRandom) makes the model and the source draw the same numbers.
//
// A later pass draws each slide's transition from a sequence of its own,
// seeded by the open's key (SOpenKey of "main", which the settings must hold)
// and the pass and slide numbers; its choices go on from where the passes
// before left the choice count and parity, and a round of groups that began
// after the first pass shuffles the order of the open afresh with a sequence
// of the round's own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "kxIniFile.h"
#include "kxZelSlideRandom.h"
#include "kxZelSource2.h"

// A reproducible generator: a sequence of its own seed, started afresh (from
// the seed and the number of reseedings) by every Randomize, so that a
// reseeding in the wrong place changes every later draw.
class TSeededRandom final : public IShowRandom {
public:
  explicit TSeededRandom(uint64_t seed) : FSeed(seed), FState(seed) {}

  int32_t Reseeds = 0;
  int32_t Draws = 0;

  void Randomize() override { FState = Mix(FSeed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(++Reseeds)); }
  int32_t Random(int32_t range) override {
    if (range <= 0) return 0;
    ++Draws;
    FState = Mix(FState + 0x632BE59BD9B4E019ull);
    return static_cast<int32_t>((FState >> 11) % static_cast<uint64_t>(range));
  }

private:
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t FSeed, FState;
};

// The sequences of later passes and rounds: split-mix steps from the seed and
// the numbers that name them, reseeding nothing.
class TLaterPassRandom final : public IShowRandom {
public:
  TLaterPassRandom(uint64_t seed, uint64_t stream, uint64_t a, uint64_t b) {
    FState = Mix(Mix(Mix(seed ^ stream) + a) + b);
  }
  void Randomize() override {}
  int32_t Random(int32_t range) override {
    if (range <= 0) return 0;
    FState += 0x9E3779B97F4A7C15ull;
    return static_cast<int32_t>((Mix(FState) >> 11) % static_cast<uint64_t>(range));
  }
  // FNV-1a over the key's code units.
  static uint64_t SeedOf(const WideString& key) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char16_t c : key) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
  }

private:
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t FState;
};

class TShowModel {
public:
  // The show of the settings as the rules give it; Refused() when it cannot
  // be timed. The order of slides is drawn here too when the project has a
  // path, as a first reader of a new project would.
  TShowModel(const TIniStorage& settings, IShowRandom& random) : FSettings(settings), FRandom(random) {
    FMain = settings.FindSection(u"main");
    Build();
  }

  bool Refused() const { return FRefused; }
  int32_t SlideCount() const { return FCount; }
  double TotalDuration() const { return FTotal; }
  uint8_t RepeatMode() const { return FRepeat; }
  const std::vector<TSlideEffect>& Effects() const { return FEffects; }
  const std::vector<TSlideInfo>& Timeline() const { return FTimeline; }
  // The 0-based slide of a playing position below the count.
  int32_t SlideOf(int32_t position) const { return FOrder.empty() ? position : FOrder[static_cast<size_t>(position)]; }

  // The transition into a position: of its pass, the first for negative positions.
  TSlideEffect EffectAt(int32_t position) const {
    const int32_t index = ((position % FCount) + FCount) % FCount;
    const int32_t pass = position > 0 ? position / FCount : 0;
    if (pass == 0) return FEffects[static_cast<size_t>(index)];
    TShowModel& self = const_cast<TShowModel&>(*this);
    const int64_t counter = self.FCounter;
    const bool parity = self.FParity;
    const std::vector<int32_t> order = self.FGroupOrder;
    TLaterPassRandom random(FSeed, 1, static_cast<uint64_t>(pass), static_cast<uint64_t>(index));
    self.FCounter = int64_t{pass} * FBefore.back() + FBefore[static_cast<size_t>(index)];
    self.FParity = self.FCounter % 2 == 1;
    self.FDraw = &random;
    self.FLater = true;
    const TSlideEffect e = self.Effect(index);
    self.FCounter = counter;
    self.FParity = parity;
    self.FGroupOrder = order;
    self.FDraw = &self.FRandom;
    self.FLater = false;
    return e;
  }

  double EffectTime(int32_t position) const {
    if (position >= FCount && FRepeat != 0) return 0;
    const TSlideEffect e = EffectAt(position);
    return e.Type > 0 ? e.Duration : 0;
  }

  int32_t Timing(int32_t position, TSlideTiming& t) const {
    if (position == -1) {
      t = {-1073741823.0, 0, 0, FTimeline[0].TransitionIn, FTimeline[0].TransitionIn};
      return -1;
    }
    if (position < -1) {
      t = {-2147483647.0, -1073741823.0, 0, 0, -1073741823.0};
      return -1;
    }
    const int32_t cycle = position / FCount;
    t = FTimeline[static_cast<size_t>(position % FCount)];
    if (cycle > 0 && FRepeat == 0) {
      t.TransitionIn = EffectTime(position);
      if (!(t.End - t.Start >= t.TransitionIn)) t.TransitionIn = t.End - t.Start;
      t.NextTransition = position < 2147483646 ? EffectTime(position + 1) : 0;
      t.Gone = t.End + t.NextTransition;
    }
    t.Start += cycle * FTotal;
    t.End += cycle * FTotal;
    t.Gone += cycle * FTotal;
    return cycle;
  }

  // Counting up from -1: the first position with start <= time <= end; none
  // (nullopt) within the positions given.
  std::optional<int32_t> PositionAt(double time, int32_t lastPosition) const {
    TSlideTiming t;
    for (int32_t p = -1; p <= lastPosition; ++p) {
      Timing(p, t);
      if (t.Start <= time && time <= t.End) return p;
    }
    return std::nullopt;
  }

private:
  static int32_t Variant(char16_t c) {
    if (c >= u'1' && c <= u'8') return c - u'0';
    if (c >= u'A' && c <= u'H') return c - u'A' + 9;
    if (c >= u'a' && c <= u'h') return c - u'a' + 9;
    return 1;
  }
  static void SplitColour(int32_t value, TColorTriple& c) {
    const auto v = static_cast<uint32_t>(value);
    c.R = static_cast<uint8_t>(v & 0xFF);
    c.G = static_cast<uint8_t>((v >> 8) & 0xFF);
    c.B = static_cast<uint8_t>((v >> 16) & 0xFF);
  }
  WideString Text(const TIniSection* s, const char16_t* key, const char16_t* def = u"") const {
    return s ? s->ReadString(key, def) : WideString(def);
  }
  static WideString Numbered(const char16_t* prefix, int64_t n) {
    WideString key = prefix;
    const std::string digits = std::to_string(n);
    key.append(digits.begin(), digits.end());
    return key;
  }

  // The shuffle of a group order, drawn from the front of the array.
  static void Shuffle(std::vector<int32_t>& order, IShowRandom& random) {
    random.Randomize();
    const auto n = static_cast<int32_t>(order.size());
    for (int32_t i = 0; i < n - 1; ++i) {
      const int32_t j = random.Random(n - i);
      std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
    }
  }
  void ShuffleGroups() { Shuffle(FGroupOrder, FRandom); }

  // The order of a round of choices in a later pass.
  std::vector<int32_t> RoundOrder(int64_t round) const {
    const auto n = static_cast<int64_t>(FCreationOrder.size());
    if (round <= (FBefore.back() - 1) / n) return FEndOrder;
    std::vector<int32_t> order = FCreationOrder;
    TLaterPassRandom random(FSeed, 2, static_cast<uint64_t>(round), 0);
    Shuffle(order, random);
    return order;
  }

  // The slide order of a project with a path: keys drawn for every slide,
  // then a selection sort that moves the largest key to the back, the front
  // entry winning ties with it and the later entries winning ties among them.
  void MakeOrder() {
    FOrderMade = true;
    if (Text(FMain, u"ProjectFilePath").empty()) return;
    FOrder.resize(static_cast<size_t>(FCount));
    for (int32_t i = 0; i < FCount; ++i) FOrder[static_cast<size_t>(i)] = i;
    if (!IniReadBool(FMain, u"opt_random", false)) return;
    FRandom.Randomize();
    std::vector<int32_t> keys(static_cast<size_t>(FCount));
    for (int32_t& key : keys) key = FRandom.Random(1000000);
    for (int32_t n = FCount; n >= 2; --n) {
      int32_t best = 0;
      for (int32_t i = n - 1; i >= 1; --i)
        if (keys[static_cast<size_t>(i)] > keys[static_cast<size_t>(best)]) best = i;
      std::swap(keys[static_cast<size_t>(best)], keys[static_cast<size_t>(n - 1)]);
      std::swap(FOrder[static_cast<size_t>(best)], FOrder[static_cast<size_t>(n - 1)]);
    }
  }

  const TIniSection* Section(int32_t position) {
    if (!FOrderMade) MakeOrder();
    return FSettings.FindSection(Numbered(u"Slide", int64_t{SlideOf(position)} + 1));
  }

  void Choose(int32_t& type, int32_t& variant) {
    type = 0;
    variant = 0;
    if (!FEnabled) return;
    const auto n = static_cast<int64_t>(FGroupOrder.size());
    const int64_t slot = FCounter % n;
    if (FLater)
      FGroupOrder = RoundOrder(FCounter / n);
    else if (slot == 0)
      Shuffle(FGroupOrder, *FDraw);
    ++FCounter;
    type = FGroupOrder[static_cast<size_t>(slot)];
    const WideString& letters = FLetters[static_cast<size_t>(type)];
    const auto count = static_cast<int32_t>(letters.size());
    int32_t b = FDraw->Random(count);
    if ((b % 2 == 0) != FParity) {
      b = b + 1;
      if (b == count) b = 0;
    }
    FParity = !FParity;
    variant = Variant(letters[static_cast<size_t>(b)]);
  }

  void ReadShowOptions() {
    TEffectOptions& o = FOptions;
    o.EffectSmoothline = static_cast<float>(IniReadInteger(FMain, u"opt_fx_smoothline", 0) * 0.001);
    if (!FEnabled) return;
    o.EffectBroomOffset = static_cast<float>(IniReadInteger(FMain, u"opt_fx_broomoffset", 0) * 0.01);
    o.EffectRollDiameter = static_cast<float>(IniReadInteger(FMain, u"opt_fx_rolldiameter", 0) * 0.001);
    o.EffectRollVariants = Text(FMain, u"opt_fx_rollvariants", u"1") == u"1";
    o.EffectRollUseBackColor = Text(FMain, u"opt_fx_rollusebackcolor", u"0") == u"1";
    if (o.EffectRollUseBackColor) SplitColour(IniReadInteger(FMain, u"opt_fx_rollbackcolor", 0), o.EffectRollBackColor);
    o.EffectRoll3D = Text(FMain, u"opt_fx_roll3d", u"0") == u"1";
    o.EffectRollCurving = static_cast<float>(IniReadFloat(FMain, u"opt_fx_rollcurving", 0.125));
    o.EffectFlipCenter = Text(FMain, u"opt_fx_flipcenter", u"0") == u"1";
    o.EffectFlipCurving = static_cast<float>(IniReadFloat(FMain, u"opt_fx_flipcurving", 0.5));
    o.EffectFlipSmooth = Text(FMain, u"opt_fx_flipsmooth", u"1") == u"1";
    o.EffectSwapDepth = static_cast<float>(IniReadFloat(FMain, u"opt_fx_swapdepth", 4));
    o.EffectSwapWidth = static_cast<float>(IniReadFloat(FMain, u"opt_fx_swapwidth", 1));
    o.EffectSwapMaxAngle = static_cast<float>(IniReadFloat(FMain, u"opt_fx_swapmaxangle", 60));
    o.EffectCenterX = IniReadInteger(FMain, u"opt_fx_center_x", 50);
    o.EffectCenterY = IniReadInteger(FMain, u"opt_fx_center_y", 50);
    o.EffectMosaicDX = IniReadInteger(FMain, u"opt_fx_mosaic_dx", 1);
    o.EffectMosaicDY = IniReadInteger(FMain, u"opt_fx_mosaic_dy", 1);
    o.EffectMosaicSC = IniReadInteger(FMain, u"opt_fx_mosaic_sc", 0);
  }

  void ApplySlide(const TIniSection* s, bool smoothline, bool apply, TEffectOptions& o) const {
    if (smoothline) o.EffectSmoothline = static_cast<float>(IniReadInteger(s, u"EffectSmoothline", 0) * 0.001);
    if (!apply) return;
    o.EffectRollVariants = Text(s, u"EffectRollVariants") == u"1";
    o.EffectRollDiameter = static_cast<float>(IniReadInteger(s, u"EffectRollDiameter", 0) * 0.001);
    o.EffectRollUseBackColor = IniReadBool(s, u"EffectRollUseBackColor", o.EffectRollUseBackColor != 0);
    if (o.EffectRollUseBackColor) SplitColour(IniReadInteger(s, u"EffectRollBackColor", 0), o.EffectRollBackColor);
    const auto broom = static_cast<int32_t>(std::nearbyint(static_cast<double>(o.EffectBroomOffset) * 100));
    o.EffectBroomOffset = static_cast<float>(IniReadInteger(s, u"EffectBroomOffset", broom) * 0.01);
    o.EffectRoll3D = IniReadBool(s, u"EffectRoll3D", o.EffectRoll3D != 0);
    o.EffectFlipCenter = IniReadBool(s, u"EffectFlipCenter", o.EffectFlipCenter != 0);
    o.EffectFlipSmooth = IniReadBool(s, u"EffectFlipSmooth", o.EffectFlipSmooth != 0);
    o.EffectRollCurving = static_cast<float>(IniReadFloat(s, u"EffectRollCurving", o.EffectRollCurving));
    o.EffectFlipCurving = static_cast<float>(IniReadFloat(s, u"EffectFlipCurving", o.EffectFlipCurving));
    o.EffectSwapDepth = static_cast<float>(IniReadFloat(s, u"EffectSwapDepth", o.EffectSwapDepth));
    o.EffectSwapWidth = static_cast<float>(IniReadFloat(s, u"EffectSwapWidth", o.EffectSwapWidth));
    o.EffectSwapMaxAngle = static_cast<float>(IniReadFloat(s, u"EffectSwapMaxAngle", o.EffectSwapMaxAngle));
    o.EffectMosaicDX = IniReadInteger(s, u"EffectMosaicDX", o.EffectMosaicDX);
    o.EffectMosaicDY = IniReadInteger(s, u"EffectMosaicDY", o.EffectMosaicDY);
    o.EffectMosaicSC = IniReadInteger(s, u"EffectMosaicSC", o.EffectMosaicSC);
    o.EffectCenterX = IniReadInteger(s, u"EffectCenterX", o.EffectCenterX);
    o.EffectCenterY = IniReadInteger(s, u"EffectCenterY", o.EffectCenterY);
  }

  // Options a drawer divides by, or that are no number, take the show-wide defaults.
  static void Drawable(TEffectOptions& o) {
    if (o.EffectMosaicDX <= 0) o.EffectMosaicDX = 1;
    if (o.EffectMosaicDY <= 0) o.EffectMosaicDY = 1;
    if (!(std::isfinite(o.EffectRollCurving) && o.EffectRollCurving != 0)) o.EffectRollCurving = 0.125f;
    if (!std::isfinite(o.EffectSmoothline)) o.EffectSmoothline = 0;
    if (!std::isfinite(o.EffectBroomOffset)) o.EffectBroomOffset = 0;
    if (!std::isfinite(o.EffectRollDiameter)) o.EffectRollDiameter = 0;
    if (!std::isfinite(o.EffectFlipCurving)) o.EffectFlipCurving = 0.5f;
    if (!std::isfinite(o.EffectSwapDepth)) o.EffectSwapDepth = 4;
    if (!std::isfinite(o.EffectSwapWidth)) o.EffectSwapWidth = 1;
    if (!std::isfinite(o.EffectSwapMaxAngle)) o.EffectSwapMaxAngle = 60;
  }

  TSlideEffect Effect(int32_t index) {
    TSlideEffect e;
    e.Duration = FTime;
    e.Options = FOptions;
    if (FRandomRoll) e.Options.EffectRollVariants = (FDraw->Random(1000) > 500) != FParity;
    const TIniSection* s = Section(index);
    const bool personal = s && IniReadBool(s, u"UsePersonal", false) && IniReadBool(s, u"Pers_Effect", false);
    const bool smoothline = personal && IniReadBool(s, u"EffectUseSmoothline", false);
    bool apply = personal;
    if (personal) {
      const int32_t cls = IniReadInteger(s, u"Effect_Class", 0);
      if (cls == -1) {
        Choose(e.Type, e.Variant);
        apply = false;
      } else if (cls >= 1 && cls <= 18) {
        e.Type = cls;
        const WideString letters = Text(s, u"Effect_Type");
        e.Variant = letters.empty() ? 1 : Variant(letters[0]);
      }
      if (e.Type == 0) {
        e.Variant = 0;
        e.Duration = 0;
        return e;
      }
      e.Duration = std::max(IniReadInteger(s, u"EffectTime", 0), 0);
    } else {
      Choose(e.Type, e.Variant);
    }
    if (e.Type == 0) return e;
    if (s) ApplySlide(s, smoothline, apply, e.Options);
    const int32_t high = FDraw->Random(4096);
    e.Options.RandomSeed = high * 4096 + FDraw->Random(4096);
    Drawable(e.Options);
    return e;
  }

  void Build() {
    FRefused = true;
    if (!FMain) return;
    FCount = IniReadInteger(FMain, u"opt_slidescount", 0);
    if (FCount <= 0 || FCount > MaxSlideCount) return;
    const WideString repeat = Text(FMain, u"opt_repeat");
    FRepeat = repeat == u"close" ? 1 : repeat == u"stop" ? 2 : 0;
    FEnabled = IniReadBool(FMain, u"opt_fx_enable", false);
    FTime = FEnabled ? std::max(IniReadInteger(FMain, u"opt_fx_time", 0), 0) : 0;
    if (FTime == 0) FEnabled = false;
    FRandomRoll = Text(FMain, u"opt_fx_rollvariants", u"1") == u"3";
    FLetters.assign(19, WideString());
    for (int32_t i = 1; i <= 19 && FEnabled; ++i) {
      FLetters[static_cast<size_t>(i - 1)] = Text(FMain, Numbered(u"opt_fx_eff", i).c_str());
      if (!FLetters[static_cast<size_t>(i - 1)].empty()) FGroupOrder.push_back(i - 1);
    }
    ReadShowOptions();
    if (FEnabled && FGroupOrder.empty()) {
      FEnabled = false;
      FTime = 0;
    } else if (FEnabled) {
      ShuffleGroups();
    }
    FCreationOrder = FGroupOrder;
    FSeed = TLaterPassRandom::SeedOf(Text(FMain, SOpenKey));
    for (int32_t i = 0; i < FCount; ++i) {
      FBefore.push_back(FCounter);
      FEffects.push_back(Effect(i));
    }
    FBefore.push_back(FCounter);
    FEndOrder = FGroupOrder;
    double previous = 0;
    for (int32_t i = 0; i < FCount; ++i) {
      TSlideInfo slide;
      slide.End = IniReadInteger(FMain, Numbered(u"opt_synchpos", i + 1), 0);
      if (slide.End < previous) return;
      slide.Start = previous;
      slide.TransitionIn = EffectTime(i);
      if (!(slide.End - slide.Start >= slide.TransitionIn)) slide.TransitionIn = slide.End - slide.Start;
      slide.NextTransition = EffectTime(i + 1);
      slide.Gone = slide.End + slide.NextTransition;
      slide.Id = Id(Section(i));
      FTotal = slide.End;
      previous = slide.End;
      FTimeline.push_back(slide);
    }
    FRefused = FTotal <= 0 || (FCount > 1 && FTimeline.front().End == FTimeline.back().End);
  }

  WideString Id(const TIniSection* s) const {
    if (!s) return WideString();
    const WideString id = Text(s, u"slideid");
    if (!id.empty()) return id;
    // The last element of the path (one trailing backslash ends none).
    WideString name = Text(s, u"picture");
    if (!name.empty() && name.back() == u'\\') name.pop_back();
    name = name.substr(name.find_last_of(u'\\') == WideString::npos ? 0 : name.find_last_of(u'\\') + 1);
    // A dot at the very end starts no extension (the library's rule).
    const size_t dot = name.find_last_of(u'.');
    return dot == WideString::npos || dot + 1 == name.size() ? name : name.substr(0, dot);
  }

  const TIniStorage& FSettings;
  IShowRandom& FRandom;
  const TIniSection* FMain = nullptr;
  bool FRefused = true;
  int32_t FCount = 0;
  uint8_t FRepeat = 0;
  bool FEnabled = false, FRandomRoll = false, FParity = false, FOrderMade = false;
  double FTime = 0, FTotal = 0;
  int64_t FCounter = 0;
  IShowRandom* FDraw = &FRandom;  // the first pass's generator, or a later pass's
  bool FLater = false;
  uint64_t FSeed = 0;
  std::vector<int32_t> FCreationOrder, FEndOrder;
  std::vector<int64_t> FBefore;
  TEffectOptions FOptions;
  std::vector<WideString> FLetters;
  std::vector<int32_t> FGroupOrder, FOrder;
  std::vector<TSlideEffect> FEffects;
  std::vector<TSlideInfo> FTimeline;
};
