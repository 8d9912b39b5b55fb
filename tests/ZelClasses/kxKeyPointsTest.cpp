#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kxKeyPoints.h"
#include "kxZelTestSupport.h"

namespace {

constexpr double Degree = std::numbers::pi / 180;

// A list whose time origins are a table.
class TTestKeys : public TKeyPointList {
public:
  double Origins[4] = {0, 0, 0, 0};
  double OriginTime(uint8_t origin) override { return Origins[origin]; }
};

using TKeys = TOwned<TTestKeys>;
TKeys MakeKeys() { return MakeOwned<TTestKeys>(); }

// A key point at the offset from origin 0 with the list's values changed by set.
template <class F>
TKeyPoint* AddKey(TKeyPointList& keys, double time, F set) {
  TKeyValues saved = keys.Current;
  set(keys.Current);
  TKeyPoint* key = keys.AddKeyPoint(0, time);
  keys.StoreToKey(key);
  keys.Current = saved;
  return key;
}

TKeyPoint* AddOpacityKey(TKeyPointList& keys, double time, float opacity) {
  return AddKey(keys, time, [opacity](TKeyValues& v) { v.Opacity = opacity; });
}

// The speed profile as the animation describes it: a quadratic ease-in over
// the first phase, constant speed over the second, a quadratic ease-out over
// the third, with continuous speed.
double ProfileModel(double start, double end, double accelerate, double constant, double decelerate, double t) {
  const double t1 = accelerate, t2 = t1 + constant, t3 = t2 + decelerate;
  const double m = t3 > 0 ? (end - start) / (accelerate + 2 * constant + decelerate) : 0;
  if (t <= 0) return start;
  if (t < t1) return start + (t / accelerate) * (t / accelerate) * m * accelerate;
  if (t <= t2) return start + m * accelerate + (t - t1) * 2 * m;
  if (t >= t3) return end;
  const double u = 1 - (t - t2) / decelerate;
  return start + m * (accelerate + 2 * constant) + (1 - u * u) * m * decelerate;
}

TEST(TKeyPointList, WithoutKeyPointsTheValuesStay) {
  TKeys keys = MakeKeys();
  for (double t : {-5.0, 0.0, 1e6}) {
    keys->SetTime(t);
    EXPECT_EQ(keys->CurrentTime, t);
    EXPECT_EQ(keys->Current.Opacity, 100);
    EXPECT_EQ(keys->Current.ScaleX, 100);
    EXPECT_EQ(keys->Current.ScaleY, 100);
    EXPECT_EQ(keys->Current.Angle, 0);
    EXPECT_EQ(keys->Current.Position.X, 0);
  }
}

TEST(TKeyPointList, SetTime) {
  TKeys keys = MakeKeys();
  // Added out of order; the two at 1000 keep their reading order.
  AddOpacityKey(*keys, 2000, 20);
  AddOpacityKey(*keys, 0, 10);
  AddOpacityKey(*keys, 1000, 100);
  AddOpacityKey(*keys, 1000, 50);
  ASSERT_EQ(keys->Count(), 4);
  EXPECT_EQ(keys->Get(1)->Values().Opacity, 100);
  EXPECT_EQ(keys->Get(2)->Values().Opacity, 50);
  const struct {
    double T;
    float Opacity;
  } cases[] = {
      {-100, 10},  // before the first key
      {0, 10},
      {500, 55},
      {999, 99.91f},
      {1000, 50},  // the later of two equal keys starts the segment, f = 0
      {1500, 35},
      {2000, 20},  // at the last key
      {5000, 20},  // after it
  };
  for (const auto& c : cases) {
    keys->SetTime(c.T);
    EXPECT_NEAR(keys->Current.Opacity, c.Opacity, 1e-3) << c.T;
  }
}

TEST(TKeyPointList, OneKeyPointHoldsAtEveryTime) {
  TKeys keys = MakeKeys();
  AddKey(*keys, 300, [](TKeyValues& v) {
    v.Opacity = 40;
    v.Position = {5, 6};
  });
  for (double t : {-1e9, 300.0, 301.0, 1e9}) {
    keys->SetTime(t);
    EXPECT_EQ(keys->Current.Opacity, 40) << t;
    EXPECT_EQ(keys->Current.Position.Y, 6) << t;
  }
}

TEST(TKeyPointList, KeyTimesCountFromTheirOrigins) {
  TKeys keys = MakeKeys();
  keys->Origins[1] = 1000;
  keys->Origins[2] = 4000;
  keys->Origins[3] = 5000;
  TKeyPoint* end = keys->AddKeyPoint(3, -500);
  TKeyPoint* begin = keys->AddKeyPoint(1, 250.7);
  EXPECT_EQ(end->GetTime(), 4500);
  EXPECT_EQ(begin->GetTimeMs(), 1250);
  EXPECT_EQ(keys->Get(0), begin);  // sorted by time
  // Each setting of a time asks the origins afresh.
  begin->SetOpacity(0);  // from 0 % at 1250.7 to 100 % at 4500
  keys->SetTime(4000);
  const float before = keys->Current.Opacity;
  keys->Origins[3] = 9000;  // the end key moves on to 8500
  keys->SetTime(4000);
  EXPECT_LT(keys->Current.Opacity, before);
  EXPECT_EQ(keys->Get(1)->GetTime(), 8500);
  TOwned<TKeyPoint> alone(New<TKeyPoint>(nullptr));
  alone->SetTime(2, 300);
  EXPECT_EQ(alone->GetTime(), 0);  // no owner, no origin
}

// Single-precision segment times can put a time before its segment's start:
// the fraction is held at 0 instead of extrapolating.
TEST(TKeyPointList, FractionStaysWithinItsSegment) {
  TKeys keys = MakeKeys();
  AddOpacityKey(*keys, 16777219, 0);  // a single rounds it up to 16777220
  AddOpacityKey(*keys, 16777229, 100);
  keys->SetTime(16777219);
  EXPECT_EQ(keys->Current.Opacity, 0);
}

TEST(TKeyPointList, EasedIntervalSpansKeyPoints) {
  TKeys keys = MakeKeys();
  const float angles[] = {0, 90, -90, 30};
  const float opacities[] = {0, 100, 0, 100};
  for (int32_t k = 0; k < 4; k++) {
    AddKey(*keys, k * 1000.0, [&](TKeyValues& v) {
      v.Angle = static_cast<float>(angles[k] * Degree);
      v.AngleX = static_cast<float>(angles[k] * 2 * Degree);
      v.Opacity = opacities[k];
    });
  }
  keys->LoadSpeedText(sgRotate, u"4;0;1000;2000;3000;1;0;3;0.25;0.75;0;1;");
  for (double t = 0; t <= 3000; t += 37.5) {
    keys->SetTime(t);
    // Keys 1 and 2 do not enter the rotation...
    EXPECT_NEAR(keys->Current.Angle, ProfileModel(0, 30 * Degree, 750, 1500, 750, t), 1e-5) << t;
    EXPECT_NEAR(keys->Current.AngleX, ProfileModel(0, 60 * Degree, 750, 1500, 750, t), 1e-5) << t;
    // ...while the opacity passes through every key.
    const int32_t k = std::min(static_cast<int32_t>(t / 1000), 2);
    const double f = (t - k * 1000) / 1000;
    EXPECT_NEAR(keys->Current.Opacity, opacities[k] + (opacities[k + 1] - opacities[k]) * f, 1e-3) << t;
  }
}

TEST(TKeyPointList, CurveMadeFromTheKeyPointsIsLinear) {
  TKeys keys = MakeKeys();
  const float angles[] = {0, 90, 45};
  for (int32_t k = 0; k < 3; k++)
    AddKey(*keys, k * 1000.0, [&](TKeyValues& v) { v.Angle = angles[k]; });
  TSpeedStorage* curve = keys->GetRotateSpeed();
  ASSERT_EQ(curve->IntervalCount(), 1);
  EXPECT_EQ(curve->GetInterval(0).FromIndex, 0);
  EXPECT_EQ(curve->GetInterval(0).ToIndex, 2);
  EXPECT_EQ(curve->ToText(), u"3;0;1000;2000;1;0;2;0;1;0;1;");
  for (double t : {250.0, 1000.0, 1500.0}) {
    keys->SetTime(t);
    const int32_t k = t < 1000 ? 0 : 1;
    EXPECT_NEAR(keys->Current.Angle, angles[k] + (angles[k + 1] - angles[k]) * (t - k * 1000) / 1000, 1e-4) << t;
  }
}

TEST(TKeyPointList, PerspectiveCorrectionKeepsTheReciprocalScaleLinear) {
  for (bool corrected : {false, true}) {
    TKeys keys = MakeKeys();
    keys->PerspectiveCorrection = corrected;
    AddKey(*keys, 0, [](TKeyValues& v) { v.ScaleX = v.ScaleY = 100; });
    AddKey(*keys, 1000, [](TKeyValues& v) {
      v.ScaleX = v.ScaleY = 400;
      v.Position = {300, 0};
    });
    keys->SetTime(500);
    EXPECT_NEAR(keys->Current.ScaleX, corrected ? 160 : 250, 1e-3);
    EXPECT_NEAR(keys->Current.Position.X, corrected ? 60 : 150, 1e-3);  // the pan follows the warp
    if (!corrected) continue;
    for (double t = 0; t <= 1000; t += 50) {
      keys->SetTime(t);
      const double c = t / 1000;
      EXPECT_NEAR(1 / keys->Current.ScaleY, (1 - c) / 100 + c / 400, 1e-7) << t;
    }
  }
}

TEST(TKeyPointList, EasedZoomRunsOnTheWarpedTime) {
  TKeys keys = MakeKeys();
  keys->PerspectiveCorrection = true;
  AddKey(*keys, 0, [](TKeyValues& v) { v.ScaleX = 100; });
  AddKey(*keys, 1000, [](TKeyValues& v) { v.ScaleX = 400; });
  keys->LoadSpeedText(sgZoom, u"2;0;1000;1;0;1;0.5;0.5;");
  for (double t = 50; t < 1000; t += 50) {
    keys->SetTime(t);
    const double c = t / 1000, r = 0.25;
    const double warped = 1000 * (c * r / (1 - c * (1 - r)));
    EXPECT_NEAR(keys->Current.ScaleX, ProfileModel(100, 400, 500, 0, 500, warped), 1e-3) << t;
  }
}

TEST(TKeyPointList, ReadsKeyPointBlocks) {
  TOwned<TIniFile> ini = LoadSettings(
      "[s]\n"
      "object a: keypoint\n  Angle=90\n  ScaleX=0\n  Origin=Sometime\n  Position=10, 20\n  AngleY=-45\nend\n"
      "object b: KeyPoint\n  Origin=slideend\n  Opacity=abc\n  Position=10\n  CenterPos=-100,-100\n  Blur=2.5\nend\n"
      "object c: keypoint\n  Origin=PREVEFFECTEND\n  ScaleY=1e39\n  ZPos=7\nend\n");
  TIniSection* s = ini->FindSection(u"s");
  ASSERT_TRUE(s);
  TIniObject* a = s->FirstObject();
  TIniObject* b = s->NextObject(a);
  TIniObject* c = s->NextObject(b);
  TKeys keys = MakeKeys();

  keys->ReadValues(a);
  TKeyPoint* key = keys->AddKeyPoint(ReadKeyOrigin(a), 0);
  keys->StoreToKey(key);
  EXPECT_EQ(ReadKeyOrigin(a), 0);  // unknown origins count from the slide's begin
  EXPECT_FLOAT_EQ(key->Values().Angle, static_cast<float>(std::numbers::pi / 2));
  EXPECT_FLOAT_EQ(key->Values().AngleY, static_cast<float>(-std::numbers::pi / 4));
  EXPECT_EQ(keys->Current.ScaleX, 0);
  EXPECT_EQ(key->Values().ScaleX, 0.001f);  // the key point's floor
  EXPECT_EQ(key->Values().Position.Y, 20);
  EXPECT_EQ(key->Values().Opacity, 100);

  keys->ReadValues(b);
  EXPECT_EQ(ReadKeyOrigin(b), 3);
  EXPECT_EQ(keys->Current.Opacity, 100);  // the default, not what was read before
  EXPECT_EQ(keys->Current.Position.X, 0);
  EXPECT_EQ(keys->Current.CenterPos.X, -100);
  EXPECT_EQ(keys->Current.Angle, 0);
  EXPECT_EQ(keys->Current.Blur, 2.5f);

  keys->ReadValues(c);
  EXPECT_EQ(ReadKeyOrigin(c), 1);
  EXPECT_EQ(keys->Current.ZPos, 7);
  EXPECT_TRUE(std::isinf(keys->Current.ScaleY));  // beyond a single; the transform refuses it
}

TEST(TKeyPoint, ChangeTest) {
  const struct {
    float Value;
    bool Changed;
  } cases[] = {{1.00004f, false}, {1.0001f, true}, {0.99996f, false}, {0.9999f, true}, {1, false}};
  for (const auto& c : cases) {
    TOwned<TKeyPoint> key(New<TKeyPoint>(nullptr));
    EXPECT_TRUE(key->Changed);  // new
    key->SetOpacity(1);
    key->SetPosition({1, 1});
    key->Changed = false;
    key->SetOpacity(c.Value);
    EXPECT_EQ(key->Changed, c.Changed) << c.Value;
    EXPECT_EQ(key->Values().Opacity, c.Value);  // stored either way
    key->Changed = false;
    key->SetPosition({1, c.Value});
    EXPECT_EQ(key->Changed, c.Changed) << "pair " << c.Value;
  }
}

TEST(TKeyPointList, ChangedFlagsStayUntilCleared) {
  TKeys keys = MakeKeys();
  TKeyPoint* a = AddOpacityKey(*keys, 0, 10);
  AddOpacityKey(*keys, 10, 10);
  EXPECT_TRUE(keys->IsChanged());
  keys->SetChangedAll(false);
  EXPECT_FALSE(keys->IsChanged());
  a->SetOpacity(20);
  a->SetOpacity(10);  // back: still changed
  EXPECT_TRUE(keys->IsChanged());
}

std::vector<int32_t> CurveKeys(const TSpeedStorage* c) {
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < c->KeyCount(); k++) keys.push_back(c->KeyTime(k));
  return keys;
}

