#include "GdiGeometricEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kxEffectSurfaces.h"

namespace {

// --- A model of the wipes written from their definitions --------------------------

// Clockwise from straight up, in (0, 360]: the angle of (k dx, dy) with y down.
double ModelClock(double dx, double dy, double k) {
  if (dx == 0) return dy > 0 ? 180 : 360;
  const double a = std::atan2(k * dx, -dy) * 180 / std::numbers::pi;
  return a <= 0 ? a + 360 : a;
}

struct TModel {
  double First = 0, Last = 0, Steps = 1;
  std::function<int32_t(int32_t x, int32_t y)> Arrival;
};

int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The S-curve of the soft band: i x i div 128, mirrored.
int32_t SCurveWeight(int32_t i) { return i < 128 ? i * i / 128 : 255 - (255 - i) * (255 - i) / 128; }

// What the wipe of the case should give on a w x h output for view (vw, vh).
struct TCase {
  const char* Name;
  std::function<TGdiManyEffects*(TEffectSurfaces&, int32_t s, int32_t vw, int32_t vh)> Make;
  std::function<TModel(int32_t s, int32_t w, int32_t h, int32_t vw, int32_t vh)> Model;
};

TModel Simple(double first, double last, double steps, std::function<double(double, double)> m) {
  return {first, last, steps, [=](int32_t x, int32_t y) { return Round(m(x, y) * 256 / steps); }};
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  const auto k = [](int32_t w, int32_t h, int32_t vw, int32_t vh) { return double(vw) * h / (double(vh) * w); };
  for (int32_t v = 1; v <= 4; ++v) {
    cases.push_back({"line",
                     [v](TEffectSurfaces& e, int32_t s, int32_t vw, int32_t vh) {
                       return New<TGdiLine>(e.Output, e.First, e.Second, s, vw, vh, v);
                     },
                     [v, k](int32_t s, int32_t w, int32_t h, int32_t vw, int32_t vh) {
                       const double a = k(w, h, vw, vh);
                       const double last = v <= 2 ? (vw + vh - 2) / 2 : (v == 3 ? vh - 1 : vw - 1);
                       return Simple(-s, last, s + 1, [=](double x, double y) {
                         return v == 1 ? 0.5 * (a * (w - x) + (h - y)) : v == 2 ? 0.5 * (a * (w - x) + y) : v == 3 ? y : a * x;
                       });
                     }});
    cases.push_back({"double line",
                     [v](TEffectSurfaces& e, int32_t s, int32_t vw, int32_t vh) {
                       return New<TGdiDoubleLine>(e.Output, e.First, e.Second, s, vw, vh, v);
                     },
                     [v, k](int32_t s, int32_t w, int32_t h, int32_t vw, int32_t vh) {
                       const double a = k(w, h, vw, vh), cx = w / 2, cy = h / 2;
                       const double last = v <= 2 ? (vw + vh - 2) / 4 : (v == 3 ? (vh - 1) / 2 : (vw - 1) / 2);
                       return Simple(-s, last, s + 1, [=](double x, double y) {
                         const double dx = x - cx, dy = y - cy;
                         return v == 1 ? 0.5 * std::fabs(dy + a * dx)
                                : v == 2 ? 0.5 * std::fabs(dy - a * dx)
                                : v == 3 ? std::fabs(dy)
                                         : a * std::fabs(dx);
                       });
                     }});
  }
  cases.push_back({"circle",
                   [](TEffectSurfaces& e, int32_t s, int32_t vw, int32_t vh) {
                     return New<TGdiCircle>(e.Output, e.First, e.Second, s, vw, vh, 5, 30);
                   },
                   [k](int32_t s, int32_t w, int32_t h, int32_t vw, int32_t vh) {
                     const double a = k(w, h, vw, vh), cx = 5, cy = 30;
                     const double fy = cy > h ? cy - h : 0;  // the centre lies below a picture of 29 rows
                     const double first = std::sqrt(fy * fy) - (s + 1);
                     const double mx = std::max(cx, w - cx) * a, my = std::max(cy, h - cy);
                     return Simple(first, std::sqrt(mx * mx + my * my), s + 1, [=](double x, double y) {
                       return std::hypot(a * (x - cx), y - cy);
                     });
                   }});
  cases.push_back({"square",
                   [](TEffectSurfaces& e, int32_t s, int32_t vw, int32_t vh) {
                     return New<TGdiSquare>(e.Output, e.First, e.Second, s, vw, vh);
                   },
                   [k](int32_t s, int32_t w, int32_t h, int32_t vw, int32_t vh) {
                     const double a = k(w, h, vw, vh), cx = w / 2, cy = h / 2, steps = s + 1;
                     return TModel{double(-s), double((vw + vh - 2) / 4), steps, [=](int32_t x, int32_t y) {
                                     return Round(0.5 * a * std::fabs(x - cx) * 256 / steps) +
                                            Round(0.5 * std::fabs(y - cy) * 256 / steps);
                                   }};
                   }});
  cases.push_back({"rectangle",
                   [](TEffectSurfaces& e, int32_t s, int32_t vw, int32_t vh) {
                     return New<TGdiRectangle>(e.Output, e.First, e.Second, s, vw, vh);
                   },
                   [k](int32_t s, int32_t w, int32_t h, int32_t vw, int32_t vh) {
                     const double a = k(w, h, vw, vh), cx = w / 2, cy = h / 2;
                     return Simple(-s, std::min(vw - 1, vh - 1) / 2 + 1, s + 1, [=](double x, double y) {
                       return std::min(a * (cx - std::fabs(x - cx)), cy - std::fabs(y - cy));
                     });
                   }});
  cases.push_back({"arrow",
                   [](TEffectSurfaces& e, int32_t s, int32_t vw, int32_t vh) {
                     return New<TGdiArrow>(e.Output, e.First, e.Second, s, vw, vh);
                   },
                   [k](int32_t s, int32_t w, int32_t h, int32_t vw, int32_t vh) {
                     const double a = k(w, h, vw, vh), cx = w / 2, cy = h / 2;
                     const int32_t g = int32_t(2 * std::atan(s / 2.0 / std::hypot(w / 4, h / 4)) * 180 / std::numbers::pi);
                     return Simple(-(g + 1), 360, g + 1, [=](double x, double y) { return ModelClock(x - cx, y - cy, a); });
                   }});
  for (int32_t v = 1; v <= 8; ++v)
    cases.push_back({"broom",
                     [v](TEffectSurfaces& e, int32_t s, int32_t vw, int32_t vh) {
                       return New<TGdiBroom>(e.Output, e.First, e.Second, s, vw, vh, v, 6);
                     },
                     [v, k](int32_t s0, int32_t w, int32_t h, int32_t vw, int32_t vh) {
                       const double a = k(w, h, vw, vh), b = 6, hw = w / 2, hh = h / 2;
                       const double pivots[8][2] = {{w + b, hh},      {-b - 1, hh},  {hw, -b - 1},
                                                    {hw, h + b},      {w + b, h + b},   {w + b, -b - 1},
                                                    {-b - 1, h + b},     {-b - 1, -b - 1}};
                       const double px = pivots[v - 1][0], py = pivots[v - 1][1];
                       const double s = v <= 2 ? std::nearbyint(s0 / a) : s0;
                       const double deg = 180 / std::numbers::pi;
                       const int32_t g = int32_t(2 * std::atan(s / 2 / std::hypot(w / 2 - px, h / 2 - py)) * deg);
                       const int32_t n = g + 1;
                       const int32_t t = int32_t(v <= 2 ? std::atan(b / py) * deg
                                                 : v <= 4 ? std::atan(b / px) * deg
                                                          : std::atan(b / (b + h)) * deg);
                       const int32_t o = int32_t(std::atan(b / (b + w)) * deg);
                       const double ranges[8][2] = {{t - n + 180.0, 360.0 - t}, {t - n + 0.0, 180.0 - t},
                                                    {t - n + 90.0, 270.0 - t},  {t - n + 270.0, 450.0 - t},
                                                    {o - n + 270.0, 360.0 - t}, {t - n + 180.0, 270.0 - o},
                                                    {t - n + 0.0, 90.0 - o},    {o - n + 90.0, 180.0 - t}};
                       return Simple(ranges[v - 1][0], ranges[v - 1][1], n, [=](double x, double y) {
                         const double c = ModelClock(x - px, y - py, a);
                         return v == 4 && x > px ? c + 360 : c;
                       });
                     }});
  return cases;
}

// The output the rule gives at position p for the effect's arrival values.
TPixel Expected(const TGdiManyEffects& e, const TEffectSurfaces& s, int32_t x, int32_t y, float p, double steps) {
  const int64_t f = std::llrint(std::trunc(p) * 256.0 / steps);
  const int64_t i = e.ArrivalAt(x, y) - f;
  const TPixel a = PixelAt(*s.First, x, y), b = PixelAt(*s.Second, x, y);
  if (i < 0) return a;
  if (i > 255) return b;
  const int32_t w = SCurveWeight(static_cast<int32_t>(i));
  TPixel r;
  for (int32_t c = 0; c < 3; ++c)
    r[c] = static_cast<uint8_t>(b[c] + static_cast<int32_t>(std::floor((256.0 - w) * (a[c] - b[c]) / 256)));
  return r;
}

}  // namespace

