#include "AffinnLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "SysBilinearUtils.h"
#include "kxPixelFormat.h"
#include "kxSaturate.h"
#include "qpCPUInfo.h"
#include "qpExceptions.h"

int64_t SingleToFixed64(double value) {
  if (std::isnan(value)) return 0;
  const long double scaled = static_cast<long double>(value) * 65536.0L - 0.5L;
  constexpr long double limit = static_cast<long double>(int64_t{1} << 62);
  if (scaled >= limit) return int64_t{1} << 62;
  if (scaled <= -limit) return -(int64_t{1} << 62);
  return static_cast<int64_t>(std::rint(scaled));
}

int64_t Trunc64(double x) {
  if (std::isnan(x)) return 0;
  constexpr double limit = static_cast<double>(int64_t{1} << 62);
  if (x >= limit) return int64_t{1} << 62;
  if (x <= -limit) return -(int64_t{1} << 62);
  return static_cast<int64_t>(x);
}

int64_t CeilPlus(double x) {
  const int64_t t = Trunc64(x);
  return static_cast<double>(t) != x && !std::isnan(x) && std::abs(x) < static_cast<double>(int64_t{1} << 62) ? t + 1
                                                                                                            : t;
}

namespace {

constexpr bool Tests(TLoopFamily f) {
  return f == TLoopFamily::Nearest || f == TLoopFamily::CentredEdge || f == TLoopFamily::CorneredEdge ||
         f == TLoopFamily::MaskEdge;
}
constexpr bool Centred(TLoopFamily f) {
  return f == TLoopFamily::CentredEdge || f == TLoopFamily::CentredInterior || f == TLoopFamily::MaskEdge ||
         f == TLoopFamily::MaskInterior;
}
constexpr bool Interior(TLoopFamily f) {
  return f == TLoopFamily::CentredInterior || f == TLoopFamily::CorneredInterior || f == TLoopFamily::MaskInterior;
}
constexpr bool Masked(TLoopFamily f) { return f == TLoopFamily::MaskEdge || f == TLoopFamily::MaskInterior; }
constexpr bool AlphaSource(TLoopVariant v) { return v == TLoopVariant::AO || v == TLoopVariant::AT; }

// The pixel range and rows a loop paints, cut to the surface; false when empty.
struct TLoopArea {
  int32_t X0, X1, Y0, Y1;
};
// Y0 is the band's first row, from which the source positions start; the
// rows painted are First .. Y1 - 1.
struct TLoopRows {
  int32_t Y0, First, Y1;
};
bool LoopArea(const TEffDIB& target, int32_t band, int64_t xFrom, int64_t xTo, int32_t row, TLoopArea& area,
              TLoopRows& rows) {
  const int64_t y0 = int64_t{8} * band;
  area.X0 = static_cast<int32_t>(std::max<int64_t>(xFrom, 0));
  area.X1 = static_cast<int32_t>(std::min<int64_t>(xTo, target.Width()));
  area.Y0 = static_cast<int32_t>(std::clamp<int64_t>(y0, 0, target.Height()));
  area.Y1 = static_cast<int32_t>(std::clamp<int64_t>(y0 + 8, 0, target.Height()));
  rows = {area.Y0, area.Y0, area.Y1};
  if (row >= 0) {
    rows.First = static_cast<int32_t>(std::clamp<int64_t>(y0 + row, 0, target.Height()));
    rows.Y1 = std::min(rows.First + 1, area.Y1);
  }
  return area.X0 < area.X1 && rows.First < rows.Y1 && y0 >= 0 && row < 8;
}

struct TFixed64Point {
  int64_t X, Y;
};

// The source position of the centre of target pixel (x, y).
TFixed64Point StartOf(const TAffinn& e, int32_t x, int32_t y) {
  TFixed64Point p;
  e.SourceStart(x, y, p.X, p.Y);
  return p;
}

// The same, stepped from the engine's run anchor when that lies before x.
TFixed64Point AnchoredStartOf(const TAffinn& e, int32_t x, int32_t y) {
  const int64_t anchor = e.RunAnchor();
  if (anchor < 0 || anchor >= x) return StartOf(e, x, y);
  TFixed64Point p = StartOf(e, static_cast<int32_t>(anchor), y);
  p.X += (x - anchor) * e.StepX().X;
  p.Y += (x - anchor) * e.StepX().Y;
  return p;
}

struct TSample {
  int32_t B, G, R, A;
};

// (fu x (right - left) + left x 65536) >> 16.
inline int32_t Lerp16(int32_t left, int32_t right, int32_t f) { return (f * (right - left) + left * 65536) >> 16; }
inline int32_t Bilinear(int32_t tl, int32_t tr, int32_t bl, int32_t br, int32_t fu, int32_t fv) {
  const int32_t top = Lerp16(tl, tr, fu), bottom = Lerp16(bl, br, fu);
  return ((top * (65536 - fv) + fv * bottom) >> 16) & 0xFF;
}

template <int Bytes>
inline TSample BilinearAt(const TSysBitmap& s, int64_t c0, int64_t c1, int64_t r0, int64_t r1, int32_t fu,
                          int32_t fv) {
  const uint8_t* t0 = s.ScanLines()[static_cast<size_t>(r0)] + c0 * Bytes;
  const uint8_t* b0 = s.ScanLines()[static_cast<size_t>(r1)] + c0 * Bytes;
  const ptrdiff_t right = (c1 - c0) * Bytes;
  const uint8_t* t1 = t0 + right;
  const uint8_t* b1 = b0 + right;
  TSample r;
  r.B = Bilinear(t0[0], t1[0], b0[0], b1[0], fu, fv);
  r.G = Bilinear(t0[1], t1[1], b0[1], b1[1], fu, fv);
  r.R = Bilinear(t0[2], t1[2], b0[2], b1[2], fu, fv);
  r.A = Bytes == 4 ? Bilinear(t0[3], t1[3], b0[3], b1[3], fu, fv) : 255;
  return r;
}

// The sample of a family at (u, v); centred interior families get u and v
// already moved by half a unit.
template <TLoopFamily F, int Bytes>
inline TSample SampleAt(const TAffinn& e, int64_t u, int64_t v) {
  const TSysBitmap& s = *e.Source();
  if constexpr (F == TLoopFamily::Nearest) {
    const uint8_t* p = s.ScanLine(static_cast<int32_t>(v >> 16)) + (u >> 16) * Bytes;
    return {p[0], p[1], p[2], Bytes == 4 ? p[3] : 255};
  } else if constexpr (Centred(F)) {
    const int64_t uu = Interior(F) ? u : u - 0x8000, vv = Interior(F) ? v : v - 0x8000;
    int64_t c0 = uu >> 16, c1 = c0 + 1, r0 = vv >> 16, r1 = r0 + 1;
    if constexpr (!Interior(F)) {
      c0 = std::max<int64_t>(c0, 0);
      r0 = std::max<int64_t>(r0, 0);
      c1 = std::min<int64_t>(c1, s.Width() - 1);
      r1 = std::min<int64_t>(r1, s.Height() - 1);
    }
    TSample r = BilinearAt<Bytes>(s, c0, c1, r0, r1, static_cast<int32_t>(uu & 0xFFFF),
                                  static_cast<int32_t>(vv & 0xFFFF));
    if constexpr (Masked(F)) {
      r.B = e.MaskColour().B;
      r.G = e.MaskColour().G;
      r.R = e.MaskColour().R;
    }
    return r;
  } else {
    const int64_t c0 = u >> 16, r0 = v >> 16;
    int64_t c1 = c0 + 1, r1 = r0 + 1;
    if constexpr (!Interior(F)) {
      if (c1 >= s.Width()) c1 = c0;
      if (r1 >= s.Height()) r1 = r0;
    }
    return BilinearAt<Bytes>(s, c0, c1, r0, r1, static_cast<int32_t>(u & 0xFFFF), static_cast<int32_t>(v & 0xFFFF));
  }
}

// --- Bilinear rows of 24-bit sources -------------------------------------------------
//
// Each sample is top := tl + floor(fu (tr - tl) / 65536), bottom likewise, and
// top + floor(fv (bottom - top) / 65536): the loops' (fu (tr - tl) + tl 65536)
// >> 16 and (top (65536 - fv) + fv bottom) >> 16, with the multiples of 65536
// taken out of the shifts. The vector kernels take floor(f d / 65536) for an
// unsigned 16-bit f and a signed d from the signed high product, which reads
// f - 65536 where f >= 32768, and add d back there.

// Whether pixel (u, v) has both neighbour columns and rows inside the source,
// and a column beyond them, so that the vector kernels may read 8 bytes from
// its first column.
inline bool EightByteReads(const TSysBitmap& s, int64_t u, int64_t v) {
  const int64_t c = u >> 16, r = v >> 16;
  return c >= 0 && c <= s.Width() - 3 && r >= 0 && r <= s.Height() - 2;
}

// The count of k >= 0 with 0 <= x + k d <= high, for 0 <= x <= high (at most
// 2^47 + 1 here; unbounded for d = 0).
inline int64_t StepsWithin(int64_t x, int64_t d, int64_t high) {
  if (d == 0) return INT64_MAX;
  const uint64_t room = static_cast<uint64_t>(d > 0 ? high - x : x);
  const uint64_t step = d > 0 ? static_cast<uint64_t>(d) : 0 - static_cast<uint64_t>(d);
  return static_cast<int64_t>(room / step) + 1;
}

// How many pixels of a row, from pixel 0 on, pass EightByteReads: the column
// and the row move one way along a row, so those pixels are one run, found
// before the loops so that they test nothing per pixel.
inline int32_t InteriorRun(const TSysBitmap& s, int64_t u, int64_t v, int64_t du, int64_t dv, int32_t count) {
  if (count <= 0 || !EightByteReads(s, u, v)) return 0;
  const int64_t columns = StepsWithin(u, du, ((int64_t{s.Width()} - 2) << 16) - 1);
  const int64_t rows = StepsWithin(v, dv, ((int64_t{s.Height()} - 1) << 16) - 1);
  return static_cast<int32_t>(std::min<int64_t>({columns, rows, count}));
}

inline void PlainBilinear24(uint8_t* out, const TSysBitmap& s, int64_t u, int64_t v) {
  const int64_t c = u >> 16, r = v >> 16;
  const TSample p = BilinearAt<3>(s, c, c + 1, r, r + 1, static_cast<int32_t>(u & 0xFFFF),
                                  static_cast<int32_t>(v & 0xFFFF));
  out[0] = static_cast<uint8_t>(p.B);
  out[1] = static_cast<uint8_t>(p.G);
  out[2] = static_cast<uint8_t>(p.R);
}

// Pixels from..n - 1 of a run.
inline void PlainBilinearRun(uint8_t* out, const TSysBitmap& s, int64_t u, int64_t v, int64_t du, int64_t dv,
                             int32_t from, int32_t n) {
  for (int32_t k = from; k < n; ++k) PlainBilinear24(out + 3 * static_cast<ptrdiff_t>(k), s, u + k * du, v + k * dv);
}

#if defined(__x86_64__)
// The vector kernels keep everything of a pixel but its texel addresses in
// vectors: the fractions step lane by lane in 16 bits (the low 16 bits of
// x + k dx depend only on the low 16 bits of x and dx), and only the column
// (and, on a slanted row, the row) of each pixel is found in a register.

// Where pixel k's texels start in its upper and lower row, pixel after pixel.
// A level row (dv = 0) keeps to one pair of rows.
template <bool Level>
class TTexelWalk {
public:
  TTexelWalk(const TSysBitmap& s, int64_t u, int64_t v, int64_t du, int64_t dv)
      : FRows(s.ScanLines().data()), FTop(FRows[v >> 16]), FBottom(FRows[(v >> 16) + 1]), FU(u), FV(v), FDU(du),
        FDV(dv) {}
  void Next(const uint8_t*& top, const uint8_t*& bottom) {
    const ptrdiff_t column = static_cast<ptrdiff_t>(FU >> 16) * 3;
    FU += FDU;
    if constexpr (Level) {
      top = FTop + column;
      bottom = FBottom + column;
    } else {
      const ptrdiff_t row = static_cast<ptrdiff_t>(FV >> 16);
      FV += FDV;
      top = FRows[row] + column;
      bottom = FRows[row + 1] + column;
    }
  }

private:
  const uint8_t* const* FRows;
  const uint8_t* FTop;
  const uint8_t* FBottom;
  int64_t FU, FV;
  const int64_t FDU, FDV;
};

// The fraction of pixel k, (x + k dx) & 0xFFFF, as a 16-bit lane.
inline int16_t FractionAt(int64_t x, int64_t dx, int32_t k) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(k) *
                                                                                    static_cast<uint64_t>(dx)));
}
// Pixels a and b's fractions, each in four lanes.
inline __m128i FractionPair(int64_t x, int64_t dx, int32_t a, int32_t b) {
  const int16_t fa = FractionAt(x, dx, a), fb = FractionAt(x, dx, b);
  return _mm_setr_epi16(fa, fa, fa, fa, fb, fb, fb, fb);
}

