/*
 * Keeps an object's key points in time order and works out its values for a moment between them.
 * SetTime finds the two key points around the moment and Interpolate blends them into Current,
 * linearly or eased by the optional speed curves for pan, zoom and rotation. A curve refers to key
 * points by index, so each present curve needs as many keys as the list has key points, at the
 * same whole milliseconds. Adding, moving or deleting a key point therefore goes through SortKeys
 * and SyncSpeedKeys, in that order where both run.
 */
#include "kxKeyPoints.h"

#include <algorithm>
#include <numbers>

#include "kxIniFile.h"
#include "kxSaturate.h"

namespace {

constexpr double RadiansPerDegree = std::numbers::pi / 180;

float Lerp(float from, float to, float f) { return from + (to - from) * f; }

TPointF Lerp(const TPointF& from, const TPointF& to, float f) { return {Lerp(from.X, to.X, f), Lerp(from.Y, to.Y, f)}; }

// The curves in the order in which a key point leaves them.
constexpr TSpeedGroup DeleteOrder[] = {sgPan, sgRotate, sgZoom};
// The order in which the first present curve is looked for.
constexpr TSpeedGroup SyncOrder[] = {sgPan, sgZoom, sgRotate};

}  // namespace

// Compares at four decimals, each side rounded by itself: 1 and 1.0002 become 10000 and 10002 and
// differ, 1.00001 and 1.00002 both become 10000 and do not. Two closer values can still differ
// across a rounding step, as 0.00004 and 0.00006 do (0 and 1).
bool ChangedBeyondTest(float v, float w) {
  return RoundToInt64(static_cast<double>(v) * 10000) != RoundToInt64(static_cast<double>(w) * 10000);
}

// --- TKeyPoint ---------------------------------------------------------------------

TKeyPoint::TKeyPoint(TKeyPointList* owner) : FOwner(owner) {
  if (owner) owner->FKeys.push_back(this);
}

void TKeyPoint::Dispose() {
  if (FOwner) {
    TKeyPointList* owner = FOwner;
    // The curves are brought up to date first, so that the key deleted by time below is the one
    // belonging to this key point. Clear sets FOwner to null beforehand and so skips all of this.
    owner->SyncSpeedKeys();
    const int32_t ms = GetTimeMs();
    for (TSpeedGroup group : DeleteOrder)
      if (auto& curve = owner->Curve(group)) curve->DeleteKey(ms);
    owner->Remove(this);
  }
  TCommonObject::Dispose();
}

// The offset counts from the origin's time, so the result moves when that origin moves, without a
// call to SetTime. Without an owner there is no origin to ask and the time is 0, whatever the
// offset.
double TKeyPoint::GetTime() const { return FOwner ? FOwner->KeyOriginTime(FOrigin) + FTime : 0; }

// Cuts the fraction off, so 1500.9 gives 1500; the curves hold their key times in this form.
int32_t TKeyPoint::GetTimeMs() const { return TruncToInt32(GetTime()); }

void TKeyPoint::SetTime(uint8_t origin, double offset) {
  FOrigin = origin;
  FTime = offset;
  if (!FOwner) return;
  // Sorted before the curves are synchronised, because curves and key points are matched by index.
  FOwner->SortKeys();
  FOwner->SyncSpeedKeys();
}

void TKeyPoint::SetReserved(const int32_t (&values)[4]) { std::copy(values, values + 4, FValues.Reserved); }

void TKeyPoint::Assign(float& field, float value) {
  // Tested against the old value, so it must come before the store. Changed is only ever raised
  // here; a difference too small to count is still stored.
  if (!Changed && ChangedBeyondTest(value, field)) Changed = true;
  field = value;
}

void TKeyPoint::Assign(TPointF& field, const TPointF& value) {
  if (!Changed && (ChangedBeyondTest(value.X, field.X) || ChangedBeyondTest(value.Y, field.Y))) Changed = true;
  field = value;
}

// --- TKeyPointList -----------------------------------------------------------------

void TKeyPointList::Dispose() {
  Clear();
  TSmoother::Dispose();
}