// One blended row by each kernel against the rule: lengths 0 to 50 (the
// vector kernel's steps of 16 and its tails), fronts near 0 and near the
// vector kernel's bound, values before, in and beyond the band; the bytes
// around the row stay as they were.
TEST(GdiWipes, TheBandKernelsFollowTheBlendRule) {
  std::mt19937 random(5);
  std::vector<uint16_t> weights;
  using TKernel = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const int32_t*, int64_t, int32_t,
                           std::vector<uint16_t>&);
  std::vector<std::pair<const char*, TKernel>> kernels = {{"plain", &BlendBandPlain}};
#ifdef KX_HAVE_SSE2_KERNELS
  kernels.push_back({"SSE2", &BlendBandSSE2});
#endif
  for (const int64_t f : {int64_t{0}, int64_t{-77}, int64_t{5000}, (int64_t{1} << 30) - 300, -(int64_t{1} << 30) + 300})
    for (int32_t pixels = 0; pixels <= 50; ++pixels) {
      std::vector<int32_t> arrivals(static_cast<size_t>(pixels));
      for (int32_t& v : arrivals) v = static_cast<int32_t>(f + static_cast<int32_t>(random() % 600) - 200);
      std::vector<uint8_t> a(static_cast<size_t>(pixels) * 3), b(a.size()), expected(a.size() + 32);
      for (uint8_t* v : {a.data(), b.data()})
        for (size_t k = 0; k < a.size(); ++k) v[k] = static_cast<uint8_t>(random());
      for (uint8_t& v : expected) v = static_cast<uint8_t>(random());
      const std::vector<uint8_t> before = expected;
      for (int32_t x = 0; x < pixels; ++x) {
        const int64_t i = arrivals[static_cast<size_t>(x)] - f;
        const int32_t w = i < 0 ? 256 : i > 255 ? 0 : 256 - SCurveWeight(static_cast<int32_t>(i));
        for (size_t c = 0; c < 3; ++c) {
          const size_t k = 3 * static_cast<size_t>(x) + c;
          expected[16 + k] = static_cast<uint8_t>(b[k] + static_cast<int32_t>(std::floor(w * (a[k] - b[k]) / 256.0)));
        }
      }
      for (const auto& [name, kernel] : kernels) {
        std::vector<uint8_t> out = before;
        kernel(out.data() + 16, a.data(), b.data(), arrivals.data(), f, pixels, weights);
        EXPECT_EQ(out, expected) << name << ", " << pixels << " pixels at front " << f;
      }
    }
}

