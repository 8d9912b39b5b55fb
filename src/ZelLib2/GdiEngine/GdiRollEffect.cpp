#include "GdiRollEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "kxSCurve.h"
#include "kxSaturate.h"
#include "qpCPUInfo.h"

#ifdef KX_HAVE_SSSE3_KERNELS
#include <tmmintrin.h>
#endif
#ifdef KX_HAVE_SSE2_LINE_PAIRS
#include <emmintrin.h>
#endif

namespace {

constexpr float MaxGdiRollAngle = 4.712389f;  // 3 pi / 2
constexpr double Sqrt2 = 1.4142136;

int64_t FloorDiv2(int64_t n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

// A rolled run needs this many columns under one shade to take the run loops.
constexpr int32_t MinShadedRun = 8;

// out[k] = in[k] x factor[k] / 256 floored, for count bytes: 16-bit
// products, so the compiler makes it one vector loop.
void ShadeEachByte(uint8_t* __restrict out, const uint8_t* __restrict in, const uint16_t* __restrict factor,
                   size_t count) {
  for (size_t k = 0; k < count; ++k) out[k] = static_cast<uint8_t>(static_cast<uint16_t>(in[k] * factor[k]) >> 8);
}

// The mirrored run of the processor in use.
void ShadeMirrored(uint8_t* out, const uint8_t* in, uint16_t factor, size_t pixels, std::vector<uint8_t>& scratch);

}  // namespace

void ShadeBytes(uint8_t* __restrict out, const uint8_t* __restrict in, uint16_t factor, size_t count) {
  for (size_t k = 0; k < count; ++k) out[k] = static_cast<uint8_t>(static_cast<uint16_t>(in[k] * factor) >> 8);
}

void ShadeMirroredPlain(uint8_t* out, const uint8_t* in, uint16_t factor, size_t pixels,
                        std::vector<uint8_t>& scratch) {
  if (pixels == 0) return;
  // One byte more, so that every pixel but the last moves as four bytes (the
  // fourth is the next pixel's first, written right after).
  scratch.resize(pixels * 3 + 1);
  ShadeBytes(scratch.data(), in, factor, pixels * 3);
  const uint8_t* last = scratch.data() + (pixels - 1) * 3;
  for (size_t i = 0; i + 1 < pixels; ++i) std::memcpy(out + 3 * i, last - 3 * i, 4);
  std::memcpy(out + 3 * (pixels - 1), scratch.data(), 3);
}

#ifdef KX_HAVE_SSSE3_KERNELS
// Five pixels a step: one shuffle puts the 15 bytes of five source pixels in
// reverse pixel order, then they are shaded in 16-bit lanes. A step reads 16
// bytes from the first of its five source pixels and writes 16 bytes from its
// first output pixel, so the first output pixel (whose source is the run's
// last) and the last five or so are done one by one: nothing is read or
// written outside the run.
__attribute__((target("ssse3"))) void ShadeMirroredSSSE3(uint8_t* out, const uint8_t* in, uint16_t factor,
                                                         size_t pixels, std::vector<uint8_t>&) {
  const auto one = [&](size_t i) {
    const uint8_t* p = in + 3 * (pixels - 1 - i);
    for (size_t k = 0; k < 3; ++k) out[3 * i + k] = static_cast<uint8_t>(static_cast<uint16_t>(p[k] * factor) >> 8);
  };
  if (pixels == 0) return;
  one(0);
  const __m128i reverse = _mm_setr_epi8(12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -128);
  const __m128i zero = _mm_setzero_si128(), f = _mm_set1_epi16(static_cast<int16_t>(factor));
  size_t i = 1;
  for (; i + 6 <= pixels; i += 5) {
    const __m128i s = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * (pixels - 5 - i))),
                                       reverse);
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), f), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), f), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_packus_epi16(lo, hi));
  }
  for (; i < pixels; ++i) one(i);
}
#endif

namespace {
void ShadeMirrored(uint8_t* out, const uint8_t* in, uint16_t factor, size_t pixels, std::vector<uint8_t>& scratch) {
#ifdef KX_HAVE_SSSE3_KERNELS
  if (CPUInfo.Features & cfSSSE3) return ShadeMirroredSSSE3(out, in, factor, pixels, scratch);
#endif
  ShadeMirroredPlain(out, in, factor, pixels, scratch);
}
}  // namespace

