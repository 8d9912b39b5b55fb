// A reference model of the affine engine's pixel loops, written pixel by pixel
// from their description rather than from the loops: each pixel's source
// position is the start plus x and y times the steps (in 64 bits), samples and
// blends follow the formulas literally. Reads outside the source fail the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AffinnLoops.h"
#include "AffinnObject.h"

namespace affinn_model {

// 16.16 fixed point. Subtracting a half before rint gives the floor of x * 65536, except that (in
// the default rounding mode) an exact odd product lands one lower: 3 becomes 2.5 and rounds to the
// even 2, while 2 becomes 1.5 and stays 2. NaN gives 0.
inline int64_t Fixed(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<int64_t>(std::rint(static_cast<long double>(x) * 65536.0L - 0.5L));
}
inline int64_t FloorDiv16(int64_t v) { return v >> 16; }  // arithmetic shift = floor
// Pairs with the floor shift for negative values too: v = -1 has whole part -1 and fraction 65535.
inline int32_t Frac(int64_t v) { return static_cast<int32_t>(v & 0xFFFF); }

struct TTexel {
  int32_t B, G, R, A;
};

// The flag is only ever set here, so one variable can collect the result of several reads. Pixels
// that are not 4 bytes wide count as opaque.
inline TTexel Read(const TSysBitmap& s, int64_t x, int64_t y, bool& outside) {
  if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) {
    outside = true;
    return {0, 0, 0, 0};
  }
  const int32_t bpp = s.BytesPerPixel();
  const uint8_t* p = s.ScanLine(static_cast<int32_t>(y)) + x * bpp;
  return {p[0], p[1], p[2], bpp == 4 ? p[3] : 255};
}

// top := (fu (tr - tl) + tl 65536) >> 16, bottom likewise, sample := (top
// (65536 - fv) + fv bottom) >> 16, low 8 bits.
inline int32_t Bi(int32_t tl, int32_t tr, int32_t bl, int32_t br, int32_t fu, int32_t fv) {
  // Each row is cut to a whole number before the rows are mixed, so the order matters: 0, 1 over
  // 1, 2 at half weights gives top 0, bottom 1 and sample 0, though the true mean is 1.
  const int32_t top = (fu * (tr - tl) + tl * 65536) >> 16;
  const int32_t bottom = (fu * (br - bl) + bl * 65536) >> 16;
  return ((top * (65536 - fv) + fv * bottom) >> 16) & 0xFF;
}

// All four texels are read even where a weight is 0, so a neighbour outside the bitmap is still
// reported. Equal columns or rows repeat an edge texel and make their weight irrelevant.
inline TTexel Bilinear(const TSysBitmap& s, int64_t c0, int64_t c1, int64_t r0, int64_t r1, int32_t fu, int32_t fv,
                       bool& outside) {
  const TTexel a = Read(s, c0, r0, outside), b = Read(s, c1, r0, outside), c = Read(s, c0, r1, outside),
               d = Read(s, c1, r1, outside);
  return {Bi(a.B, b.B, c.B, d.B, fu, fv), Bi(a.G, b.G, c.G, d.G, fu, fv), Bi(a.R, b.R, c.R, d.R, fu, fv),
          Bi(a.A, b.A, c.A, d.A, fu, fv)};
}

// The shift rounds down, so a = 255 does not quite reach a brighter s: 255 over 0 gives 65025 >> 8
// = 254, whereas 0 over 255 gives 0.
inline uint8_t Blend(uint8_t d, int32_t s, int32_t a) {
  const int32_t product = (s - d) * a;
  return static_cast<uint8_t>((d + (product >> 8)) & 0xFF);
}

inline void Write(TLoopVariant v, uint8_t* d, TTexel s, int32_t g) {
  const auto put = [&] {
    d[0] = static_cast<uint8_t>(s.B);
    d[1] = static_cast<uint8_t>(s.G);
    d[2] = static_cast<uint8_t>(s.R);
  };
  const auto blend = [&](int32_t a) {
    d[0] = Blend(d[0], s.B, a);
    d[1] = Blend(d[1], s.G, a);
    d[2] = Blend(d[2], s.R, a);
  };
  switch (v) {
    case TLoopVariant::AO:
      if (s.A == 0) return;
      // Opaque texels are copied, since blending at 255 could fall one short.
      if (s.A == 255) put();
      else blend(s.A);
      return;
    case TLoopVariant::PO: put(); return;
    case TLoopVariant::AT:
      if (s.A == 0) return;
      // The global alpha is used unscaled here: with g = 128 the product below would give 255 *
      // 128 >> 8 = 127.
      if (s.A == 255) blend(g);
      else blend((s.A * g) >> 8);
      return;
    case TLoopVariant::PT: blend(g); return;
  }
}

