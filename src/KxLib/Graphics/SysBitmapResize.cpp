/*
 * Stretches one rectangle into another with per-axis sample tables. Column samples are worked out
 * once and reused by each row, which adds its own vertical sample. BilinearColor16 then mixes the
 * four neighbouring pixels.
 */
#include "SysBitmapResize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kxNinePatchUtils.h"
#include "kxSaturate.h"

namespace {

TColorARGB PixelAt(const uint8_t* row, int32_t x) {
  TColorARGB p;
  std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
  return p;
}

}  // namespace

void ResizeIntoRect(TSysBitmap* destination, TSysBitmap* source, const TRect& destRect, TColorARGB color,
                    const TRect& sourceRect) {
  KX_ASSERT(destination != nullptr && source != nullptr && destination->Format() == A8R8G8B8 &&
            source->Format() == A8R8G8B8);
  if (RectIsEmpty(sourceRect) || RectIsEmpty(destRect) || source->Width() <= 0 || source->Height() <= 0) return;
  const TRect shown = IntersectRects(destRect, {0, 0, destination->Width(), destination->Height()});
  if (RectIsEmpty(shown)) return;
  // Subtracted in 64 bits because the sides of a far-reaching rectangle can differ by more than 32
  // bits hold.
  const int64_t dw = static_cast<int64_t>(destRect.Right) - destRect.Left;
  const int64_t dh = static_cast<int64_t>(destRect.Bottom) - destRect.Top;
  std::vector<TLerpSample> columns(static_cast<size_t>(shown.Right - shown.Left));
  // Offsets count from the unclipped destRect, so clipping cuts the picture without shifting it:
  // with Left = -10 the first visible column, x = 0, samples offset 10 and is kept at index 0.
  for (int32_t x = shown.Left; x < shown.Right; ++x)
    columns[static_cast<size_t>(x - shown.Left)] =
        LerpSampleAt(static_cast<int64_t>(x) - destRect.Left, dw, sourceRect.Left, sourceRect.Right, source->Width());
  for (int32_t y = shown.Top; y < shown.Bottom; ++y) {
    const TLerpSample row = LerpSampleAt(static_cast<int64_t>(y) - destRect.Top, dh, sourceRect.Top, sourceRect.Bottom, source->Height());
    const uint8_t* top = source->ScanLine(row.I0);
    const uint8_t* bottom = source->ScanLine(row.I1);
    uint8_t* d = destination->ScanLine(y);
    for (int32_t x = shown.Left; x < shown.Right; ++x) {
      const TLerpSample& c = columns[static_cast<size_t>(x - shown.Left)];
      TColorARGB p = BilinearColor16(PixelAt(top, c.I0), PixelAt(top, c.I1), PixelAt(bottom, c.I0),
                                     PixelAt(bottom, c.I1), c.F, row.F);
      // Tested after interpolation, so color also replaces pixels whose mixed alpha rounds down to
      // 0.
      if ((p >> 24) == 0) p = color;
      std::memcpy(d + static_cast<size_t>(x) * 4, &p, 4);
    }
  }
}
