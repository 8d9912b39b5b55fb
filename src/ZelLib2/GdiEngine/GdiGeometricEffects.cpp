#include "GdiGeometricEffects.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

#include "kxSCurve.h"
#include "kxSaturate.h"
#include "qpCPUInfo.h"
#include "qpExceptions.h"

#ifdef KX_HAVE_SSE2_KERNELS
#include <emmintrin.h>
#endif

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

// Band kernels take arrival values and a front within this bound, so that
// their differences fit in 32 bits.
constexpr int64_t KernelBound = int64_t{1} << 30;

}  // namespace

void BlendBandPlain(uint8_t* out, const uint8_t* first, const uint8_t* second, const int32_t* arrivals, int64_t f,
                    int32_t pixels, std::vector<uint16_t>& weights) {
  if (pixels <= 0) return;
  const size_t bytes = static_cast<size_t>(pixels) * 3;
  // The weights byte by byte first, so that the blend itself is one loop the
  // compiler makes a vector loop.
  weights.resize(bytes);
  uint16_t* w = weights.data();
  for (int32_t x = 0; x < pixels; ++x, w += 3) {
    const int64_t i = std::clamp<int64_t>(arrivals[x] - f, -1, 256);
    w[0] = w[1] = w[2] = BandWeights[static_cast<size_t>(i + 1)];
  }
  BlendWeighted(out, first, second, weights.data(), bytes);
}

#ifdef KX_HAVE_SSE2_KERNELS
namespace {

// The weights of eight pixels from their steps into the band: 256 - S-curve
// computed rather than looked up (the curve is i x i div 128 mirrored, so with
// j = min(i, 255 - i) it is j x j div 128 below 128 and 255 less that above),
// 256 before the band (-1) and 0 beyond it (256).
__attribute__((target("sse2"))) inline __m128i BandWeights8(const int32_t* arrivals, __m128i front) {
  const __m128i d0 = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(arrivals)), front);
  const __m128i d1 = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(arrivals + 4)), front);
  const __m128i i = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(d0, d1), _mm_set1_epi16(-1)), _mm_set1_epi16(256));
  const __m128i j = _mm_min_epi16(i, _mm_sub_epi16(_mm_set1_epi16(255), i));
  const __m128i q = _mm_srli_epi16(_mm_mullo_epi16(j, j), 7);
  const __m128i low = _mm_cmplt_epi16(i, _mm_set1_epi16(128));
  const __m128i w = _mm_or_si128(_mm_and_si128(low, _mm_sub_epi16(_mm_set1_epi16(256), q)),
                                 _mm_andnot_si128(low, _mm_add_epi16(_mm_set1_epi16(1), q)));
  return _mm_andnot_si128(_mm_cmpeq_epi16(i, _mm_set1_epi16(256)), w);
}

// Eight pixel weights spread over their 24 bytes: (w0 w0 w0 w1 w1 w1 w2 w2),
// (w2 w3 w3 w3 w4 w4 w4 w5), (w5 w5 w6 w6 w6 w7 w7 w7).
__attribute__((target("sse2"))) inline void SpreadWeights(__m128i w, __m128i& a, __m128i& b, __m128i& c) {
  a = _mm_unpacklo_epi64(_mm_shufflelo_epi16(w, _MM_SHUFFLE(1, 0, 0, 0)), _mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 2, 1, 1)));
  b = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_shufflehi_epi16(w, _MM_SHUFFLE(1, 0, 0, 0))),
                                   _mm_castsi128_pd(_mm_shufflelo_epi16(w, _MM_SHUFFLE(3, 3, 3, 2)))));
  c = _mm_unpackhi_epi64(_mm_shufflehi_epi16(w, _MM_SHUFFLE(2, 2, 1, 1)), _mm_shufflehi_epi16(w, _MM_SHUFFLE(3, 3, 3, 2)));
}

// ((256 - w) x s + w x p) >> 8 of eight bytes in 16-bit lanes.
__attribute__((target("sse2"))) inline __m128i Blend8(__m128i p, __m128i s, __m128i w) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, _mm_sub_epi16(_mm_set1_epi16(256), w)), _mm_mullo_epi16(p, w)),
                        8);
}

