#include "SysBilinearUtils.h"

#include <cmath>
#include <cstring>

#include "kxSaturate.h"
#include "qpCPUInfo.h"

#ifdef KX_HAVE_SSE2_KERNELS
#include <immintrin.h>
#endif

TBlendRowsProc BlendRows = BlendRowsPlain;

void BlendRowsPlain(uint8_t* destination, const uint8_t* b, const uint8_t* a, int32_t g, int32_t count) {
  const uint32_t wb = static_cast<uint32_t>(g), wa = 256 - wb;
  for (int32_t k = 0; k < count; ++k) destination[k] = static_cast<uint8_t>((wa * a[k] + wb * b[k]) >> 8);
}

#ifdef KX_HAVE_SSE2_KERNELS
// Both vector kernels compute a + floor(g (b - a) / 256) modulo 256: the result
// is a byte, so only bits 8..15 of g (b - a) count, and those are the high
// byte of the 16-bit product even where the product (up to 256 x 255 in size)
// leaves its lane. That is one multiply a lane where weighting both rows takes
// two, and the even and odd bytes are worked on in place, masked and shifted,
// instead of being unpacked and packed again.
__attribute__((target("sse2"))) void BlendRowsSSE2(uint8_t* destination, const uint8_t* b, const uint8_t* a,
                                                   int32_t g, int32_t count) {
  const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(g));
  const __m128i low = _mm_set1_epi16(0x00FF);
  int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    const __m128i even = _mm_mullo_epi16(_mm_sub_epi16(_mm_and_si128(vb, low), _mm_and_si128(va, low)), weight);
    const __m128i odd = _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(vb, 8), _mm_srli_epi16(va, 8)), weight);
    const __m128i steps = _mm_or_si128(_mm_srli_epi16(even, 8), _mm_andnot_si128(low, odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k), _mm_add_epi8(va, steps));
  }
  BlendRowsPlain(destination + k, b + k, a + k, g, count - k);
}

// The same 32 bytes a step. The whole loop is in this one function, so that no
// 32-byte value is passed or spilled: MinGW's compilers do not align the stack
// to 32 bytes for them.
__attribute__((target("avx2"))) void BlendRowsAVX2(uint8_t* destination, const uint8_t* b, const uint8_t* a,
                                                   int32_t g, int32_t count) {
  const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(g));
  const __m256i low = _mm256_set1_epi16(0x00FF);
  int32_t k = 0;
  for (; k + 32 <= count; k += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
    const __m256i even =
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(vb, low), _mm256_and_si256(va, low)), weight);
    const __m256i odd = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(vb, 8), _mm256_srli_epi16(va, 8)), weight);
    const __m256i steps = _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_andnot_si256(low, odd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + k), _mm256_add_epi8(va, steps));
  }
  _mm256_zeroupper();
  BlendRowsSSE2(destination + k, b + k, a + k, g, count - k);
}
#endif

void SysBilinearUtilsInitialize() {
#ifdef KX_HAVE_SSE2_KERNELS
  if (CPUInfo.Features & cfAVX2) {
    BlendRows = BlendRowsAVX2;
    return;
  }
  if (CPUInfo.Features & cfSSE2) {
    BlendRows = BlendRowsSSE2;
    return;
  }
#endif
  BlendRows = BlendRowsPlain;
}

TBitmapParams BitmapParamsOf(const TSysBitmap& bitmap) {
  return {bitmap.Width(), bitmap.Height(), bitmap.Format()->BitsPerPixel(), &bitmap.ScanLines()};
}

