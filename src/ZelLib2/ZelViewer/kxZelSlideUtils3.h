// The slide producer turns a playing position (a slide index that keeps
// counting across the loops of a repeating show) into a built slide wrapped in
// a draw container, and works out the size of the show on the screen; the slide
// cache keeps a window of such containers around the show time, dropping those
// that left it and building one missing container per call.
//
// The slides themselves are made by the slide builder that the slide unit
// installs (SlideBuilder); a slide that cannot be built, or any slide while no
// builder is installed, is an empty slide that draws nothing, so that the
// window still fills and the show runs on.
//
// Threads: everything here runs on the slide loader thread; containers are
// handed to the engine thread synchronously (the window-changed callback) and
// read the shared clock, which the engine writes.
#pragma once

#include <cstdint>

#include "kxDrawManager2.h"
#include "kxMethod.h"
#include "kxZelTimings2.h"
#include "qpTypes.h"

class TCommonIniSection;
class TIniSection;
class TZelSlideHost;
class TZelSource;
class TSlideProducer;

// When a position's slide is shown, in ms: start (the transition into it
// begins), end (its synchronisation position), the durations of the transition
// into it and of the one into the next slide, and the visible end
// (end + out-duration).
struct TContainerTiming {
  double Start = 0;
  double End = 0;
  double InDuration = 0;
  double OutDuration = 0;
  double VisibleEnd = 0;
};

// What the slide builder is asked to make.
struct TSlideRequest {
  TSlideProducer* Producer = nullptr;  // the source, the show size and the screen centre
  int32_t Position = 0;                // the playing position
  int32_t Index = 0;                   // the slide index; -1 for the blank slide before the show
  int32_t Cycle = 0;                   // the loop of a repeating show
  TIniSection* Section = nullptr;      // the slide's section (the first slide's for the blank one), or null
  TContainerTiming Timing;
};

// Makes the show's slides and sets their time.
class TSlideBuilder {
public:
  // A new slide, or null when it cannot be built (what was made is freed).
  virtual TDrawItem* BuildSlide(const TSlideRequest& request) = 0;
  // A new dialog slide from its "dialog_" section, or null.
  virtual TDrawItem* BuildDialog(TSlideProducer* producer, TIniSection* section, const WideString& name,
                                 bool pause) = 0;
  // Sets the slide's objects to a slide time (ms since its cycle began) and updates them.
  virtual void SetSlideTime(TDrawItem* slide, double time) = 0;

protected:
  ~TSlideBuilder() = default;
};

// Installed by the slide unit at start-up; null until then.
extern TSlideBuilder* SlideBuilder;
// The beginning of the block names the slide-effect provider answers
// ("slideeffect" while the slide unit runs).
extern WideString SlideEffectBlockPrefix;

// The stand-in of a slide that could not be built: it shows nothing.
class TEmptySlide : public TDrawItem {
public:
  void Draw(TDeviceDrawer*) override {}
};

// One built slide with its timing, cycle offset, filter and playing position.
class TDrawContainer : public TCommonObject {
public:
  TDrawContainer(TRef<ITiming> clock, int32_t position, const TContainerTiming& timing, double cycleOffset);

  // The slide at show time t (minus the cycle offset); the filter's position
  // is t minus the start.
  void SetTime(double t);
  // The shared clock's current time.
  double Time() const { return Clock->GetCurrentTime(); }

  const TRef<ITiming> Clock;
  TDrawItem* Slide = nullptr;   // owned; never null once built
  const TContainerTiming Timing;
  const double CycleOffset;     // (position div slide count) x show duration
  TZelFilter* Filter = nullptr; // owned; null for the blank slide
  const int32_t Position;
  TSlideBuilder* Builder = nullptr;  // the one that built the slide

protected:
  void Dispose() override;
};

// Fit modes of the show on the screen.
constexpr int32_t FitInside = 0;
constexpr int32_t FitCover = 1;
constexpr int32_t FitStretch = 2;

// What the show size is computed from.
struct TShowGeometry {
  TSize Screen{};
  float WidthPercent = 100, HeightPercent = 100;  // the share of the screen the show may use
  double Aspect = 4.0 / 3.0;                      // width / height of the show
  int32_t FitMode = FitInside;
  TSize Fixed{};          // "opt_scr_width", "opt_scr_height"
  bool FixedSize = false;  // "opt_scr_fullfixedsize": fit the fixed size without enlarging it
  bool EnlargeFixedSize = false;
};

