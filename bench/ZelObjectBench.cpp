// One frame of a slide of 200 objects with 8 key points each: the time set on
// every key list, every transform updated and the tree drawn into the tests'
// recording drawer. Its limit: the same sines, cosines and 3 x 3 products in a
// plain loop, what the frame cannot do without.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kxFakeDrawer.h"
#include "kxTestSlide.h"
#include "qpUnits.h"

namespace {

constexpr int32_t ObjectCount = 200;
constexpr int32_t KeysPerObject = 8;
constexpr double FrameStep = 16.7;
// The time of the last key, (KeysPerObject - 1) * 1000. A change to KeysPerObject also needs this
// and the key times in the speed text changed.
constexpr double ShowLength = 7000;

TOwned<TTestSlide> MakeSlide() {
  TOwned<TTestSlide> slide(New<TTestSlide>(1280, 720));
  for (int32_t n = 0; n < ObjectCount; n++) {
    auto* o = New<TZelObject>(slide.Get());
    o->Width = 100 + n % 50;
    o->Height = 80 + n % 30;
    o->FitMode = fmNone;
    TKeyPoints* keys = o->Keys();
    for (int32_t k = 0; k < KeysPerObject; k++) {
      // v refers to the one Current record, which is refilled for each key; the values must be set
      // before StoreToKey puts them into the new key.
      TKeyValues& v = keys->Current;
      v.Opacity = static_cast<float>(50 + (n + k) % 50);
      // Stays between 50 and 99, so no key has an opacity of zero.
      v.Angle = 0.1f * static_cast<float>(k + n % 7);
      v.AngleX = 0.05f * static_cast<float>(k);
      v.AngleY = 0.03f * static_cast<float>(n % 11);
      v.ScaleX = v.ScaleY = static_cast<float>(80 + 10 * k);
      // Spreads both coordinates over -100 to 99: object 3, key 2 gives (133 - 100, 53 - 100) =
      // (33, -47).
      v.Position = {static_cast<float>((n * 37 + k * 11) % 200 - 100), static_cast<float>((n * 13 + k * 7) % 200 - 100)};
      v.ZPos = static_cast<float>(k * 5);
      keys->StoreToKey(keys->AddKeyPoint(0, k * 1000.0));
    }
    keys->LoadSpeedText(sgRotate, u"8;0;1000;2000;3000;4000;5000;6000;7000;1;0;7;0.25;0.75;");
    keys->GetPanSpeed();
    keys->GetZoomSpeed();
  }
  return slide;
}

void BM_ObjectFrame(benchmark::State& state) {
  static const bool started = (InitializeUnits(), true);
  (void)started;
  TOwned<TTestSlide> slide = MakeSlide();
  TOwned<TFakeDrawer> drawer(New<TFakeDrawer>());
  double t = 0;
  for (auto _ : state) {
    slide->SetTimeAndUpdate(true, t);
    // Without this the record would grow with every frame, and later passes would carry the calls
    // of all earlier ones.
    drawer->ClearCalls();
    drawer->Draw(slide.Get());
    // 7000 is not a multiple of 16.7, so the time wraps from 6997.3 to about 14 and the next round
    // meets slightly different times.
    t = std::fmod(t + FrameStep, ShowLength);
  }
  benchmark::DoNotOptimize(slide->Child(ObjectCount - 1)->Frame);
}
BENCHMARK(BM_ObjectFrame)->Unit(benchmark::kMicrosecond);

void BM_ObjectFrame_Limit(benchmark::State& state) {
  float matrices[ObjectCount][3][3] = {};
  const float parent[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t = 0;
  for (auto _ : state) {
    for (int32_t n = 0; n < ObjectCount; n++) {
      // Follows the key values of MakeSlide as straight lines: at t = 2000, ax is 0.1, the AngleX
      // of key 2, and a is 0.1 * (2 + n % 7), its Angle. ay does not depend on the time, as AngleY
      // is the same in all keys of an object.
      const double ax = 0.05 * t / 1000, ay = 0.03 * (n % 11), a = 0.1 * (t / 1000 + n % 7);
      const double sax = std::sin(ax), cax = std::cos(ax), say = std::sin(ay), cay = std::cos(ay);
      const double sa = std::sin(a), ca = std::cos(a);
      const double m[3][3] = {
          {cay * ca, cay * sa, say},
          {sax * say * ca - cax * sa, sax * say * sa + cax * ca, -sax * cay},
          {-(cax * say * ca + sax * sa), sax * ca - cax * say * sa, cax * cay},
      };
      // Plain row by column product with the parent matrix, computed in double and narrowed to
      // float only when stored.
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
          matrices[n][r][c] =
              static_cast<float>(m[r][0] * parent[0][c] + m[r][1] * parent[1][c] + m[r][2] * parent[2][c]);
    }
    // Marks the matrices as used, so the loop that fills them is not dropped.
    benchmark::DoNotOptimize(matrices);
    t = std::fmod(t + FrameStep, ShowLength);
  }
}
BENCHMARK(BM_ObjectFrame_Limit)->Unit(benchmark::kMicrosecond);

}  // namespace