// 16 bytes of the blend from 16 of each input and their 16 weights.
__attribute__((target("sse2"))) inline __m128i Blend16(__m128i p, __m128i s, __m128i wLow, __m128i wHigh) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_packus_epi16(Blend8(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(s, zero), wLow),
                          Blend8(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(s, zero), wHigh));
}

}  // namespace

__attribute__((target("sse2"))) void BlendBandSSE2(uint8_t* out, const uint8_t* first, const uint8_t* second,
                                                   const int32_t* arrivals, int64_t f, int32_t pixels,
                                                   std::vector<uint16_t>& weights) {
  // Sixteen pixels (48 bytes, three vectors of each picture) a step.
  const __m128i front = _mm_set1_epi32(static_cast<int32_t>(f));
  int32_t x = 0;
  for (; x + 16 <= pixels; x += 16) {
    __m128i w[6];
    SpreadWeights(BandWeights8(arrivals + x, front), w[0], w[1], w[2]);
    SpreadWeights(BandWeights8(arrivals + x + 8, front), w[3], w[4], w[5]);
    const ptrdiff_t at = static_cast<ptrdiff_t>(x) * 3;
    for (int32_t k = 0; k < 3; ++k) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + at + 16 * k));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + at + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16 * k), Blend16(p, s, w[2 * k], w[2 * k + 1]));
    }
  }
  const ptrdiff_t at = static_cast<ptrdiff_t>(x) * 3;
  BlendBandPlain(out + at, first + at, second + at, arrivals + x, f, pixels - x, weights);
}
#endif

double ClockAngle(double x, double y, double px, double py, double k) {
  if (x == px) return y > py ? 180 : 360;
  const double a = std::atan((y - py) / (k * (x - px))) * Degrees;
  return x > px ? a + 90 : a + 270;
}

// --- TGdiManyEffects ---------------------------------------------------------------

TArrivalMemory::TArrivalMemory(size_t count, bool mapNow)
    : Values(std::make_unique_for_overwrite<int32_t[]>(count)), Count(count) {
  if (mapNow) std::fill_n(Values.get(), count, 0);
}

size_t ArrivalCount(const TGdiEffSurface& output) {
  return static_cast<size_t>(output.GetColumnCount()) * static_cast<size_t>(output.GetRowCount()) * 64;
}

TGdiManyEffects::TGdiManyEffects(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                                 int32_t viewWidth, int32_t viewHeight, TSharedArrivals memory)
    : TGdiEffect(output, first, second) {
  const double k = static_cast<float>((static_cast<double>(viewWidth) * output->Height()) /
                                      (static_cast<double>(viewHeight) * output->Width()));
  FAspect = std::isfinite(k) && k > 0 ? k : 1;
  FCentreX = Width() / 2;
  FCentreY = Height() / 2;
  FStride = output->GetColumnCount() * 8;
  // Each cell's values are written when a frame first needs them.
  const size_t count = ArrivalCount(*output);
  FMemory = memory && memory->Count >= count ? std::move(memory) : std::make_shared<TArrivalMemory>(count, false);
  FArrivals = FMemory->Values.get();
  FCellFilled.assign(static_cast<size_t>(output->GetColumnCount()) * static_cast<size_t>(output->GetRowCount()), 0);
}

void TGdiManyEffects::SetBand(int64_t softWidth) {
  FBandSteps = std::max<int64_t>(softWidth, 0) + 1;
  FUnit = 1.0 / static_cast<double>(FBandSteps);
}

int32_t TGdiManyEffects::Arrival(double m) const {
  const double v = m * 256 * FUnit;
#if FLT_EVAL_METHOD == 0
  // Adding and taking away 1.5 x 2^52 rounds to the nearest integer, ties to
  // even, as RoundToInt32 does, without a call for every pixel of a map.
  if (std::fabs(v) < 1073741824.0) {
    constexpr double Shift = 6755399441055744.0;
    return static_cast<int32_t>((v + Shift) - Shift);
  }
#endif
  return RoundToInt32(v);
}

