// Bilinear resampling of 32-bit bitmaps and the row blend that it, the mip
// chains of the Direct3D textures and the software fades share.
//
// Every weight is a fraction g of 256 and every blend floors: byte k of a blend
// of rows A and B is A[k] + floor(g x (B[k] - A[k]) / 256), which equals
// ((256 - g) x A[k] + g x B[k]) shr 8, so the SSE2 and the plain kernel agree
// bit for bit, tails included.
#pragma once

#include <cstdint>
#include <vector>

#include "SysBitmap.h"

// destination[k] = a[k] + floor(g x (b[k] - a[k]) / 256) for k < count, g in 0..256.
using TBlendRowsProc = void (*)(uint8_t* destination, const uint8_t* b, const uint8_t* a, int32_t g, int32_t count);
void BlendRowsPlain(uint8_t* destination, const uint8_t* b, const uint8_t* a, int32_t g, int32_t count);
#if defined(__x86_64__) || defined(__i386__)
#define KX_HAVE_SSE2_KERNELS 1
void BlendRowsSSE2(uint8_t* destination, const uint8_t* b, const uint8_t* a, int32_t g, int32_t count);
// Only where the processor has AVX2 and the system saves its registers (cfAVX2).
void BlendRowsAVX2(uint8_t* destination, const uint8_t* b, const uint8_t* a, int32_t g, int32_t count);
#endif
// The routine in use, installed at start: AVX2 or SSE2 when the processor has
// it, else plain.
extern TBlendRowsProc BlendRows;

// The view of a bitmap that the resize works on: rows top first.
struct TBitmapParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  const TScanLines* Rows = nullptr;
};
TBitmapParams BitmapParamsOf(const TSysBitmap& bitmap);

// One destination pixel of the horizontal pass: the left source pixel and the
// weight of its right neighbour (0..256).
struct TSampleEntry {
  uint16_t Index = 0;
  uint16_t Weight = 0;
};

enum class TRowRoutine : uint8_t { Copy, Fill, Interpolate };

// What a resize keeps between rows and between calls of the same widths.
struct TBilinearParams {
  TRowRoutine Routine = TRowRoutine::Interpolate;
  std::vector<uint8_t> RowBuffer;
  std::vector<TSampleEntry> SampleMap;
  int32_t DestWidth = -1;
  int32_t SourceWidth = -1;
};

// Resamples source into destination (both 25 to 32 bits per pixel, asserted):
// the row routine chosen from the widths, then BilinearResize.
void ResizeBitmapParams(const TBitmapParams& destination, const TBitmapParams& source);
// The resize with a kept state; nothing when a side is 0 or less.
void BilinearResize(TBilinearParams& state, const TBitmapParams& destination, const TBitmapParams& source);

// The next mip level: an exact half is the 2 x 2 box average rounded down, any
// other size a bilinear resample. Both bitmaps must be A8R8G8B8 (asserted).
void ReduceMipLevel(const TSysBitmap& larger, const TSysBitmap& smaller);

// Unit start-up: installs the row blend for the processor.
void SysBilinearUtilsInitialize();
