// The animation, the curve texts, the placement and the hit test of slide
// objects against models written from their descriptions, over many random
// inputs. The models work in doubles and by other routes than the code (the
// hit test solves the ray and the plane as one linear system), so the
// comparisons allow for the code's single precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>

#include "kxKeyPoints.h"
#include "kxObjectPicking.h"
#include "kxShowLookups.h"
#include "kxZelTestSupport.h"
#include "kxTestSlide.h"
#include "qpStringUtils.h"

namespace {

using TRng = std::mt19937;

// The upper end is excluded here but included in PickInt, so index picks pass the size less one.
// The generators have fixed seeds; adding or moving a draw changes the random cases that follow
// it.
double Uniform(TRng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
int32_t PickInt(TRng& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
bool Chance(TRng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// --- Key points ------------------------------------------------------------------

// The animated values in the order of the model's arrays.
enum { vOpacity, vBlur, vAngle, vAngleX, vAngleY, vScaleX, vScaleY, vCenterX, vCenterY, vPosX, vPosY, vZPos, vCount };
using TModelValues = std::array<double, vCount>;

// From and To are key indexes. X and Y are fractions of the interval's duration: the speed rises
// until X, is constant until Y and falls after it. With X = 0.2 and Y = 0.7 over 1000 ms these
// phases last 200, 500 and 300 ms.
struct TModelInterval {
  int32_t From, To;
  double X, Y;
};

struct TModelKey {
  double Time;
  TModelValues V;
};

// The key list as described: keys in time order (equal times in the order
// added), a curve per group or none, the perspective switch.
struct TModelKeys {
  // Must be sorted by time and hold at least one key before At is called, as At reads the first
  // and last key without a check.
  std::vector<TModelKey> Keys;
  // An empty optional is a group without a curve, an empty vector a curve without intervals; both
  // end in linear interpolation. The group's enum value is the array index.
  std::optional<std::vector<TModelInterval>> Curves[3];  // by TSpeedGroup
  bool Perspective = false;

  // Curves count in whole milliseconds, cut toward zero: 12.9 becomes 12 and -0.5 becomes 0.
  static double Ms(double time) { return std::trunc(time); }

  // The eased interval of a curve at t, or none.
  const TModelInterval* Eased(TSpeedGroup group, double t) const {
    // The intervals are searched in stored order and the first one holding t decides. One that
    // starts after t ends the search even if a later entry would hold t, so the order of the list
    // matters.
    if (!Curves[group]) return nullptr;
    for (const TModelInterval& i : *Curves[group]) {
      if (Keys[i.From].Time > t) return nullptr;
      if (Keys[i.From].Time <= t && t <= Keys[i.To].Time) {
        // X and Y are compared in whole hundredths, so 0.004 counts as 0. An interval with X = 0
        // and Y = 1 is not eased: its values run linearly from key to key and not straight from
        // its first key to its last.
        const bool eased = std::nearbyint(i.X * 100) != 0 || std::nearbyint((1 - i.Y) * 100) != 0;
        return eased ? &i : nullptr;
      }
    }
    return nullptr;
  }

  // Quadratic ease-in over a, constant speed over c, quadratic ease-out over e,
  // the speed continuous: the peak speed covers the change in a/2 + c + e/2.
  static double Profile(double from, double to, double a, double c, double e, double tau) {
    // Worked example: from 0 to 10 with a = 200, c = 500, e = 300 the divisor is 100 + 500 + 150 =
    // 750. At tau = 700 the second branch gives 10 / 750 x 600 = 8, and the ease-out formula gives
    // 10 - 10 / 750 x 150 = 8 as well, so the pieces join.
    const double total = a + c + e;
    // These two exits also cover an interval of no duration, where the peak speed would divide by
    // zero. After them a phase of length zero is not entered, so neither 2a nor 2e is a zero
    // divisor.
    if (tau <= 0) return from;
    if (tau >= total) return to;
    const double peak = (to - from) / (a / 2 + c + e / 2);
    if (tau < a) return from + peak * tau * tau / (2 * a);
    if (tau <= a + c) return from + peak * (a / 2 + tau - a);
    const double left = total - tau;
    return to - peak * left * left / (2 * e);
  }

  double EasedValue(const TModelInterval& i, int value, double tau) const {
    // The duration is the difference of the truncated key times: 10.9 to 20.25 lasts 10 ms, not
    // 9.35. Only the values of the two end keys count; keys between them are passed over.
    const double d = Ms(Keys[i.To].Time) - Ms(Keys[i.From].Time);
    return Profile(Keys[i.From].V[value], Keys[i.To].V[value], i.X * d, (i.Y - i.X) * d, (1 - i.Y) * d, tau);
  }

  // Maps a time within the eased interval so that motion fits the change of scale; the ends stay
  // in place. From scale 100 to 200 r is 0.5, and halfway, c = 0.5, the result is 0.25 / 0.75, a
  // third of the way. Without a usable ratio or duration t is returned as it is.
  double WarpTime(const TModelKey& a, const TModelKey& b, double t) const {
    if (!Perspective || b.V[vScaleX] == 0) return t;
    const double d = b.Time - a.Time;
    if (d == 0) return t;
    const double c = (t - a.Time) / d;
    if (!(c > 0 && c < 1)) return t;
    const double r = a.V[vScaleX] / b.V[vScaleX];
    return a.Time + d * (c * r / (1 - c * (1 - r)));
  }

  // The same mapping for the fraction between two neighbouring keys. At a time shared by two pairs
  // the first pair is taken, though At works with the later one; f is then 0 or next to it, where
  // the ratio hardly matters.
  double WarpFraction(double t, double f) const {
    if (!Perspective || Keys.size() < 2) return f;
    for (size_t k = 0; k + 1 < Keys.size(); k++) {
      if (!(Keys[k].Time <= t && t <= Keys[k + 1].Time)) continue;
      if (Keys[k + 1].V[vScaleX] == 0) return f;
      const double r = Keys[k].V[vScaleX] / Keys[k + 1].V[vScaleX];
      return f * r / (1 - f * (1 - r));
    }
    return f;
  }

  TModelValues At(double t) const {
    size_t i = 0;
    while (i < Keys.size() && !(Keys[i].Time > t)) i++;
    // The loop has passed the keys at or before t, so p is the last of them. Among keys of equal
    // time the one added last wins, which makes a jump cut. Before the first key and from the last
    // key on the values stand still.
    if (i == 0) return Keys.front().V;
    if (i == Keys.size()) return Keys.back().V;
    const TModelKey& p = Keys[i - 1];
    const TModelKey& n = Keys[i];
    // The key time and the distance are narrowed to float while t stays double. The rounding can
    // put the quotient just outside 0 to 1 or bring the distance to zero, hence the clamp and the
    // test of d.
    const float tp = static_cast<float>(p.Time);
    const float d = static_cast<float>(n.Time - tp);
    const double f = d > 0 ? std::clamp((t - tp) / d, 0.0, 1.0) : 0;
    TModelValues out{};
    auto lerp = [&](int v, double fraction) { out[v] = p.V[v] + (n.V[v] - p.V[v]) * fraction; };
    // These four have no speed group and no perspective warp: they run linearly between
    // neighbouring keys.
    for (int v : {vOpacity, vBlur, vCenterX, vCenterY}) lerp(v, f);
    // Rotation may be eased but is not warped, so the elapsed time goes in directly.
    const TModelInterval* e = Eased(sgRotate, t);
    for (int v : {vAngle, vAngleX, vAngleY}) {
      if (e)
        out[v] = EasedValue(*e, v, t - Ms(Keys[e->From].Time));
      else
        lerp(v, f);
    }
    // Zoom and pan share the warp in two forms: an eased value warps the time over the whole
    // interval, from its first key to its last, and a linear one warps the fraction between the
    // neighbouring keys.
    const std::pair<TSpeedGroup, std::vector<int>> warped[] = {{sgZoom, {vScaleX, vScaleY}},
                                                               {sgPan, {vPosX, vPosY, vZPos}}};
    for (const auto& [group, values] : warped) {
      const TModelInterval* g = Eased(group, t);
      for (int v : values) {
        if (g)
          out[v] = EasedValue(*g, v, WarpTime(Keys[g->From], Keys[g->To], t) - Ms(Keys[g->From].Time));
        else
          lerp(v, WarpFraction(t, f));
      }
    }
    return out;
  }
};

class TModelTestKeys : public TKeyPointList {
public:
  // Zero for every origin makes key times absolute, which the later comparison of GetTime with the
  // model's times relies on.
  double OriginTime(uint8_t origin) override { return 0; }
};

// The list is positional: its order must match the enum of the model values, since a swapped pair
// would still compile and compare the wrong values.
TModelValues CodeValues(const TKeyValues& c) {
  return {c.Opacity, c.Blur,      c.Angle,     c.AngleX,     c.AngleY,     c.ScaleX,
          c.ScaleY,  c.CenterPos.X, c.CenterPos.Y, c.Position.X, c.Position.Y, c.ZPos};
}

// Writes the key count, the truncated key times, the interval count, then both indexes and both
// fractions of each interval. Keys at 0 and 100.9 with one interval give
// "2;0;100;1;0;1;0.20;0.70;". The default fractions are left out, as the text may end after the
// intervals. The text is plain ASCII, so copying character by character widens it correctly.
WideString CurveText(const std::vector<TModelKey>& keys, const std::vector<TModelInterval>& intervals) {
  std::string text = std::to_string(keys.size()) + ";";
  for (const TModelKey& k : keys) text += std::to_string(static_cast<int64_t>(std::trunc(k.Time))) + ";";
  text += std::to_string(intervals.size()) + ";";
  char fraction[64];
  for (const TModelInterval& i : intervals) {
    text += std::to_string(i.From) + ";" + std::to_string(i.To) + ";";
    // Short decimals, as a user sets them: they read back exactly.
    std::snprintf(fraction, sizeof fraction, "%.2f;%.2f;", i.X, i.Y);
    text += fraction;
  }
  return WideString(text.begin(), text.end());
}

// Each round builds the same random keys and curves in the code and in the model, then compares
// all twelve values at many times. A round has one to seven keys, so the single key, for which
// nothing can be interpolated, is covered too.
TEST(ZelModels, KeyPointAnimationFollowsTheModel) {
  TRng rng(4801);
  int32_t compared = 0;
  for (int32_t round = 0; round < 400; round++) {
    TModelKeys model;
    model.Perspective = Chance(rng, 0.5);
    TOwned<TModelTestKeys> keys = MakeOwned<TModelTestKeys>();
    keys->PerspectiveCorrection = model.Perspective;
    const int32_t count = PickInt(rng, 1, 7);
    std::vector<TModelKey> added;
    for (int32_t k = 0; k < count; k++) {
      TModelKey key;
      // Times on a 10 ms grid with fractions (truncated for the curves),
      // negative ones and repeats (jump cuts) among them.
      key.Time = PickInt(rng, -20, 300) * 10.0 + std::array{0.0, 0.25, 0.5, 0.9}[PickInt(rng, 0, 3)];
      // Takes the time of an earlier key, so that equal times occur in the list.
      if (k > 0 && Chance(rng, 0.2)) key.Time = added[PickInt(rng, 0, k - 1)].Time;
      // The values are rounded to float before the model stores them, so both sides start from the
      // same numbers and differ only by their arithmetic.
      for (int v = 0; v < vCount; v++) key.V[v] = static_cast<float>(Uniform(rng, -500, 500));
      for (int v : {vAngle, vAngleX, vAngleY}) key.V[v] = static_cast<float>(Uniform(rng, -7, 7));
      // Scales of 10 or more keep the ratio in the perspective warp finite, at 50 at most.
      for (int v : {vScaleX, vScaleY}) key.V[v] = static_cast<float>(Uniform(rng, 10, 500));
      added.push_back(key);
      // StoreToKey takes the values from Current, so Current has to be filled before the key is
      // added and stored.
      TKeyValues& c = keys->Current;
      c.Opacity = static_cast<float>(key.V[vOpacity]);
      c.Blur = static_cast<float>(key.V[vBlur]);
      c.Angle = static_cast<float>(key.V[vAngle]);
      c.AngleX = static_cast<float>(key.V[vAngleX]);
      c.AngleY = static_cast<float>(key.V[vAngleY]);
      c.ScaleX = static_cast<float>(key.V[vScaleX]);
      c.ScaleY = static_cast<float>(key.V[vScaleY]);
      c.CenterPos = {static_cast<float>(key.V[vCenterX]), static_cast<float>(key.V[vCenterY])};
      c.Position = {static_cast<float>(key.V[vPosX]), static_cast<float>(key.V[vPosY])};
      c.ZPos = static_cast<float>(key.V[vZPos]);
      keys->StoreToKey(keys->AddKeyPoint(0, key.Time));
    }
    model.Keys = added;
    // The sort must be stable: keys of equal time keep the order in which they were added, and
    // that order decides which side of a jump cut holds.
    std::stable_sort(model.Keys.begin(), model.Keys.end(),
                     [](const TModelKey& a, const TModelKey& b) { return a.Time < b.Time; });
    ASSERT_EQ(keys->Count(), count);
    // The order is checked first, because the curves and the expected values refer to keys by
    // index.
    for (int32_t k = 0; k < count; k++) ASSERT_EQ(keys->Get(k)->GetTime(), model.Keys[k].Time);

    for (TSpeedGroup group : {sgPan, sgZoom, sgRotate}) {
      const int32_t kind = PickInt(rng, 0, 2);  // none, made from the key points, stored
      if (kind == 0) continue;
      // A random interval needs two different keys, so a single key always comes here; the range 0
      // to count - 2 would be invalid for it. The curve made on demand has one uneased interval
      // from the first key to the last, or none for a single key.
      if (kind == 1 || count < 2) {
        keys->GetSpeed(group);
        if (count >= 2) model.Curves[group] = std::vector<TModelInterval>{{0, count - 1, 0, 1}};
        else model.Curves[group] = std::vector<TModelInterval>{};
        continue;
      }
      std::vector<TModelInterval> intervals;
      for (int32_t n = PickInt(rng, 1, 3); n > 0; n--) {
        const int32_t from = PickInt(rng, 0, count - 2);
        // A fifth of the draws put X at exactly 0 and a fifth put Y at exactly 1, so that
        // intervals without ease-in or without ease-out occur often.
        const double x = Chance(rng, 0.2) ? 0 : Uniform(rng, 0, 1);
        const double y = Chance(rng, 0.2) ? 1 : Uniform(rng, x, 1);
        // Rounded to hundredths because CurveText writes two decimals; otherwise the model would
        // hold other fractions than the code reads.
        intervals.push_back({from, PickInt(rng, from + 1, count - 1), std::round(x * 100) / 100, std::round(y * 100) / 100});
        // Y must not be below X, or the stretch of constant speed in Profile would have a negative
        // length.
        if (intervals.back().Y < intervals.back().X) intervals.back().Y = intervals.back().X;
      }
      // The text must carry the times of the sorted keys, as the interval indexes refer to that
      // order.
      keys->LoadSpeedText(group, CurveText(model.Keys, intervals));
      ASSERT_EQ(keys->GetSpeed(group)->IntervalCount(), static_cast<int32_t>(intervals.size()));
      model.Curves[group] = intervals;
    }

    std::vector<double> times;
    // Half a millisecond to either side of each key shows which side of a jump cut or interval end
    // is taken.
    for (const TModelKey& k : model.Keys) times.insert(times.end(), {k.Time, k.Time + 0.5, k.Time - 0.5});
    // The range goes past the keys, which lie between -200 and 3000.9, so the values held before
    // the first and after the last key are tested.
    for (int32_t n = 0; n < 40; n++) times.push_back(Uniform(rng, -400, 3300));
    for (double t : times) {
      keys->SetTime(t);
      const TModelValues expected = model.At(t);
      const TModelValues got = CodeValues(keys->Current);
      for (int v = 0; v < vCount; v++) {
        double scale = 1;
        // The tolerance follows the largest magnitude of this value among the keys, and at least
        // 1: for keys up to 500 it is 0.1.
        for (const TModelKey& k : model.Keys) scale = std::max(scale, std::fabs(k.V[v]));
        ASSERT_NEAR(got[v], expected[v], 2e-4 * scale) << "round " << round << " t " << t << " value " << v;
      }
      compared++;
    }
  }
  // A round tests 40 random times and three per key; with four keys on average that is 52, or
  // about 20800 in all. The limit shows if the loops stop doing their work.
  EXPECT_GT(compared, 20000);
}

// --- Curve texts -------------------------------------------------------------------

// The fixed notation with 16 decimals, trailing zeros and a bare point cut.
std::string ModelFraction(double value) {
  // The buffer holds the longest double in this notation, 309 digits before the point. 0.5 becomes
  // "0.5;" and 1 becomes "1;": the point stops the removal of zeros, so those of the whole part
  // survive.
  char text[400];
  std::snprintf(text, sizeof text, "%.16f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s + ";";
}

struct TModelCurve {
  std::vector<int32_t> Keys;
  std::vector<TModelInterval> Intervals;
  double DefaultX = 0, DefaultY = 1;

  // The layout is that of CurveText with the two default fractions added at the end, in full
  // precision.
  std::string Text() const {
    std::string s = std::to_string(Keys.size()) + ";";
    for (int32_t k : Keys) s += std::to_string(k) + ";";
    s += std::to_string(Intervals.size()) + ";";
    for (const TModelInterval& i : Intervals)
      s += std::to_string(i.From) + ";" + std::to_string(i.To) + ";" + ModelFraction(i.X) + ModelFraction(i.Y);
    return s + ModelFraction(DefaultX) + ModelFraction(DefaultY);
  }
};

// A failed ASSERT leaves only this helper, not the test that called it. The counts are asserted
// before the loops so that the model's lists are not read past their ends. Fractions are compared
// exactly, without tolerance.
void ExpectSameCurve(const TSpeedStorage& curve, const TModelCurve& model, const std::string& text) {
  ASSERT_EQ(curve.KeyCount(), static_cast<int32_t>(model.Keys.size())) << text;
  for (int32_t k = 0; k < curve.KeyCount(); k++) EXPECT_EQ(curve.KeyTime(k), model.Keys[k]) << text;
  ASSERT_EQ(curve.IntervalCount(), static_cast<int32_t>(model.Intervals.size())) << text;
  for (int32_t n = 0; n < curve.IntervalCount(); n++) {
    const TInterval& i = curve.GetInterval(n);
    EXPECT_EQ(i.FromIndex, model.Intervals[n].From) << text;
    EXPECT_EQ(i.ToIndex, model.Intervals[n].To) << text;
    EXPECT_EQ(i.X, model.Intervals[n].X) << text;
    EXPECT_EQ(i.Y, model.Intervals[n].Y) << text;
  }
  EXPECT_EQ(curve.DefaultX, model.DefaultX) << text;
  EXPECT_EQ(curve.DefaultY, model.DefaultY) << text;
}

// A decimal of up to 15 significant digits, as an editor writes it.
double ShortDecimal(TRng& rng) {
  // With 2 decimals a draw of 0.3172 becomes 32 / 100 = 0.32. With 0 decimals only 0 and 1 come
  // out, the ends of the range.
  const int32_t decimals = PickInt(rng, 0, 15);
  const double scale = std::pow(10.0, decimals);
  return std::nearbyint(Uniform(rng, 0, 1) * scale) / scale;
}

// The model writes a text, the code reads it and writes it again. Comparing both the curve and the
// second text shows an error in either direction, even one that reading and writing would cancel
// between them.
TEST(ZelModels, CurveTextsWriteAsTheModelAndReadBack) {
  TRng rng(4802);
  for (int32_t round = 0; round < 3000; round++) {
    TModelCurve model;
    const int32_t count = PickInt(rng, 1, 12);
    for (int32_t k = 0; k < count; k++)
      model.Keys.push_back(Chance(rng, 0.1) ? PickInt(rng, INT32_MIN, INT32_MAX) : PickInt(rng, -5000, 60000));
    std::sort(model.Keys.begin(), model.Keys.end());
    // An interval joins two different keys, so a curve with one key gets none. X and Y are drawn
    // independently here and X may exceed Y; the text has to carry such a pair unchanged.
    if (count > 1) {
      for (int32_t n = PickInt(rng, 0, 4); n > 0; n--) {
        const int32_t from = PickInt(rng, 0, count - 2);
        model.Intervals.push_back({from, PickInt(rng, from + 1, count - 1), ShortDecimal(rng), ShortDecimal(rng)});
      }
    }
    model.DefaultX = ShortDecimal(rng);
    model.DefaultY = ShortDecimal(rng);
    const std::string text = model.Text();
    TSpeedStorage curve(0);
    curve.FromText(WideString(text.begin(), text.end()));
    ExpectSameCurve(curve, model, text);
    const WideString written = curve.ToText();
    EXPECT_EQ(std::string(written.begin(), written.end()), text);
  }
}

// Items of hostile texts: each either what its place expects or plainly not.
struct TModelReader {
  std::string Text;
  // The start of the next item, just after the last semicolon read. An item that is found but has
  // a bad form still moves it on.
  size_t At = 0;

  bool Item(std::string& item) {
    // An item ends at its semicolon, so a last piece without one is not an item: "3;4" yields 3
    // and then fails.
    const size_t end = Text.find(';', At);
    if (end == std::string::npos) return false;
    item = Text.substr(At, end - At);
    At = end + 1;
    return true;
  }
  // Takes an optional minus and digits only; a plus sign, a blank or a point makes it fail. The
  // value is set only on success.
  bool Integer(int32_t& value) {
    std::string item;
    if (!Item(item) || item.empty() || item == "-") return false;
    for (size_t k = item[0] == '-' ? 1 : 0; k < item.size(); k++)
      if (item[k] < '0' || item[k] > '9') return false;
    // At most 12 characters reach stoll, so it cannot throw for range; the next check then refuses
    // numbers such as 2147483648 that do not fit 32 bits.
    if (item.size() > 12) return false;
    const long long v = std::stoll(item);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
  }
  bool Fraction(double& value) {
    std::string item;
    if (!Item(item) || item.empty()) return false;
    // At least one digit is needed, on either side of the point: "1." and ".5" are read, a bare
    // point or "0.1.2" is not. There is no exponent form.
    size_t k = item[0] == '-' ? 1 : 0, digits = 0;
    for (; k < item.size() && std::isdigit(static_cast<unsigned char>(item[k])); k++) digits++;
    if (k < item.size() && item[k] == '.')
      for (k++; k < item.size() && std::isdigit(static_cast<unsigned char>(item[k])); k++) digits++;
    if (digits == 0 || k != item.size()) return false;
    value = std::stod(item);
    return true;
  }
  // The limit is inclusive: 10000 is read as a count, 10001 is refused.
  bool Count(int32_t& count) { return Integer(count) && count >= 0 && count <= 10000; }

  // The reading as described: false at the first failure.
  bool Read(TModelCurve& curve) {
    // On failure the curve keeps what was read up to that point, so the caller has to reset the
    // keys and intervals. "2;0;100;1;0;1;0.25;0.75;" gives the keys 0 and 100 and one interval,
    // and leaves the defaults as they were.
    int32_t keys = 0, intervals = 0;
    if (!Count(keys)) return false;
    for (int32_t k = 0; k < keys; k++) {
      int32_t time = 0;
      if (!Integer(time)) return false;
      curve.Keys.push_back(time);
    }
    if (!Count(intervals)) return false;
    for (int32_t n = 0; n < intervals; n++) {
      TModelInterval i{};
      if (!Integer(i.From) || !Integer(i.To) || !Fraction(i.X) || !Fraction(i.Y)) return false;
      // An interval from a key to itself is dropped, without failing, when there is more than one
      // key. The indexes are not compared with the number of keys, so others are kept as they
      // stand.
      if (i.From == i.To && keys > 1) continue;
      curve.Intervals.push_back(i);
    }
    if (At == Text.size()) return true;
    // If the first default reads and the second does not, the new DefaultX stays although the
    // reading fails. Text after both defaults is ignored.
    return Fraction(curve.DefaultX) && Fraction(curve.DefaultY);
  }
};

TEST(ZelModels, HostileCurveTextsReadAsTheModel) {
  TRng rng(4803);
  const char* const integers[] = {"0", "1", "2", "3", "-1", "7", "10000", "10001", "2147483647", "-2147483648",
                                  "2147483648", "", "x", "1.5", "-", "12a"};
  const char* const fractions[] = {"0", "1", "0.25", "0.5", "-0.5", "1.", ".5", "", "x", "0.1.2", "3", "0.75"};
  int32_t sound = 0;
  for (int32_t round = 0; round < 20000; round++) {
    std::string text;
    // Mostly the expected shape with the odd bad item, so that readings get far.
    const int32_t items = PickInt(rng, 0, 24);
    for (int32_t n = 0; n < items; n++) {
      // The first five items are integers, where the key count, times and interval count usually
      // stand; fractions come in only after them.
      const bool fraction = n > 4 && Chance(rng, 0.4);
      // The first six integers of the list are well formed, so 85 % of the integer items at least
      // read as numbers.
      text += fraction ? fractions[PickInt(rng, 0, 11)] : integers[Chance(rng, 0.85) ? PickInt(rng, 0, 5) : PickInt(rng, 0, 15)];
      if (n + 1 < items || Chance(rng, 0.7)) text += ";";
    }
    if (Chance(rng, 0.1)) text += "junk";
    TModelCurve model;
    model.DefaultX = 0.125;  // kept, or what was read of them, on a failure
    model.DefaultY = 0.875;
    TModelReader reader{text};
    if (reader.Read(model)) {
      sound++;
    } else {
      // A failed reading leaves one key at time 0 and no intervals. The defaults are not reset
      // here, as one may have been read before the failure.
      model.Keys = {0};
      model.Intervals.clear();
    }
    TSpeedStorage curve(0);
    curve.DefaultX = 0.125;
    curve.DefaultY = 0.875;
    curve.FromText(WideString(text.begin(), text.end()));
    ExpectSameCurve(curve, model, text);
    // Stops at the first bad text, or thousands of further rounds could bury it in messages.
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
  // Enough texts must be read in full; if nearly all failed, the test would compare little more
  // than the fallback curve.
  EXPECT_GT(sound, 1000);
}

// --- Placement and hit test ------------------------------------------------------------

struct TVec {
  double X = 0, Y = 0, Z = 0;
};
TVec operator+(TVec a, TVec b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TVec operator-(TVec a, TVec b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
TVec operator*(TVec a, double s) { return {a.X * s, a.Y * s, a.Z * s}; }
double Dot(TVec a, TVec b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
TVec CrossV(TVec a, TVec b) { return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X}; }
// The triple product a . (b x c): zero when the three vectors lie in one plane, which for the axes
// of a placement means that it cannot be inverted.
double Det(TVec a, TVec b, TVec c) { return Dot(a, CrossV(b, c)); }
TVec Vec(const TPoint3F& p) { return {p.X, p.Y, p.Z}; }

using TMat = std::array<std::array<double, 3>, 3>;

// An object's placement as described, from its parent's.
struct TModelPlacement {
  // Children multiply by this matrix and not by X, Y and Z. Those already contain the depth
  // factor, which would otherwise be applied again at every level.
  TMat Matrix;  // before the depth factor
  TVec Origin, X, Y, Z;
  double RectX, RectY;
};

TModelPlacement ModelPlace(TZelObject* o, const TModelPlacement& parent, double cw, double ch, double depth) {
  // The parent must be placed already; cw and ch are its width and height, which fitting and
  // percent positions refer to.
  const TKeyValues& v = o->Current();
  const double w = o->Width, h = o->Height;
  double k = 1;
  // An object of 200 x 100 in a parent of 800 x 600 has the ratios 4 and 6: covering takes 6, the
  // other fit 4. A side of zero gives scale 0, which makes the frame invalid.
  if (o->FitMode != fmNone) {
    if (w == 0 || h == 0 || cw == 0 || ch == 0)
      k = 0;
    else
      k = o->FitMode == fmCover ? std::max(cw / w, ch / h) : std::min(cw / w, ch / h);
  }
  const double sx = v.ScaleX * k / 100, sy = v.ScaleY * k / 100;
  const double ax = v.AngleX, ay = v.AngleY, a = v.Angle;
  // The rows are the object's axes in its parent's coordinates. Without tilts they are (sx cos a,
  // sx sin a, 0), (-sy sin a, sy cos a, 0) and (0, 0, sy), so the depth axis scales with the
  // height.
  const TMat m = {{{sx * std::cos(ay) * std::cos(a), sx * std::cos(ay) * std::sin(a), sx * std::sin(ay)},
                   {sy * (std::sin(ax) * std::sin(ay) * std::cos(a) - std::cos(ax) * std::sin(a)),
                    sy * (std::sin(ax) * std::sin(ay) * std::sin(a) + std::cos(ax) * std::cos(a)),
                    -sy * std::sin(ax) * std::cos(ay)},
                   {-sy * (std::cos(ax) * std::sin(ay) * std::cos(a) + std::sin(ax) * std::sin(a)),
                    sy * (std::sin(ax) * std::cos(a) - std::cos(ax) * std::sin(ay) * std::sin(a)),
                    sy * std::cos(ax) * std::cos(ay)}}};
  TModelPlacement p;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      p.Matrix[r][c] = 0;
      // Vectors are rows, so the object's own matrix stands to the left of the parent's; the other
      // order would turn the object about the wrong axes.
      for (int j = 0; j < 3; j++) p.Matrix[r][c] += m[r][j] * parent.Matrix[j][c];
    }
  p.X = {p.Matrix[0][0], p.Matrix[0][1], p.Matrix[0][2] * depth};
  p.Y = {p.Matrix[1][0], p.Matrix[1][1], p.Matrix[1][2] * depth};
  p.Z = {p.Matrix[2][0], p.Matrix[2][1], p.Matrix[2][2] * depth};
  const bool percent = o->PosMode == pmPercent;
  // Percent is measured against half the parent: 100 in a width of 800 is 400, from the centre to
  // the edge. ZPos below refers to half the parent's height in both modes.
  const double px = percent ? v.Position.X * cw / 200 : v.Position.X;
  const double py = percent ? v.Position.Y * ch / 200 : v.Position.Y;
  const double pz = v.ZPos * ch / 200;
  // The offset runs along the parent's axes with the depth factor in them, so the object's own
  // rotation and scale do not move its origin.
  p.Origin = parent.Origin + parent.X * px + parent.Y * py + parent.Z * pz;
  if (o->CenterMode == pmPercent) {
    // The rectangle is placed around the pivot at the origin. For a width of 200, a centre of 0
    // gives -100 to 100 and a centre of 100 gives -200 to 0, with the pivot on the right edge.
    p.RectX = -v.CenterPos.X * w / 200 - w / 2;
    p.RectY = -v.CenterPos.Y * h / 200 - h / 2;
  } else {
    p.RectX = -v.CenterPos.X - w / 2;
    p.RectY = -v.CenterPos.Y - h / 2;
  }
  return p;
}

void RandomKeyValues(TRng& rng, TKeyValues& v) {
  v.Angle = static_cast<float>(Uniform(rng, -3.2, 3.2));
  // Half of the tilts are zero, so flat objects are common; the others stay below a quarter turn
  // of about 1.57.
  v.AngleX = static_cast<float>(Chance(rng, 0.5) ? 0 : Uniform(rng, -1.4, 1.4));
  v.AngleY = static_cast<float>(Chance(rng, 0.5) ? 0 : Uniform(rng, -1.4, 1.4));
  v.ScaleX = static_cast<float>(Uniform(rng, 20, 200));
  v.ScaleY = static_cast<float>(Uniform(rng, 20, 200));
  v.Position = {static_cast<float>(Uniform(rng, -80, 80)), static_cast<float>(Uniform(rng, -80, 80))};
  v.ZPos = static_cast<float>(Uniform(rng, -40, 80));
  v.CenterPos = {static_cast<float>(Uniform(rng, -100, 100)), static_cast<float>(Uniform(rng, -100, 100))};
}

bool Near(TVec a, const TPoint3F& b, double tolerance) {
  return std::fabs(a.X - b.X) <= tolerance && std::fabs(a.Y - b.Y) <= tolerance && std::fabs(a.Z - b.Z) <= tolerance;
}

// Where the camera's ray through the screen point meets the plane, in the
// plane's own coordinates: C + s (P - C) = O + u X + v Y solved by Cramer's rule.
// None for a ray (near) parallel to the plane.
std::optional<std::pair<double, double>> ModelRayHit(TVec c, double px, double py, const TModelPlacement& p) {
  // The screen is the plane z = 0, so the screen point has depth 0. Moving the unknowns to one
  // side gives u X + v Y - s ray = C - O.
  const TVec ray = TVec{px, py, 0} - c;
  const TVec rhs = c - p.Origin;
  const TVec minusRay = ray * -1;
  const double det = Det(p.X, p.Y, minusRay);
  // The product of the three lengths makes the limit independent of scale. An axis of length zero
  // is not caught here, as 0 is not below 0; the caller must leave out invalid frames first.
  const double size = std::sqrt(Dot(p.X, p.X) * Dot(p.Y, p.Y) * Dot(ray, ray));
  if (std::fabs(det) < 1e-3 * size) return std::nullopt;
  // Columns X, Y, -ray: u X + v Y - s ray = rhs.
  auto column = [](TVec a, TVec b, TVec c2) { return Det(TVec{a.X, b.X, c2.X}, TVec{a.Y, b.Y, c2.Y}, TVec{a.Z, b.Z, c2.Z}); };
  const double d = column(p.X, p.Y, minusRay);
  // Replacing the first or second column by the right side gives u and v. The parameter s is not
  // worked out, so a meeting point counts wherever it lies along the line.
  const double u = column(rhs, p.Y, minusRay) / d;
  const double v = column(p.X, rhs, minusRay) / d;
  return std::make_pair(u, v);
}

TEST(ZelModels, PlacementAndHitTestFollowTheModel) {
  TRng rng(4804);
  int32_t hits = 0, misses = 0;
  for (int32_t round = 0; round < 600; round++) {
    const int32_t sw = PickInt(rng, 200, 1600), sh = PickInt(rng, 150, 1200);
    TOwned<TTestSlide> slide = MakeOwned<TTestSlide>(sw, sh);
    slide->DepthFactor = static_cast<float>(Uniform(rng, 0.2, 1.5));
    // The camera stands in front of the screen, at negative z, half to three slide heights away,
    // and not always over the middle.
    slide->Camera = {static_cast<float>(Uniform(rng, 0, sw)), static_cast<float>(Uniform(rng, 0, sh)),
                     static_cast<float>(-Uniform(rng, 0.5, 3) * sh)};
    std::vector<TZelObject*> objects;
    for (int32_t n = PickInt(rng, 1, 4); n > 0; n--) {
      // A parent is the slide or an object made earlier, so going through the list in order finds
      // each parent placed before its children.
      TZelObject* parent = objects.empty() || Chance(rng, 0.5) ? slide.Get() : objects[PickInt(rng, 0, static_cast<int32_t>(objects.size()) - 1)];
      auto* o = New<TZelObject>(parent);
      // The occasional width of zero gives an invalid frame when a fit mode is set, and a valid
      // frame with an empty rectangle when none is.
      o->Width = Chance(rng, 0.05) ? 0 : PickInt(rng, 1, 600);
      o->Height = PickInt(rng, 1, 600);
      o->FitMode = static_cast<uint8_t>(PickInt(rng, 0, 2));
      o->PosMode = static_cast<uint8_t>(PickInt(rng, 0, 1));
      o->CenterMode = static_cast<uint8_t>(PickInt(rng, 0, 1));
      RandomKeyValues(rng, o->Keys()->Current);
      objects.push_back(o);
    }
    // The frames are computed here from the fields set above, so later changes to those fields
    // would not show in them.
    slide->UpdateTransform(true);

    // The slide's own placement: its base frame, its scale of 100.
    const double depth = slide->DepthFactor;
    TModelPlacement base;
    // The matrix stays without the depth factor, which goes into the Z axis only, as in the
    // placements of the objects.
    base.Matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    base.Origin = {sw / 2.0, sh / 2.0, 0};
    base.X = {1, 0, 0};
    base.Y = {0, 1, 0};
    base.Z = {0, 0, depth};
    const TVec camera = Vec(slide->Camera);
    std::vector<TModelPlacement> placed;
    for (TZelObject* o : objects) {
      const TZelObject* parent = o->Parent();
      // SIZE_MAX stands for the slide itself; other values are positions shared by objects and
      // placed.
      const size_t index = parent == slide.Get() ? SIZE_MAX : std::find(objects.begin(), objects.end(), parent) - objects.begin();
      const TModelPlacement& from = index == SIZE_MAX ? base : placed[index];
      placed.push_back(ModelPlace(o, from, parent->Width, parent->Height, depth));
      const TModelPlacement& p = placed.back();
      const double size = 1 + std::fabs(p.Origin.X) + std::fabs(p.Origin.Y) + std::fabs(p.Origin.Z);
      ASSERT_TRUE(Near(p.Origin, o->Frame.Origin, 1e-4 * size)) << round;
      ASSERT_TRUE(Near(p.X, o->Frame.XAxis, 1e-5 * (1 + std::sqrt(Dot(p.X, p.X))))) << round;
      ASSERT_TRUE(Near(p.Y, o->Frame.YAxis, 1e-5 * (1 + std::sqrt(Dot(p.Y, p.Y))))) << round;
      ASSERT_TRUE(Near(p.Z, o->Frame.ZAxis, 1e-5 * (1 + std::sqrt(Dot(p.Z, p.Z))))) << round;
      ASSERT_NEAR(o->RectOrigin.X, p.RectX, 1e-3);
      ASSERT_NEAR(o->RectOrigin.Y, p.RectY, 1e-3);
      const double det = Det(p.X, p.Y, p.Z);
      ASSERT_EQ(o->FrameValid, det != 0) << round;

      // The facing side, where the camera is not (nearly) in the plane.
      const TVec normal = CrossV(p.X, p.Y);
      // For an untilted object the normal is (0, 0, 1) and the camera has negative z, so a
      // negative s means that the front is seen. Positions close to the plane are left out, since
      // rounding could decide the sign there.
      const double s = Dot(normal, camera - p.Origin);
      if (std::fabs(s) > 1e-3 * std::sqrt(Dot(normal, normal)) * (1 + std::sqrt(Dot(camera - p.Origin, camera - p.Origin)))) {
        // The four modes hide nothing, the back, the front, and both.
        for (int32_t mode = 0; mode < 4; mode++) {
          o->HideBack = (mode & 1) != 0;
          o->HideFront = mode > 1;
          ASSERT_EQ(o->IsFacingVisible(), s < 0 ? !o->HideFront : !o->HideBack) << round << " mode " << mode;
        }
        // The flags are cleared so that the corner and hit tests below do not run with a side
        // hidden.
        o->HideBack = o->HideFront = false;
      }

      // Corners and their projection.
      TPoint3F corners[4];
      TPointF quad[4];
      const float margin = Chance(rng, 0.5) ? 0 : static_cast<float>(Uniform(rng, 0, 10));
      o->GetCorners(margin, corners);
      o->GetScreenQuad(margin, quad);
      const double w = o->Width, h = o->Height;
      // The corners go round from top left over top right and bottom right to bottom left, and the
      // signs below push each one outwards.
      const double lx[4] = {p.RectX, p.RectX + w, p.RectX + w, p.RectX}, ly[4] = {p.RectY, p.RectY, p.RectY + h, p.RectY + h};
      const double mx[4] = {-1, 1, 1, -1}, my[4] = {-1, -1, 1, 1};
      auto unit = [](TVec a) { const double l = std::sqrt(Dot(a, a)); return l > 0 ? a * (1 / l) : TVec{}; };
      for (int c = 0; c < 4; c++) {
        // The margin is added along axes of unit length, so it is not scaled with the object. An
        // axis of length zero adds nothing.
        const TVec corner = p.Origin + p.X * lx[c] + p.Y * ly[c] + unit(p.X) * (mx[c] * margin) + unit(p.Y) * (my[c] * margin);
        const double extent = 1 + std::fabs(corner.X) + std::fabs(corner.Y) + std::fabs(corner.Z);
        ASSERT_TRUE(Near(corner, corners[c], 1e-4 * extent)) << round << " corner " << c;
        double d = corner.Z - camera.Z;
        if (std::fabs(d) < 1e-6) d = 1e-6;
        if (std::fabs(d) < 1) continue;  // the projection of a point near the camera's depth is ill-conditioned
        // Similar triangles: with the camera at z = -1000 and a corner at z = 1000, d is 2000 and
        // an offset of 100 from the camera shrinks to 50 on the screen.
        const double screenX = camera.X + camera.Z * (camera.X - corner.X) / d;
        const double screenY = camera.Y + camera.Z * (camera.Y - corner.Y) / d;
        // The last factor widens the tolerance as the corner comes near the camera's depth, where
        // small errors in d move the projection far.
        const double tolerance = 1e-3 * (1 + std::fabs(screenX) + std::fabs(screenY)) * (1 + std::fabs(camera.Z) / std::fabs(d));
        ASSERT_NEAR(quad[c].X, screenX, tolerance) << round << " corner " << c;
        ASSERT_NEAR(quad[c].Y, screenY, tolerance) << round << " corner " << c;
      }

      // The hit test at random points and at the projected centre.
      for (int32_t n = 0; n < 30; n++) {
        const double x = Uniform(rng, -0.2 * sw, 1.2 * sw), y = Uniform(rng, -0.2 * sh, 1.2 * sh);
        TPointF local;
        const bool hit = o->HitTest({static_cast<float>(x), static_cast<float>(y)}, local);
        // An invalid frame must never be hit. Leaving here also keeps its zero axes out of the
        // model's division.
        if (!o->FrameValid) {
          ASSERT_FALSE(hit);
          continue;
        }
        const auto model = ModelRayHit(camera, static_cast<float>(x), static_cast<float>(y), p);
        if (!model) continue;
        const auto [u, v] = *model;
        // Points in this band around the border count as neither inside nor outside, since
        // rounding may decide them either way. The band grows with the coordinates and the size of
        // the object.
        const double edge = 1e-3 * (1 + std::fabs(u) + std::fabs(v) + w + h);
        const bool inside = p.RectX + edge < u && u < p.RectX + w - edge && p.RectY + edge < v && v < p.RectY + h - edge;
        const bool outside = u < p.RectX - edge || u > p.RectX + w + edge || v < p.RectY - edge || v > p.RectY + h + edge;
        if (inside) {
          ASSERT_TRUE(hit) << round << " at " << x << "," << y;
          ASSERT_NEAR(local.X, u, edge);
          ASSERT_NEAR(local.Y, v, edge);
          hits++;
        } else if (outside) {
          ASSERT_FALSE(hit) << round << " at " << x << "," << y;
          misses++;
        }
      }
    }
  }
  // Rays near the plane and points at the border are skipped, so these limits make sure that
  // enough of both results were really compared.
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 5000);
}

// A camera at or behind the screen plane sees nothing: no hit, whatever the point.
TEST(ZelModels, CameraAtOrBehindTheScreenHitsNothing) {
  // Minus zero equals zero, so a check of the sign bit alone would take it for a camera in front
  // of the screen.
  for (float cz : {0.0f, 10.0f, -0.0f}) {
    TOwned<TTestSlide> slide = MakeOwned<TTestSlide>(800, 600);
    auto* o = New<TZelObject>(slide.Get());
    o->Width = 800;
    o->Height = 600;
    slide->UpdateTransform(true);
    slide->Camera.Z = cz;
    TPointF local;
    for (float x : {0.0f, 400.0f, 799.0f}) EXPECT_FALSE(o->HitTest({x, 300}, local)) << cz;
  }
}

// --- Show lookups --------------------------------------------------------------------

// The slide start of a clip as described: the slide indexes 0 .. count - 1 in
// order, each looked up by its section name. The documents below name no
// slide between 8 and the last index there can be, so those are left out.
double ModelClipSlideStart(const TIniStorage* settings, const WideString& clip) {
  const TIniSection* main = settings->FindSection(u"main");
  if (!main) return -1;
  // A missing, zero or negative count leaves the index list empty, and the result is then -1.
  const int32_t count = IniReadInteger(main, u"opt_slidescount", 0);
  std::vector<int32_t> indexes;
  for (int32_t index = 0; index < std::min(count, 16); index++) indexes.push_back(index);
  // For a count of 2147483647 this adds index 2147483646, whose section is Slide2147483647. Index
  // + 1 still fits 32 bits.
  if (count > 16) indexes.push_back(count - 1);
  for (int32_t index : indexes) {
    const TIniSection* slide = settings->FindSection(u"Slide" + IntToStrW(index + 1));
    if (!slide || !ContainsVideo(slide, clip)) continue;
    // The first slide starts at 0 whatever opt_synchpos0 says. A clip on Slide3 has index 2 and
    // reads opt_synchpos2, and a missing entry counts as 0. The first match in index order wins,
    // not the first in the text.
    return index == 0 ? 0 : IniReadInteger(main, u"opt_synchpos" + IntToStrW(index), 0);
  }
  return -1;
}

TEST(ZelModels, ClipSlideStartFollowsTheModel) {
  TRng rng(4805);
  // Names in other letter cases and near misses such as Slide03 or Slide7x stand among the proper
  // ones, so a search that scans section names has to accept exactly what a lookup by name
  // accepts.
  const char* const names[] = {"Slide1", "Slide2", "Slide3", "slide4", "SLIDE5", "Slide6", "Slide03",
                               "Slide", "Slide7x", "Slide-1", "Slide2147483647", "Other"};
  const char* const clips[] = {"", "{A}", "{B}"};
  for (int32_t round = 0; round < 3000; round++) {
    std::string text;
    if (Chance(rng, 0.95)) {
      text += "[main]\nopt_slidescount=" + std::to_string(Chance(rng, 0.05) ? 2147483647 : PickInt(rng, -1, 8)) + "\n";
      for (int32_t k = 0; k < 8; k++)
        if (Chance(rng, 0.7)) text += "opt_synchpos" + std::to_string(k) + "=" + std::to_string(PickInt(rng, 0, 90000)) + "\n";
    }
    for (int32_t n = PickInt(rng, 0, 8); n > 0; n--) {
      text += std::string("[") + names[PickInt(rng, 0, 11)] + "]\n";
      for (int32_t b = PickInt(rng, 0, 3); b > 0; b--) {
        // Boxes, key points and images carry a ClipGUID too, and some objects are nested in a box,
        // so kind and depth both matter for finding a clip.
        const char* kind = std::array{"video", "MainVideo", "box", "keypoint", "image"}[PickInt(rng, 0, 4)];
        const bool nested = Chance(rng, 0.4);
        if (nested) text += "object n: box\n";
        text += std::string("object o: ") + kind + "\n  ClipGUID=" + clips[PickInt(rng, 1, 2)] + "\nend\n";
        if (nested) text += "end\n";
      }
    }
    TOwned<TIniFile> ini = LoadSettings(text);
    // The empty clip is searched for as well, though no document contains an empty ClipGUID.
    for (const char* clip : clips) {
      const WideString guid(clip, clip + std::strlen(clip));
      ASSERT_EQ(FindClipSlideStart(ini.Get(), guid), ModelClipSlideStart(ini.Get(), guid)) << text << "clip " << clip;
    }
  }
}

}  // namespace