namespace {

// The pixels of a cell's side a .. a + 7 at which a measure that runs one way
// on either side of split can be smallest or largest: both ends and, when the
// split lies inside, the pixels beside it. Returns how many.
int32_t ExtremeCandidates(int32_t a, double split, int32_t (&out)[4]) {
  int32_t n = 0;
  out[n++] = a;
  out[n++] = a + 7;
  if (split > a && split < a + 7) {
    out[n++] = static_cast<int32_t>(std::floor(split));
    out[n++] = static_cast<int32_t>(std::ceil(split));
  }
  return n;
}

}  // namespace

template <class P>
void TGdiManyEffects::ComputeCellRanges(double splitX, double splitY, P&& whole) {
  const int32_t columns = FOutput->GetColumnCount(), rows = FOutput->GetRowCount();
  FRanges.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), {INT32_MAX, INT32_MIN});
  for (int32_t r = 0; r < rows; ++r) {
    int32_t ys[4];
    const int32_t ny = ExtremeCandidates(8 * r, splitY, ys);
    for (int32_t c = 0; c < columns; ++c) {
      TCellRange& range = FRanges[CellIndex(c, r)];
      if (whole(c, r)) {
        range = WholeCellRange(c, r);
        continue;
      }
      int32_t xs[4];
      const int32_t nx = ExtremeCandidates(8 * c, splitX, xs);
      for (int32_t i = 0; i < ny; ++i)
        for (int32_t j = 0; j < nx; ++j) {
          int32_t v;
          MeasureRow(ys[i], xs[j], 1, &v);
          range.Min = std::min(range.Min, v);
          range.Max = std::max(range.Max, v);
        }
    }
  }
}

void TGdiManyEffects::ComputeCellRanges(double splitX, double splitY) {
  ComputeCellRanges(splitX, splitY, [](int32_t, int32_t) { return false; });
}

TGdiManyEffects::TCellRange TGdiManyEffects::WholeCellRange(int32_t column, int32_t row) const {
  TCellRange range{INT32_MAX, INT32_MIN};
  int32_t values[8];
  for (int32_t y = 8 * row; y < 8 * row + 8; ++y) {
    MeasureRow(y, 8 * column, 8, values);
    for (const int32_t v : values) {
      range.Min = std::min(range.Min, v);
      range.Max = std::max(range.Max, v);
    }
  }
  return range;
}

int32_t TGdiManyEffects::ArrivalAt(int32_t x, int32_t y) const {
  if (FCellFilled[CellIndex(x / 8, y / 8)]) return FArrivals[Index(x, y)];
  int32_t v;
  MeasureRow(y, x, 1, &v);
  return v;
}

std::pair<int32_t, int32_t> TGdiManyEffects::CellRangeAt(int32_t column, int32_t row) const {
  const TCellRange& range = FRanges[CellIndex(column, row)];
  return {range.Min, range.Max};
}

void TGdiManyEffects::SetClock(double px, double py, bool plus360Right) { FClock = {px, py, plus360Right}; }

void TGdiManyEffects::ClockRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const {
  MeasureRowBy(
      [this](int32_t x, int32_t yy) {
        const double a = ClockAngle(x, yy, FClock.Px, FClock.Py, FAspect);
        return FClock.Plus360Right && x > FClock.Px ? a + 360 : a;
      },
      y, x0, count, out);
}

void TGdiManyEffects::ComputeClockRanges() {
  // Straight up and down from the pivot the angle jumps (360 above it, 180
  // below): the pivot's column of cells takes all its values.
  ComputeCellRanges(FClock.Px, FClock.Py,
                    [this](int32_t c, int32_t) { return FClock.Px >= 8 * c && FClock.Px <= 8 * c + 7; });
}

void TGdiManyEffects::FillBlendedCells(int32_t r) {
  for (const TCellRun& run : FRuns) {
    if (run.Action != TCellAction::Blend) continue;
    for (int32_t c = run.First; c < run.End; ++c) {
      uint8_t& filled = FCellFilled[CellIndex(c, r)];
      if (filled) continue;
      for (int32_t y = 8 * r; y < 8 * r + 8; ++y) MeasureRow(y, 8 * c, 8, &FArrivals[Index(8 * c, y)]);
      filled = 1;
    }
  }
}