// Arrival values and ranges of every wipe against the model, at an aspect of 1
// and of 50 / 37, with soft widths 0 and 5.
TEST(GdiWipes, ArrivalValuesAndRangesFollowTheMeasures) {
  const int32_t w = 37, h = 29;
  for (const TCase& c : Cases())
    for (const int32_t vw : {37, 50})
      for (const int32_t s : {0, 5}) {
        TEffectSurfaces e(w, h);
        TOwned<TGdiManyEffects> effect(c.Make(e, s, vw, h));
        const TModel m = c.Model(s, w, h, vw, h);
        SCOPED_TRACE(testing::Message() << c.Name << " view " << vw << " soft " << s);
        EXPECT_EQ(effect->FirstPosition(), static_cast<int32_t>(static_cast<float>(m.First)));
        EXPECT_EQ(effect->LastPosition(), static_cast<int32_t>(static_cast<float>(m.Last)));
        int32_t wrong = 0;
        for (int32_t y = 0; y < 32; ++y)
          for (int32_t x = 0; x < 40; ++x) wrong += effect->ArrivalAt(x, y) != m.Arrival(x, y);
        EXPECT_EQ(wrong, 0);
      }
}

namespace {
// A generator whose sequence the test knows: 0, step, 2 step ... modulo the range.
class TCountingRandom : public TMosaicRandom {
public:
  explicit TCountingRandom(int32_t step) : FStep(step) {}
  void Seed() override { FNext = 0; ++Seeds; }
  int32_t Next(int32_t range) override {
    const int32_t v = static_cast<int32_t>(FNext % range);
    FNext += FStep;
    return v;
  }
  int32_t Seeds = 0;

private:
  int64_t FNext = 0;
  int32_t FStep;
};
}  // namespace

