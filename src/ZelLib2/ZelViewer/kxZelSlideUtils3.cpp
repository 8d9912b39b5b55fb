/*
 * Turns show time into a short list of built slides and works out where the show sits on the
 * screen. TSlideCache::Refill asks FindRange for the first visible position, drops containers
 * outside the window and has BuildContainer make one missing container, which reaches the engine
 * through the callbacks. FindRange keeps a cursor between calls, so ordinary playing moves it by
 * small steps. SetScreen stores the geometry, from which ComputeShowSize and ComputeViewRect
 * derive the size and rectangle that the getters return. CurrentTiming must be set before the
 * first container is built.
 */
#include "kxZelSlideUtils3.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kxIniFile.h"
#include "kxIniStorage.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxShowLookups.h"
#include "kxUTF8.h"
#include "kxZelSlideHost.h"
#include "kxZelSlideRandom.h"
#include "kxZelSource2.h"

// A producer copies this pointer when it is constructed, so a builder installed later does not
// reach producers that already exist.
TSlideBuilder* SlideBuilder = nullptr;
WideString SlideEffectBlockPrefix;

namespace {

// Positions stay far enough from the end of int32 for a window after them.
constexpr int32_t MaxPosition = std::numeric_limits<int32_t>::max() - 2 * TSlideCache::MaxDepth;

// More custom dialogs than a show could offer.
constexpr int32_t MaxCustomDialogs = 10000;

int32_t NearestInt32(double value) { return RoundToInt32(value); }

// "a / b" with 0 for a zero divisor, in single precision as the size rule wants.
float RatioOrZero(float a, float b) { return b != 0 ? a / b : 0.0f; }

bool IsUsableAspect(double aspect) { return std::isfinite(aspect) && aspect > 0; }

// Keeps the fixed proportions by capping one side and deriving the other. On a 1920 x 1080 screen
// a fixed 1600 x 1200 is limited by height: 1920 * 1200 >= 1600 * 1080, so the height becomes 1080
// and the width 1080 * 1600 / 1200 = 1440. The caller has checked that both fixed sides are above
// 0, so neither division meets a zero.
TSize FitFixedSize(const TShowGeometry& g) {
  // The sides are widened to 64 bits because the cross products below can exceed int32.
  const int64_t sw = g.Screen.Width, sh = g.Screen.Height, fw = g.Fixed.Width, fh = g.Fixed.Height;
  TSize size;
  // screen width / height >= fixed width / fixed height, without dividing.
  if (sw * fh >= fw * sh) {
    size.Height = g.EnlargeFixedSize ? g.Fixed.Height : std::min(g.Fixed.Height, g.Screen.Height);
    size.Width = NearestInt32(static_cast<double>(size.Height) * g.Fixed.Width / g.Fixed.Height);
  } else {
    size.Width = g.EnlargeFixedSize ? g.Fixed.Width : std::min(g.Fixed.Width, g.Screen.Width);
    size.Height = NearestInt32(static_cast<double>(size.Width) * g.Fixed.Height / g.Fixed.Width);
  }
  return size;
}

TSize Scaled(const TSize& size, float f) {
  if (f == 1) return size;
  return {NearestInt32(static_cast<double>(f) * size.Width), NearestInt32(static_cast<double>(f) * size.Height)};
}

// The area the show may use: the screen divided by its share.
int32_t Available(int32_t screen, float percent) {
  // Written as a negation so that NaN falls back to the whole screen too, along with zero and
  // negative shares.
  if (!(percent > 0)) return screen;
  return TruncToInt32(static_cast<double>(screen) / percent * 100);
}

}  // namespace

// --- Show size ------------------------------------------------------------------

TSize ReadScreenSize(const TIniSection* main, TSize defaults) {
  const auto side = [main](const char16_t* key, int32_t missing) {
    // Zero and negative values count as missing. The producer passes defaults of 0, so a side of 0
    // later means that there is no usable fixed size.
    const int32_t value = IniReadInteger(main, key, missing);
    return value > 0 ? value : missing;
  };
  return {side(u"opt_scr_width", defaults.Width), side(u"opt_scr_height", defaults.Height)};
}