TGdiRollEffect::TGdiRollEffect(const TRollParams& params, int32_t direction, TGdiEffSurface* second,
                               TGdiEffSurface* first, TGdiEffSurface* output)
    : TGdiEffect(output, first, second),
      FDirection(std::clamp(direction, 1, 8)),
      FWidth(output->Width()),
      FHeight(output->Height()),
      FParams(params) {
  // A roll of radius 0 would divide by 0; the Direct3D roll takes 2 as well.
  FR = params.RollSize >= 2 ? params.RollSize : 2;
  // A radius of a billion pixels is a flat page on any picture; bounding it
  // keeps the strip's line numbers (a quarter turn past the line) in range
  // for a show's infinite or huge roll diameter.
  FR = std::min(FR, 1e9f);
  FA = params.RollAngle <= MaxGdiRollAngle ? params.RollAngle : MaxGdiRollAngle;
  if (!(FA >= 0)) FA = 0;
  FAxis = FDirection <= 2 ? Horizontal : (FDirection <= 4 ? Vertical : Diagonal);
  FSense = FDirection == 1 || FDirection == 4 || FDirection == 5 || FDirection == 6 ? 1 : -1;
  FL = static_cast<double>(FR) * FA;
  FC = std::cos(static_cast<double>(FA)) / (FAxis == Diagonal ? Sqrt2 : 1);
  FQ = FAxis == Diagonal ? FR / Sqrt2 : FR;
  const double w = FWidth, h = FHeight, r = FR;
  switch (FDirection) {
    case 1: SetEffectRange(static_cast<float>(-r), static_cast<float>(w)); break;
    case 2: SetEffectRange(0, static_cast<float>(r + w)); break;
    case 3: SetEffectRange(0, static_cast<float>(r + h)); break;
    case 4: SetEffectRange(static_cast<float>(-r), static_cast<float>(h)); break;
    case 5:
    case 6: SetEffectRange(static_cast<float>((w - h) / 2 - r / Sqrt2), static_cast<float>(w - 1)); break;
    default: SetEffectRange(static_cast<float>(w - 1), static_cast<float>(-r / Sqrt2 - (h - w) / 2)); break;
  }
  if (FAxis == Diagonal) {
    // Line u of sense +1 holds the pixels with x + y' + W - H in 2u .. 2u + 1,
    // of sense -1 those with x + H - 1 - y' there, where y' is y for the
    // diagonal sign +1 (directions 5 and 7) and H - 1 - y for -1 (6 and 8).
    FSign = FDirection == 5 || FDirection == 7 ? 1 : -1;
    FSigma = FSign * FSense;
    FOffset = FSense > 0 ? (FSign > 0 ? FWidth - FHeight : FWidth - 1) : (FSign > 0 ? FHeight - 1 : 0);
    FMinLine = FMaxLine = DiagonalLine(0, 0);
    for (const int32_t corner :
         {DiagonalLine(FWidth - 1, 0), DiagonalLine(0, FHeight - 1), DiagonalLine(FWidth - 1, FHeight - 1)}) {
      FMinLine = std::min(FMinLine, corner);
      FMaxLine = std::max(FMaxLine, corner);
    }
  } else {
    FMaxLine = (FAxis == Horizontal ? FWidth : FHeight) - 1;
  }
  FLastLine = FirstPosition();
  FExtreme = LastPosition();
  if (FAxis == Diagonal) {
    // The cells' own lines, which grow with x0 + sigma y0 as well.
    const int32_t right = 8 * (output->GetColumnCount() - 1), bottom = 8 * (output->GetRowCount() - 1);
    FMinCellLine = DiagonalCell(0, FSigma > 0 ? 0 : bottom);
    FMaxCellLine = DiagonalCell(right, FSigma > 0 ? bottom : 0);
  }
  const size_t lines = static_cast<size_t>(std::max(FMaxLine - FMinLine + 1, 0));
  FWritten.resize(lines);
  FBackShown.resize(lines);
  FShifts.resize(lines);
  if (FAxis != Diagonal) {
    FColumns.resize(lines);
    FLineRules.resize((lines + 7) / 8);
  }
  if (FAxis == Horizontal) FColumnFactors.resize(lines * 3);
  // A line lands by its distance from the roll line alone; the roll line
  // stays within a picture's length of the lines in any roll narrower than
  // the picture, and a line farther away is worked out when it comes.
  FLandings.resize(2 * lines + 2);
  for (size_t d = 0; d < FLandings.size(); ++d) FLandings[d] = LandingAt(static_cast<int64_t>(d));
}

int32_t TGdiRollEffect::DiagonalLine(int32_t x, int32_t y) const {
  return static_cast<int32_t>(FloorDiv2(int64_t{x} + int64_t{FSigma} * y + FOffset));
}

int32_t TGdiRollEffect::RollLine(float position) const {
  const int64_t p = TruncToInt32(position);
  if (FSense > 0) return SaturateToInt32(p);
  // A roll toward the smaller lines counts its line down from the end of its
  // range that shows the first input: the last position across columns and
  // rows, the first diagonally.
  const int64_t flat = FAxis == Diagonal ? FirstPosition() : LastPosition();
  return SaturateToInt32(flat - p - 1);
}