inline void Store32(uint8_t* p, uint32_t x) { std::memcpy(p, &x, 4); }

// a + floor(f (b - a) / 65536), lane by lane.
inline __m128i LerpSSE2(__m128i a, __m128i b, __m128i f) {
  const __m128i d = _mm_sub_epi16(b, a);
  return _mm_add_epi16(a, _mm_add_epi16(_mm_mulhi_epi16(f, d), _mm_and_si128(d, _mm_srai_epi16(f, 15))));
}

// The left and right texels of two pixels' rows as 16-bit lanes B G R x.
inline void TexelPairs(const uint8_t* p0, const uint8_t* p1, __m128i& left, __m128i& right) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)), zero);
  left = _mm_unpacklo_epi64(a, b);
  right = _mm_unpacklo_epi64(_mm_srli_si128(a, 6), _mm_srli_si128(b, 6));
}

// Two samples as 16-bit lanes B G R x B G R x.
inline __m128i SamplePairSSE2(const uint8_t* t0, const uint8_t* t1, const uint8_t* b0, const uint8_t* b1, __m128i fu,
                              __m128i fv) {
  __m128i tl, tr, bl, br;
  TexelPairs(t0, t1, tl, tr);
  TexelPairs(b0, b1, bl, br);
  return LerpSSE2(LerpSSE2(tl, tr, fu), LerpSSE2(bl, br, fu), fv);
}