// A usable fixed size wins over the fit mode and the percentages. Otherwise the show is fitted
// into the enlarged area and then scaled back by its share: a 1920 wide screen at 50 percent gives
// an area 3840 wide, and stretching returns 3840 * 50 / 100 = 1920.
TSize ComputeShowSize(const TShowGeometry& g) {
  if (g.FixedSize && g.Fixed.Width > 0 && g.Fixed.Height > 0) return FitFixedSize(g);

  const TSize area{Available(g.Screen.Width, g.WidthPercent), Available(g.Screen.Height, g.HeightPercent)};
  TSize size;
  if (g.FitMode == FitStretch) {
    size = area;
  } else {
    const double aspect = IsUsableAspect(g.Aspect) ? g.Aspect : 4.0 / 3.0;
    // The size starts at the full height of the area and gets its width from the aspect; the
    // scaling below corrects it. For 1920 x 1080 and 4:3 it starts as 1440 x 1080. Inside takes
    // min(1.33, 1) = 1 and keeps it; cover takes 1 / min(0.75, 1) = 1.33 and gives 1920 x 1440.
    size = {NearestInt32(area.Height * aspect), area.Height};
    const float fw = RatioOrZero(static_cast<float>(area.Width), static_cast<float>(size.Width));
    const float fh = RatioOrZero(static_cast<float>(area.Height), static_cast<float>(size.Height));
    if (g.FitMode == FitCover) {
      // 1 / min(width / available width, height / available height)
      const float m = std::min(RatioOrZero(static_cast<float>(size.Width), static_cast<float>(area.Width)),
                               RatioOrZero(static_cast<float>(size.Height), static_cast<float>(area.Height)));
      size = Scaled(size, RatioOrZero(1, m));
    } else {
      size = Scaled(size, std::min(fw, fh));
    }
  }
  size.Width = TruncToInt32(static_cast<double>(size.Width) * g.WidthPercent / 100);
  size.Height = TruncToInt32(static_cast<double>(size.Height) * g.HeightPercent / 100);
  // Odd sides grow by one pixel to become even, but only while they are below the screen's side,
  // so this step never pushes a side past the screen.
  if (size.Width % 2 != 0 && size.Width < g.Screen.Width) ++size.Width;
  if (size.Height % 2 != 0 && size.Height < g.Screen.Height) ++size.Height;
  return size;
}

// Clips the centred show to the screen. A 1440 x 1080 show on 1920 x 1080 gives left 240 and right
// 1680. A covering 1920 x 1440 show has top -180 and bottom 1260, so both edges stay at the
// screen's 0 and 1080.
TRect ComputeViewRect(const TSize& screen, const TPointF& centre, const TSize& show) {
  TRect r{0, 0, screen.Width, screen.Height};
  const int32_t left = NearestInt32(centre.X - show.Width / 2.0);
  const int32_t top = NearestInt32(centre.Y - show.Height / 2.0);
  if (left > 0) r.Left = left;
  if (top > 0) r.Top = top;
  const int32_t right = SaturatedSum(left, show.Width), bottom = SaturatedSum(top, show.Height);
  if (right < screen.Width) r.Right = right;
  if (bottom < screen.Height) r.Bottom = bottom;
  if (!(r.Left < r.Right && r.Top < r.Bottom)) return {};
  return r;
}

// --- TDrawContainer -------------------------------------------------------------

TDrawContainer::TDrawContainer(TRef<ITiming> clock, int32_t position, const TContainerTiming& timing,
                               double cycleOffset)
    : Clock(std::move(clock)), Timing(timing), CycleOffset(cycleOffset), Position(position) {}

void TDrawContainer::SetTime(double t) {
  if (Builder && Slide) Builder->SetSlideTime(Slide, t - CycleOffset);
  if (Filter) Filter->Position = t - Timing.Start;
}

void TDrawContainer::Dispose() {
  FreeAndNil(Slide);
  FreeAndNil(Filter);
  TCommonObject::Dispose();
}

// --- TSlideProducer -------------------------------------------------------------

TSlideProducer::TSlideProducer(TZelSource* source, bool ownsSource) : FSource(source), FOwnsSource(ownsSource) {
  KX_ASSERT(source);
  const TIniSection* main = FSource->Main();
  // The callbacks capture this producer, so the host must not outlive it. Until SetScreen is
  // called the geometry and the view rectangle are zero, and the callbacks report them so.
  FHost = New<TZelSlideHost>(
      FSource->Accessor(), [this](const WideString& name) { return LookupSection(name); },
      [this] { return EyePoint(); }, [this] { return GetViewSize(); }, main->ReadString(u"PathToButtons", WideString()),
      false);
  FGeometry.Fixed = ReadScreenSize(main, {0, 0});
  FGeometry.FixedSize = IniReadBool(main, u"opt_scr_fullfixedsize", false);
  FHost->SlideCount = SlideCount();
  FHost->ScreenWidth = FGeometry.Fixed.Width;
  FHost->ScreenHeight = FGeometry.Fixed.Height;
}