// The model of one pixel loop over rows 8 band .. 8 band + 7 and x in [from, to).
inline void Paint(TLoopFamily f, TLoopVariant v, const TAffinn& e, TEffDIB& t, int32_t band, int64_t from,
                  int64_t to) {
  const int64_t x0 = std::max<int64_t>(from, 0), x1 = std::min<int64_t>(to, t.Width());
  const int64_t y0 = int64_t{8} * band, y1 = std::min<int64_t>(y0 + 8, t.Height());
  if (x0 >= x1 || y0 >= y1) return;
  // The centre of the first pixel left after clipping. It is converted to fixed point once, and
  // all other pixels are counted in whole steps from it.
  const TPointF start =
      Frame2DToLocal(e.Frame(), {static_cast<float>(x0) + 0.5f, static_cast<float>(y0) + 0.5f});
  const int64_t u0 = Fixed(start.X), v0 = Fixed(start.Y);
  const TSysBitmap& s = *e.Source();
  const TRect& r = e.SourceRect();
  const int64_t lastColumn = s.Width() - 1, lastRow = s.Height() - 1;
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t u = u0 + (x - x0) * e.StepX().X + (y - y0) * e.StepY().X;
      const int64_t w = v0 + (x - x0) * e.StepX().Y + (y - y0) * e.StepY().Y;
      const int64_t iu = FloorDiv16(u), iv = FloorDiv16(w);
      const bool tests = f == TLoopFamily::Nearest || f == TLoopFamily::CentredEdge ||
                         f == TLoopFamily::CorneredEdge || f == TLoopFamily::MaskEdge;
      // A pixel whose own texel is outside the source rectangle stays as it was. The interior
      // families have no such test and need a run whose neighbours all exist.
      if (tests && (iu < r.Left || iu >= r.Right || iv < r.Top || iv >= r.Bottom)) continue;
      bool outside = false;
      TTexel sample{};
      switch (f) {
        case TLoopFamily::Nearest: sample = Read(s, iu, iv, outside); break;
        case TLoopFamily::CentredEdge:
        case TLoopFamily::MaskEdge: {
          // Texel centres lie at halves. For u = 3.25, iu1 is 3, so columns 2 and 3 are mixed with
          // weight 0.25 + 0.5 = 0.75; for 3.75 they are 3 and 4 with 0.25. iu1 is the right
          // column, but iv1 is the upper row.
          const int64_t iu1 = Frac(u) >= 0x8000 ? iu + 1 : iu;
          const int64_t iv1 = Frac(w) < 0x8000 ? iv - 1 : iv;
          // Neighbours are clamped to the bitmap, not to the source rectangle, so texels just
          // beyond the rectangle can contribute.
          const int64_t c0 = std::max<int64_t>(iu1 - 1, 0), c1 = std::min<int64_t>(iu1, lastColumn);
          const int64_t r0 = std::max<int64_t>(iv1, 0), r1 = std::min<int64_t>(iv1 + 1, lastRow);
          sample = Bilinear(s, c0, c1, r0, r1, (Frac(u) + 0x8000) & 0xFFFF, (Frac(w) + 0x8000) & 0xFFFF, outside);
          break;
        }
        case TLoopFamily::CentredInterior:
        case TLoopFamily::MaskInterior: {
          // Shifting by half a texel first picks the same texels and weights as the edge case,
          // without clamping.
          const int64_t su = u - 0x8000, sv = w - 0x8000;
          sample = Bilinear(s, FloorDiv16(su), FloorDiv16(su) + 1, FloorDiv16(sv), FloorDiv16(sv) + 1, Frac(su),
                            Frac(sv), outside);
          break;
        }
        case TLoopFamily::CorneredEdge:
          // Here weights count from the texel's corner: u = 3.25 mixes columns 3 and 4 with 0.25.
          // The last column and row repeat themselves.
          sample = Bilinear(s, iu, iu + 1 >= s.Width() ? iu : iu + 1, iv, iv + 1 >= s.Height() ? iv : iv + 1,
                            Frac(u), Frac(w), outside);
          break;
        case TLoopFamily::CorneredInterior:
          sample = Bilinear(s, iu, iu + 1, iv, iv + 1, Frac(u), Frac(w), outside);
          break;
      }
      // A failure returns from Paint before this pixel is written.
      ASSERT_FALSE(outside) << "read outside the source at pixel " << x << ", " << y;
      // The mask takes only its alpha from the source.
      if (f == TLoopFamily::MaskEdge || f == TLoopFamily::MaskInterior)
        sample = {e.MaskColour().B, e.MaskColour().G, e.MaskColour().R, sample.A};
      Write(v, t.Row(static_cast<int32_t>(y)) + x * 3, sample, e.Alpha());
    }
}