int32_t TGdiRollEffect::FarEdge(int32_t a) const {
  // The distance from the roll line to the page's far end.
  double e;
  if (FAxis == Diagonal)
    e = std::fabs(static_cast<double>(FSense > 0 ? LastPosition() : 0) - a) * 1.414214;
  else
    e = std::fabs(FSense < 0 ? static_cast<double>(FirstPosition()) - a : static_cast<double>(LastPosition()) - a - 1);
  double edge;
  if (e > FL)
    edge = a + RoundHalfEven(std::sin(static_cast<double>(FA)) * FQ * FSense) + FSense * RoundHalfEven((e - FL) * FC);
  else
    edge = a + RoundHalfEven(std::sin(e / FR) * FQ * FSense);
  return RoundToInt32(edge);
}

int32_t TGdiRollEffect::DiagonalCell(int32_t x0, int32_t y0) const {
  // The line of the cell's corner, halved toward zero as the cell rules take it.
  return static_cast<int32_t>((int64_t{x0} + int64_t{FSigma} * y0 + FOffset) / 2);
}

uint8_t TGdiRollEffect::CellRules(int32_t u, int32_t a0, int32_t a, int32_t e0) const {
  const int64_t s = FSense;
  const int64_t p1 = s > 0 ? std::max(a0, a) : std::min(a0, a);
  const int64_t p2 = s > 0 ? std::min(a0, a) : std::max(a0, a);
  const int64_t far = s > 0 ? std::min<int64_t>(e0, p2) : std::max<int64_t>(e0, p2);
  const int64_t o = s * (int64_t{u} - a), ahead = s * (u - p1), moved = s * (int64_t{a0} - a);
  const bool nearFar = s * (int64_t{u} - e0) >= -8, behindLast = s * (int64_t{u} - a0) < FQ + 8;
  uint8_t rules = ahead < FQ + 8 && s * (u - far) >= -8 ? MarkOutput : 0;
  if (FAxis == Diagonal) {
    // Every cell comes from the input on its side of the line: the target
    // lines of the rolled page are cut by the picture's edges, and their
    // pixels that no source line reaches must show what lies under the page.
    rules |= o <= 8 ? (ClearSecond | MarkFirst) : (ClearFirst | MarkSecond);
    if (o < 8 && nearFar && moved < 1) rules |= MarkFirst;
    if (behindLast && o >= 8 && moved >= 1) rules |= MarkSecond;
    return rules;
  }
  if (o >= 8) rules |= ClearFirst;
  if (ahead < FQ + 8) rules |= ClearSecond;
  if (o < 8 && nearFar && moved <= 0) rules |= MarkFirst;
  if (behindLast && o >= 16 && moved > 0) rules |= MarkSecond;
  return rules;
}

uint8_t TGdiRollEffect::DiagonalCellRules(int32_t column, int32_t row) const {
  int32_t lo, hi;
  CellLines(column, row, lo, hi);
  const uint8_t covered = PageCovers(column, row, lo, hi, FWritten, FShifts) ? Covered : 0;
  return static_cast<uint8_t>(FCellRules[static_cast<size_t>(DiagonalCell(8 * column, 8 * row) - FMinCellLine)] | covered);
}

void TGdiRollEffect::DiagonalRules(int32_t a0, int32_t a, int32_t e0, std::vector<uint8_t>& rules) const {
  rules.resize(static_cast<size_t>(FMaxCellLine - FMinCellLine + 1));
  for (int32_t u = FMinCellLine; u <= FMaxCellLine; ++u) rules[static_cast<size_t>(u - FMinCellLine)] = CellRules(u, a0, a, e0);
}

void TGdiRollEffect::MarkCells(int32_t a0, int32_t a, int32_t e0) {
  const int32_t columns = FOutput->GetColumnCount(), rows = FOutput->GetRowCount();
  // Across columns or rows the rules and the cover of the rolled page are
  // those of the line of cells; outside the lines that some rule marks, only
  // the cells that their input left dirty can change.
  int32_t markLo = INT32_MAX, markHi = -1;
  if (FAxis == Diagonal) DiagonalRules(a0, a, e0, FCellRules);
  if (FAxis != Diagonal)
    for (size_t k = 0; k < FLineRules.size(); ++k) {
      const int32_t u = 8 * static_cast<int32_t>(k);
      FLineRules[k] = CellRules(u, a0, a, e0);
      const auto written = FWritten.begin() + u;
      if (std::find(written, written + std::min(8, FMaxLine + 1 - u), 0) == written + std::min(8, FMaxLine + 1 - u))
        FLineRules[k] |= Covered;
      if (FLineRules[k] & (MarkOutput | MarkFirst | MarkSecond)) {
        markLo = std::min(markLo, static_cast<int32_t>(k));
        markHi = static_cast<int32_t>(k);
      }
    }
  const TGdiEffSurface &firstInput = *FFirstInput, &secondInput = *FSecondInput;
  for (int32_t r = 0; r < rows; ++r) {
    int32_t c0 = 0, c1 = columns - 1;
    if (FAxis != Diagonal && !firstInput.RowHasDirtyCell(r) && !secondInput.RowHasDirtyCell(r)) {
      if (FAxis == Horizontal) c0 = markLo, c1 = markHi;
      if (FAxis == Vertical && (r < markLo || r > markHi)) continue;
    }
    for (int32_t c = c0; c <= c1; ++c) {
      const uint8_t rules = FAxis == Horizontal ? FLineRules[static_cast<size_t>(c)]
                            : FAxis == Vertical ? FLineRules[static_cast<size_t>(r)]
                                                : DiagonalCellRules(c, r);
      uint8_t& first = FFirstInput->Cell(c, r).Dirty;
      uint8_t& second = FSecondInput->Cell(c, r).Dirty;
      uint8_t& out = FOutput->Cell(c, r).Dirty;
      const uint8_t f = static_cast<uint8_t>((rules & MarkFirst) != 0 || (first != 0 && (rules & ClearFirst) == 0));
      const uint8_t s = static_cast<uint8_t>((rules & MarkSecond) != 0 || (second != 0 && (rules & ClearSecond) == 0));
      out = static_cast<uint8_t>(out | f | s | (rules & MarkOutput));
      // A cell that the rolled page covers whole is not copied from its input.
      const uint8_t keep = (rules & Covered) ? 0 : 1;
      first = f & keep;
      second = s & keep;
    }
  }
}