void TSlideProducer::Dispose() {
  // The host goes before the source, because its section callback reads FSource.
  FreeAndNil(FHost);
  if (FOwnsSource) Free(FSource);
  FSource = nullptr;
  CurrentTiming.Reset();
  TCommonObject::Dispose();
}

// Fills in the whole geometry before computing from it; the view rectangle needs the show size, so
// that order matters too. A show without a MinorVersion counts as 13 and takes its aspect from the
// fixed size, for example 1024 x 768 gives 1.333.
void TSlideProducer::SetScreen(const TSize& size, bool cover, float widthPercent, float heightPercent) {
  FGeometry.WidthPercent = widthPercent;
  FGeometry.HeightPercent = heightPercent;
  const TIniSection* main = FSource->Main();
  double aspect;
  if (IniReadInteger(main, u"MinorVersion", 13) >= 13 && FGeometry.Fixed.Width > 0 && FGeometry.Fixed.Height > 0) {
    aspect = static_cast<double>(FGeometry.Fixed.Width) / FGeometry.Fixed.Height;
  } else {
    // Also a newer show without a usable fixed size: the screen's proportions.
    aspect = size.Height > 0 ? static_cast<double>(size.Width) / size.Height : 1.333333333;
    const double ratio = IniReadFloat(main, u"opt_scr_ratio", aspect);
    if (IsUsableAspect(ratio)) aspect = ratio;
  }
  FGeometry.Aspect = aspect;
  FGeometry.FitMode = cover ? FitCover : FitInside;
  FGeometry.Screen = size;
  FCentre = {static_cast<float>(size.Width * 0.5), static_cast<float>(size.Height * 0.5)};
  FShowSize = ComputeShowSize(FGeometry);
  FViewRect = ComputeViewRect(FGeometry.Screen, FCentre, FShowSize);
}

TRect TSlideProducer::GetViewRect() const { return FViewRect; }

TSize TSlideProducer::GetViewSize() const {
  const TRect r = GetViewRect();
  return {r.Right - r.Left, r.Bottom - r.Top};
}

TCommonIniSection* TSlideProducer::LookupSection(const WideString& name) const {
  if (!TracksBlockName.empty() && name == TracksBlockName) return FindVideoBoss(FSource->Main());
  // The test for an empty prefix is needed because every name starts with an empty string, and all
  // lookups would then end here with null.
  if (!SlideEffectBlockPrefix.empty() && name.starts_with(SlideEffectBlockPrefix)) return nullptr;
  return FSource->Settings()->FindSection(name);
}

// For a 1920 x 1080 window the eye is at (960, 540, -1080).
TPoint3F TSlideProducer::EyePoint() const {
  const TSize& s = FGeometry.Screen;
  return {s.Width / 2.0f, s.Height / 2.0f, -static_cast<float>(s.Height)};
}

int32_t TSlideProducer::SlideCount() const { return FSource->SlideCount(); }

double TSlideProducer::ShowDuration() const { return FSource->TotalDuration(); }

TContainerTiming TSlideProducer::TimingOf(int32_t position) const {
  TSlideTiming t;
  FSource->GetSlideTiming(position, t);
  // The values are matched by place, not by name: NextTransition becomes OutDuration and Gone
  // becomes VisibleEnd. A change in the field order of TContainerTiming has to be followed here.
  return {t.Start, t.End, t.TransitionIn, t.NextTransition, t.Gone};
}

int64_t TSlideProducer::NearestStart(int32_t position) const { return RoundToInt64(TimingOf(position).Start); }

int64_t TSlideProducer::NearestVisibleEnd(int32_t position) const {
  return RoundToInt64(TimingOf(position).VisibleEnd);
}

