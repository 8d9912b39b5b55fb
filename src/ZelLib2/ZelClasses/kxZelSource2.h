// The show source: what playback needs of an opened show's project settings.
// The show-wide options of section "main", the slide timeline (when each slide
// starts and ends and how long its transitions last), the transition of every
// slide change with its options, the end action that stops the show at a slide
// and the program that a slide runs.
//
// Times are milliseconds (double). A playing position counts slides across the
// loops of a repeating show: position p shows slide p mod n with its times
// moved by (p div n) x the show's duration; position -1 is the time before the
// first slide.
//
// Every pass through the slides of a repeating show, and every open of a
// show, draws its transitions anew; every question about the transition into
// one playing position gets the same answer, so the times of the timeline and
// the effect the producer draws agree. The first pass is chosen when the
// timeline is built, from the program's generator; later passes are drawn on
// demand from a generator seeded by the open and the pass, their choices going
// on from where the passes before them left the choice state. The first source
// of an open writes the open's key into "main" of the settings held in memory
// (SOpenKey); sources made from copies of those settings (the engine's copy of
// the main form's) replay the first pass's draws the first source made and
// seed the later passes alike, so they make the same choices.
//
// Threads: a source is built on one thread and then read by the engine, the
// slide loader and the GUI thread. Everything but ChooseEffect only reads;
// ChooseEffect changes the choice state under the source's own lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "qpThreads2.h"
#include "qpTypes.h"

class TFileAccessor;
class TIniSection;
class TIniStorage;
class IShowRandom;

// A show whose slides cannot be timed: no slides or too many, decreasing
// synchronisation positions, a show without duration. The show is refused.
KX_COMMON_EXCEPTION(EZelSourceError, TCommonException);

inline constexpr const char* SIncorrectTime = "Incorrect time";
inline constexpr const char* SIncorrectSlideCount = "Incorrect slide count";

// The key of "main" under which the settings of an opened show carry the key
// of that open (held in memory only).
inline constexpr const char16_t* SOpenKey = u"ShowOpenKey";

// The most slides a show may have.
inline constexpr int32_t MaxSlideCount = 100000;
// The last playing position there is.
inline constexpr int32_t MaxPlayingPosition = 2147483646;

// Effect types: 0 no transition (a plain change), 1 .. 18 the effects of the
// drawers' catalogues; the group of "opt_fx_eff" + i gives type i - 1.
inline constexpr int32_t EffectGroupCount = 19;
inline constexpr int32_t MaxEffectType = 18;

// The options of one transition, handed to the drawers. Fields in the order
// and widths of the stored record (72 bytes); the unit conversions of the
// settings are applied.
struct TEffectOptions {
  float EffectSmoothline = 0;    // fraction of the width
  float EffectBroomOffset = 0;   // fraction
  float EffectRollDiameter = 0;  // fraction of the width
  uint8_t EffectRollVariants = 0;
  uint8_t EffectRollUseBackColor = 0;
  TColorTriple EffectRollBackColor;
  uint8_t EffectRoll3D = 0;
  float EffectRollCurving = 0;
  uint8_t EffectFlipCenter = 0;
  float EffectFlipCurving = 0;
  uint8_t EffectFlipSmooth = 0;
  float EffectSwapDepth = 0;
  float EffectSwapWidth = 0;
  float EffectSwapMaxAngle = 0;  // degrees
  int32_t EffectCenterX = 0;     // percent
  int32_t EffectCenterY = 0;     // percent
  int32_t EffectMosaicDX = 0;
  int32_t EffectMosaicDY = 0;
  int32_t EffectMosaicSC = 0;
  int32_t RandomSeed = 0;
};
static_assert(sizeof(TEffectOptions) == 72, "the option record keeps its stored layout");

// One transition group: the variants its letters name and the letters.
class TEffGroup : public TCommonObject {
public:
  explicit TEffGroup(const WideString& letters);

  uint16_t VariantMask() const { return FVariantMask; }  // bit v - 1 for each variant v
  int32_t LetterCount() const { return FLetterCount; }
  const WideString& Letters() const { return FLetters; }

private:
  uint16_t FVariantMask = 0;
  int32_t FLetterCount = 0;
  WideString FLetters;
};

