#include "GdiRollEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "kxSCurve.h"
#include "kxSaturate.h"
#include "qpCPUInfo.h"

#ifdef KX_HAVE_SSSE3_KERNELS
#include <tmmintrin.h>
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
  FA = params.RollAngle <= MaxGdiRollAngle ? params.RollAngle : MaxGdiRollAngle;
  if (!(FA >= 0)) FA = 0;
  FAxis = FDirection <= 2 ? Horizontal : (FDirection <= 4 ? Vertical : Diagonal);
  FFlipX = FDirection == 2 || FDirection == 7 || FDirection == 8;
  FFlipY = FDirection == 3 || FDirection == 6 || FDirection == 8;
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
  FCellStates.assign(static_cast<size_t>(output->GetColumnCount()) * static_cast<size_t>(output->GetRowCount()), 3);
}

int32_t TGdiRollEffect::LineOf(int32_t X, int32_t Y) const {
  switch (FAxis) {
    case Horizontal: return X;
    case Vertical: return Y;
    default: return static_cast<int32_t>(FloorDiv2(int64_t{X} + Y + FWidth - FHeight));
  }
}

int32_t TGdiRollEffect::LineCount() const {
  return LineOf(FWidth - 1, FHeight - 1) - LineOf(0, 0) + 1;
}

void TGdiRollEffect::MapRolledLines(int32_t a) {
  const int32_t first = LineOf(0, 0), last = LineOf(FWidth - 1, FHeight - 1);
  FLines.clear();
  FWritten.assign(static_cast<size_t>(std::max(LineCount(), 0)), 0);
  const double step = FAxis == Diagonal ? Sqrt2 : 1, shades = FParams.ShadeTop - FParams.ShadeBase;
  // From the far edge of the page toward the roll line: the outer turns are
  // nearer the viewer, so the first line to reach a target line keeps it.
  // The line under the roll line itself lies flat.
  for (int64_t from = last; from > std::max<int64_t>(a, first - 1); --from) {
    const double e = (static_cast<double>(from) - a) * step;
    const double l = std::min(e / FR, static_cast<double>(FA)), m = std::sin(l);
    double to = a + RoundHalfEven(FQ * m);
    if (e > FL) to += RoundHalfEven((e - FL) * FC);
    if (!(to >= first && to <= last)) continue;
    const size_t index = static_cast<size_t>(static_cast<int32_t>(to) - first);
    if (FWritten[index]) continue;
    FWritten[index] = 1;
    const int32_t g = SCurveAt(RoundToInt32(std::fabs(m) * shades));
    FLines.push_back({static_cast<int32_t>(from), static_cast<int32_t>(to), 255 - g, FParams.UseBackColor && l > std::numbers::pi / 2});
  }
}

void TGdiRollEffect::CellLines(int32_t c, int32_t r, int32_t& lo, int32_t& hi) const {
  const int32_t x0 = FrameX(8 * c), x1 = FrameX(std::min(8 * c + 7, FWidth - 1));
  const int32_t y0 = FrameY(8 * r), y1 = FrameY(std::min(8 * r + 7, FHeight - 1));
  lo = LineOf(std::min(x0, x1), std::min(y0, y1));
  hi = LineOf(std::max(x0, x1), std::max(y0, y1));
}

void TGdiRollEffect::ComposeBase(int32_t y, int32_t x0, int32_t x1, int32_t a) {
  // The frame's pixels with X below t lie on the flat page, up to the roll line.
  const int64_t Y = FrameY(y);
  int64_t t;
  switch (FAxis) {
    case Horizontal: t = int64_t{a} + 1; break;
    case Vertical: t = Y <= a ? INT32_MAX : INT32_MIN; break;
    default: t = 2 * int64_t{a} + 2 - Y - FWidth + FHeight; break;
  }
  // In picture columns the first input's part is a prefix, or a suffix when mirrored.
  int64_t split = FFlipX ? std::clamp<int64_t>(FWidth - t, x0, x1) : std::clamp<int64_t>(t, x0, x1);
  const uint8_t* before = FirstDIB().Row(y);
  const uint8_t* after = SecondDIB().Row(y);
  if (FFlipX) std::swap(before, after);
  uint8_t* out = OutputDIB().Row(y);
  CopyRowBytes(out + 3 * x0, before + 3 * x0, static_cast<size_t>(split - x0) * 3);
  CopyRowBytes(out + 3 * split, after + 3 * split, static_cast<size_t>(x1 - split) * 3);
}

