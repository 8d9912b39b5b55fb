/*
 * Draws blocks by stepping through the source in 16.16 fixed point and mixing the four pixels
 * around each position. Prepare, reached from SetSource and Setup, picks the block routines by
 * source format. Draw checks the destination and lets the base class call them, and they forward
 * to one DrawBlock template, built with or without the bounds test.
 */
#include "SysBilinearDrawer.h"

#include <algorithm>

namespace {

// The weighted sum of one channel of four neighbours, >> 16.
struct TWeights {
  uint32_t W00, W01, W10, W11;
  // The weights add up to exactly 65536 because W11 is rounded once and the others are derived
  // from it. Four equal pixels therefore mix to their own value, and no result passes 255.
  // Half-way on both axes (32768, 32768) gives 16384 four times.
  TWeights(uint32_t fx, uint32_t fy) {
    W11 = (fx * fy) >> 16;
    W01 = fx - W11;
    W10 = fy - W11;
    W00 = 65536 - fx - fy + W11;
  }
  uint32_t Mix(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11) const {
    return (p00 * W00 + p01 * W01 + p10 * W10 + p11 * W11) >> 16;
  }
};

// The column pair of the unchecked routines: the right neighbour at the last
// column is that column again (its weight is 0 there), and a position a step
// below 0 from rounding reads column 0.
inline void InnerNeighbour(int32_t i, int32_t size, int32_t& i0, int32_t& i1) {
  i0 = std::clamp(i, 0, size - 1);
  i1 = std::min(i0 + 1, size - 1);
}

template <int SourceBytes>
inline void PutSample(uint8_t* d, const uint8_t* p00, const uint8_t* p01, const uint8_t* p10, const uint8_t* p11,
                      const TWeights& w) {
  if constexpr (SourceBytes == 3) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(w.Mix(p00[c], p01[c], p10[c], p11[c]));
  } else {
    const int32_t a = static_cast<int32_t>(w.Mix(p00[3], p01[3], p10[3], p11[3]));
    if (a == 0) return;
    // Alpha 255 is a plain copy because the shift by 8 would fall short: s 200 over d 0 would give
    // 51000 >> 8 = 199.
    for (int c = 0; c < 3; ++c) {
      const int32_t s = static_cast<int32_t>(w.Mix(p00[c], p01[c], p10[c], p11[c]));
      // The arithmetic shift floors the signed move.
      d[c] = static_cast<uint8_t>(a == 255 ? s : d[c] + (((s - d[c]) * a) >> 8));
    }
  }
}

}  // namespace

void ClampNeighbour(int32_t i, int32_t size, int32_t& i0, int32_t& i1) {
  if (i < 0) {
    i0 = i1 = 0;
    return;
  }
  i0 = std::min(i, size - 1);
  i1 = std::min(i0 + 1, size - 1);
}

template <int SourceBytes, bool Checked>
void TBilinearDrawer::DrawBlock(TSysBitmap* destination, const TDrawBlock& block) {
  const TFixedPoint sx = StepX(), sy = StepY();
  const int32_t W = FSourceWidth, H = FSourceHeight;
  // Locals, so that the stores through byte pointers do not make the compiler
  // read the source's fields again for every pixel.
  uint8_t* const* const rows = FSource->ScanLines().data();
  // Starting from the block's own position keeps the rounding error of the steps from growing
  // beyond one block.
  TFixedPoint rowStart = block.FixedStart;
  for (int32_t y = block.Rect.Top; y < block.Rect.Bottom; ++y, rowStart = AddFixedPoints(rowStart, sy)) {
    uint8_t* d = destination->ScanLine(y) + static_cast<size_t>(block.Rect.Left) * 3;
    TFixedPoint p = rowStart;
    for (int32_t x = block.Rect.Left; x < block.Rect.Right; ++x, d += 3, p = AddFixedPoints(p, sx)) {
      int32_t x0, x1, y0, y1;
      if constexpr (Checked) {
        // Half a pixel is added so that positions from -0.5 up to, but not including, W - 0.5
        // pass; a negative sum becomes a huge unsigned number and fails the same comparison. With
        // W = 4, -0.25 passes and 3.5 does not. Skipped pixels keep their old value.
        if (static_cast<uint32_t>(FixedAdd(p.X, 32768)) >> 16 >= static_cast<uint32_t>(W) ||
            static_cast<uint32_t>(FixedAdd(p.Y, 32768)) >> 16 >= static_cast<uint32_t>(H))
          continue;
        ClampNeighbour(p.X >> 16, W, x0, x1);
        ClampNeighbour(p.Y >> 16, H, y0, y1);
      } else {
        InnerNeighbour(p.X >> 16, W, x0, x1);
        InnerNeighbour(p.Y >> 16, H, y0, y1);
      }
      const uint8_t* r0 = rows[y0];
      const uint8_t* r1 = rows[y1];
      // The low 16 bits are the distance above the floor, below 0 too: -0.25 has index -1 and
      // fraction 0.75, and with both neighbours at column 0 it yields that column unmixed.
      const TWeights w(static_cast<uint32_t>(p.X) & 0xFFFF, static_cast<uint32_t>(p.Y) & 0xFFFF);
      PutSample<SourceBytes>(d, r0 + x0 * SourceBytes, r0 + x1 * SourceBytes, r1 + x0 * SourceBytes,
                             r1 + x1 * SourceBytes, w);
    }
  }
}

void TBilinearDrawer::DrawEdgeBlock24(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block) {
  static_cast<TBilinearDrawer*>(user)->DrawBlock<3, true>(destination, block);
}
void TBilinearDrawer::CopyBlock24(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block) {
  static_cast<TBilinearDrawer*>(user)->DrawBlock<3, false>(destination, block);
}
void TBilinearDrawer::DrawEdgeBlock32(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block) {
  static_cast<TBilinearDrawer*>(user)->DrawBlock<4, true>(destination, block);
}
void TBilinearDrawer::DrawInnerBlock32(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block) {
  static_cast<TBilinearDrawer*>(user)->DrawBlock<4, false>(destination, block);
}

void TBilinearDrawer::Draw(TSysBitmap* destination) {
  KX_ASSERT(destination != nullptr && destination->Format() == R8G8B8);
  TImageDrawer::Draw(destination);
}

bool TBilinearDrawer::Prepare() {
  if (FSource == nullptr || FSourceWidth <= 0 || FSourceHeight <= 0) return false;
  FSourceRect = {0, 0, FSourceWidth, FSourceHeight};
  // These are pixel centres: in a source 4 wide, positions 0 to 3 lie between existing pixels and
  // need no bounds test.
  FInnerRect = {0, 0, FSourceWidth - 1, FSourceHeight - 1};
  if (FSource->Format() == R8G8B8) {
    FFastRect = FInnerRect;
    FHandlers[0] = {DrawEdgeBlock24, this};
    FHandlers[1] = FHandlers[2] = {CopyBlock24, this};
  } else {
    KX_ASSERT_MSG(FSource->Format() == A8R8G8B8, "Unsupported PixelFormat");
    // An empty fast rectangle makes Setup skip the second marking, so mode 3 is not given out and
    // its handler can stay empty.
    FFastRect = {};
    FHandlers[0] = {DrawEdgeBlock32, this};
    FHandlers[1] = {DrawInnerBlock32, this};
    FHandlers[2] = {};
  }
  return true;
}
