#include "GdiGeometricEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "kxSCurve.h"
#include "kxSaturate.h"
#include "qpExceptions.h"

namespace {

constexpr double Degrees = 180 / std::numbers::pi;

// atan(num / den) in degrees; a zero denominator gives the limit (90 with the
// numerator's sign, 0 for 0 / 0) instead of a NaN.
double AtanDegrees(double num, double den) {
  if (den == 0) return num > 0 ? 90 : (num < 0 ? -90 : 0);
  return std::atan(num / den) * Degrees;
}

// The angular width of the soft band of s pixels seen from distance d:
// trunc(2 atan(s / 2 / d)) in degrees.
int32_t BandDegrees(double s, double d) { return TruncToInt32(2 * AtanDegrees(s / 2, d)); }

int32_t ClampedSoftWidth(int32_t s) { return std::max(s, 0); }

// The weight of the first input for a pixel i = arrival - front steps into the
// band, entry i + 1: all of it before the band (i < 0), none beyond (i > 255),
// 256 - S-curve between. A weight of 256 or 0 gives that input's byte exactly,
// so one formula serves the whole run without a branch per pixel.
constexpr std::array<uint16_t, 258> BuildBandWeights() {
  std::array<uint16_t, 258> w{};
  w[0] = 256;
  for (size_t i = 0; i < 256; ++i) w[i + 1] = static_cast<uint16_t>(256 - SCurveTable[i]);
  w[257] = 0;
  return w;
}
constexpr std::array<uint16_t, 258> BandWeights = BuildBandWeights();

// out[k] = ((256 - w[k]) x s[k] + w[k] x p[k]) / 256 floored, which is
// S + floor(w x (P - S) / 256); the sum is at most 256 x 255, so it is exact in
// 16 bits.
void BlendWeighted(uint8_t* __restrict out, const uint8_t* __restrict p, const uint8_t* __restrict s,
                   const uint16_t* __restrict w, size_t count) {
  for (size_t k = 0; k < count; ++k)
    out[k] = static_cast<uint8_t>(static_cast<uint16_t>((256 - w[k]) * s[k] + w[k] * p[k]) >> 8);
}

}  // namespace

double ClockAngle(double x, double y, double px, double py, double k) {
  if (x == px) return y > py ? 180 : 360;
  const double a = std::atan((y - py) / (k * (x - px))) * Degrees;
  return x > px ? a + 90 : a + 270;
}

// --- TGdiManyEffects ---------------------------------------------------------------

TGdiManyEffects::TGdiManyEffects(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                                 int32_t viewWidth, int32_t viewHeight)
    : TGdiEffect(output, first, second) {
  const double k = static_cast<float>((static_cast<double>(viewWidth) * output->Height()) /
                                      (static_cast<double>(viewHeight) * output->Width()));
  FAspect = std::isfinite(k) && k > 0 ? k : 1;
  FCentreX = Width() / 2;
  FCentreY = Height() / 2;
  FStride = output->GetColumnCount() * 8;
}

void TGdiManyEffects::SetBand(int64_t softWidth) {
  FBandSteps = std::max<int64_t>(softWidth, 0) + 1;
  FUnit = 1.0 / static_cast<double>(FBandSteps);
}

int32_t TGdiManyEffects::Arrival(double m) const { return RoundToInt32(m * 256 * FUnit); }

template <class M>
void TGdiManyEffects::FillArrivals(M&& measure) {
  const int32_t rows = FOutput->GetRowCount() * 8;
  FArrivals.resize(static_cast<size_t>(FStride) * static_cast<size_t>(rows));
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < FStride; ++x) FArrivals[Index(x, y)] = Arrival(measure(x, y));
  ComputeCellRanges();
}

template <class A, class B>
void TGdiManyEffects::FillArrivalSums(A&& a, B&& b) {
  const int32_t rows = FOutput->GetRowCount() * 8;
  FArrivals.resize(static_cast<size_t>(FStride) * static_cast<size_t>(rows));
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < FStride; ++x)
      FArrivals[Index(x, y)] = SaturatedSum(Arrival(a(x, y)), Arrival(b(x, y)));
  ComputeCellRanges();
}

