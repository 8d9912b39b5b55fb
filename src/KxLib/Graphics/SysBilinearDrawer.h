// Bilinear block routines of the affine drawer for R8G8B8 and A8R8G8B8
// sources drawn into R8G8B8 destinations. A 24-bit sample replaces the
// destination pixel; a 32-bit sample is blended by its alpha (0 leaves the
// pixel, 255 replaces it).
#pragma once

#include "SysAffineDrawer.h"

class TBilinearDrawer : public TImageDrawer {
public:
  using TImageDrawer::TImageDrawer;

  // The destination must be R8G8B8 (asserted).
  void Draw(TSysBitmap* destination) override;

protected:
  bool Prepare() override;

private:
  static void DrawEdgeBlock24(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block);
  static void CopyBlock24(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block);
  static void DrawEdgeBlock32(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block);
  static void DrawInnerBlock32(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block);
  template <int SourceBytes, bool Checked>
  void DrawBlock(TSysBitmap* destination, const TDrawBlock& block);
};

// The source neighbours of index i (the integer part of a 16.16 position) on a
// side of size pixels: (i, i + 1), the last one twice at the end, and (0, 0) for
// an index below 0.
void ClampNeighbour(int32_t i, int32_t size, int32_t& i0, int32_t& i1);