// Each cell's range, taken from a few of its pixels, is the smallest and the
// largest value of all 64: every wipe at pictures of whole and partial cells,
// at two aspects, circles about centres inside, on a cell's edge and outside,
// mosaics of grid cells narrower and wider than a cell. The frames decide by
// the ranges which cells they copy and blend.
TEST(GdiWipes, CellRangesAreTheSmallestAndLargestValueOfTheirPixels) {
  struct TSize {
    int32_t W, H;
  };
  using TMake = std::function<TGdiManyEffects*(TEffectSurfaces&, int32_t vw, int32_t vh)>;
  std::vector<std::pair<std::string, TMake>> wipes;
  const std::vector<TCase> cases = Cases();
  for (const TCase& c : cases)
    wipes.push_back({c.Name, [&c](TEffectSurfaces& e, int32_t vw, int32_t vh) { return c.Make(e, 4, vw, vh); }});
  for (const auto& centre : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {8, 16}, {13, 11}, {-20, 50}, {71, -3}}) {
    const int32_t cx = centre.first, cy = centre.second;
    wipes.push_back({"circle about " + std::to_string(cx) + ", " + std::to_string(cy),
                     [cx, cy](TEffectSurfaces& e, int32_t vw, int32_t vh) {
                       return New<TGdiCircle>(e.Output, e.First, e.Second, 4, vw, vh, cx, cy);
                     }});
  }
  for (const int32_t v : {1, 4, 5, 8})
    wipes.push_back({"broom offset 0 variant " + std::to_string(v), [v](TEffectSurfaces& e, int32_t vw, int32_t vh) {
                       return New<TGdiBroom>(e.Output, e.First, e.Second, 9, vw, vh, v, 0);
                     }});
  static TCountingRandom random(37);
  for (const auto& grid : std::vector<std::pair<int32_t, int32_t>>{{7, 5}, {3, 2}, {50, 40}, {0, 3}}) {
    const int32_t dx = grid.first, dy = grid.second;
    wipes.push_back({"mosaic " + std::to_string(dx) + " x " + std::to_string(dy),
                     [dx, dy](TEffectSurfaces& e, int32_t, int32_t) {
                       return New<TGdiRandomEffect>(e.Output, e.First, e.Second, dx, dy, 3, random);
                     }});
  }
  for (const TSize size : {TSize{37, 29}, TSize{64, 48}, TSize{17, 9}})
    for (const int32_t vw : {size.W, size.W * 3 / 2})
      for (const auto& [name, make] : wipes) {
        TEffectSurfaces e(size.W, size.H);
        TOwned<TGdiManyEffects> effect(make(e, vw, size.H));
        int32_t wrong = 0;
        for (int32_t r = 0; r < e.Output->GetRowCount(); ++r)
          for (int32_t c = 0; c < e.Output->GetColumnCount(); ++c) {
            int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
            for (int32_t y = 8 * r; y < 8 * r + 8; ++y)
              for (int32_t x = 8 * c; x < 8 * c + 8; ++x) {
                lo = std::min(lo, effect->ArrivalAt(x, y));
                hi = std::max(hi, effect->ArrivalAt(x, y));
              }
            wrong += effect->CellRangeAt(c, r) != std::make_pair(lo, hi);
          }
        EXPECT_EQ(wrong, 0) << name << " variant " << effect->Variant() << " on " << size.W << " x " << size.H
                            << ", view " << vw;
      }
}