void TGdiManyEffects::ComputeCellRanges() {
  const int32_t columns = FOutput->GetColumnCount(), rows = FOutput->GetRowCount();
  FRanges.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), {INT32_MAX, INT32_MIN});
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      TCellRange& range = FRanges[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
      for (int32_t y = 8 * r; y < 8 * r + 8; ++y)
        for (int32_t x = 8 * c; x < 8 * c + 8; ++x) {
          const int32_t v = FArrivals[Index(x, y)];
          range.Min = std::min(range.Min, v);
          range.Max = std::max(range.Max, v);
        }
    }
}

TGdiManyEffects::TCellState TGdiManyEffects::StateOf(const TCellRange& range, int64_t f, int64_t f0) const {
  if (range.Max >= f && range.Min <= f + 256) return TCellState::Blend;
  if (f0 < f && f >= range.Min && range.Max >= f0) return TCellState::NewlyFirst;
  if (f0 >= f && f0 + 256 >= range.Min && range.Max >= f + 256) return TCellState::NewlySecond;
  return TCellState::None;
}

void TGdiManyEffects::BlendRun(int32_t row, int32_t first, int32_t end, int64_t f) {
  TEffDIB &out = OutputDIB(), &a = FirstDIB(), &b = SecondDIB();
  const int32_t x0 = 8 * first, x1 = std::min(8 * end, Width());
  const int32_t y1 = std::min(8 * row + 8, Height());
  const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
  FWeights.resize(bytes);
  for (int32_t y = 8 * row; y < y1; ++y) {
    // The weights of the row's pixels byte by byte first, so that the blend
    // itself is one loop the compiler makes a vector loop.
    const int32_t* values = &FArrivals[Index(x0, y)];
    uint16_t* w = FWeights.data();
    for (int32_t x = x0; x < x1; ++x, w += 3) {
      const int64_t i = std::clamp<int64_t>(values[static_cast<ptrdiff_t>(x - x0) * 8] - f, -1, 256);
      w[0] = w[1] = w[2] = BandWeights[static_cast<size_t>(i + 1)];
    }
    BlendWeighted(out.Row(y) + static_cast<ptrdiff_t>(x0) * 3, a.Row(y) + static_cast<ptrdiff_t>(x0) * 3,
                  b.Row(y) + static_cast<ptrdiff_t>(x0) * 3, FWeights.data(), bytes);
  }
}

void TGdiManyEffects::RenderAt(float position) {
  FPosition = TruncToInt32(position);
  const int64_t f = RoundToInt64(FPosition * 256.0 * FUnit);
  const int64_t f0 = RoundToInt64(FPreviousPosition * 256.0 * FUnit);
  const int64_t lo = std::min(f, f0), hi = std::max(f, f0) + 256;
  const int32_t columns = FOutput->GetColumnCount(), rows = FOutput->GetRowCount();
  for (int32_t r = 0; r < rows; ++r) {
    int32_t runStart = -1;
    for (int32_t c = 0; c <= columns; ++c) {
      TCellState state = TCellState::None;
      if (c < columns) {
        const TCellRange& range = FRanges[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
        TGdiCell &one = FFirstInput->Cell(c, r), &two = FSecondInput->Cell(c, r), &out = FOutput->Cell(c, r);
        // Cells wholly on one side need only that side's changes.
        if (range.Max < lo) two.Dirty = 0;
        if (range.Min > hi) one.Dirty = 0;
        out.Dirty = one.Dirty | two.Dirty;
        if (range.Max >= lo && range.Min <= hi) out.Dirty = 1;
        state = StateOf(range, f, f0);
        if (state == TCellState::Blend) {
          one.Dirty = two.Dirty = 0;
        } else if (state == TCellState::NewlyFirst) {
          one.Dirty = 1;
          two.Dirty = 0;
        } else if (state == TCellState::NewlySecond) {
          two.Dirty = 1;
          one.Dirty = 0;
        }
      }
      if (state == TCellState::Blend && runStart < 0) runStart = c;
      if (state != TCellState::Blend && runStart >= 0) {
        BlendRun(r, runStart, c, f);
        runStart = -1;
      }
    }
  }
  FFirstInput->CopyDirtyTo(OutputDIB());
  FSecondInput->CopyDirtyTo(OutputDIB());
  FPreviousPosition = FPosition;
}

// --- The wipes ----------------------------------------------------------------------

TGdiCircle::TGdiCircle(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                       int32_t viewWidth, int32_t viewHeight, int32_t centreX, int32_t centreY)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double k = FAspect, w = Width(), h = Height(), cx = centreX, cy = centreY;
  FCentreX = centreX;
  FCentreY = centreY;
  SetBand(s);
  const double fx = cx < 0 ? -cx : std::max(cx - w, 0.0), fy = cy < 0 ? -cy : std::max(cy - h, 0.0);
  const double dmin = std::sqrt(k * fx * k * fx + fy * fy);
  const double mx = k * std::max(cx, w - cx), my = std::max(cy, h - cy);
  SetEffectRange(static_cast<float>(dmin - (static_cast<double>(s) + 1)), static_cast<float>(std::sqrt(mx * mx + my * my)));
  FillArrivals([&](int32_t x, int32_t y) {
    const double dx = k * (x - cx), dy = y - cy;
    return std::sqrt(dx * dx + dy * dy);
  });
}