// The times of a playing position.
struct TSlideTiming {
  double Start = 0;           // the transition into the slide begins: the end of the previous slide
  double End = 0;             // the slide's synchronisation position
  double TransitionIn = 0;    // the transition into the slide, at most End - Start
  double NextTransition = 0;  // the transition into the next slide
  double Gone = 0;            // End + NextTransition
};

// One slide of the timeline.
struct TSlideInfo : TSlideTiming {
  WideString Id;  // "slideid", else the picture's file name without folder and extension
};
using TSlideInfoList = std::vector<TSlideInfo>;

// The transition into one slide.
struct TSlideEffect {
  int32_t Type = 0;
  int32_t Variant = 0;
  double Duration = 0;
  TEffectOptions Options;
};

// Repeat modes ("opt_repeat").
inline constexpr uint8_t rmRepeat = 0;
inline constexpr uint8_t rmClose = 1;
inline constexpr uint8_t rmStop = 2;

class TZelSource : public TCommonObject {
public:
  // Reads the show-wide options, the transition settings and the timeline. A
  // null accessor or document is an assertion failure; a show that cannot be
  // timed raises EZelSourceError. In screen-saver mode (the program's file
  // ends in ".scr") the source writes the screen-saver keys into "main".
  TZelSource(TFileAccessor* accessor, bool ownsSettings, TIniStorage* settings);

  // Whether the source frees the accessor with itself (the engine and the
  // locator decide; false at creation).
  void SetOwnsAccessor(bool owns) { FOwnsAccessor = owns; }

  // A new choice from the transition groups for a playing position: type 0
  // and variant 0 when transitions are off. Every call draws anew, from the
  // program's generator, going on from the choices of the first pass.
  void ChooseEffect(int32_t position, int32_t& type, int32_t& variant);
  // The transition into the slide at a playing position: the one drawn for
  // that slide (the position modulo the slide count) in that pass (the
  // position divided by the count; negative positions are the first pass).
  void GetSlideEffect(int32_t position, int32_t& type, double& duration, TEffectOptions& options,
                      int32_t& variant) const;
  TSlideEffect SlideEffect(int32_t position) const;
  // The duration of the transition into a position when it has an effect,
  // else 0; 0 also at or beyond the slide count unless the show repeats.
  double GetEffectTime(int32_t position) const;
  // The times of a playing position; returns its cycle (-1 before the show).
  // A later cycle of a repeating show has the transition times of its own
  // transitions.
  int32_t GetSlideTiming(int32_t position, TSlideTiming& timing) const;
  // The first position, counting from -1 upward, with Start <= time <= End
  // (a time on a boundary belongs to the earlier slide). Times at or before 0,
  // and NaN, give -1; times beyond the last position give MaxPlayingPosition.
  int32_t FindSlideAt(double time) const;

  int32_t SlideCount() const { return FSlideCount; }
  uint8_t RepeatMode() const { return FRepeatMode; }
  double TotalDuration() const { return FTotalDuration; }
  // The first pass; its last slide's next transition is the second pass's first.
  const TSlideInfoList& Timeline() const { return FTimeline; }
  bool TransitionsEnabled() const { return FTransitionsEnabled; }
  double TransitionTime() const { return FTransitionTime; }
  const TEffectOptions& ShowEffectOptions() const { return FEffectOptions; }
  const TEffGroup& Group(int32_t type) const { return *FGroups[static_cast<size_t>(type)]; }
  // The groups with letters, in the order of the last choice of the program's generator.
  std::vector<int32_t> GroupOrder() const;
  bool ScreenSaverMode() const { return FScreenSaverMode; }
  bool PauseWhenInactive() const { return FPauseWhenInactive; }
  const TColorTriple& HiderColor() const { return FHiderColor; }
  float UnsharpAmount() const { return FUnsharpAmount; }
  uint8_t UnsharpThreshold() const { return FUnsharpThreshold; }
  TIniStorage* Settings() const { return FSettings; }
  TIniSection* Main() const { return FMain; }
  TFileAccessor* Accessor() const { return FAccessor; }

protected:
  void Dispose() override;

private:
  // Where the choices stand: the choices made before (from the open on), the
  // parity flag and the group order in use.
  struct TChoiceState {
    int64_t Count = 0;
    bool Parity = false;
    std::vector<int32_t> Order;
  };

