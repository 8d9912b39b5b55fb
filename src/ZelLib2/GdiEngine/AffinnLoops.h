// The pixel routines of the affine engine: loops that map target pixels back
// into the source picture in 16.16 fixed point and blend them into the 24-bit
// target, the fill loops of colour rectangles, and the builders of the edge
// strips that give transformed pictures anti-aliased borders.
//
// Source coordinates step in 64 bits, so placements whose 16.16 values pass
// the 16-bit range (pictures of 32768 pixels, extreme zoom) still sample the
// pixel the placement names; the integer part is the floor, the fraction the
// low 16 bits.
//
// Blend, per channel: d := d + ((s - d) x a) >> 8 (a division by 256).
// Variants: AO alpha source opaque engine, PO source without alpha opaque,
// AT alpha source translucent, PT without alpha translucent.
#pragma once

#include <cstdint>

#include "AffinnObject.h"
#include "SysBilinearUtils.h"

enum class TLoopFamily : uint8_t {
  Nearest,           // the source pixel under the centre; tests the source rectangle
  CentredEdge,       // bilinear at (u - 0.5, v - 0.5), neighbours clamped to the picture; tests
  CentredInterior,   // the same without clamping or tests
  CorneredEdge,      // bilinear between (iu, iv) and (iu + 1, iv + 1), the far ones clamped; tests
  CorneredInterior,  // the same without clamping or tests
  MaskEdge,          // as CentredEdge, the colour replaced by the mask colour
  MaskInterior,      // as CentredInterior, the colour replaced by the mask colour
};
enum class TLoopVariant : uint8_t { AO, PO, AT, PT };

// The loop of a family and variant; null for the mask families' PO and PT.
TPixelLoop PictureLoop(TLoopFamily family, TLoopVariant variant);
// The fill loop of a variant: the run [a, b) of the band cut to the outer
// limits and the surface.
void FillRun(TLoopVariant variant, const TAffinn& engine, TEffDIB& target, int32_t band, int64_t a, int64_t b,
             int32_t row = -1);

// The routines of the bilinear interior loops of sources without alpha:
// vector code where the processor has it (SSE2 on x86_64, AVX2 where the
// processor and the system support it), the same integer arithmetic as the
// plain code, so every kernel writes the same bytes. The environment
// variable KX_SPAN_KERNEL ("plain", "sse2", "avx2") asks for one; a kernel the
// processor lacks gives the best it has below it.
enum class TSpanKernel : uint8_t { Plain, SSE2, AVX2 };
TSpanKernel SpanKernel();
// The best kernel the processor has, not above the one asked for.
TSpanKernel UsableSpanKernel(TSpanKernel wanted);
// Writes bilinear samples of a 24-bit source for pixels 0, 1, ... of out (3
// bytes each): pixel k at (u + k du, v + k dv), between columns iu, iu + 1 and
// rows iv, iv + 1 with the weights the fractions, no clamping. Stops before
// the first pixel whose neighbours reach the source's last two columns or
// its edges and returns how many pixels it wrote (at most count; the same for
// every kernel). Nothing beyond those is written.
int32_t BilinearRow24(TSpanKernel kernel, uint8_t* out, const TSysBitmap& source, int64_t u, int64_t v, int64_t du,
                      int64_t dv, int32_t count);
// The device layer's row blend of a kernel (plain, SSE2 or AVX2; every one
// gives the same bytes).
TBlendRowsProc RowBlendOf(TSpanKernel kernel);

// The blend of one channel.
inline uint8_t BlendChannel(uint8_t d, int32_t s, int32_t a) {
  return static_cast<uint8_t>(d + (((s - d) * a) >> 8));
}

// round(x x 65536 - 0.5), ties to even, in 64 bits (SingleToFixed's rule
// without its 32-bit range); NaN gives 0, saturating at +-2^62.
int64_t SingleToFixed64(double value);

// Trunc(x), plus 1 when x differs from it (saturated; NaN gives 0).
int64_t CeilPlus(double x);
// Trunc(x) in 64 bits, saturated at +-2^62; NaN gives 0.
int64_t Trunc64(double x);

// Edge strips (32-bit, made here) of a W x H source: left and right 2 x (H + 2),
// top and bottom (W - 1) x 2; transparent texels carry the colour of their
// opaque neighbour. The caller owns the strips; a source one pixel wide has
// no top and bottom strips (null).
// For a 24-bit and a 32-bit source (asserted).
void BuildEdgeStrips24(TSysBitmap*& left, TSysBitmap*& right, TSysBitmap*& top, const TSysBitmap& source,
                       TSysBitmap*& bottom);
void BuildEdgeStrips32(TSysBitmap*& left, TSysBitmap*& right, TSysBitmap*& top, const TSysBitmap& source,
                       TSysBitmap*& bottom);