// Frames forward, backward, repeated and jumping: every pixel is what the rule
// gives, however the cells were carried from the frame before.
TEST(GdiWipes, EveryFrameFollowsTheRuleWhateverTheOrder) {
  for (const TCase& c : Cases()) {
    TEffectSurfaces e(37, 29);
    TOwned<TGdiManyEffects> effect(c.Make(e, 4, 37, 29));
    const double steps = c.Model(4, 37, 29, 37, 29).Steps;
    const float a = static_cast<float>(effect->FirstPosition()), b = static_cast<float>(effect->LastPosition());
    const float fractions[] = {0, 0.1f, 0.2f, 0.2f, 0.5f, 0.3f, 0.9f, 1, 0.6f, 0.61f, 0, 1};
    for (const float f : fractions) {
      const float p = a + f * (b - a);
      effect->Render(p);
      int32_t wrong = 0;
      for (int32_t y = 0; y < 29; ++y)
        for (int32_t x = 0; x < 37; ++x) wrong += PixelAt(*e.Output, x, y) != Expected(*effect, e, x, y, p, steps);
      EXPECT_EQ(wrong, 0) << c.Name << " at " << f;
    }
  }
}

// A slide that changes under a wipe reaches the output through its dirty cells;
// an unchanged one costs no copy.
TEST(GdiWipes, ChangedSourceCellsReachTheOutput) {
  TEffectSurfaces e(64, 48);
  TOwned<TGdiLine> line(New<TGdiLine>(e.Output, e.First, e.Second, 8, 64, 48, 4));
  line->Render(20);
  TOwned<TEffDIB> before(e.Output->DIB()->Copy());
  line->Render(20);
  EXPECT_EQ(std::memcmp(before->Bits(), e.Output->DIB()->Bits(), static_cast<size_t>(before->Stride()) * 48), 0);
  // New pixels on both sides of the front, each marked where it was drawn.
  Paint(*e.First, [](int32_t x, int32_t y) { return TPixel{1, static_cast<uint8_t>(x), static_cast<uint8_t>(y)}; });
  Paint(*e.Second, [](int32_t x, int32_t y) { return TPixel{2, static_cast<uint8_t>(y), static_cast<uint8_t>(x)}; });
  e.First->MarkDirty({0, 0, 8, 8});
  e.Second->MarkDirty({56, 40, 64, 48});
  line->Render(20);
  EXPECT_EQ(PixelAt(*e.Output, 3, 3), (TPixel{1, 3, 3}));
  EXPECT_EQ(PixelAt(*e.Output, 60, 44), (TPixel{2, 44, 60}));
  EXPECT_EQ(PixelAt(*e.Output, 60, 3), SecondPattern(60, 3));  // not marked: still the old picture
  EXPECT_EQ(PixelAt(*e.Output, 3, 44), FirstPattern(3, 44));
}