  void ReadShowOptions();
  void ReadEffectSettings();
  void ReadShowEffectOptions();
  void BuildTimeline();
  // The transition into slide index of a pass, drawn from random. The first
  // pass shuffles the state's group order when a round of groups begins; a
  // later pass takes the order of the round (RoundOrder).
  TSlideEffect MakeSlideEffect(int32_t index, TChoiceState& state, IShowRandom& random, bool laterPass) const;
  void Choose(TChoiceState& state, IShowRandom& random, bool laterPass, int32_t& type, int32_t& variant) const;
  std::vector<int32_t> RoundOrder(int64_t round) const;
  TSlideEffect LaterPassEffect(int32_t cycle, int32_t index) const;
  void ApplySlideOptions(const TIniSection& slide, bool smoothline, bool applyOptions,
                         TEffectOptions& options) const;
  // The generator of the choices: the show's recorded draws while it is built.
  IShowRandom& Draws() const;

  TIniStorage* FSettings;
  bool FOwnsSettings;
  TFileAccessor* FAccessor;
  bool FOwnsAccessor = false;
  TIniSection* FMain = nullptr;
  TSlideInfoList FTimeline;
  int32_t FSlideCount = 0;
  uint8_t FRepeatMode = rmRepeat;
  double FTotalDuration = 0;
  bool FTransitionsEnabled = false;
  TEffectOptions FEffectOptions;
  bool FRandomRollDirection = false;
  double FTransitionTime = 0;
  std::vector<TOwned<TEffGroup>> FGroups;
  TChoiceState FChoice;                   // of the first pass, then of ChooseEffect
  std::vector<int32_t> FCreationOrder;    // the groups with letters, shuffled at creation
  std::vector<int32_t> FPassZeroEndOrder; // the order when the first pass's choices ended
  std::vector<int64_t> FChoicesBefore;    // per slide index the choices a pass makes before it; last: all of them
  WideString FOpenKey;
  uint64_t FPassSeed = 0;
  TColorTriple FHiderColor;
  float FUnsharpAmount = 0;
  uint8_t FUnsharpThreshold = 0;
  bool FScreenSaverMode = false;
  bool FPauseWhenInactive = true;
  std::vector<TSlideEffect> FSlideEffects;  // the first pass, chosen with the timeline
  IShowRandom* FRandom = nullptr;           // the recorded draws while the source is built
  TOwned<TCriticalSection> FChoiceLock;
  // The transitions of later passes asked for last, by position modulo the size.
  struct TLaterEffect {
    int32_t Position = -1;
    TSlideEffect Effect;
  };
  mutable std::array<TLaterEffect, 64> FLaterEffects;
  TOwned<TCriticalSection> FLaterLock;  // around FLaterEffects
};

// The time a slide is shown whole: End - Start - TransitionIn.
double SlideHoldTime(const TSlideInfo& slide);

// Whether playback stops at the end of slide index s (below the count); for
// a slide that loops, returnTime is its hold time.
bool GetSlideEndAction(const TZelSource& source, int32_t s, double& returnTime);
// Whether slide index s runs a program at its start ("UsePersonal",
// "Pers_RunApp" and a non-empty "RunAppFN", which is the program).
bool GetSlideTimedAction(const TZelSource& source, int32_t s, WideString& programFile);

// "1" .. "8" give 1 .. 8, "A" .. "H" and "a" .. "h" give 9 .. 16, any other character 1.
int32_t VariantFromLetter(WideChar letter);

// The group order shuffle as the show has always done it: after seeding the
// generator afresh, for i = 0 .. n - 2 element i is exchanged with element
// Random(n - i) (drawn from the front of the array, not from i onwards).
void ShuffleIntegers(std::vector<int32_t>& values, IShowRandom& random);

void kxZelSource2Initialize();
void kxZelSource2Finalize();