void TKeyPointList::Clear() {
  std::vector<TKeyPoint*> keys;
  // With the list emptied and each owner cleared, a key point being freed cannot remove itself
  // from the vector being walked or edit curves that are about to go.
  keys.swap(FKeys);
  for (TKeyPoint* key : keys) {
    key->FOwner = nullptr;
    Free(key);
  }
  for (auto& curve : FCurves) curve.reset();
}

// Takes the key point out of the list without freeing it; one that is not in the list is ignored.
void TKeyPointList::Remove(TKeyPoint* key) {
  auto found = std::find(FKeys.begin(), FKeys.end(), key);
  if (found != FKeys.end()) FKeys.erase(found);
}

TKeyPoint* TKeyPointList::Get(int32_t index) const {
  return index >= 0 && index < Count() ? FKeys[index] : nullptr;
}

TKeyPoint* TKeyPointList::AddKeyPoint(uint8_t origin, double offset) {
  TKeyPoint* key = New<TKeyPoint>(this);
  const int32_t provisional = key->GetTimeMs();  // origin 0, offset 0
  // Each present curve gets a key as well before the time is set. SetTime then synchronises, and
  // with matching counts the curve keys are moved and the easing kept, where a mismatch would put
  // a linear curve in place.
  for (auto& curve : FCurves)
    if (curve) curve->AddKey(provisional);
  key->SetTime(origin, offset);
  return key;
}

void TKeyPointList::StoreToKey(TKeyPoint* key) const {
  key->SetOpacity(Current.Opacity);
  key->SetAngle(Current.Angle);
  key->SetScaleX(Current.ScaleX);
  key->SetScaleY(Current.ScaleY);
  key->SetPosition(Current.Position);
  key->SetZPos(Current.ZPos);
  key->SetCenterPos(Current.CenterPos);
  key->SetAngleX(Current.AngleX);
  key->SetAngleY(Current.AngleY);
  key->SetBlur(Current.Blur);
  key->SetReserved(Current.Reserved);
}

void TKeyPointList::LoadKey(const TKeyPoint* key) { Current = key->Values(); }

// Fills Current, not a key point; StoreToKey copies it into one. The angles are given in degrees
// and kept in radians, so 180 becomes pi. Missing opacity and scale default to 100, the rest to 0.
void TKeyPointList::ReadValues(const TCommonIniSection* block) {
  auto degrees = [block](const char16_t* name) {
    return static_cast<float>(IniReadFloat(block, name, 0) * RadiansPerDegree);
  };
  Current.Opacity = static_cast<float>(IniReadFloat(block, u"Opacity", 100));
  Current.Angle = degrees(u"Angle");
  Current.ScaleX = static_cast<float>(IniReadFloat(block, u"ScaleX", 100));
  Current.ScaleY = static_cast<float>(IniReadFloat(block, u"ScaleY", 100));
  Current.Position = IniReadFloatPoint(block, u"Position", {0, 0});
  Current.CenterPos = IniReadFloatPoint(block, u"CenterPos", {0, 0});
  Current.AngleX = degrees(u"AngleX");
  Current.AngleY = degrees(u"AngleY");
  Current.ZPos = static_cast<float>(IniReadFloat(block, u"ZPos", 0));
  Current.Blur = static_cast<float>(IniReadFloat(block, u"Blur", 0));
}

bool TKeyPointList::IsChanged() const {
  return std::any_of(FKeys.begin(), FKeys.end(), [](const TKeyPoint* key) { return key->Changed; });
}

void TKeyPointList::SetChangedAll(bool changed) {
  for (TKeyPoint* key : FKeys) key->Changed = changed;
}

void TKeyPointList::SetScale(float x, float y) {
  Current.ScaleX = x;
  Current.ScaleY = y;
}

// One curve key per key point in list order, so the key points must already be sorted.
std::unique_ptr<TSpeedStorage> TKeyPointList::MakeLinearCurve() const {
  // Without key points the curve still has its one key, at 0.
  auto curve = std::make_unique<TSpeedStorage>(FKeys.empty() ? 0 : FKeys[0]->GetTimeMs());
  for (size_t k = 1; k < FKeys.size(); k++) curve->AddKey(FKeys[k]->GetTimeMs());
  return curve;
}