// Frames at random positions while random cells of both inputs change, some
// of them marked and some not, against a model of the cells: a cell that
// either front (this frame's or the last one's) reaches is drawn again by the
// rule; a cell wholly on one side takes that input's marked changes and keeps
// its pixels otherwise. The output's dirty cells are exactly those drawn.
TEST(GdiWipes, CellsCarryExactlyTheMarkedChangesOfTheirSide) {
  std::mt19937 random(11);
  for (const TCase& c : Cases()) {
    const int32_t w = 37, h = 29;
    TEffectSurfaces e(w, h);
    TOwned<TGdiManyEffects> effect(c.Make(e, 4, w, h));
    const double steps = c.Model(4, w, h, w, h).Steps;
    const int32_t columns = e.Output->GetColumnCount(), rows = e.Output->GetRowCount();
    std::vector<TPixel> model(static_cast<size_t>(w) * h, TPixel{0, 0, 0});
    const float a = static_cast<float>(effect->FirstPosition()), b = static_cast<float>(effect->LastPosition());
    int64_t f0 = 0;
    for (int32_t frame = 0; frame < 40; ++frame) {
      // Changed cells: painted a new colour, marked or not.
      for (TGdiEffSurface* input : {e.First, e.Second})
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t cc = static_cast<int32_t>(random() % columns), cr = static_cast<int32_t>(random() % rows);
          const TPixel colour{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
          for (int32_t y = 8 * cr; y < std::min(8 * cr + 8, h); ++y)
            for (int32_t x = 8 * cc; x < std::min(8 * cc + 8, w); ++x)
              std::memcpy(input->DIB()->Row(y) + 3 * x, colour.data(), 3);
          if (random() % 2) input->MarkDirty({8 * cc, 8 * cr, 8 * cc + 8, 8 * cr + 8});
        }
      std::vector<uint8_t> firstMarked(static_cast<size_t>(columns) * rows), secondMarked(firstMarked.size());
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t cc = 0; cc < columns; ++cc) {
          firstMarked[static_cast<size_t>(r * columns + cc)] = e.First->Cell(cc, r).Dirty;
          secondMarked[static_cast<size_t>(r * columns + cc)] = e.Second->Cell(cc, r).Dirty;
        }
      const float p = std::trunc(a + static_cast<float>(random() % 1001) / 1000 * (b - a));
      const int64_t f = std::llrint(p * 256.0 / steps);
      effect->Render(p);
      int32_t wrongPixels = 0, wrongCells = 0;
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t cc = 0; cc < columns; ++cc) {
          int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
          for (int32_t y = 8 * r; y < 8 * r + 8; ++y)
            for (int32_t x = 8 * cc; x < 8 * cc + 8; ++x) {
              lo = std::min(lo, effect->ArrivalAt(x, y));
              hi = std::max(hi, effect->ArrivalAt(x, y));
            }
          const size_t k = static_cast<size_t>(r * columns + cc);
          const bool beforeBoth = hi < std::min(f, f0), beyondBoth = lo > std::max(f, f0) + 256;
          const bool drawn = (!beforeBoth && !beyondBoth) || (beforeBoth && firstMarked[k]) || (beyondBoth && secondMarked[k]);
          wrongCells += (e.Output->Cell(cc, r).Dirty != 0) != drawn;
          for (int32_t y = 8 * r; y < std::min(8 * r + 8, h); ++y)
            for (int32_t x = 8 * cc; x < std::min(8 * cc + 8, w); ++x) {
              TPixel& m = model[static_cast<size_t>(y * w + x)];
              if (drawn) m = Expected(*effect, e, x, y, p, steps);
              wrongPixels += PixelAt(*e.Output, x, y) != m;
            }
        }
      EXPECT_EQ(wrongPixels, 0) << c.Name << " variant " << effect->Variant() << ", frame " << frame << " at " << p;
      EXPECT_EQ(wrongCells, 0) << c.Name << " variant " << effect->Variant() << ", frame " << frame << " at " << p;
      e.Output->ResetCells();  // as the blit does
      f0 = f;
    }
  }
}