void ShadeLinePairsPlain(uint8_t* d, const uint8_t* s, ptrdiff_t targetStep, ptrdiff_t sourceStep, int64_t rows,
                         uint16_t factor) {
  for (int64_t r = 0; r < rows; ++r, s += sourceStep, d += targetStep)
    for (int32_t k = 0; k < 6; ++k) d[k] = static_cast<uint8_t>(static_cast<uint16_t>(s[k] * factor) >> 8);
}

#ifdef KX_HAVE_SSE2_LINE_PAIRS
// A pair's six bytes in 16-bit lanes: read and written as four bytes and
// two, so nothing beside the pair is touched.
void ShadeLinePairsSSE2(uint8_t* d, const uint8_t* s, ptrdiff_t targetStep, ptrdiff_t sourceStep, int64_t rows,
                        uint16_t factor) {
  const __m128i zero = _mm_setzero_si128(), f = _mm_set1_epi16(static_cast<int16_t>(factor));
  for (int64_t r = 0; r < rows; ++r, s += sourceStep, d += targetStep) {
    uint32_t first4;
    uint16_t last2;
    std::memcpy(&first4, s, 4);
    std::memcpy(&last2, s + 4, 2);
    __m128i v = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int32_t>(first4)), last2, 2);
    v = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), f), 8);
    v = _mm_packus_epi16(v, v);
    first4 = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    last2 = static_cast<uint16_t>(_mm_extract_epi16(v, 2));
    std::memcpy(d, &first4, 4);
    std::memcpy(d + 4, &last2, 2);
  }
}
#endif

namespace {

// The pixels of a diagonal line in rows y0 .. y1: two a row, from in at s to
// out at d, both pointers moving by step bytes a row. Copied (Mode 0) or in
// the colour (2); shaded by ShadeLinePairs.
template <int Mode>
void WriteLinePairs(const uint8_t* s, uint8_t* d, ptrdiff_t sourceStep, ptrdiff_t targetStep, int64_t rows,
                    const uint8_t* colour) {
  for (int64_t r = 0; r < rows; ++r, s += sourceStep, d += targetStep) std::memcpy(d, Mode == 0 ? s : colour, 6);
}

void ShadeLinePairs(uint8_t* d, const uint8_t* s, ptrdiff_t targetStep, ptrdiff_t sourceStep, int64_t rows,
                    uint16_t factor) {
#ifdef KX_HAVE_SSE2_LINE_PAIRS
  ShadeLinePairsSSE2(d, s, targetStep, sourceStep, rows, factor);
#else
  ShadeLinePairsPlain(d, s, targetStep, sourceStep, rows, factor);
#endif
}

}  // namespace