// Lets a run of added key points be sorted once at the end instead of after each one. A present
// curve rules this out, since it relies on the order at all times; ending the delay does the
// sorting that was put off.
void TKeyPointList::DeferSorting(bool defer) {
  const bool curves = std::any_of(std::begin(FCurves), std::end(FCurves), [](const auto& c) { return c != nullptr; });
  const bool was = FSortDeferred;
  FSortDeferred = defer && !curves;
  if (was && !FSortDeferred) SortKeys();
}

TSpeedStorage* TKeyPointList::GetSpeed(TSpeedGroup group) {
  DeferSorting(false);  // a curve is made over the key points in order
  auto& curve = Curve(group);
  if (!curve) curve = MakeLinearCurve();
  return curve.get();
}

// The key points must be loaded before the text, since their count decides whether the curve is
// kept. The text is read into a separate curve, so an exception while reading leaves the old one
// in place.
void TKeyPointList::LoadSpeedText(TSpeedGroup group, std::u16string_view text) {
  DeferSorting(false);
  auto curve = std::make_unique<TSpeedStorage>(0);
  curve->FromText(text);
  // The reading trusts nothing about the key points; the animation indexes
  // them by the curve's intervals, so only a curve that fits them is kept.
  if (!curve->FitsKeyCount(Count())) curve = MakeLinearCurve();
  Curve(group) = std::move(curve);
}

void TKeyPointList::SortKeys() {
  if (FSortDeferred) return;
  // The times are taken once per key point, so the sort compares stored numbers instead of working
  // out origin times again for each comparison.
  std::vector<std::pair<double, TKeyPoint*>> timed;
  timed.reserve(FKeys.size());
  for (TKeyPoint* key : FKeys) timed.emplace_back(key->GetTime(), key);
  auto earlier = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Key points read in time order arrive sorted: no sort per key point read.
  if (std::is_sorted(timed.begin(), timed.end(), earlier)) return;
  // Stable: key points of equal time keep their order, so a jump cut between
  // them looks the same on every run.
  std::stable_sort(timed.begin(), timed.end(), earlier);
  for (size_t k = 0; k < timed.size(); k++) FKeys[k] = timed[k].second;
}

void TKeyPointList::SyncSpeedKeys() {
  const TSpeedStorage* first = nullptr;
  bool countsFit = true;
  // The counts are checked on every present curve, the times below only on the first one found.
  for (TSpeedGroup group : SyncOrder) {
    const TSpeedStorage* curve = PresentCurve(group);
    if (!curve) continue;
    if (!first) first = curve;
    countsFit = countsFit && curve->KeyCount() == Count();
  }
  if (!first) return;
  std::vector<int32_t> times;
  times.reserve(FKeys.size());
  for (const TKeyPoint* key : FKeys) times.push_back(key->GetTimeMs());
  if (countsFit) {
    bool same = true;
    for (int32_t k = 0; k < Count() && same; k++) same = first->KeyTime(k) == times[k];
    if (same) return;
  }
  // Key points with different origins can change places when an origin moves, without any SetTime
  // on them. Times and key points are then both put in order, so that index k means the same in
  // both.
  if (!std::is_sorted(times.begin(), times.end())) {
    std::sort(times.begin(), times.end());
    SortKeys();
  }
  for (auto& curve : FCurves) {
    if (!curve) continue;
    // A curve made before the key points (one key at 0 for none) is made again.
    if (curve->KeyCount() == Count())
      curve->SetKeyTimes(times);
    else
      curve = MakeLinearCurve();
  }
}