TGdiManyEffects::TCellState TGdiManyEffects::StateOf(const TCellRange& range, int64_t f, int64_t f0) const {
  if (range.Max >= f && range.Min <= f + 256) return TCellState::Blend;
  if (f0 < f && f >= range.Min && range.Max >= f0) return TCellState::NewlyFirst;
  if (f0 >= f && f0 + 256 >= range.Min && range.Max >= f + 256) return TCellState::NewlySecond;
  return TCellState::None;
}

TGdiManyEffects::TCellAction TGdiManyEffects::ActionOf(const TCellRange& range, bool firstChanged,
                                                        bool secondChanged, int64_t f, int64_t f0) const {
  // Cells wholly before both fronts show the first input and cells wholly
  // beyond both the second: they need only that input's changes.
  if (range.Max < std::min(f, f0)) return firstChanged ? TCellAction::CopyFirst : TCellAction::Keep;
  if (range.Min > std::max(f, f0) + 256) return secondChanged ? TCellAction::CopySecond : TCellAction::Keep;
  // A cell that either front reaches is blended, or a front has just passed it.
  switch (StateOf(range, f, f0)) {
    case TCellState::Blend: return TCellAction::Blend;
    case TCellState::NewlyFirst: return TCellAction::CopyFirst;
    case TCellState::NewlySecond: return TCellAction::CopySecond;
    default: return TCellAction::Keep;
  }
}

void TGdiManyEffects::PlanCellRow(int32_t r, int64_t f, int64_t f0) {
  const int32_t columns = FOutput->GetColumnCount();
  if (columns == 0) return;
  const TCellRange* ranges = &FRanges[static_cast<size_t>(r) * static_cast<size_t>(columns)];
  // The inputs' flags are only read: both grids are reset after the frame.
  const TGdiCell* ones = &std::as_const(*FFirstInput).Cell(0, r);
  const TGdiCell* twos = &std::as_const(*FSecondInput).Cell(0, r);
  TGdiCell* outs = &FOutput->Cell(0, r);
  FRuns.clear();
  // The open run in locals: the flag stores could otherwise be the list's
  // and every cell would read it again.
  TCellRun run{ActionOf(ranges[0], ones[0].Dirty != 0, twos[0].Dirty != 0, f, f0), 0, 1};
  outs[0].Dirty = run.Action != TCellAction::Keep;
  for (int32_t c = 1; c < columns; ++c) {
    const TCellAction action = ActionOf(ranges[c], ones[c].Dirty != 0, twos[c].Dirty != 0, f, f0);
    outs[c].Dirty = action != TCellAction::Keep;
    if (action != run.Action) {
      FRuns.push_back(run);
      run = {action, c, c};
    }
    run.End = c + 1;
  }
  FRuns.push_back(run);
  FFits.resize(FRuns.size());
  for (size_t k = 0; k < FRuns.size(); ++k) FFits[k] = KernelFits(r, FRuns[k], f);
}

bool TGdiManyEffects::KernelFits(int32_t r, const TCellRun& run, int64_t f) const {
#ifdef KX_HAVE_SSE2_KERNELS
  if (run.Action != TCellAction::Blend || !(CPUInfo.Features & cfSSE2) || f < -KernelBound || f > KernelBound)
    return false;
  const size_t base = static_cast<size_t>(r) * static_cast<size_t>(FOutput->GetColumnCount());
  for (int32_t c = run.First; c < run.End; ++c) {
    const TCellRange& range = FRanges[base + static_cast<size_t>(c)];
    if (range.Min < -KernelBound || range.Max > KernelBound) return false;
  }
  return true;
#else
  (void)r, (void)run, (void)f;
  return false;
#endif
}