// Moves the cursor to the position whose visible end is the first not before the time; position -1
// is the blank slide before the show. If position 2 is visible until 12000 and position 3 starts
// at 11000, a time of 11500 gives 2 and 3, and 12001 moves the cursor to 3.
void TSlideProducer::FindRange(double time, int32_t& first, int32_t& last) {
  // A source always has slides and a duration (it refuses shows without).
  const int64_t t = RoundToInt64(time);
  const int32_t n = SlideCount();
  const double duration = ShowDuration();
  int32_t& cursor = FRangeCursor;
  cursor = std::clamp(cursor, -1, MaxPosition);

  // Whole loops of a repeating show are skipped at once, so the walk that
  // follows a jump of any length is at most about two loops long.
  while (cursor > -1 && t < NearestVisibleEnd(cursor - 1)) {
    const double ahead = static_cast<double>(NearestVisibleEnd(cursor - 1) - t);
    const int64_t loops = static_cast<int64_t>(ahead / duration) - 1;
    if (loops > 0 && cursor - 1 - loops * n >= 0) {
      cursor = static_cast<int32_t>(cursor - loops * n);
    } else {
      --cursor;
    }
  }
  while (cursor < MaxPosition && NearestVisibleEnd(cursor) < t) {
    const double behind = static_cast<double>(t - NearestVisibleEnd(cursor));
    // One loop fewer than fits is skipped, so the jump cannot overshoot. With 3 slides in 30000 ms
    // and 100000 ms to catch up, 3 - 1 = 2 loops move the cursor by 6, and the remaining 40000 ms
    // are walked singly. The blank position belongs to no loop, so it is left by a single step
    // first.
    const int64_t loops = cursor >= 0 ? static_cast<int64_t>(behind / duration) - 1 : 0;
    if (loops > 0) {
      cursor = static_cast<int32_t>(std::min<int64_t>(cursor + loops * n, MaxPosition));
    } else {
      ++cursor;
    }
  }
  first = last = cursor;
  if (cursor < MaxPosition && t >= NearestStart(cursor + 1) && t <= NearestVisibleEnd(cursor + 1)) last = cursor + 1;
}

// Every exception of the builder ends here as null, which BuildContainer turns into an empty
// slide.
TDrawItem* TSlideProducer::BuildSlide(const TSlideRequest& request) {
  if (!Builder) return nullptr;
  try {
    return Builder->BuildSlide(request);
  } catch (const std::exception& e) {
    GetLog()->Add(u"TSlideProducer.BuildContainer: " + UTF8ToWideLenient(e.what()));
  } catch (...) {
  }
  return nullptr;
}

TDrawContainer* TSlideProducer::BuildContainer(int32_t position) {
  KX_ASSERT_MSG(CurrentTiming, "TSlideProducer.CurrentTiming not Assigned");
  const int32_t n = SlideCount();
  TSlideRequest request;
  request.Producer = this;
  request.Position = position;
  request.Timing = TimingOf(position);
  // With 3 slides, position 7 is slide 1 of cycle 2. The blank position is tested explicitly
  // because -1 % n does not always give -1: for a show of one slide it is 0, which would pass for
  // the first slide.
  request.Cycle = position >= 0 ? position / n : 0;
  request.Index = position >= 0 ? position % n : -1;
  const double cycleOffset = request.Cycle * ShowDuration();

  auto* container = New<TDrawContainer>(CurrentTiming, position, request.Timing, cycleOffset);
  GetLog()->AddInt(u"....................................... ", u"", position);
  try {
    if (request.Index >= 0) {
      request.Section = GetSlideSection(FSource->Settings(), request.Index);
      container->Filter = New<TZelFilter>();
      FSource->GetSlideEffect(position, container->Filter->EffectType, container->Filter->Duration,
                              container->Filter->Options, container->Filter->Variant);
    } else {
      request.Section = GetSlideSection(FSource->Settings(), 0);
    }
    container->Slide = BuildSlide(request);
    container->Builder = container->Slide ? Builder : nullptr;
    if (!container->Slide) {
      // The window must still fill and the show start: an empty slide stands in.
      if (request.Index >= 0) GetLog()->AddInt(u"TSlideProducer.BuildContainer: an empty slide stands in for ", u"",
                                               request.Index);
      container->Slide = New<TEmptySlide>();
    }
  } catch (...) {
    // Nobody else owns the container yet, so it is freed here with whatever it already holds
    // before the exception goes on.
    Free(container);
    throw;
  }
  return container;
}

// A name listed as custom_dialog2 leads to the section "dialog_2_"; a name not in the list is
// appended as it is. The first matching number wins, and a count of 0 or less skips the search.
TIniSection* TSlideProducer::FindDialogSection(const WideString& name) const {
  const TIniSection* main = FSource->Main();
  // A count from the show is bounded: a damaged one must not search for ever.
  const int32_t n = std::min(IniReadInteger(main, u"opt_customdialogscount", 0), MaxCustomDialogs);
  WideString suffix = name;
  for (int32_t k = 1; k <= n; ++k) {
    const WideString number = UTF8ToWide(std::to_string(k));
    if (main->ReadString(u"custom_dialog" + number, u"NotFound") == name) {
      suffix = number + u"_";
      break;
    }
  }
  return FSource->Settings()->FindSection(u"dialog_" + suffix);
}