void TGdiRollEffect::WriteDiagonal(const TEffDIB& in, int32_t from, int32_t to, int32_t factor, bool back) {
  TEffDIB& out = OutputDIB();
  const int32_t shift = to - from, dy = FSigma * shift;
  uint8_t colour[6];
  for (int32_t k = 0; k < 6; ++k) colour[k] = static_cast<uint8_t>((&FParams.BackColor.B)[k % 3] * factor >> 8);
  // The columns whose source and target both lie in the picture, and the
  // rows where the line's two pixels x0, x0 + 1 = k - sigma y (+ 1) meet them.
  const int64_t left = std::max(0, -shift), right = std::min(FWidth - 1, FWidth - 1 - shift);
  const int64_t k = DiagonalX(from, 0);
  int64_t y0 = std::max(0, -dy), y1 = std::min(FHeight, FHeight - dy) - 1;
  // The rows where both pixels lie inside.
  int64_t whole0, whole1;
  if (FSigma > 0) {
    y0 = std::max(y0, k - right);
    y1 = std::min(y1, k + 1 - left);
    whole0 = std::max(y0, k + 1 - right);
    whole1 = std::min(y1, k - left);
  } else {
    y0 = std::max(y0, left - 1 - k);
    y1 = std::min(y1, right - k);
    whole0 = std::max(y0, left - k);
    whole1 = std::min(y1, right - 1 - k);
  }
  const auto pixel = [&](int64_t x, int64_t y) {
    if (x < left || x > right) return;
    const uint8_t* s = in.Row(static_cast<int32_t>(y)) + 3 * x;
    uint8_t* d = out.Row(static_cast<int32_t>(y + dy)) + 3 * (x + shift);
    for (int32_t c = 0; c < 3; ++c)
      d[c] = factor < 0 ? s[c] : (back ? colour[c] : static_cast<uint8_t>(s[c] * factor >> 8));
  };
  if (whole0 > whole1) whole0 = y1 + 1, whole1 = y1;
  // The rows at either end where one pixel may lie outside, one by one.
  for (int64_t y = y0; y <= y1; ++y) {
    if (y == whole0) y = whole1 + 1;
    if (y > y1) break;
    pixel(k - FSigma * y, y);
    pixel(k - FSigma * y + 1, y);
  }
  if (whole0 > whole1) return;
  // A row up in the picture is a stride back in the DIB, and x moves by -sigma.
  const uint8_t* s = in.Row(static_cast<int32_t>(whole0)) + 3 * (k - FSigma * whole0);
  uint8_t* d = out.Row(static_cast<int32_t>(whole0 + dy)) + 3 * (k - FSigma * whole0 + shift);
  const ptrdiff_t sourceStep = -in.Stride() - 3 * FSigma, targetStep = -out.Stride() - 3 * FSigma;
  const int64_t rows = whole1 - whole0 + 1;
  if (factor < 0)
    WriteLinePairs<0>(s, d, sourceStep, targetStep, rows, colour);
  else if (back)
    WriteLinePairs<2>(s, d, sourceStep, targetStep, rows, colour);
  else
    ShadeLinePairs(d, s, targetStep, sourceStep, rows, static_cast<uint16_t>(factor));
}

bool TGdiRollEffect::StripLines(int32_t a, int64_t& from, int64_t& to) const {
  // The lines of the second input just in front of the roll.
  const double front = FSense * FQ + a;
  const int32_t width = FAxis == Diagonal ? 16 : 24;
  from = a + static_cast<int64_t>(RoundHalfEven(FSense * FQ));
  to = static_cast<int64_t>(FSense > 0 ? std::floor(front + width) : std::ceil(front - width));
  if (FSense < 0) std::swap(from, to);
  from = std::max<int64_t>(from, FMinLine);
  to = std::min<int64_t>(to, FMaxLine);
  return from <= to;
}

void TGdiRollEffect::CopyStrip(int32_t a) {
  const TEffDIB& in = SecondDIB();
  TEffDIB& out = OutputDIB();
  int64_t from, to;
  if (!StripLines(a, from, to)) return;
  switch (FAxis) {
    case Horizontal:
      for (int32_t y = 0; y < FHeight; ++y)
        std::memcpy(out.Row(y) + 3 * from, in.Row(y) + 3 * from, static_cast<size_t>(to - from + 1) * 3);
      break;
    case Vertical:
      for (int64_t y = from; y <= to; ++y)
        std::memcpy(out.Row(static_cast<int32_t>(y)), in.Row(static_cast<int32_t>(y)), static_cast<size_t>(FWidth) * 3);
      break;
    case Diagonal:
      for (int64_t line = from; line <= to; ++line)
        WriteDiagonal(in, static_cast<int32_t>(line), static_cast<int32_t>(line), -1, false);
      break;
  }
}

TGdiRollEffect::TLanding TGdiRollEffect::LandingAt(int64_t distance) const {
  const double e = static_cast<double>(distance) * (FAxis == Diagonal ? 1.414214 : 1);
  const double l = std::min(e / FR, static_cast<double>(FA)), m = std::sin(l);
  // Whole numbers, so the target is the same whether they are added to the
  // roll line one by one or as their sum.
  double shift = RoundHalfEven(FQ * m) * FSense;
  if (e > FL) shift += RoundHalfEven((e - FL) * FC) * FSense;
  return {shift, 255 - SCurveAt(RoundToInt32(std::fabs(m) * (FParams.ShadeTop - FParams.ShadeBase))),
          FParams.UseBackColor && l > std::numbers::pi / 2};
}