TEST(TKeyPointList, CurvesFollowTheKeyPoints) {
  TKeys keys = MakeKeys();
  AddOpacityKey(*keys, 0, 0);
  TKeyPoint* middle = AddOpacityKey(*keys, 1000, 0);
  AddOpacityKey(*keys, 2000, 0);
  TSpeedStorage* pan = keys->GetPanSpeed();
  TSpeedStorage* zoom = keys->GetZoomSpeed();
  TKeyPoint* added = AddOpacityKey(*keys, 500.9, 0);
  EXPECT_EQ(CurveKeys(pan), (std::vector<int32_t>{0, 500, 1000, 2000}));
  EXPECT_EQ(pan->ToText(), u"4;0;500;1000;2000;1;0;3;0;1;0;1;");
  EXPECT_EQ(CurveKeys(zoom), CurveKeys(pan));

  added->SetTime(0, 3000);  // moves to the end
  EXPECT_EQ(keys->Get(3), added);
  EXPECT_EQ(CurveKeys(pan), (std::vector<int32_t>{0, 1000, 2000, 3000}));

  Free(middle);  // leaves the list and the curves
  EXPECT_EQ(keys->Count(), 3);
  EXPECT_EQ(pan->ToText(), u"3;0;2000;3000;1;0;2;0;1;0;1;");
  EXPECT_EQ(zoom->ToText(), pan->ToText());
  EXPECT_EQ(keys->GetRotateSpeed()->ToText(), pan->ToText());  // made now, from the key points
}