// Outside the key points the nearest end one holds: the first before its time, the last from its
// own time on. Of key points with equal times the last counts as passed, so with keys at 0, 1000,
// 1000 and 2000 the moment 999 lies between the first two and 1000 already shows the third.
void TKeyPointList::SetTime(double t) {
  CurrentTime = t;
  if (FKeys.empty()) return;
  struct THeldOrigins {
    TKeyPointList& List;
    explicit THeldOrigins(TKeyPointList& list) : List(list) {
      // The four origin times are read once and held for this call, which asks many key points for
      // their time. The destructor ends the hold on every way out, including the early returns.
      for (uint8_t origin = 0; origin < 4; origin++) List.FHeldOrigins[origin] = List.OriginTime(origin);
      List.FOriginsHeld = true;
    }
    ~THeldOrigins() { List.FOriginsHeld = false; }
  } held(*this);
  // The keys are in time order (sorted whenever a time is set): the first one
  // after t is found by halving, so a pass over many key times does not cost
  // their square.
  auto after = std::partition_point(FKeys.begin(), FKeys.end(), [t](const TKeyPoint* key) { return !(key->GetTime() > t); });
  if (after == FKeys.begin()) return LoadKey(FKeys.front());
  if (after == FKeys.end()) return LoadKey(FKeys.back());
  const TKeyPoint* prev = *(after - 1);
  const TKeyPoint* next = *after;
  const float tp = static_cast<float>(prev->GetTime());
  const float d = static_cast<float>(next->GetTime() - tp);
  // At 1500 between key points at 1000 and 3000 this gives 500 / 2000 = 0.25. Two times that
  // become equal in single precision give 0 instead of a division by zero.
  float f = d > 0 ? static_cast<float>((t - tp) / d) : 0.0f;
  // Single-precision times can put t a hair outside its segment.
  f = std::clamp(f, 0.0f, 1.0f);
  Interpolate(prev, next, t, f);
}

// Finds the interval that contains t and reports it only if it is eased; on false the output is
// left as it was and the caller blends linearly. An interval names its ends by index and can span
// several key points, so A and B need not be the neighbours found by SetTime. At a time shared by
// two intervals the earlier one is taken.
bool TKeyPointList::FindEasedInterval(const TSpeedStorage* curve, double t, TEasedInterval& interval) const {
  if (!curve) return false;
  for (int32_t n = 0; n < curve->IntervalCount(); n++) {
    const TInterval& i = curve->GetInterval(n);
    TKeyPoint* a = Get(i.FromIndex);
    TKeyPoint* b = Get(i.ToIndex);
    if (!a || !b || a->GetTime() > t) return false;
    if (t > b->GetTime()) continue;
    // X is the share of the interval spent easing in, 1 - Y the share easing out. Shares that
    // round to 0 hundredths count as none: 0.004 is linear, 0.01 is eased.
    const bool eased = RoundToInt64(i.X * 100) != 0 || RoundToInt64((1 - i.Y) * 100) != 0;
    if (eased) interval = {a, b, i.X, i.Y};
    return eased;
  }
  return false;
}

// Moves t within its interval so that a zoom between two scales runs evenly in perspective. From
// scale 100 to 200, r is 0.5 and the midpoint c = 0.5 becomes 0.25 / 0.75, a third: 2000 between
// 1000 and 3000 turns into about 1667. The ends stay in place and equal scales change nothing. A
// zero end scale returns t, as r would divide by it.
double TKeyPointList::WarpTime(const TKeyPoint* a, const TKeyPoint* b, double t) const {
  if (!PerspectiveCorrection || b->Values().ScaleX == 0) return t;
  const double ta = a->GetTime();
  const double d = b->GetTime() - ta;
  if (d == 0) return t;
  const double c = (t - ta) / d;
  // Written as a negation so that a NaN also returns t unchanged.
  if (!(c > 0 && c < 1)) return t;
  const double r = static_cast<double>(a->Values().ScaleX) / b->Values().ScaleX;
  return ta + d * (c * r / (1 - c * (1 - r)));
}

// The correction of WarpTime applied to a fraction between neighbouring key points, for values
// that are not eased. From scale 200 to 100, r is 2 and f = 0.5 becomes 1 / 1.5, two thirds.
float TKeyPointList::WarpFraction(double t, float f) const {
  if (!PerspectiveCorrection || Count() < 2) return f;
  for (int32_t k = 0; k + 1 < Count(); k++) {
    const TKeyPoint* from = FKeys[k];
    const TKeyPoint* to = FKeys[k + 1];
    if (!(from->GetTime() <= t && t <= to->GetTime())) continue;
    if (to->Values().ScaleX == 0) return f;
    const float r = from->Values().ScaleX / to->Values().ScaleX;
    return f * r / (1 - f * (1 - r));
  }
  return f;
}