TGdiLine::TGdiLine(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                   int32_t viewWidth, int32_t viewHeight, int32_t variant)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double k = FAspect, w = Width(), h = Height();
  const int64_t vw = viewWidth, vh = viewHeight;
  FVariant = variant;
  SetBand(s);
  const int64_t last = variant <= 2 ? (vw + vh - 2) / 2 : (variant == 3 ? vh - 1 : vw - 1);
  SetEffectRange(static_cast<float>(-s), static_cast<float>(last));
  FillArrivals([&](int32_t x, int32_t y) {
    switch (variant) {
      case 1: return 0.5 * (k * (w - x) + (h - y));
      case 2: return 0.5 * (k * (w - x) + y);
      case 3: return static_cast<double>(y);
      default: return k * x;
    }
  });
}

TGdiDoubleLine::TGdiDoubleLine(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                               int32_t softWidth, int32_t viewWidth, int32_t viewHeight, int32_t variant)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  const int64_t vw = viewWidth, vh = viewHeight;
  FVariant = variant;
  SetBand(s);
  const int64_t last = variant <= 2 ? (vw + vh - 2) / 4 : (variant == 3 ? (vh - 1) / 2 : (vw - 1) / 2);
  SetEffectRange(static_cast<float>(-s), static_cast<float>(last));
  FillArrivals([&](int32_t x, int32_t y) {
    const double dx = x - cx, dy = y - cy;
    switch (variant) {
      case 1: return 0.5 * std::fabs(dy + k * dx);
      case 2: return 0.5 * std::fabs(dy - k * dx);
      case 3: return std::fabs(dy);
      default: return k * std::fabs(dx);
    }
  });
}

TGdiSquare::TGdiSquare(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                       int32_t viewWidth, int32_t viewHeight)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  SetBand(s);
  SetEffectRange(static_cast<float>(-s), static_cast<float>((int64_t{viewWidth} + viewHeight - 2) / 4));
  FillArrivalSums([&](int32_t x, int32_t) { return 0.5 * k * std::fabs(x - cx); },
                  [&](int32_t, int32_t y) { return 0.5 * std::fabs(y - cy); });
}

TGdiRectangle::TGdiRectangle(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                             int32_t softWidth, int32_t viewWidth, int32_t viewHeight)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  SetBand(s);
  SetEffectRange(static_cast<float>(-s),
                 static_cast<float>(std::min(int64_t{viewWidth} - 1, int64_t{viewHeight} - 1) / 2 + 1));
  FillArrivals([&](int32_t x, int32_t y) { return std::min(k * (cx - std::fabs(x - cx)), cy - std::fabs(y - cy)); });
}

TGdiArrow::TGdiArrow(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                     int32_t viewWidth, int32_t viewHeight)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight) {
  const double qx = Width() / 4, qy = Height() / 4;
  const int32_t g = std::max(BandDegrees(ClampedSoftWidth(softWidth), std::sqrt(qx * qx + qy * qy)), 0);
  SetBand(g);
  SetEffectRange(static_cast<float>(-(int64_t{g} + 1)), 360);
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  FillArrivals([&](int32_t x, int32_t y) { return ClockAngle(x, y, cx, cy, k); });
}