// Pixels 0..n - 1 of a run, four a step, each stored with a fourth byte that
// the next pixel overwrites; the last pixels, with none after them, are left
// to the plain code.
template <bool Level>
void BilinearRunSSE2(uint8_t* out, const TSysBitmap& s, int64_t u, int64_t v, int64_t du, int64_t dv, int32_t n) {
  TTexelWalk<Level> walk(s, u, v, du, dv);
  __m128i fu01 = FractionPair(u, du, 0, 1), fu23 = FractionPair(u, du, 2, 3);
  __m128i fv01 = FractionPair(v, dv, 0, 1), fv23 = FractionPair(v, dv, 2, 3);
  const __m128i stepU = _mm_set1_epi16(FractionAt(0, du, 4)), stepV = _mm_set1_epi16(FractionAt(0, dv, 4));
  int32_t k = 0;
  for (uint8_t* o = out; k + 4 < n; k += 4, o += 12) {
    const uint8_t *t0, *b0, *t1, *b1, *t2, *b2, *t3, *b3;
    walk.Next(t0, b0);
    walk.Next(t1, b1);
    walk.Next(t2, b2);
    walk.Next(t3, b3);
    const __m128i bytes =
        _mm_packus_epi16(SamplePairSSE2(t0, t1, b0, b1, fu01, fv01), SamplePairSSE2(t2, t3, b2, b3, fu23, fv23));
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)));
    Store32(o, static_cast<uint32_t>(low));
    Store32(o + 3, static_cast<uint32_t>(low >> 32));
    Store32(o + 6, static_cast<uint32_t>(high));
    Store32(o + 9, static_cast<uint32_t>(high >> 32));
    fu01 = _mm_add_epi16(fu01, stepU);
    fu23 = _mm_add_epi16(fu23, stepU);
    if constexpr (!Level) {
      fv01 = _mm_add_epi16(fv01, stepV);
      fv23 = _mm_add_epi16(fv23, stepV);
    }
  }
  PlainBilinearRun(out, s, u, v, du, dv, k, n);
}