void TGdiRollEffect::WritePixel(uint8_t* out, const uint8_t* in, const TRolledLine& line) const {
  const uint8_t* source = line.Back ? &FParams.BackColor.B : in;
  for (int32_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((source[k] * line.Factor) >> 8);
}

void TGdiRollEffect::WriteLine(const TRolledLine& line) {
  const TEffDIB& in = FirstDIB();
  TEffDIB& out = OutputDIB();
  if (FAxis == Vertical) {
    const uint8_t* s = in.Row(FrameY(line.From));
    uint8_t* d = out.Row(FrameY(line.To));
    for (int32_t x = 0; x < FWidth; ++x) WritePixel(d + 3 * x, s + 3 * x, line);
    return;
  }
  // A diagonal line holds two pixels of each row; it moves by (shift, shift).
  const int32_t shift = line.To - line.From;
  for (int32_t Y = std::max(0, -shift); Y < FHeight && Y + shift < FHeight; ++Y) {
    const int64_t X0 = 2 * int64_t{line.From} - Y - FWidth + FHeight;
    for (int64_t X = X0; X <= X0 + 1; ++X) {
      if (X < 0 || X >= FWidth || X + shift < 0 || X + shift >= FWidth) continue;
      const int32_t x = FrameX(static_cast<int32_t>(X)), y = FrameY(Y);
      const int32_t tx = FrameX(static_cast<int32_t>(X + shift)), ty = FrameY(Y + shift);
      WritePixel(out.Row(ty) + 3 * tx, in.Row(y) + 3 * x, line);
    }
  }
}

void TGdiRollEffect::PlanColumns() {
  FColumns.assign(static_cast<size_t>(FWidth), TColumnSource{});
  FColumnFactors.resize(static_cast<size_t>(FWidth) * 3);
  for (const TRolledLine& l : FLines) {
    const size_t x = static_cast<size_t>(FrameX(l.To));
    TColumnSource& c = FColumns[x];
    c.Offset = 3 * FrameX(l.From);
    c.Factor = l.Factor;
    c.Back = l.Back;
    std::fill_n(FColumnFactors.begin() + static_cast<ptrdiff_t>(3 * x), 3, static_cast<uint16_t>(l.Factor));
  }
  // The length of the run of page columns from x whose sources step by one
  // pixel the same way under the same shade.
  const auto shadedRun = [this](int32_t x, int32_t& step) {
    const TColumnSource& c = FColumns[static_cast<size_t>(x)];
    if (c.Back || x + 1 >= FWidth) return 1;
    step = FColumns[static_cast<size_t>(x) + 1].Offset - c.Offset;
    if (step != 3 && step != -3) return 1;
    int32_t end = x + 1;
    while (end < FWidth) {
      const TColumnSource& n = FColumns[static_cast<size_t>(end)];
      const TColumnSource& p = FColumns[static_cast<size_t>(end) - 1];
      if (n.Offset < 0 || n.Back || n.Factor != c.Factor || n.Offset != p.Offset + step) break;
      ++end;
    }
    return end - x;
  };
  FRuns.clear();
  for (int32_t x = 0; x < FWidth;) {
    int32_t end = x + 1, step = 0;
    TColumnRun::TKind kind = TColumnRun::Columns;
    if (FColumns[static_cast<size_t>(x)].Offset < 0) {
      while (end < FWidth && FColumns[static_cast<size_t>(end)].Offset < 0) ++end;
      kind = TColumnRun::Base;
    } else if (const int32_t n = shadedRun(x, step); n >= MinShadedRun) {
      end = x + n;
      kind = TColumnRun::Shaded;
    }
    if (kind == TColumnRun::Columns && !FRuns.empty() && FRuns.back().Kind == TColumnRun::Columns)
      FRuns.back().X1 = end;
    else
      FRuns.push_back({kind, x, end, step});
    x = end;
  }
}

void TGdiRollEffect::ComposeColumns(int32_t y, int32_t x0, int32_t x1, int32_t a) {
  const uint8_t* in = FirstDIB().Row(y);
  uint8_t* out = OutputDIB().Row(y);
  for (const TColumnRun& run : FRuns) {
    const int32_t lo = std::max(run.X0, x0), hi = std::min(run.X1, x1);
    if (lo >= hi) continue;
    const TColumnSource& first = FColumns[static_cast<size_t>(lo)];
    const size_t pixels = static_cast<size_t>(hi - lo);
    switch (run.Kind) {
      case TColumnRun::Base: ComposeBase(y, lo, hi, a); break;
      case TColumnRun::Shaded:
        if (run.Step > 0)
          ShadeBytes(out + 3 * lo, in + first.Offset, static_cast<uint16_t>(first.Factor), pixels * 3);
        else
          ShadeMirrored(out + 3 * lo, in + first.Offset - 3 * static_cast<ptrdiff_t>(pixels - 1),
                        static_cast<uint16_t>(first.Factor), pixels, FScratch);
        break;
      case TColumnRun::Columns: {
        // Each column's page pixel (or the back colour) gathered, then all
        // shaded by their own factors in one vector loop.
        FScratch.resize(pixels * 3);
        const uint8_t* back = &FParams.BackColor.B;
        for (int32_t x = lo; x < hi; ++x) {
          const TColumnSource& c = FColumns[static_cast<size_t>(x)];
          std::memcpy(FScratch.data() + 3 * static_cast<size_t>(x - lo), c.Back ? back : in + c.Offset, 3);
        }
        ShadeEachByte(out + 3 * lo, FScratch.data(), FColumnFactors.data() + 3 * static_cast<size_t>(lo), pixels * 3);
        break;
      }
    }
  }
}

void TGdiRollEffect::RenderAt(float position) {
  if (FWidth <= 0 || FHeight <= 0) return;
  // The roll line in the direction's frame: a mirrored straight
  // roll counts its line from the last position down.
  const int64_t p = TruncToInt32(position);
  int64_t line = p;
  if (FDirection == 2) line = int64_t{FWidth} - LastPosition() + p;
  if (FDirection == 3) line = int64_t{FHeight} - LastPosition() + p;
  const int32_t a = SaturateToInt32(line);
  MapRolledLines(a);
  if (FAxis == Horizontal) PlanColumns();
  int32_t zoneLo = a, zoneHi = a;
  for (const TRolledLine& l : FLines) {
    zoneLo = std::min(zoneLo, l.To);
    zoneHi = std::max(zoneHi, l.To);
  }
  const int32_t columns = FOutput->GetColumnCount(), rows = FOutput->GetRowCount();
  TEffDIB& out = OutputDIB();
  for (int32_t r = 0; r < rows; ++r) {
    int32_t runStart = -1;
    for (int32_t c = 0; c <= columns; ++c) {
      bool inZone = false;
      if (c < columns) {
        int32_t lo, hi;
        CellLines(c, r, lo, hi);
        inZone = hi >= zoneLo && lo <= zoneHi;
        // A cell shows the first input (0), the second (1) or lies in the zone (2):
        // it is copied again when its input changed or its state did.
        const uint8_t state = inZone ? 2 : (hi <= a ? 0 : 1);
        uint8_t& last = FCellStates[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
        TGdiEffSurface* source = state == 0 ? FFirstInput : FSecondInput;
        if (inZone) {
          FOutput->Cell(c, r).Dirty = 1;
        } else if (source->Cell(c, r).Dirty || last != state) {
          source->CopyRect(out, {8 * c, 8 * r, 8 * c + 8, 8 * r + 8});
          FOutput->Cell(c, r).Dirty = 1;
        }
        last = state;
      }
      if (inZone && runStart < 0) runStart = c;
      if (!inZone && runStart >= 0) {
        const int32_t x1 = std::min(8 * c, FWidth);
        for (int32_t y = 8 * r; y < std::min(8 * r + 8, FHeight); ++y) {
          // Every column a rolled line lands on lies in the zone, so across
          // columns the zone's rows are composed whole here.
          if (FAxis == Horizontal)
            ComposeColumns(y, 8 * runStart, x1, a);
          else
            ComposeBase(y, 8 * runStart, x1, a);
        }
        runStart = -1;
      }
    }
  }
  FFirstInput->ResetCells();
  FSecondInput->ResetCells();
  if (FAxis != Horizontal)
    for (const TRolledLine& l : FLines) WriteLine(l);
}