namespace {

constexpr uint32_t EvenBytes = 0x00FF00FF;

// Blue and red, or green and alpha, in the low bytes of two 16-bit lanes: a
// blend or a sum of four stays within its lane.
inline uint32_t BlendPixel(uint32_t p0, uint32_t p1, uint32_t w) {
  const uint32_t w0 = 256 - w;
  const uint32_t even = (((p0 & EvenBytes) * w0 + (p1 & EvenBytes) * w) >> 8) & EvenBytes;
  const uint32_t odd = ((((p0 >> 8) & EvenBytes) * w0 + ((p1 >> 8) & EvenBytes) * w) >> 8) & EvenBytes;
  return even | (odd << 8);
}

inline uint32_t AveragePixels(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t even = (((a & EvenBytes) + (b & EvenBytes) + (c & EvenBytes) + (d & EvenBytes)) >> 2) & EvenBytes;
  const uint32_t odd = ((((a >> 8) & EvenBytes) + ((b >> 8) & EvenBytes) + ((c >> 8) & EvenBytes) +
                         ((d >> 8) & EvenBytes)) >> 2) & EvenBytes;
  return even | (odd << 8);
}

inline uint32_t LoadPixel(const uint8_t* row, int32_t x) {
  uint32_t p;
  std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
  return p;
}

inline void StorePixel(uint8_t* row, int32_t x, uint32_t p) { std::memcpy(row + static_cast<size_t>(x) * 4, &p, 4); }

void BuildSampleMap(TBilinearParams& state, int32_t destWidth, int32_t sourceWidth) {
  state.SampleMap.resize(static_cast<size_t>(destWidth));
  for (int32_t c = 0; c < destWidth; ++c) {
    // The product first: it is exact, so a position halfway between two 256ths
    // stays exactly halfway and rounds to even; a rounded step times c may not.
    const double p = destWidth < 2 ? 0 : static_cast<double>(c) * (sourceWidth - 1) / (destWidth - 1);
    const double index = std::trunc(p);
    state.SampleMap[static_cast<size_t>(c)] = {static_cast<uint16_t>(index),
                                               static_cast<uint16_t>(RoundHalfEven((p - index) * 256))};
  }
  if (sourceWidth > 1) state.SampleMap.back() = {static_cast<uint16_t>(sourceWidth - 2), 256};
  state.DestWidth = destWidth;
  state.SourceWidth = sourceWidth;
}

void RunRowRoutine(const TBilinearParams& state, uint8_t* destination, const uint8_t* source, int32_t destWidth) {
  switch (state.Routine) {
    case TRowRoutine::Copy:
      std::memcpy(destination, source, static_cast<size_t>(destWidth) * 4);
      break;
    case TRowRoutine::Fill: {
      const uint32_t first = LoadPixel(source, 0);
      for (int32_t x = 0; x < destWidth; ++x) StorePixel(destination, x, first);
      break;
    }
    case TRowRoutine::Interpolate:
      for (int32_t x = 0; x < destWidth; ++x) {
        const TSampleEntry e = state.SampleMap[static_cast<size_t>(x)];
        StorePixel(destination, x, BlendPixel(LoadPixel(source, e.Index), LoadPixel(source, e.Index + 1), e.Weight));
      }
      break;
  }
}

bool Is32BitLayout(const TBitmapParams& bitmap) { return bitmap.BitsPerPixel >= 25 && bitmap.BitsPerPixel <= 32; }

}  // namespace

void BilinearResize(TBilinearParams& state, const TBitmapParams& destination, const TBitmapParams& source) {
  if (destination.Width <= 0 || destination.Height <= 0 || source.Width <= 0 || source.Height <= 0) return;
  const int32_t rowBytes = source.Width * 4;
  state.RowBuffer.resize(static_cast<size_t>(source.Width == 1 ? 2 * rowBytes : rowBytes));
  if (state.DestWidth != destination.Width || state.SourceWidth != source.Width)
    BuildSampleMap(state, destination.Width, source.Width);
  const double step =
      destination.Height < 2 ? 0 : static_cast<double>(source.Height - 1) / (destination.Height - 1);
  const TScanLines& src = *source.Rows;
  uint8_t* buffer = state.RowBuffer.data();
  for (int32_t i = 0; i < destination.Height; ++i) {
    uint8_t* out = (*destination.Rows)[static_cast<size_t>(i)];
    if (i > 0 && source.Height < 2) {
      RunRowRoutine(state, out, buffer, destination.Width);
      continue;
    }
    const double p = step * i;
    const int32_t index = static_cast<int32_t>(p);
    const int32_t g = static_cast<int32_t>(RoundHalfEven((p - index) * 256));
    if (g > 0 || source.Height == 1 || source.Width == 1) {
      const int32_t next = index + 1 < source.Height ? index + 1 : index;
      BlendRows(buffer, src[static_cast<size_t>(next)], src[static_cast<size_t>(index)], g, rowBytes);
      RunRowRoutine(state, out, buffer, destination.Width);
    } else {
      RunRowRoutine(state, out, src[static_cast<size_t>(index)], destination.Width);
    }
  }
}

void ResizeBitmapParams(const TBitmapParams& destination, const TBitmapParams& source) {
  KX_ASSERT(Is32BitLayout(destination) && Is32BitLayout(source));
  TBilinearParams state;
  // A one-row source comes out of BilinearResize as its horizontal resample in
  // every row, which is what such a source asks for.
  if (destination.Width == source.Width)
    state.Routine = TRowRoutine::Copy;
  else if (source.Width == 1)
    state.Routine = TRowRoutine::Fill;
  else
    state.Routine = TRowRoutine::Interpolate;
  BilinearResize(state, destination, source);
}

void ReduceMipLevel(const TSysBitmap& larger, const TSysBitmap& smaller) {
  KX_ASSERT(larger.Format() == A8R8G8B8 && smaller.Format() == A8R8G8B8);
  if (larger.Width() != 2 * smaller.Width() || larger.Height() != 2 * smaller.Height()) {
    ResizeBitmapParams(BitmapParamsOf(smaller), BitmapParamsOf(larger));
    return;
  }
  for (int32_t y = 0; y < smaller.Height(); ++y) {
    const uint8_t* top = larger.ScanLine(2 * y);
    const uint8_t* bottom = larger.ScanLine(2 * y + 1);
    uint8_t* out = smaller.ScanLine(y);
    for (int32_t x = 0; x < smaller.Width(); ++x)
      StorePixel(out, x, AveragePixels(LoadPixel(top, 2 * x), LoadPixel(top, 2 * x + 1), LoadPixel(bottom, 2 * x),
                                       LoadPixel(bottom, 2 * x + 1)));
  }
}