// The AVX2 routines; the helpers always inline, so that no 256-bit vector is
// passed on the stack (which the 64-bit Windows convention would ask for).
#define KX_AVX2 __attribute__((target("avx2")))
#define KX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

KX_AVX2_INLINE __m256i LerpAVX2(__m256i a, __m256i b, __m256i f) {
  const __m256i d = _mm256_sub_epi16(b, a);
  return _mm256_add_epi16(a,
                          _mm256_add_epi16(_mm256_mulhi_epi16(f, d), _mm256_and_si256(d, _mm256_srai_epi16(f, 15))));
}

// The 8 bytes at p and q.
KX_AVX2_INLINE __m128i EightBytesOfTwo(const uint8_t* p, const uint8_t* q) {
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
                                       reinterpret_cast<const double*>(q)));
}

// Pixels a and b's fractions in the low half, c and d's in the high one.
KX_AVX2_INLINE __m256i FractionsOfFour(int64_t x, int64_t dx, int32_t a, int32_t b, int32_t c, int32_t d) {
  return _mm256_setr_m128i(FractionPair(x, dx, a, b), FractionPair(x, dx, c, d));
}

// Lanes B G R 0 of the left texel (bytes 0..2) and of the right one (3..5) of
// the two reads in each half.
KX_AVX2_INLINE __m256i LeftTexels(__m256i reads) {
  return _mm256_shuffle_epi8(reads, _mm256_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 8, -1, 9, -1, 10, -1, -1, -1, 0, -1,
                                                     1, -1, 2, -1, -1, -1, 8, -1, 9, -1, 10, -1, -1, -1));
}
KX_AVX2_INLINE __m256i RightTexels(__m256i reads) {
  return _mm256_shuffle_epi8(reads, _mm256_setr_epi8(3, -1, 4, -1, 5, -1, -1, -1, 11, -1, 12, -1, 13, -1, -1, -1, 3,
                                                     -1, 4, -1, 5, -1, -1, -1, 11, -1, 12, -1, 13, -1, -1, -1));
}

// Four samples, two in each half, from the reads of their upper and lower rows.
KX_AVX2_INLINE __m256i SamplesOfFour(__m256i top, __m256i bottom, __m256i fu, __m256i fv) {
  const __m256i upper = LerpAVX2(LeftTexels(top), RightTexels(top), fu);
  const __m256i lower = LerpAVX2(LeftTexels(bottom), RightTexels(bottom), fu);
  return LerpAVX2(upper, lower, fv);
}

// The samples of pixels 0, 1 | 4, 5 in a and 2, 3 | 6, 7 in c as 24 bytes
// at out: the pack puts pixels 0-3 in the low half and 4-7 in the high one,
// a shuffle takes each half's pixels to its first 12 bytes, and a permutation
// joins them.
KX_AVX2_INLINE void StoreEight(uint8_t* out, __m256i a, __m256i c) {
  const __m256i threeBytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                              6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi16(a, c), threeBytes),
                                                    _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
}