TEST(TKeyPointList, CurveAskedBeforeAnyKeyPoint) {
  TKeys keys = MakeKeys();
  EXPECT_EQ(keys->GetPanSpeed()->ToText(), u"1;0;0;0;1;");
  AddOpacityKey(*keys, 700, 0);
  AddOpacityKey(*keys, 1500, 0);
  EXPECT_EQ(keys->GetPanSpeed()->ToText(), u"2;700;1500;1;0;1;0;1;0;1;");
}

TEST(TKeyPointList, StoredCurvesThatDoNotFitAreMadeLinear) {
  const struct {
    const char16_t* Text;
    const char16_t* Kept;
  } cases[] = {
      {u"3;0;1000;2000;1;0;2;0.2;0.8;", u"3;0;1000;2000;1;0;2;0.2;0.8;0;1;"},  // fits: as stored
      {u"3;5;6;7;2;0;1;0.2;0.8;1;2;0;0.5;", u"3;5;6;7;2;0;1;0.2;0.8;1;2;0;0.5;0;1;"},  // its own times
      {u"2;0;1000;1;0;1;0.2;0.8;", nullptr},        // another key count
      {u"3;0;1000;2000;1;2;1;0.2;0.8;", nullptr},   // FromIndex above ToIndex
      {u"3;0;1000;2000;1;-1;2;0.2;0.8;", nullptr},  // a negative index
      {u"3;0;1000;2000;1;0;3;0.2;0.8;", nullptr},   // one past the last key
      {u"damaged", nullptr},
  };
  for (const auto& c : cases) {
    TKeys keys = MakeKeys();
    for (double t : {0.0, 1000.0, 2000.0}) AddOpacityKey(*keys, t, 0);
    keys->LoadSpeedText(sgPan, c.Text);
    const WideString linear = u"3;0;1000;2000;1;0;2;0;1;0;1;";
    EXPECT_EQ(keys->GetPanSpeed()->ToText(), c.Kept ? WideString(c.Kept) : linear);
    keys->SetTime(1500);  // the animation may index its keys by the curve
  }
}

}  // namespace
