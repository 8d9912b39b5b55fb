// Draws a source bitmap through a 2 x 3 affine matrix into a destination
// bitmap. The destination is cut into blocks, and each block is classified once:
// blocks wholly inside the image of the source's inner rectangle are drawn
// without bounds checks (mode 2, or 3 inside the fast rectangle), blocks on the
// picture's edge with checks (mode 1).
//
// A source point (x, y), counting pixel edges, lies at origin + x X + y Y in
// the destination; the centre of source pixel i is at i + 0.5.
#pragma once

#include <cstdint>
#include <vector>

#include "SysBitmap.h"
#include "kxFixedPoint.h"
#include "kxGeometry.h"

enum : uint8_t { BlockNothing = 0, BlockEdge = 1, BlockInner = 2, BlockFast = 3 };

struct TDrawBlock {
  TRect Rect;            // destination pixels of the block
  TPointF Start;         // source position of its first pixel centre
  TFixedPoint FixedStart;
  uint8_t Mode = BlockNothing;
};

struct TMarkerLine {
  int32_t FirstColumn = 0;
  int32_t Count = 0;
  std::vector<TDrawBlock> Blocks;
};

struct TMarkers {
  int32_t FirstRow = 0;
  int32_t Count = 0;
  std::vector<TMarkerLine> Lines;
};

class TAffineDrawer;
// A block routine and the object it works for.
struct TBlockHandler {
  void (*Routine)(TCommonObject* user, TSysBitmap* destination, const TDrawBlock& block) = nullptr;
  TCommonObject* User = nullptr;
};

// origin + (x + 0.5) X + (y + 0.5) Y.
TPointF MapSourcePoint(const TFrame2D& frame, float x, float y);
// The images of the corners left-top, right-top, right-bottom, left-bottom.
struct TQuadF {
  TPointF P[4];
};
TQuadF MapSourceRect(const TFrame2D& frame, const TRectF& rect);

class TAffineDrawer : public TCommonObject {
public:
  TAffineDrawer(int32_t blockWidth, int32_t blockHeight);

  // Maps the source into destRect (left and top not negative, asserted) and
  // classifies the blocks; false (nothing to draw) for a degenerate matrix or
  // when Prepare refuses.
  bool Setup(const TRect& destRect, const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis);
  // Runs each block's routine; nothing unless the last setup succeeded.
  virtual void Draw(TSysBitmap* destination);

  bool Ready() const { return FReady; }
  const TRect& DrawnArea() const { return FDrawn; }
  const TMarkers& Markers() const { return FMarkers; }
  TFixedPoint StepX() const { return FStepX; }  // (du/dx, dv/dx)
  TFixedPoint StepY() const { return FStepY; }  // (du/dy, dv/dy)
  uint8_t Opacity() const { return FOpacity; }

protected:
  // Sets the source, inner and fast rectangles and the block routines; false
  // when there is nothing to draw.
  virtual bool Prepare() = 0;
  void DropBlocks();

  int32_t FSourceWidth = 0, FSourceHeight = 0;
  TRect FSourceRect, FInnerRect, FFastRect;
  TBlockHandler FHandlers[3];  // modes 1, 2 and 3

private:
  void InitBlock(TDrawBlock& block, int32_t column, int32_t row);
  // Gives blocks wholly inside the image of region the mode.
  void MarkInnerBlocks(const TRect& region, uint8_t mode);

  uint8_t FOpacity = 255;
  TFrame2D FFrame;
  bool FFrameValid = false;
  int32_t FBlockWidth, FBlockHeight;
  long double FBlockWidthReciprocal;
  TRect FDestRect, FDrawn;
  TFixedPoint FStepX, FStepY;
  TMarkers FMarkers;
  bool FReady = false;
};

// An affine drawer of a scan-line bitmap, R8G8B8 or A8R8G8B8.
class TImageDrawer : public TAffineDrawer {
public:
  using TAffineDrawer::TAffineDrawer;

  // Asserts "Unsupported PixelFormat" for other formats; frees a previously
  // owned source; drops the blocks; answers Prepare.
  virtual bool SetSource(TSysBitmap* source, bool owned);
  TSysBitmap* Source() const { return FSource; }

protected:
  void Dispose() override;

  TSysBitmap* FSource = nullptr;
  bool FOwnsSource = false;
};