// Pixels 0..n - 1 of a run, eight a step, written in exactly 24 bytes; each
// pixel's texels come from one 8-byte read of each of its rows (its column
// and the next, and two bytes more), spread to 16-bit lanes by byte shuffles.
// The SSE2 code takes the last pixels.
template <bool Level>
KX_AVX2 void BilinearRunAVX2(uint8_t* out, const TSysBitmap& s, int64_t u, int64_t v, int64_t du, int64_t dv,
                             int32_t n) {
  TTexelWalk<Level> walk(s, u, v, du, dv);
  __m256i fuA = FractionsOfFour(u, du, 0, 1, 4, 5), fuB = FractionsOfFour(u, du, 2, 3, 6, 7);
  __m256i fvA = FractionsOfFour(v, dv, 0, 1, 4, 5), fvB = FractionsOfFour(v, dv, 2, 3, 6, 7);
  const __m256i stepU = _mm256_set1_epi16(FractionAt(0, du, 8)), stepV = _mm256_set1_epi16(FractionAt(0, dv, 8));
  int32_t k = 0;
  for (uint8_t* o = out; k + 8 <= n; k += 8, o += 24) {
    const uint8_t *t0, *b0, *t1, *b1, *t2, *b2, *t3, *b3, *t4, *b4, *t5, *b5, *t6, *b6, *t7, *b7;
    walk.Next(t0, b0);
    walk.Next(t1, b1);
    walk.Next(t2, b2);
    walk.Next(t3, b3);
    walk.Next(t4, b4);
    walk.Next(t5, b5);
    walk.Next(t6, b6);
    walk.Next(t7, b7);
    const __m256i topA = _mm256_setr_m128i(EightBytesOfTwo(t0, t1), EightBytesOfTwo(t4, t5));
    const __m256i bottomA = _mm256_setr_m128i(EightBytesOfTwo(b0, b1), EightBytesOfTwo(b4, b5));
    const __m256i topB = _mm256_setr_m128i(EightBytesOfTwo(t2, t3), EightBytesOfTwo(t6, t7));
    const __m256i bottomB = _mm256_setr_m128i(EightBytesOfTwo(b2, b3), EightBytesOfTwo(b6, b7));
    StoreEight(o, SamplesOfFour(topA, bottomA, fuA, fvA), SamplesOfFour(topB, bottomB, fuB, fvB));
    fuA = _mm256_add_epi16(fuA, stepU);
    fuB = _mm256_add_epi16(fuB, stepU);
    if constexpr (!Level) {
      fvA = _mm256_add_epi16(fvA, stepV);
      fvB = _mm256_add_epi16(fvB, stepV);
    }
  }
  _mm256_zeroupper();
  if (k < n) BilinearRunSSE2<Level>(out + 3 * static_cast<ptrdiff_t>(k), s, u + k * du, v + k * dv, du, dv, n - k);
}
#undef KX_AVX2_INLINE
#undef KX_AVX2
#endif

// The samples of BilinearRow24 blended into out with weight g, a piece of the
// row at a time through a buffer: the row blend floors as BlendPixel does.
int32_t BlendedBilinearRow24(TSpanKernel kernel, uint8_t* out, const TSysBitmap& s, int64_t u, int64_t v, int64_t du,
                             int64_t dv, int32_t count, int32_t g) {
  constexpr int32_t Piece = 256;
  uint8_t samples[3 * Piece];
  const TBlendRowsProc blend = RowBlendOf(kernel);
  int32_t done = 0;
  while (done < count) {
    const int32_t wanted = std::min(Piece, count - done);
    const int32_t got = BilinearRow24(kernel, samples, s, u + done * du, v + done * dv, du, dv, wanted);
    uint8_t* d = out + 3 * static_cast<ptrdiff_t>(done);
    blend(d, samples, d, g, 3 * got);
    done += got;
    if (got < wanted) break;
  }
  return done;
}

inline void BlendPixel(uint8_t* d, const TSample& s, int32_t a) {
  d[0] = BlendChannel(d[0], s.B, a);
  d[1] = BlendChannel(d[1], s.G, a);
  d[2] = BlendChannel(d[2], s.R, a);
}

template <TLoopVariant V>
inline void WritePixel(uint8_t* d, const TSample& s, int32_t g) {
  if constexpr (V == TLoopVariant::PO) {
    d[0] = static_cast<uint8_t>(s.B);
    d[1] = static_cast<uint8_t>(s.G);
    d[2] = static_cast<uint8_t>(s.R);
  } else if constexpr (V == TLoopVariant::PT) {
    BlendPixel(d, s, g);
  } else if (s.A == 0) {
  } else if (s.A == 255) {
    if constexpr (V == TLoopVariant::AO) {
      d[0] = static_cast<uint8_t>(s.B);
      d[1] = static_cast<uint8_t>(s.G);
      d[2] = static_cast<uint8_t>(s.R);
    } else {
      BlendPixel(d, s, g);
    }
  } else {
    BlendPixel(d, s, V == TLoopVariant::AO ? s.A : (s.A * g) >> 8);
  }
}

// Whether a row stepping one source pixel per target pixel samples whole
// pixels: then every weight is 0 and each sample is the pixel itself.
template <TLoopFamily F>
inline bool WholePixels(int64_t u, int64_t v) {
  if constexpr (F == TLoopFamily::Nearest) {
    return true;
  } else if constexpr (F == TLoopFamily::CentredEdge) {
    return ((u - 0x8000) & 0xFFFF) == 0 && ((v - 0x8000) & 0xFFFF) == 0;
  } else {
    return (u & 0xFFFF) == 0 && (v & 0xFFFF) == 0;
  }
}

// A row of whole pixels of a source without alpha: copied, or blended with
// the row blend, which floors as the loops do. Only the pixels whose source
// position passes the rectangle test are written.
template <TLoopFamily F, TLoopVariant V>
void WholePixelRow(const TAffinn& e, uint8_t* d, int64_t u, int64_t v, int32_t count) {
  const int64_t iu = u >> 16, iv = v >> 16;
  int64_t first = 0, end = count;
  if constexpr (Tests(F)) {
    const TRect& sr = e.SourceRect();
    if (iv < sr.Top || iv >= sr.Bottom) return;
    first = std::max<int64_t>(first, sr.Left - iu);
    end = std::min<int64_t>(end, sr.Right - iu);
    if (first >= end) return;
  }
  const uint8_t* s = e.Source()->ScanLine(static_cast<int32_t>(iv)) + (iu + first) * 3;
  uint8_t* out = d + first * 3;
  const int32_t bytes = static_cast<int32_t>(end - first) * 3;
  if constexpr (V == TLoopVariant::PO)
    CopyRowBytes(out, s, static_cast<size_t>(bytes));
  else
    BlendRows(out, s, out, e.Alpha(), bytes);
}