bool TGdiRollEffect::Land(int32_t from, int32_t a, int32_t& to, int32_t& factor, bool& back) const {
  const uint64_t distance = static_cast<uint64_t>(std::abs(int64_t{from} - a));
  const TLanding landing =
      distance < FLandings.size() ? FLandings[distance] : LandingAt(static_cast<int64_t>(distance));
  const double target = a + landing.Shift;
  if (!(target >= FMinLine && target <= FMaxLine)) return false;
  to = static_cast<int32_t>(target);
  factor = landing.Factor;
  back = landing.Back;
  return true;
}

bool TGdiRollEffect::PageLines(int32_t a, int64_t& from, int64_t& end) const {
  from = FSense < 0 ? (FAxis == Diagonal ? 0 : FirstPosition()) : int64_t{LastPosition()} - 1;
  from = std::clamp<int64_t>(from, FMinLine, FMaxLine);
  end = std::clamp<int64_t>(a, FMinLine, FMaxLine);
  return FSense * (from - a) >= 0;
}

template <class TVisit>
void TGdiRollEffect::ForEachLanding(int32_t a, TVisit&& visit) const {
  int64_t from, end;
  if (!PageLines(a, from, end)) return;
  for (int64_t x2 = from;; x2 -= FSense) {
    int32_t x3, factor;
    bool back;
    if (Land(static_cast<int32_t>(x2), a, x3, factor, back)) visit(static_cast<int32_t>(x2), x3, factor, back);
    if (x2 == end) break;
  }
}

template <class TVisit>
void TGdiRollEffect::ForEachWrite(int32_t a, std::vector<uint8_t>& written, std::vector<uint8_t>& backShown,
                                  TVisit&& visit) const {
  std::fill(written.begin(), written.end(), 0);
  std::fill(backShown.begin(), backShown.end(), 0);
  ForEachLanding(a, [&](int32_t x2, int32_t x3, int32_t factor, bool back) {
    const size_t i = static_cast<size_t>(x3 - FMinLine);
    // The nearer turns of the roll lie under the farther ones; diagonally the
    // front of the page covers its back.
    if (written[i] && !(FAxis == Diagonal && backShown[i] && !back)) return;
    written[i] = 1;
    backShown[i] = back;
    visit(x2, x3, factor, back);
  });
}

int32_t TGdiRollEffect::PlanPage(int32_t a) {
  std::fill(FColumns.begin(), FColumns.end(), TColumnSource{});
  FWrites.clear();
  // Every target that a line reaches is written by one of them, so the
  // written targets reach as far as the landed ones.
  int32_t extreme = FSense * 10000;
  ForEachWrite(a, FWritten, FBackShown, [&](int32_t x2, int32_t x3, int32_t factor, bool back) {
    extreme = FSense > 0 ? std::min(extreme, x3) : std::max(extreme, x3);
    const size_t i = static_cast<size_t>(x3 - FMinLine);
    FShifts[i] = x3 - x2;
    if (FAxis == Diagonal)
      FWrites.push_back({x2, x3, factor, back});
    else
      FColumns[i] = {x2, factor, back};
  });
  return extreme;
}

void TGdiRollEffect::WriteRows() {
  const TEffDIB& in = FirstDIB();
  TEffDIB& out = OutputDIB();
  for (int32_t y = 0; y < FHeight; ++y) {
    const TColumnSource& line = FColumns[static_cast<size_t>(y)];
    if (line.From < 0) continue;
    uint8_t* d = out.Row(y);
    if (line.Back) {
      uint8_t colour[3];
      for (int32_t k = 0; k < 3; ++k) colour[k] = static_cast<uint8_t>((&FParams.BackColor.B)[k] * line.Factor >> 8);
      for (int32_t x = 0; x < FWidth; ++x) std::memcpy(d + 3 * x, colour, 3);
    } else {
      ShadeBytes(d, in.Row(line.From), static_cast<uint16_t>(line.Factor), static_cast<size_t>(FWidth) * 3);
    }
  }
}

void TGdiRollEffect::RollDiagonal() {
  for (const TLineWrite& w : FWrites) WriteDiagonal(FirstDIB(), w.From, w.To, w.Factor, w.Back);
}