// The show's "opt_scr_width" and "opt_scr_height" of section main; a side
// that is missing, does not parse or is not above 0 (a window cannot be that
// narrow) takes its default.
TSize ReadScreenSize(const TIniSection* main, TSize defaults);

// The show's width and height on the screen.
TSize ComputeShowSize(const TShowGeometry& g);
// The show's rectangle on the screen, centred on the centre; (0, 0, 0, 0) when empty.
TRect ComputeViewRect(const TSize& screen, const TPointF& centre, const TSize& show);

class TSlideProducer : public TCommonObject {
public:
  TSlideProducer(TZelSource* source, bool ownsSource);

  // The drawing window's size, the cover switch and the share of the screen.
  void SetScreen(const TSize& size, bool cover, float widthPercent, float heightPercent);
  TRect GetViewRect() const;
  TSize GetViewSize() const;
  // The first and last positions visible at a time.
  void FindRange(double time, int32_t& first, int32_t& last);
  // A new container for a position, with its slide built (never null).
  TDrawContainer* BuildContainer(int32_t position);
  // The dialog slide of a custom dialog's name, or null.
  TDrawItem* BuildDialog(const WideString& name);
  // The "dialog_" section of a name, or null.
  TIniSection* FindDialogSection(const WideString& name) const;

  // The timing record of a position (positions at or above the slide count
  // shifted by their cycle).
  TContainerTiming TimingOf(int32_t position) const;
  int32_t SlideCount() const;
  double ShowDuration() const;

  TZelSource* Source() const { return FSource; }
  // The host every slide of the show shares.
  TZelSlideHost* Host() const { return FHost; }
  // The host's block lookup: "tracks" gives the main section's "VideoBoss"
  // block, "slideeffect" + a number the slide-effect provider's (none in this
  // player: null), any other name the settings section of that name.
  TCommonIniSection* LookupSection(const WideString& name) const;
  // The camera: the centre of the drawing window, its height in front of it.
  TPoint3F EyePoint() const;
  const TShowGeometry& Geometry() const { return FGeometry; }
  TSize ShowSize() const { return FShowSize; }
  TPointF Centre() const { return FCentre; }
  int32_t RangeCursor() const { return FRangeCursor; }

  // The shared clock, set by the slide loader before the first container is built.
  TRef<ITiming> CurrentTiming;
  // Made from the show's slides; the global builder by default.
  TSlideBuilder* Builder = SlideBuilder;

protected:
  void Dispose() override;

private:
  int64_t NearestStart(int32_t position) const;
  int64_t NearestVisibleEnd(int32_t position) const;
  TDrawItem* BuildSlide(const TSlideRequest& request);

  TZelSource* FSource;
  bool FOwnsSource;
  TZelSlideHost* FHost = nullptr;
  TShowGeometry FGeometry;
  TPointF FCentre;
  TSize FShowSize{};
  TRect FViewRect{};  // of the screen set last: the engine asks for it every frame
  int32_t FRangeCursor = 0;
};

// Called with every new container before it joins the cache (the engine's preload).
using TContainerMadeEvent = TMethod<void(TDrawContainer* container)>;
// Called after every change with the containers, the array's highest index and the count.
using TWindowChangedEvent = TMethod<void(TDrawContainer* const* containers, int32_t highIndex, int32_t count)>;

class TSlideCache : public TCommonObject {
public:
  static constexpr int32_t MaxDepth = 3;

  TSlideCache(TSlideProducer* producer, int32_t depth, bool ownsProducer);

  // Drops what left the window at the time (keeping at least one container)
  // and adds the first missing one; 1 when a container was added, else 0.
  int32_t Refill(double time);
  void Clear();

  int32_t Count() const { return FCount; }
  TDrawContainer* Container(int32_t index) const { return index >= 0 && index < FCount ? FContainers[index] : nullptr; }
  int32_t Depth() const { return FDepth; }
  TSlideProducer* Producer() const { return FProducer; }

  TContainerMadeEvent OnContainerMade;
  TWindowChangedEvent OnWindowChanged;

protected:
  void Dispose() override;

private:
  void Insert(int32_t index, TDrawContainer* container);
  TDrawContainer* Remove(int32_t index);
  void WindowChanged();
  bool Holds(int32_t position) const;

  TSlideProducer* FProducer;
  bool FOwnsProducer;
  int32_t FDepth;
  int32_t FCount = 0;
  TDrawContainer* FContainers[MaxDepth] = {};
};