template <TLoopFamily F, TLoopVariant V>
void PixelLoop(const TAffinn& e, TEffDIB& target, int32_t band, int64_t xFrom, int64_t xTo, int32_t rowOnly) {
  TLoopArea area;
  TLoopRows rows;
  if (!LoopArea(target, band, xFrom, xTo, rowOnly, area, rows)) return;
  constexpr int Bytes = AlphaSource(V) ? 4 : 3;
  const TRect& sr = e.SourceRect();
  const int64_t dxu = e.StepX().X, dxv = e.StepX().Y, dyu = e.StepY().X, dyv = e.StepY().Y;
  const TSpanKernel kernel = SpanKernel();
  TFixed64Point row = AnchoredStartOf(e, area.X0, rows.Y0);
  row.X += int64_t{rows.First - rows.Y0} * dyu;
  row.Y += int64_t{rows.First - rows.Y0} * dyv;
  for (int32_t y = rows.First; y < rows.Y1; ++y, row.X += dyu, row.Y += dyv) {
    int64_t u = row.X, v = row.Y;
    // The interior centred loops sample half a unit up and left without
    // clamping: the inner limits keep both neighbours inside the picture.
    if constexpr (Centred(F) && Interior(F)) {
      u -= 0x8000;
      v -= 0x8000;
    }
    uint8_t* d = target.Row(y) + static_cast<ptrdiff_t>(area.X0) * 3;
    if constexpr (!AlphaSource(V) && !Masked(F)) {
      if (dxu == 0x10000 && dxv == 0 && WholePixels<F>(u, v)) {
        WholePixelRow<F, V>(e, d, u, v, area.X1 - area.X0);
        continue;
      }
    }
    int32_t x = area.X0;
    // The interior bilinear loops of sources without alpha take the vector
    // kernel for as much of the row as it serves, the translucent ones with
    // the row blend after it.
    if constexpr (Interior(F) && !Masked(F) && !AlphaSource(V)) {
      if (kernel != TSpanKernel::Plain) {
        const int32_t n = area.X1 - area.X0;
        const int32_t done = V == TLoopVariant::PO
                                 ? BilinearRow24(kernel, d, *e.Source(), u, v, dxu, dxv, n)
                                 : BlendedBilinearRow24(kernel, d, *e.Source(), u, v, dxu, dxv, n, e.Alpha());
        x += done;
        d += static_cast<ptrdiff_t>(done) * 3;
        u += done * dxu;
        v += done * dxv;
      }
    }
    for (; x < area.X1; ++x, d += 3, u += dxu, v += dxv) {
      if constexpr (Tests(F)) {
        const int64_t iu = u >> 16, iv = v >> 16;
        if (iu < sr.Left || iu >= sr.Right || iv < sr.Top || iv >= sr.Bottom) continue;
      }
      WritePixel<V>(d, SampleAt<F, Bytes>(e, u, v), e.Alpha());
    }
  }
}

template <TLoopFamily F>
TPixelLoop FamilyLoop(TLoopVariant variant) {
  switch (variant) {
    case TLoopVariant::AO: return &PixelLoop<F, TLoopVariant::AO>;
    case TLoopVariant::AT: return &PixelLoop<F, TLoopVariant::AT>;
    case TLoopVariant::PO: return Masked(F) ? nullptr : &PixelLoop<F, TLoopVariant::PO>;
    case TLoopVariant::PT: return Masked(F) ? nullptr : &PixelLoop<F, TLoopVariant::PT>;
  }
  return nullptr;
}

// A fill channel's value: 0 below 0, 255 from 256.0 on, else the integer part.
inline int32_t ChannelValue(int64_t fixed) {
  if (fixed < 0) return 0;
  if (fixed >= (int64_t{256} << 16)) return 255;
  return static_cast<int32_t>(fixed >> 16);
}

inline int32_t ChannelOf(TColorARGB c, int32_t channel) {
  constexpr int32_t shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
  return static_cast<int32_t>((c >> shifts[channel]) & 0xFF);
}