void TGdiRollEffect::PlanColumns() {
  for (int32_t x = 0; x < FWidth; ++x)
    std::fill_n(FColumnFactors.begin() + 3 * x, 3, static_cast<uint16_t>(FColumns[static_cast<size_t>(x)].Factor));
  // The length of the run of page columns from x whose sources step by one
  // pixel the same way under the same shade.
  const auto shadedRun = [this](int32_t x, int32_t& step) {
    const TColumnSource& c = FColumns[static_cast<size_t>(x)];
    if (c.Back || x + 1 >= FWidth) return 1;
    step = FColumns[static_cast<size_t>(x) + 1].From - c.From;
    if (step != 1 && step != -1) return 1;
    int32_t end = x + 1;
    while (end < FWidth) {
      const TColumnSource& n = FColumns[static_cast<size_t>(end)];
      const TColumnSource& p = FColumns[static_cast<size_t>(end) - 1];
      if (n.From < 0 || n.Back || n.Factor != c.Factor || n.From != p.From + step) break;
      ++end;
    }
    return end - x;
  };
  FRuns.clear();
  for (int32_t x = 0; x < FWidth;) {
    int32_t end = x + 1, step = 0;
    TColumnRun::TKind kind = TColumnRun::Columns;
    if (FColumns[static_cast<size_t>(x)].From < 0) {
      while (end < FWidth && FColumns[static_cast<size_t>(end)].From < 0) ++end;
      kind = TColumnRun::Keep;
    } else if (const int32_t n = shadedRun(x, step); n >= MinShadedRun) {
      end = x + n;
      kind = TColumnRun::Shaded;
    }
    if (kind == TColumnRun::Columns && !FRuns.empty() && FRuns.back().Kind == TColumnRun::Columns)
      FRuns.back().X1 = end;
    else if (kind != TColumnRun::Keep)
      FRuns.push_back({kind, x, end, step});
    x = end;
  }
}

void TGdiRollEffect::WriteColumns() {
  const uint8_t* back = &FParams.BackColor.B;
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint8_t* in = FirstDIB().Row(y);
    uint8_t* out = OutputDIB().Row(y);
    for (const TColumnRun& run : FRuns) {
      const TColumnSource& first = FColumns[static_cast<size_t>(run.X0)];
      const size_t pixels = static_cast<size_t>(run.X1 - run.X0);
      if (run.Kind == TColumnRun::Shaded) {
        if (run.Step > 0)
          ShadeBytes(out + 3 * run.X0, in + 3 * first.From, static_cast<uint16_t>(first.Factor), pixels * 3);
        else
          ShadeMirrored(out + 3 * run.X0, in + 3 * (first.From - static_cast<ptrdiff_t>(pixels - 1)),
                        static_cast<uint16_t>(first.Factor), pixels, FScratch);
        continue;
      }
      // Each column's page pixel (or the back colour) gathered, then all
      // shaded by their own factors in one vector loop.
      FScratch.resize(pixels * 3);
      for (int32_t x = run.X0; x < run.X1; ++x) {
        const TColumnSource& c = FColumns[static_cast<size_t>(x)];
        std::memcpy(FScratch.data() + 3 * static_cast<size_t>(x - run.X0), c.Back ? back : in + 3 * c.From, 3);
      }
      ShadeEachByte(out + 3 * run.X0, FScratch.data(), FColumnFactors.data() + 3 * static_cast<size_t>(run.X0),
                    pixels * 3);
    }
  }
}

void TGdiRollEffect::RenderAt(float position) {
  if (FWidth <= 0 || FHeight <= 0) return;
  const int32_t a = RollLine(position);
  // The farthest line the page reached in the last frame or reaches now.
  const int32_t edge = FarEdge(a);
  FExtreme = FSense > 0 ? std::min(FExtreme, edge) : std::max(FExtreme, edge);
  // The rolled page is planned first: the cells it covers need no copy from
  // their inputs.
  const int32_t pageExtreme = PlanPage(a);
  MarkCells(FLastLine, a, FExtreme);
  FFirstInput->CopyDirtyTo(OutputDIB());
  FSecondInput->CopyDirtyTo(OutputDIB());
  FExtreme = FSense * 10000;
  CopyStrip(a);
  switch (FAxis) {
    case Horizontal:
      PlanColumns();
      WriteColumns();
      break;
    case Vertical: WriteRows(); break;
    case Diagonal: RollDiagonal(); break;
  }
  FExtreme = FSense > 0 ? std::min(FExtreme, pageExtreme) : std::max(FExtreme, pageExtreme);
  FLastLine = a;
}

void TGdiRollEffect::CellLines(int32_t column, int32_t row, int32_t& lo, int32_t& hi) const {
  const int32_t x0 = 8 * column, x1 = std::min(x0 + 7, FWidth - 1);
  const int32_t y0 = 8 * row, y1 = std::min(y0 + 7, FHeight - 1);
  switch (FAxis) {
    case Horizontal: lo = x0, hi = x1; return;
    case Vertical: lo = y0, hi = y1; return;
    case Diagonal: break;
  }
  // A line grows with x + sigma y: over the cell it is extreme at two
  // corners.
  lo = DiagonalLine(x0, FSigma > 0 ? y0 : y1);
  hi = DiagonalLine(x1, FSigma > 0 ? y1 : y0);
}

bool TGdiRollEffect::PageCovers(int32_t column, int32_t row, int32_t lo, int32_t hi,
                                const std::vector<uint8_t>& written, const std::vector<int32_t>& shifts) const {
  const int32_t x0 = 8 * column, x1 = std::min(x0 + 7, FWidth - 1);
  const int32_t y0 = 8 * row, y1 = std::min(y0 + 7, FHeight - 1);
  for (int32_t line = lo; line <= hi; ++line) {
    const size_t i = static_cast<size_t>(line - FMinLine);
    if (!written[i]) return false;
    if (FAxis != Diagonal) continue;
    // A diagonal write moves a pixel by (d, sigma d) and leaves out the
    // pixels whose source lies outside the picture.
    const int64_t d = shifts[i], dy = int64_t{FSigma} * d;
    if (x0 - d < 0 || x1 - d >= FWidth || y0 - dy < 0 || y1 - dy >= FHeight) return false;
  }
  return true;
}