// Splits the interval into three stretches in ms: with X 0.25, Y 0.75 and 2000 ms they are 500,
// 1000 and 500. Setup overwrites the smoother's state, so each value is set up and read in one go.
// tau counts from A's whole millisecond, matching the length used here.
float TKeyPointList::EasedValue(const TEasedInterval& interval, float from, float to, float tau) {
  const double d = static_cast<double>(interval.B->GetTimeMs()) - interval.A->GetTimeMs();
  Setup(static_cast<float>(interval.X * d), static_cast<float>((interval.Y - interval.X) * d),
        static_cast<float>((1 - interval.Y) * d), from, to);
  return ValueAt(tau);
}

void TKeyPointList::Interpolate(const TKeyPoint* prev, const TKeyPoint* next, double t, float f) {
  const TKeyValues& p = prev->Values();
  const TKeyValues& n = next->Values();
  Current.Opacity = Lerp(p.Opacity, n.Opacity, f);
  Current.Blur = Lerp(p.Blur, n.Blur, f);

  TEasedInterval e;
  // Rotation uses the plain time; only zoom and pan are corrected for perspective.
  if (FindEasedInterval(PresentCurve(sgRotate), t, e)) {
    const TKeyValues& a = e.A->Values();
    const TKeyValues& b = e.B->Values();
    const float tau = static_cast<float>(t - e.A->GetTimeMs());
    Current.Angle = EasedValue(e, a.Angle, b.Angle, tau);
    Current.AngleX = EasedValue(e, a.AngleX, b.AngleX, tau);
    Current.AngleY = EasedValue(e, a.AngleY, b.AngleY, tau);
  } else {
    Current.Angle = Lerp(p.Angle, n.Angle, f);
    Current.AngleX = Lerp(p.AngleX, n.AngleX, f);
    Current.AngleY = Lerp(p.AngleY, n.AngleY, f);
  }

  // Shared by the linear branches of zoom and pan, so that position and scale stay in step with
  // each other.
  const float warped = WarpFraction(t, f);
  if (FindEasedInterval(PresentCurve(sgZoom), t, e)) {
    const float tau = static_cast<float>(WarpTime(e.A, e.B, t) - e.A->GetTimeMs());
    Current.ScaleX = EasedValue(e, e.A->Values().ScaleX, e.B->Values().ScaleX, tau);
    Current.ScaleY = EasedValue(e, e.A->Values().ScaleY, e.B->Values().ScaleY, tau);
  } else {
    Current.ScaleX = Lerp(p.ScaleX, n.ScaleX, warped);
    Current.ScaleY = Lerp(p.ScaleY, n.ScaleY, warped);
  }

  // No curve governs the centre, so like opacity and blur it is blended linearly.
  Current.CenterPos = Lerp(p.CenterPos, n.CenterPos, f);

  if (FindEasedInterval(PresentCurve(sgPan), t, e)) {
    const TKeyValues& a = e.A->Values();
    const TKeyValues& b = e.B->Values();
    const float tau = static_cast<float>(WarpTime(e.A, e.B, t) - e.A->GetTimeMs());
    Current.Position.X = EasedValue(e, a.Position.X, b.Position.X, tau);
    Current.Position.Y = EasedValue(e, a.Position.Y, b.Position.Y, tau);
    Current.ZPos = EasedValue(e, a.ZPos, b.ZPos, tau);
  } else {
    Current.Position = Lerp(p.Position, n.Position, warped);
    Current.ZPos = Lerp(p.ZPos, n.ZPos, warped);
  }
}

uint8_t ReadKeyOrigin(const TCommonIniSection* block) {
  static const WideString names[] = {u"SlideBegin", u"PrevEffectEnd", u"NextEffectBegin", u"SlideEnd"};
  const int32_t origin = IniReadEnumNoCase(block, u"Origin", names, 0);
  // The position in the list of names is the origin's number, so SlideEnd gives 3. A result
  // outside 0 to 3 falls back to SlideBegin, which keeps the origin within the four held by
  // SetTime.
  return origin >= 0 && origin <= 3 ? static_cast<uint8_t>(origin) : 0;
}