template <TLoopVariant V>
void FillLoop(const TAffinn& e, TEffDIB& target, int32_t band, int64_t a, int64_t b, int32_t rowOnly) {
  if (band < 0 || static_cast<size_t>(band) >= e.Bands().size()) return;
  const TAffinnBand& limits = e.Bands()[static_cast<size_t>(band)];
  TLoopArea area;
  TLoopRows rows;
  if (!LoopArea(target, band, std::max(a, Trunc64(limits.OuterLeft)), std::min(b, Trunc64(limits.OuterRight) + 1),
                rowOnly, area, rows))
    return;
  constexpr int32_t channels = AlphaSource(V) ? 4 : 3;
  const TRect& sr = e.SourceRect();
  const int64_t dxu = e.StepX().X, dxv = e.StepX().Y, dyu = e.StepY().X, dyv = e.StepY().Y;
  // The gradient starts at the run anchor when that lies before the run, and
  // the positions and channels are stepped from there.
  const int64_t anchor = e.RunAnchor();
  const int32_t first = anchor >= 0 && anchor < area.X0 ? static_cast<int32_t>(anchor) : area.X0;
  TFixed64Point row = StartOf(e, first, rows.Y0);
  // The gradient position of the first pixel, then each channel stepped.
  const double p = (static_cast<double>(row.X >> 16) - e.GradientOrigin().X) * e.GradientDirection().X +
                   (static_cast<double>(row.Y >> 16) - e.GradientOrigin().Y) * e.GradientDirection().Y;
  int64_t rowChannel[4] = {};
  for (int32_t c = 0; c < channels; ++c) {
    const double c1 = ChannelOf(e.Colour1(), c), c2 = ChannelOf(e.Colour2(), c);
    rowChannel[c] = SingleToFixed64(c1 + (c2 - c1) * p * e.GradientFactor());
  }
  const int64_t ahead = area.X0 - first;
  row.X += ahead * dxu;
  row.Y += ahead * dxv;
  for (int32_t c = 0; c < channels; ++c) rowChannel[c] += ahead * e.ColourStepRight(c);
  const int32_t g = e.Alpha();
  const int64_t skipped = rows.First - rows.Y0;
  row.X += skipped * dyu;
  row.Y += skipped * dyv;
  for (int32_t c = 0; c < channels; ++c) rowChannel[c] += skipped * e.ColourStepDown(c);
  for (int32_t y = rows.First; y < rows.Y1; ++y, row.X += dyu, row.Y += dyv) {
    int64_t u = row.X, v = row.Y;
    int64_t ch[4] = {rowChannel[0], rowChannel[1], rowChannel[2], rowChannel[3]};
    uint8_t* d = target.Row(y) + static_cast<ptrdiff_t>(area.X0) * 3;
    for (int32_t x = area.X0; x < area.X1; ++x, d += 3, u += dxu, v += dxv) {
      const int64_t iu = u >> 16, iv = v >> 16;
      if (iu >= sr.Left && iu < sr.Right && iv >= sr.Top && iv < sr.Bottom) {
        const TSample s{ChannelValue(ch[2]), ChannelValue(ch[1]), ChannelValue(ch[0]),
                        channels == 4 ? ChannelValue(ch[3]) : 255};
        if constexpr (V == TLoopVariant::PO) {
          d[0] = static_cast<uint8_t>(s.B);
          d[1] = static_cast<uint8_t>(s.G);
          d[2] = static_cast<uint8_t>(s.R);
        } else if constexpr (V == TLoopVariant::PT) {
          BlendPixel(d, s, g);
        } else if constexpr (V == TLoopVariant::AO) {
          BlendPixel(d, s, s.A);
        } else {
          BlendPixel(d, s, (s.A * g) >> 8);
        }
      }
      for (int32_t c = 0; c < channels; ++c) ch[c] += e.ColourStepRight(c);
    }
    for (int32_t c = 0; c < channels; ++c) rowChannel[c] += e.ColourStepDown(c);
  }
}

}  // namespace

TSpanKernel UsableSpanKernel(TSpanKernel wanted) {
#if defined(__x86_64__)
  if (wanted == TSpanKernel::AVX2 && (CPUInfo.Features & cfAVX2)) return TSpanKernel::AVX2;
  if (wanted != TSpanKernel::Plain && (CPUInfo.Features & cfSSE2)) return TSpanKernel::SSE2;
#else
  (void)wanted;
#endif
  return TSpanKernel::Plain;
}

TSpanKernel SpanKernel() {
  // Chosen once, by the first call: at start-up, after the processor was read.
  static const TSpanKernel kernel = [] {
    const char* asked = std::getenv("KX_SPAN_KERNEL");
    const std::string name = asked ? asked : "";
    return UsableSpanKernel(name == "plain" ? TSpanKernel::Plain
                            : name == "sse2" ? TSpanKernel::SSE2
                                             : TSpanKernel::AVX2);
  }();
  return kernel;
}

int32_t BilinearRow24(TSpanKernel kernel, uint8_t* out, const TSysBitmap& source, int64_t u, int64_t v, int64_t du,
                      int64_t dv, int32_t count) {
  const int32_t n = InteriorRun(source, u, v, du, dv, count);
  if (n == 0) return 0;
  switch (UsableSpanKernel(kernel)) {
#if defined(__x86_64__)
    case TSpanKernel::AVX2:
      (dv == 0 ? BilinearRunAVX2<true> : BilinearRunAVX2<false>)(out, source, u, v, du, dv, n);
      break;
    case TSpanKernel::SSE2:
      (dv == 0 ? BilinearRunSSE2<true> : BilinearRunSSE2<false>)(out, source, u, v, du, dv, n);
      break;
#endif
    default: PlainBilinearRun(out, source, u, v, du, dv, 0, n);
  }
  return n;
}

TBlendRowsProc RowBlendOf(TSpanKernel kernel) {
  switch (UsableSpanKernel(kernel)) {
#if defined(__x86_64__)
    case TSpanKernel::AVX2: return BlendRowsAVX2;
    case TSpanKernel::SSE2: return BlendRowsSSE2;
#endif
    default: return BlendRowsPlain;
  }
}