bool TGdiRollEffect::PageReads(int32_t column, int32_t row, int32_t lo, int32_t hi,
                               const std::vector<int32_t>& sourceShifts) const {
  const int32_t x0 = 8 * column, x1 = std::min(x0 + 7, FWidth - 1);
  const int32_t y0 = 8 * row, y1 = std::min(y0 + 7, FHeight - 1);
  for (int32_t line = lo; line <= hi; ++line) {
    const int32_t d = sourceShifts[static_cast<size_t>(line - FMinLine)];
    if (d == NoSource) continue;
    // Across columns or rows a line lands whole; a diagonal line leaves out
    // the pixels whose target lies outside the picture.
    if (FAxis != Diagonal) return true;
    const int64_t dy = int64_t{FSigma} * d;
    if (x0 + int64_t{d} < FWidth && x1 + int64_t{d} >= 0 && y0 + dy < FHeight && y1 + dy >= 0) return true;
  }
  return false;
}

void TGdiRollEffect::CellsReadAt(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const {
  if (FWidth <= 0 || FHeight <= 0) return;
  // The values RenderAt will take: the roll line, the last frame's line and
  // the extreme it merges with this frame's far edge.
  const int32_t a = RollLine(position), edge = FarEdge(a);
  const int32_t e0 = FSense > 0 ? std::min(FExtreme, edge) : std::max(FExtreme, edge);
  // Per target line whether the page covers it and from where; per source
  // line where it goes. Only a source that writes its target with its own
  // pixels is read: not one whose target lies outside the picture, nor one
  // that a farther turn of the roll covers, nor one showing the back colour.
  const size_t lines = FWritten.size();
  std::vector<int32_t> shifts(lines), sourceShifts(lines, NoSource);
  std::vector<uint8_t> written(lines), backShown(lines);
  ForEachWrite(a, written, backShown, [&](int32_t x2, int32_t x3, int32_t, bool back) {
    if (!back) sourceShifts[static_cast<size_t>(x2 - FMinLine)] = x3 - x2;
    shifts[static_cast<size_t>(x3 - FMinLine)] = x3 - x2;
  });
  int64_t stripFrom, stripTo;
  const bool strip = StripLines(a, stripFrom, stripTo);
  // What cell (c, r) reads under its cell rules.
  const auto reads = [&](int32_t c, int32_t r, uint8_t rules, uint8_t& fromFirst, uint8_t& fromSecond) {
    int32_t lo, hi;
    CellLines(c, r, lo, hi);
    // As MarkCells: a cell that the page covers whole is not copied (across
    // columns or rows, its whole line of cells), and the strip under it is
    // drawn over.
    const bool covered = PageCovers(c, r, lo, hi, written, shifts);
    const bool flatFirst = ((rules & MarkFirst) != 0 || (rules & ClearFirst) == 0) && !covered;
    const bool flatSecond = ((rules & MarkSecond) != 0 || (rules & ClearSecond) == 0) && !covered;
    fromFirst = flatFirst || PageReads(c, r, lo, hi, sourceShifts);
    fromSecond = flatSecond || (strip && !covered && hi >= stripFrom && lo <= stripTo);
  };
  const size_t columns = static_cast<size_t>(FOutput->GetColumnCount()), rows = static_cast<size_t>(FOutput->GetRowCount());
  if (FAxis == Diagonal) {
    std::vector<uint8_t> rules;
    DiagonalRules(FLastLine, a, e0, rules);
    size_t i = 0;
    for (int32_t r = 0; r < static_cast<int32_t>(rows); ++r)
      for (int32_t c = 0; c < static_cast<int32_t>(columns); ++c, ++i)
        reads(c, r, rules[static_cast<size_t>(DiagonalCell(8 * c, 8 * r) - FMinCellLine)], first[i], second[i]);
    return;
  }
  // Across columns or rows every cell of a line of cells reads alike.
  const bool across = FAxis == Horizontal;
  for (size_t k = 0; k < (across ? columns : rows); ++k) {
    uint8_t fromFirst, fromSecond;
    const int32_t line = static_cast<int32_t>(k);
    reads(across ? line : 0, across ? 0 : line, CellRules(8 * line, FLastLine, a, e0), fromFirst, fromSecond);
    for (size_t j = 0; j < (across ? rows : columns); ++j) {
      const size_t i = across ? j * columns + k : k * columns + j;
      first[i] = fromFirst;
      second[i] = fromSecond;
    }
  }
}