void TGdiManyEffects::ComposeRow(int32_t y, int64_t f) {
  uint8_t* out = OutputDIB().Row(y);
  const uint8_t* a = FirstDIB().Row(y);
  const uint8_t* b = SecondDIB().Row(y);
  const int32_t width = Width();
  for (size_t k = 0; k < FRuns.size(); ++k) {
    const TCellRun& run = FRuns[k];
    const int32_t x0 = 8 * run.First, x1 = std::min(8 * run.End, width);
    const ptrdiff_t at = static_cast<ptrdiff_t>(x0) * 3;
    const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
    switch (run.Action) {
      case TCellAction::Keep: break;
      case TCellAction::CopyFirst: CopyRowBytes(out + at, a + at, bytes); break;
      case TCellAction::CopySecond: CopyRowBytes(out + at, b + at, bytes); break;
      case TCellAction::Blend: {
        const int32_t* values = &FArrivals[Index(x0, y)];
#ifdef KX_HAVE_SSE2_KERNELS
        if (FFits[k]) {
          BlendBandSSE2(out + at, a + at, b + at, values, f, x1 - x0, FWeights);
          break;
        }
#endif
        BlendBandPlain(out + at, a + at, b + at, values, f, x1 - x0, FWeights);
        break;
      }
    }
  }
}

int64_t TGdiManyEffects::FrontAt(int32_t position) const { return RoundToInt64(position * 256.0 * FUnit); }

void TGdiManyEffects::CellsReadAt(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const {
  // Every action of RenderAt takes the first input only where a value is at
  // most f + 255 (before the front or in its band) and the second only where
  // one is at least f, whatever the last frame's front was.
  const int64_t f = FrontAt(TruncToInt32(position));
  for (size_t i = 0; i < FRanges.size() && i < first.size(); ++i) {
    first[i] = FRanges[i].Min <= f + 256;
    second[i] = FRanges[i].Max >= f;
  }
}

void TGdiManyEffects::RenderAt(float position) {
  FPosition = TruncToInt32(position);
  const int64_t f = FrontAt(FPosition);
  const int64_t f0 = FrontAt(FPreviousPosition);
  const int32_t rows = FOutput->GetRowCount(), height = Height();
  // Row of cells by row of cells: the cells' flags first, then each picture
  // row of it in one pass, so that the inputs and the output are read and
  // written once. Bottom row first: the pictures keep their rows bottom-up,
  // so the pieces of each picture are then met at rising addresses, which the
  // processor fetches ahead; walked downward, each row's pieces start cold.
  for (int32_t r = rows - 1; r >= 0; --r) {
    PlanCellRow(r, f, f0);
    FillBlendedCells(r);
    for (int32_t y = std::min(8 * r + 8, height) - 1; y >= 8 * r; --y) ComposeRow(y, f);
  }
  FFirstInput->ResetCells();
  FSecondInput->ResetCells();
  FPreviousPosition = FPosition;
}

// --- The wipes ----------------------------------------------------------------------

TGdiCircle::TGdiCircle(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                       int32_t viewWidth, int32_t viewHeight, int32_t centreX, int32_t centreY,
                       TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight, std::move(memory)) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double k = FAspect, w = Width(), h = Height(), cx = centreX, cy = centreY;
  FCentreX = centreX;
  FCentreY = centreY;
  SetBand(s);
  const double fx = cx < 0 ? -cx : std::max(cx - w, 0.0), fy = cy < 0 ? -cy : std::max(cy - h, 0.0);
  const double dmin = std::sqrt(k * fx * k * fx + fy * fy);
  const double mx = k * std::max(cx, w - cx), my = std::max(cy, h - cy);
  SetEffectRange(static_cast<float>(dmin - (static_cast<double>(s) + 1)), static_cast<float>(std::sqrt(mx * mx + my * my)));
  // The distance grows away from the centre along every row and column.
  ComputeCellRanges(cx, cy);
}

void TGdiCircle::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const {
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  MeasureRowBy(
      [&](int32_t x, int32_t yy) {
        const double dx = k * (x - cx), dy = yy - cy;
        return std::sqrt(dx * dx + dy * dy);
      },
      y, x0, count, out);
}

TGdiLine::TGdiLine(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                   int32_t viewWidth, int32_t viewHeight, int32_t variant, TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight, std::move(memory)) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const int64_t vw = viewWidth, vh = viewHeight;
  FVariant = variant;
  SetBand(s);
  const int64_t last = variant <= 2 ? (vw + vh - 2) / 2 : (variant == 3 ? vh - 1 : vw - 1);
  SetEffectRange(static_cast<float>(-s), static_cast<float>(last));
  // A straight front: the measure runs one way along every row and column.
  ComputeCellRanges(NAN, NAN);
}