TPixelLoop PictureLoop(TLoopFamily family, TLoopVariant variant) {
  switch (family) {
    case TLoopFamily::Nearest: return FamilyLoop<TLoopFamily::Nearest>(variant);
    case TLoopFamily::CentredEdge: return FamilyLoop<TLoopFamily::CentredEdge>(variant);
    case TLoopFamily::CentredInterior: return FamilyLoop<TLoopFamily::CentredInterior>(variant);
    case TLoopFamily::CorneredEdge: return FamilyLoop<TLoopFamily::CorneredEdge>(variant);
    case TLoopFamily::CorneredInterior: return FamilyLoop<TLoopFamily::CorneredInterior>(variant);
    case TLoopFamily::MaskEdge: return FamilyLoop<TLoopFamily::MaskEdge>(variant);
    case TLoopFamily::MaskInterior: return FamilyLoop<TLoopFamily::MaskInterior>(variant);
  }
  return nullptr;
}

void FillRun(TLoopVariant variant, const TAffinn& engine, TEffDIB& target, int32_t band, int64_t a, int64_t b,
             int32_t row) {
  switch (variant) {
    case TLoopVariant::AO: FillLoop<TLoopVariant::AO>(engine, target, band, a, b, row); break;
    case TLoopVariant::PO: FillLoop<TLoopVariant::PO>(engine, target, band, a, b, row); break;
    case TLoopVariant::AT: FillLoop<TLoopVariant::AT>(engine, target, band, a, b, row); break;
    case TLoopVariant::PT: FillLoop<TLoopVariant::PT>(engine, target, band, a, b, row); break;
  }
}

// --- Edge strips ---------------------------------------------------------------------

namespace {

inline void PutTexel(TSysBitmap& strip, int32_t x, int32_t y, const uint8_t* colour, uint8_t alpha) {
  uint8_t* t = strip.ScanLine(y) + static_cast<ptrdiff_t>(x) * 4;
  t[0] = colour[0];
  t[1] = colour[1];
  t[2] = colour[2];
  t[3] = alpha;
}

// A strip along a column of the source: the image rows 1 .. H carry the
// column's colours, with the alpha in opaqueColumn and 0 in the other; rows 0
// and H + 1 are transparent with the corner colours.
template <int Bytes>
void ColumnStrip(TSysBitmap& strip, const TSysBitmap& source, int32_t column, int32_t opaqueColumn) {
  const int32_t h = source.Height();
  for (int32_t y = 0; y < h + 2; ++y) {
    const int32_t sy = std::clamp(y - 1, 0, h - 1);
    const uint8_t* p = source.ScanLine(sy) + static_cast<ptrdiff_t>(column) * Bytes;
    const bool image = y >= 1 && y <= h;
    const uint8_t alpha = image ? (Bytes == 4 ? p[3] : 255) : 0;
    PutTexel(strip, opaqueColumn, y, p, alpha);
    PutTexel(strip, 1 - opaqueColumn, y, p, 0);
  }
}

// A strip along a row of the source, its columns 0 .. W - 2.
template <int Bytes>
void RowStrip(TSysBitmap& strip, const TSysBitmap& source, int32_t row, int32_t opaqueRow) {
  for (int32_t x = 0; x < strip.Width(); ++x) {
    const uint8_t* p = source.ScanLine(row) + static_cast<ptrdiff_t>(x) * Bytes;
    PutTexel(strip, x, opaqueRow, p, Bytes == 4 ? p[3] : 255);
    PutTexel(strip, x, 1 - opaqueRow, p, 0);
  }
}

template <int Bytes>
void BuildEdgeStrips(TSysBitmap*& left, TSysBitmap*& right, TSysBitmap*& top, const TSysBitmap& source,
                     TSysBitmap*& bottom) {
  KX_ASSERT_MSG(source.BytesPerPixel() == Bytes && source.Width() > 0 && source.Height() > 0,
                "BuildEdgeStrips - Unsupported source");
  const int32_t w = source.Width(), h = source.Height();
  TOwned<TSysBitmap> l(CreateSysBitmap(2, h + 2, A8R8G8B8)), r(CreateSysBitmap(2, h + 2, A8R8G8B8));
  ColumnStrip<Bytes>(*l, source, 0, 1);
  ColumnStrip<Bytes>(*r, source, w - 1, 0);
  // A picture one pixel wide has no columns for the top and bottom strips.
  TOwned<TSysBitmap> t, b;
  if (w > 1) {
    t.Reset(CreateSysBitmap(w - 1, 2, A8R8G8B8));
    b.Reset(CreateSysBitmap(w - 1, 2, A8R8G8B8));
    RowStrip<Bytes>(*t, source, 0, 1);
    RowStrip<Bytes>(*b, source, h - 1, 0);
  }
  left = l.Release();
  right = r.Release();
  top = t.Release();
  bottom = b.Release();
}

}  // namespace

void BuildEdgeStrips24(TSysBitmap*& left, TSysBitmap*& right, TSysBitmap*& top, const TSysBitmap& source,
                       TSysBitmap*& bottom) {
  BuildEdgeStrips<3>(left, right, top, source, bottom);
}

void BuildEdgeStrips32(TSysBitmap*& left, TSysBitmap*& right, TSysBitmap*& top, const TSysBitmap& source,
                       TSysBitmap*& bottom) {
  BuildEdgeStrips<4>(left, right, top, source, bottom);
}