TGdiBroom::TGdiBroom(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                     int32_t viewWidth, int32_t viewHeight, int32_t variant, int32_t offset)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight) {
  const double k = FAspect, w = Width(), h = Height(), b = offset;
  const double hw = Width() / 2, hh = Height() / 2;
  // The pivots lie outside the picture by the offset, in 64-bit arithmetic.
  const double right = w + b, left = -b - 1, top = -b - 1, bottom = h + b;
  static const int8_t Sides[8][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  const int32_t v = std::clamp(variant, 1, 8);
  FVariant = v;
  const int8_t sx = Sides[v - 1][0], sy = Sides[v - 1][1];
  const double px = sx > 0 ? right : (sx < 0 ? left : hw), py = sy > 0 ? bottom : (sy < 0 ? top : hh);
  double s = ClampedSoftWidth(softWidth);
  if (v <= 2) s = std::max(RoundHalfEven(s / k), 0.0);
  const int32_t g = std::max(BandDegrees(s, std::hypot(hw - px, hh - py)), 0);
  const int64_t n = int64_t{g} + 1;
  SetBand(g);
  const int64_t t = TruncToInt32(v <= 2   ? AtanDegrees(b, py)
                                 : v <= 4 ? AtanDegrees(b, px)
                                          : AtanDegrees(b, b + h));
  const int64_t o = v >= 5 ? TruncToInt32(AtanDegrees(b, b + w)) : 0;
  static const int16_t Ranges[8][3] = {{180, 0, 360}, {0, 0, 180}, {90, 0, 270}, {270, 0, 450},
                                       {270, 1, 360}, {180, 0, 270}, {0, 0, 90},  {90, 1, 180}};
  // First: (t or o) - n + base; last: end - t, or end - o for 6 and 7.
  const int64_t firstAngle = Ranges[v - 1][1] ? o : t;
  const int64_t lastAngle = v == 6 || v == 7 ? o : t;
  SetEffectRange(static_cast<float>(firstAngle - n + Ranges[v - 1][0]),
                 static_cast<float>(Ranges[v - 1][2] - lastAngle));
  FCentreX = SaturateToInt32(static_cast<int64_t>(px));
  FCentreY = SaturateToInt32(static_cast<int64_t>(py));
  FillArrivals([&](int32_t x, int32_t y) {
    const double a = ClockAngle(x, y, px, py, k);
    return v == 4 && x > px ? a + 360 : a;
  });
}

// --- TGdiRandomEffect ------------------------------------------------------------

void TMosaicRandom::Seed() { Randomize(); }

int32_t TMosaicRandom::Next(int32_t range) { return Random(range); }

TMosaicRandom& ProgramMosaicRandom() {
  static TMosaicRandom random;
  return random;
}

TGdiRandomEffect::TGdiRandomEffect(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                                   int32_t dx, int32_t dy, int32_t sc, TMosaicRandom& random)
    : TGdiManyEffects(output, first, second, output->Width(), output->Height()) {
  FBandSteps = 256;
  FUnit = 1.0 / 256;
  const int32_t range = sc == 100 ? 1000000 : std::max(SaturateToInt32(int64_t{sc} * 100), 1);
  const int32_t w = Width(), h = Height();
  if (dx < 1 || dy < 1) {
    // No grid: nothing changes until the very end, as without mosaic columns.
    SetEffectRange(-256, static_cast<float>(range - 1));
    FillArrivals([range](int32_t, int32_t) { return static_cast<double>(range - 1); });
    return;
  }
  dx = std::min(dx, std::max(w, 1));
  dy = std::min(dy, std::max(h, 1));
  const int32_t cellWidth = (w - 1) / dx + 1, cellHeight = (h - 1) / dy + 1;
  random.Seed();
  std::vector<int32_t> cells(static_cast<size_t>(dx) * static_cast<size_t>(dy));
  int32_t lo = range, hi = 0;
  for (int32_t& value : cells) {
    value = random.Next(range);
    lo = std::min(lo, value);
    hi = std::max(hi, value);
  }
  SetEffectRange(static_cast<float>(int64_t{lo} - 256), static_cast<float>(hi));
  // The unit of 1/256 makes the arrival value the cell's own value.
  FillArrivals([&](int32_t x, int32_t y) {
    const size_t column = static_cast<size_t>(std::min(x / cellWidth, dx - 1));
    return static_cast<double>(cells[static_cast<size_t>(std::min(y / cellHeight, dy - 1)) * static_cast<size_t>(dx) + column]);
  });
}