TDrawItem* TSlideProducer::BuildDialog(const WideString& name) {
  TIniSection* section = FindDialogSection(name);
  if (!section || !Builder) return nullptr;
  return Builder->BuildDialog(this, section, name, IniReadBool(section, u"DialogPause", false));
}

// --- TSlideCache ----------------------------------------------------------------

TSlideCache::TSlideCache(TSlideProducer* producer, int32_t depth, bool ownsProducer)
    : FProducer(producer), FOwnsProducer(ownsProducer), FDepth(std::clamp(depth, 1, MaxDepth)) {
  KX_ASSERT(producer);
  KX_ASSERT(depth > 0 && depth <= MaxDepth);
}

// The containers are freed while the producer still exists. Clear does not call OnWindowChanged,
// so a receiver of the list must have let go of the containers beforehand.
void TSlideCache::Dispose() {
  Clear();
  if (FOwnsProducer) Free(FProducer);
  FProducer = nullptr;
  TCommonObject::Dispose();
}

void TSlideCache::Clear() {
  while (FCount > 0) Free(Remove(FCount - 1));
}

void TSlideCache::Insert(int32_t index, TDrawContainer* container) {
  KX_ASSERT(FCount <= MaxDepth - 1);
  KX_ASSERT(index >= 0 && index <= FCount);
  for (int32_t k = FCount; k > index; --k) FContainers[k] = FContainers[k - 1];
  FContainers[index] = container;
  ++FCount;
}

// Ownership passes to the caller, who has to free the result. The vacated last slot is nulled, so
// entries from FCount on are always null.
TDrawContainer* TSlideCache::Remove(int32_t index) {
  KX_ASSERT(index >= 0 && index < FCount);
  TDrawContainer* removed = FContainers[index];
  for (int32_t k = index; k < FCount - 1; ++k) FContainers[k] = FContainers[k + 1];
  FContainers[--FCount] = nullptr;
  return removed;
}

// The receiver gets the cache's own array, not a copy; later calls of Insert and Remove change it
// in place.
void TSlideCache::WindowChanged() {
  if (OnWindowChanged) OnWindowChanged(FContainers, MaxDepth - 1, FCount);
}

bool TSlideCache::Holds(int32_t position) const {
  for (int32_t k = 0; k < FCount; ++k)
    if (FContainers[k]->Position == position) return true;
  return false;
}

// With a depth of 3 and positions 4, 5, 6 held, a move of the first visible position to 5 drops 4,
// finds 5 and 6, builds 7 and returns 1. A full window returns 0 without building.
int32_t TSlideCache::Refill(double time) {
  int32_t first, last;
  FProducer->FindRange(time, first, last);
  const int32_t windowEnd = first + FDepth - 1;
  const auto inWindow = [&](int32_t p) { return p >= first && p <= windowEnd; };

  for (int32_t k = 0; k < FCount;) {
    // The last container stays even outside the window, so the list does not run empty after a
    // jump; a later call drops it once its successor is in. Hence either one container remains or
    // all lie in the window, and the Insert below has room. After a removal k stays, as the next
    // container has moved into its place.
    if (FCount >= 2 && !inWindow(FContainers[k]->Position)) {
      TDrawContainer* dropped = Remove(k);
      // The engine lets go of the container before it is freed.
      WindowChanged();
      Free(dropped);
    } else {
      ++k;
    }
  }

  int32_t a = first;
  while (inWindow(a) && Holds(a)) ++a;
  if (!inWindow(a)) return 0;

  TDrawContainer* container = FProducer->BuildContainer(a);
  try {
    if (OnContainerMade) OnContainerMade(container);
  } catch (const std::exception& e) {
    // A slide that could not be preloaded is still shown (loaded when drawn).
    GetLog()->Add(u"TSlideCache.Refill: the preload failed: " + UTF8ToWideLenient(e.what()));
  } catch (...) {
    GetLog()->Add(u"TSlideCache.Refill: the preload failed");
  }
  // Keeps the containers in ascending order of position. After a jump back from 6 to 2 the new one
  // goes in front.
  int32_t at = 0;
  while (at < FCount && FContainers[at]->Position < a) ++at;
  Insert(at, container);
  WindowChanged();
  return 1;
}