// Index 0 to 3 is R, G, B, A, the reverse of the target's colour order, hence the swap into bgr in
// Fill.
inline int32_t Channel(TColorARGB c, int32_t i) {
  const int32_t shift[4] = {16, 8, 0, 24};
  return static_cast<int32_t>((c >> shift[i]) & 0xFF);
}

// The model of a fill run of band k over [a, b).
inline void Fill(TLoopVariant v, const TAffinn& e, TEffDIB& t, int32_t band, int64_t a, int64_t b) {
  const TAffinnBand& limits = e.Bands()[static_cast<size_t>(band)];
  // The pixel holding the right limit belongs to the run: OuterRight 12.7 gives an exclusive end
  // of 13.
  const int64_t x0 = std::max({a, static_cast<int64_t>(std::trunc(limits.OuterLeft)), int64_t{0}});
  const int64_t x1 = std::min({b, static_cast<int64_t>(std::trunc(limits.OuterRight)) + 1, int64_t{t.Width()}});
  const int64_t y0 = int64_t{8} * band, y1 = std::min<int64_t>(y0 + 8, t.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const TPointF start =
      Frame2DToLocal(e.Frame(), {static_cast<float>(x0) + 0.5f, static_cast<float>(y0) + 0.5f});
  const int64_t u0 = Fixed(start.X), v0 = Fixed(start.Y);
  // The gradient is projected once, from the whole texel under the first pixel; the fraction is
  // dropped. Other pixels follow by colour steps.
  const double p = (static_cast<double>(FloorDiv16(u0)) - e.GradientOrigin().X) * e.GradientDirection().X +
                   (static_cast<double>(FloorDiv16(v0)) - e.GradientOrigin().Y) * e.GradientDirection().Y;
  const bool alpha = v == TLoopVariant::AO || v == TLoopVariant::AT;
  const TRect& r = e.SourceRect();
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t u = u0 + (x - x0) * e.StepX().X + (y - y0) * e.StepY().X;
      const int64_t w = v0 + (x - x0) * e.StepX().Y + (y - y0) * e.StepY().Y;
      const int64_t iu = FloorDiv16(u), iv = FloorDiv16(w);
      if (iu < r.Left || iu >= r.Right || iv < r.Top || iv >= r.Bottom) continue;
      int32_t value[4] = {0, 0, 0, 255};
      for (int32_t c = 0; c < (alpha ? 4 : 3); ++c) {
        const double c1 = Channel(e.Colour1(), c), c2 = Channel(e.Colour2(), c);
        const int64_t fixed = Fixed(c1 + (c2 - c1) * p * e.GradientFactor()) +
                              (x - x0) * e.ColourStepRight(c) + (y - y0) * e.ColourStepDown(c);
        // Clamping applies to the value at each pixel, not to a running sum, so a ramp beyond 0 or
        // 255 can come back into range.
        value[c] = fixed < 0 ? 0 : fixed >= (int64_t{256} << 16) ? 255 : static_cast<int32_t>(fixed >> 16);
      }
      uint8_t* d = t.Row(static_cast<int32_t>(y)) + x * 3;
      const int32_t bgr[3] = {value[2], value[1], value[0]};
      const int32_t g = e.Alpha();
      for (int32_t i = 0; i < 3; ++i) {
        switch (v) {
          case TLoopVariant::PO: d[i] = static_cast<uint8_t>(bgr[i]); break;
          case TLoopVariant::PT: d[i] = Blend(d[i], bgr[i], g); break;
          // Unlike Write, fills have no shortcut for alpha 0 or 255; even 255 goes through Blend.
          case TLoopVariant::AO: d[i] = Blend(d[i], bgr[i], value[3]); break;
          case TLoopVariant::AT: d[i] = Blend(d[i], bgr[i], (value[3] * g) >> 8); break;
        }
      }
    }
}

}  // namespace affinn_model