void TGdiLine::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const {
  const double k = FAspect, w = Width(), h = Height();
  MeasureRowBy(
      [&](int32_t x, int32_t yy) {
        switch (FVariant) {
          case 1: return 0.5 * (k * (w - x) + (h - yy));
          case 2: return 0.5 * (k * (w - x) + yy);
          case 3: return static_cast<double>(yy);
          default: return k * x;
        }
      },
      y, x0, count, out);
}

TGdiDoubleLine::TGdiDoubleLine(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                               int32_t softWidth, int32_t viewWidth, int32_t viewHeight, int32_t variant,
                               TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight, std::move(memory)) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  const int64_t vw = viewWidth, vh = viewHeight;
  FVariant = variant;
  SetBand(s);
  const int64_t last = variant <= 2 ? (vw + vh - 2) / 4 : (variant == 3 ? (vh - 1) / 2 : (vw - 1) / 2);
  SetEffectRange(static_cast<float>(-s), static_cast<float>(last));
  if (variant >= 3) {
    ComputeCellRanges(cx, cy);
    return;
  }
  // The diagonals: the distance to the line is dy + k dx or dy - k dx without
  // its sign, which runs one way along every row and column of a cell that
  // the line does not cross (the signed value's extremes lie at the corners).
  const double sk = variant == 1 ? k : -k;
  const auto along = [&](int32_t x, int32_t y) { return (y - cy) + sk * (x - cx); };
  ComputeCellRanges(NAN, NAN, [&](int32_t c, int32_t r) {
    const int32_t x0 = 8 * c, y0 = 8 * r;
    const double a = along(x0, y0), b = along(x0 + 7, y0), d = along(x0, y0 + 7), e = along(x0 + 7, y0 + 7);
    return std::min({a, b, d, e}) < 0 && std::max({a, b, d, e}) > 0;
  });
}

void TGdiDoubleLine::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const {
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  MeasureRowBy(
      [&](int32_t x, int32_t yy) {
        const double dx = x - cx, dy = yy - cy;
        switch (FVariant) {
          case 1: return 0.5 * std::fabs(dy + k * dx);
          case 2: return 0.5 * std::fabs(dy - k * dx);
          case 3: return std::fabs(dy);
          default: return k * std::fabs(dx);
        }
      },
      y, x0, count, out);
}

TGdiSquare::TGdiSquare(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                       int32_t viewWidth, int32_t viewHeight, TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight, std::move(memory)) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double cx = FCentreX, cy = FCentreY;
  SetBand(s);
  SetEffectRange(static_cast<float>(-s), static_cast<float>((int64_t{viewWidth} + viewHeight - 2) / 4));
  ComputeCellRanges(cx, cy);
}

void TGdiSquare::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const {
  // The sum of two terms, each rounded on its own.
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  const int32_t down = Arrival(0.5 * std::fabs(y - cy));
  for (int32_t i = 0; i < count; ++i) out[i] = SaturatedSum(Arrival(0.5 * k * std::fabs(x0 + i - cx)), down);
}

TGdiRectangle::TGdiRectangle(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                             int32_t softWidth, int32_t viewWidth, int32_t viewHeight, TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight, std::move(memory)) {
  const int32_t s = ClampedSoftWidth(softWidth);
  const double cx = FCentreX, cy = FCentreY;
  SetBand(s);
  SetEffectRange(static_cast<float>(-s),
                 static_cast<float>(std::min(int64_t{viewWidth} - 1, int64_t{viewHeight} - 1) / 2 + 1));
  ComputeCellRanges(cx, cy);
}

void TGdiRectangle::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const {
  const double k = FAspect, cx = FCentreX, cy = FCentreY;
  MeasureRowBy([&](int32_t x, int32_t yy) { return std::min(k * (cx - std::fabs(x - cx)), cy - std::fabs(yy - cy)); },
               y, x0, count, out);
}

TGdiArrow::TGdiArrow(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                     int32_t viewWidth, int32_t viewHeight, TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight, std::move(memory)) {
  const double qx = Width() / 4, qy = Height() / 4;
  const int32_t g = std::max(BandDegrees(ClampedSoftWidth(softWidth), std::sqrt(qx * qx + qy * qy)), 0);
  SetBand(g);
  SetEffectRange(static_cast<float>(-(int64_t{g} + 1)), 360);
  SetClock(FCentreX, FCentreY, false);
  ComputeClockRanges();
}