// The cases the definitions single out, and the ends of the range.
TEST(GdiWipes, EdgeCasesOfTheRanges) {
  const TPainter red = [](int32_t, int32_t) { return TPixel{0, 0, 255}; };
  const TPainter blue = [](int32_t, int32_t) { return TPixel{255, 0, 0}; };
  const auto everywhere = [](const TGdiEffSurface& s, const TPixel& c) {
    for (int32_t y = 0; y < s.Height(); ++y)
      for (int32_t x = 0; x < s.Width(); ++x)
        if (PixelAt(s, x, y) != c) return false;
    return true;
  };
  {
    // A circle about a centre inside starts with the second input everywhere.
    TEffectSurfaces e(40, 30, red, blue);
    TOwned<TGdiCircle> circle(New<TGdiCircle>(e.Output, e.First, e.Second, 6, 40, 30, 20, 15));
    EXPECT_EQ(circle->FirstPosition(), -7);
    circle->Render(-7);
    EXPECT_TRUE(everywhere(*e.Output, {255, 0, 0}));
  }
  {
    // The line from the left ends with the first input everywhere.
    TEffectSurfaces e(40, 30, red, blue);
    TOwned<TGdiLine> line(New<TGdiLine>(e.Output, e.First, e.Second, 6, 40, 30, 4));
    line->Render(39);
    EXPECT_TRUE(everywhere(*e.Output, {0, 0, 255}));
    // Positions past either end, infinities and NaN are the ends themselves.
    line->Render(1e9f);
    EXPECT_TRUE(everywhere(*e.Output, {0, 0, 255}));
    line->Render(-std::numeric_limits<float>::infinity());
    const TPixel start = PixelAt(*e.Output, 39, 29);
    EXPECT_EQ(start, (TPixel{255, 0, 0}));
    line->Render(std::nanf(""));
    EXPECT_EQ(PixelAt(*e.Output, 39, 29), start);
    line->Render(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(everywhere(*e.Output, {0, 0, 255}));
  }
  {
    // A negative soft width is 0, for the clock hand's band too.
    TEffectSurfaces e(40, 30);
    TOwned<TGdiArrow> arrow(New<TGdiArrow>(e.Output, e.First, e.Second, -50, 40, 30));
    EXPECT_EQ(arrow->FirstPosition(), -1);
    TOwned<TGdiLine> line(New<TGdiLine>(e.Output, e.First, e.Second, -50, 40, 30, 3));
    EXPECT_EQ(line->FirstPosition(), 0);
    EXPECT_EQ(line->ArrivalAt(0, 29), 29 * 256);
  }
  {
    // A centre and a broom offset at the ends of int32 give finite values.
    TEffectSurfaces e(16, 16);
    TOwned<TGdiCircle> circle(New<TGdiCircle>(e.Output, e.First, e.Second, 3, 16, 16, INT32_MAX, INT32_MIN));
    circle->Render(0);
    TOwned<TGdiBroom> broom(New<TGdiBroom>(e.Output, e.First, e.Second, 3, 16, 16, 5, INT32_MAX));
    broom->Render(100);
    TOwned<TGdiBroom> back(New<TGdiBroom>(e.Output, e.First, e.Second, 3, 16, 16, 1, INT32_MIN));
    back->Render(100);
  }
}


// Mosaic cells take their values in grid order; SC picks the value range, a
// grid below one cell switches only at the end.
TEST(GdiWipes, MosaicCellsAndTheirRanges) {
  struct TMosaicCase {
    int32_t DX, DY, SC, Step;
    int32_t First, Last;
    std::vector<int32_t> Corners;  // top left, top right, bottom left, bottom right
  };
  const TMosaicCase cases[] = {
      // 4 x 3 cells of 10 x 10 pixels over 40 x 30; values 0, 7, 14 ... of range 100 x 3.
      {4, 3, 3, 7, -256, 77, {0, 21, 56, 77}},
      // SC 100 is a range of 1000000.
      {2, 2, 100, 400000, -256, 800000, {0, 400000, 800000, 200000}},
      // DX capped at the width: 40 columns of one pixel.
      {1000, 1, 50, 1, -256, 39, {0, 39, 0, 39}},
      // SC 0 is a range of 1: every cell 0, a fade over the whole run.
      {3, 3, 0, 5, -256, 0, {0, 0, 0, 0}},
      // No grid: nothing before the end.
      {0, 5, 3, 1, -256, 299, {299, 299, 299, 299}},
  };
  for (const TMosaicCase& c : cases) {
    TEffectSurfaces e(40, 30);
    TCountingRandom random(c.Step);
    TOwned<TGdiRandomEffect> mosaic(New<TGdiRandomEffect>(e.Output, e.First, e.Second, c.DX, c.DY, c.SC, random));
    SCOPED_TRACE(testing::Message() << c.DX << " x " << c.DY << " sc " << c.SC);
    EXPECT_EQ(mosaic->FirstPosition(), c.First);
    EXPECT_EQ(mosaic->LastPosition(), c.Last);
    EXPECT_EQ(mosaic->ArrivalAt(0, 0), c.Corners[0]);
    EXPECT_EQ(mosaic->ArrivalAt(39, 0), c.Corners[1]);
    EXPECT_EQ(mosaic->ArrivalAt(0, 29), c.Corners[2]);
    EXPECT_EQ(mosaic->ArrivalAt(39, 29), c.Corners[3]);
  }
  // Without a grid the output is the second input until the very end.
  TEffectSurfaces e(40, 30);
  TCountingRandom random(1);
  TOwned<TGdiRandomEffect> mosaic(New<TGdiRandomEffect>(e.Output, e.First, e.Second, 5, 0, 3, random));
  EXPECT_EQ(random.Seeds, 0);
  mosaic->Render(20);
  EXPECT_EQ(PixelAt(*e.Output, 7, 7), SecondPattern(7, 7));
  mosaic->Render(299);
  EXPECT_EQ(PixelAt(*e.Output, 7, 7), FirstPattern(7, 7));
}