void TGdiArrow::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const { ClockRow(y, x0, count, out); }

TGdiBroom::TGdiBroom(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                     int32_t viewWidth, int32_t viewHeight, int32_t variant, int32_t offset, TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, viewWidth, viewHeight, std::move(memory)) {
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
  SetClock(px, py, v == 4);
  ComputeClockRanges();
}

void TGdiBroom::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const { ClockRow(y, x0, count, out); }

// --- TGdiRandomEffect ------------------------------------------------------------

void TMosaicRandom::Seed() { Randomize(); }

int32_t TMosaicRandom::Next(int32_t range) { return Random(range); }

TMosaicRandom& ProgramMosaicRandom() {
  static TMosaicRandom random;
  return random;
}

TGdiRandomEffect::TGdiRandomEffect(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second,
                                   int32_t dx, int32_t dy, int32_t sc, TMosaicRandom& random, TSharedArrivals memory)
    : TGdiManyEffects(output, first, second, output->Width(), output->Height(), std::move(memory)) {
  FBandSteps = 256;
  FUnit = 1.0 / 256;
  const int32_t range = sc == 100 ? 1000000 : std::max(SaturateToInt32(int64_t{sc} * 100), 1);
  const int32_t w = Width(), h = Height();
  const int32_t columns = FOutput->GetColumnCount(), rows = FOutput->GetRowCount();
  FColumnOf.assign(static_cast<size_t>(columns) * 8, 0);
  FRowOf.assign(static_cast<size_t>(rows) * 8, 0);
  if (dx < 1 || dy < 1) {
    // No grid: nothing changes until the very end, as without mosaic columns.
    SetEffectRange(-256, static_cast<float>(range - 1));
    FValues.assign(1, range - 1);
  } else {
    dx = std::min(dx, std::max(w, 1));
    dy = std::min(dy, std::max(h, 1));
    const int32_t cellWidth = (w - 1) / dx + 1, cellHeight = (h - 1) / dy + 1;
    random.Seed();
    FValues.resize(static_cast<size_t>(dx) * static_cast<size_t>(dy));
    int32_t lo = range, hi = 0;
    for (int32_t& value : FValues) {
      value = random.Next(range);
      lo = std::min(lo, value);
      hi = std::max(hi, value);
    }
    SetEffectRange(static_cast<float>(int64_t{lo} - 256), static_cast<float>(hi));
    FGridColumns = dx;
    // The grid column of every x and row of every y are looked up, not
    // divided out for each pixel.
    for (size_t x = 0; x < FColumnOf.size(); ++x)
      FColumnOf[x] = std::min(static_cast<int32_t>(x) / cellWidth, dx - 1);
    for (size_t y = 0; y < FRowOf.size(); ++y) FRowOf[y] = std::min(static_cast<int32_t>(y) / cellHeight, dy - 1);
  }
  // A cell's values are those of the grid cells its columns and rows reach
  // (the unit of 1/256 makes the arrival value the grid cell's own value).
  FRanges.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), {INT32_MAX, INT32_MIN});
  const auto grid = [](const std::vector<int32_t>& of, int32_t cell, int32_t k) {
    return of[static_cast<size_t>(8 * cell + k)];
  };
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      TCellRange& cell = FRanges[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
      for (int32_t gy = grid(FRowOf, r, 0); gy <= grid(FRowOf, r, 7); ++gy)
        for (int32_t gx = grid(FColumnOf, c, 0); gx <= grid(FColumnOf, c, 7); ++gx) {
          const int32_t v = Arrival(FValues[static_cast<size_t>(gy * FGridColumns + gx)]);
          cell.Min = std::min(cell.Min, v);
          cell.Max = std::max(cell.Max, v);
        }
    }
}

void TGdiRandomEffect::MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const {
  const int32_t* row = &FValues[static_cast<size_t>(FRowOf[static_cast<size_t>(y)] * FGridColumns)];
  for (int32_t i = 0; i < count; ++i) out[i] = Arrival(row[FColumnOf[static_cast<size_t>(x0 + i)]]);
}
