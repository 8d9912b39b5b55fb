/*
 * Turns an affine matrix and a source size into a grid of destination blocks, then hands the
 * blocks to routines that a derived class supplies. Setup drives it: it turns the matrix into
 * source steps per destination pixel, calls Prepare for the rectangles and routines, finds the
 * blocks that the mapped picture touches in each band of rows, and finally raises the mode of
 * those inside the inner and fast rectangles. Draw walks the result. SetSource drops the blocks,
 * so a Setup has to follow it before anything is drawn.
 */
#include "SysAffineDrawer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kxSaturate.h"

namespace {

// The x range that a part of the plane covers inside a band; empty until a
// range is added.
struct TSpan {
  // The infinities are neutral for min and max, so the first Add sets both ends. As a negated
  // comparison, Empty also holds when an end is NaN.
  double Left = std::numeric_limits<double>::infinity();
  double Right = -std::numeric_limits<double>::infinity();
  bool Empty() const { return !(Left <= Right); }
  void Add(double a, double b) {
    Left = std::min({Left, a, b});
    Right = std::max({Right, a, b});
  }
};

// The part of edge p-q inside the band y0 <= y <= y1 added to span; false when
// the edge does not meet the band.
bool EdgeSpanInBand(const TPointF& p, const TPointF& q, double y0, double y1, TSpan& span) {
  const double py = p.Y, qy = q.Y, px = p.X, qx = q.X;
  const double lo = std::min(py, qy), hi = std::max(py, qy);
  if (hi < y0 || lo > y1) return false;
  if (lo == hi) {  // horizontal: its own range when it lies in the band
    span.Add(px, qx);
    return true;
  }
  // The edge is cut to the band before its ends are interpolated: from (0, 0) to (10, 20) in the
  // band 8 to 16, the span gains x 4 to 8. The horizontal case above keeps the divisor from being
  // 0.
  const double a = std::max(lo, y0), b = std::min(hi, y1);
  const double xa = px + (qx - px) * (a - py) / (qy - py), xb = px + (qx - px) * (b - py) / (qy - py);
  span.Add(xa, xb);
  return true;
}

int32_t FloorToInt(double v) { return RoundToInt32(std::floor(v)); }
int32_t CeilToInt(double v) { return RoundToInt32(std::ceil(v)); }

}  // namespace

TPointF MapSourcePoint(const TFrame2D& frame, float x, float y) {
  const double sx = static_cast<double>(x) + 0.5, sy = static_cast<double>(y) + 0.5;
  return {static_cast<float>(frame.Origin.X + sx * frame.XAxis.X + sy * frame.YAxis.X),
          static_cast<float>(frame.Origin.Y + sx * frame.XAxis.Y + sy * frame.YAxis.Y)};
}

// The corners go round the picture, so P[e] and P[(e + 1) % 4] are the ends of one edge; the edge
// loops and the direction test in MarkInnerBlocks rely on this order.
TQuadF MapSourceRect(const TFrame2D& frame, const TRectF& rect) {
  return {{MapSourcePoint(frame, rect.Left, rect.Top), MapSourcePoint(frame, rect.Right, rect.Top),
           MapSourcePoint(frame, rect.Right, rect.Bottom), MapSourcePoint(frame, rect.Left, rect.Bottom)}};
}

TAffineDrawer::TAffineDrawer(int32_t blockWidth, int32_t blockHeight)
    : FBlockWidth(blockWidth), FBlockHeight(blockHeight), FBlockWidthReciprocal(1.0L / blockWidth) {
  KX_ASSERT(blockWidth > 0 && blockHeight > 0);
}

void TAffineDrawer::DropBlocks() {
  FMarkers = TMarkers{};
  FReady = false;
}

bool TAffineDrawer::Setup(const TRect& destRect, const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis) {
  KX_ASSERT(destRect.Left >= 0 && destRect.Top >= 0);
  // Dropping comes before the first return, so a refused setup leaves Draw with nothing to do.
  DropBlocks();
  FDestRect = destRect;
  const bool same = FFrameValid && SamePointF(FFrame.Origin, origin) && SamePointF(FFrame.XAxis, xAxis) &&
                    SamePointF(FFrame.YAxis, yAxis);
  if (!same) {
    FFrameValid = InitFrame2D(FFrame, origin, xAxis, yAxis);
    if (!FFrameValid) return false;
    // Moving one destination pixel moves the source position by these amounts: for a picture
    // enlarged twice, ox is (0.5, 0), and 0.5 is 32768 in 16.16.
    const TPointF ox = Frame2DToLocal(FFrame, OffsetPointF(origin, 1, 0));
    const TPointF oy = Frame2DToLocal(FFrame, OffsetPointF(origin, 0, 1));
    FStepX = {SingleToFixed(ox.X), SingleToFixed(ox.Y)};
    FStepY = {SingleToFixed(oy.X), SingleToFixed(oy.Y)};
  }
  if (!Prepare()) return false;

  // The drawn area is the box of the source's pixel edges (the pixel centres
  // shifted back by half a pixel), so an enlarged picture keeps its first
  // column and row.
  const TRectF edges{FSourceRect.Left - 0.5f, FSourceRect.Top - 0.5f, FSourceRect.Right - 0.5f,
                     FSourceRect.Bottom - 0.5f};
  const TQuadF quad = MapSourceRect(FFrame, edges);
  double minX = quad.P[0].X, maxX = minX, minY = quad.P[0].Y, maxY = minY;
  for (const TPointF& p : quad.P) {
    minX = std::min<double>(minX, p.X), maxX = std::max<double>(maxX, p.X);
    minY = std::min<double>(minY, p.Y), maxY = std::max<double>(maxY, p.Y);
  }
  // Rounding goes outwards so that partly covered pixels count: 10.3 to 17.2 becomes 10 to 18.
  // Truncation serves as a floor on the low side because destRect's left and top are not negative.
  FDrawn = {std::max(RoundToInt32(std::trunc(minX)), destRect.Left),
            std::max(RoundToInt32(std::trunc(minY)), destRect.Top), std::min(CeilToInt(maxX), destRect.Right),
            std::min(CeilToInt(maxY), destRect.Bottom)};
  if (RectIsEmpty(FDrawn)) return false;

  FMarkers.FirstRow = FDrawn.Top / FBlockHeight;
  FMarkers.Count = (FDrawn.Bottom - 1) / FBlockHeight - FMarkers.FirstRow + 1;
  FMarkers.Lines.resize(static_cast<size_t>(FMarkers.Count));
  for (int32_t r = 0; r < FMarkers.Count; ++r) {
    const int32_t row = FMarkers.FirstRow + r;
    const double y0 = static_cast<double>(row) * FBlockHeight, y1 = y0 + FBlockHeight;
    TSpan span;
    // The mapped picture is convex, so its outline inside the band gives its full x range there.
    for (int e = 0; e < 4; ++e) EdgeSpanInBand(quad.P[e], quad.P[(e + 1) % 4], y0, y1, span);
    span.Left = std::max<double>(span.Left, destRect.Left);
    span.Right = std::min<double>(span.Right, destRect.Right);
    if (span.Empty()) continue;
    TMarkerLine& line = FMarkers.Lines[static_cast<size_t>(r)];
    // With blocks 16 wide, a span of 10 to 34 gives FirstColumn 0 and an end of 3, so columns 0, 1
    // and 2.
    line.FirstColumn = FloorToInt(span.Left * FBlockWidthReciprocal);
    line.Count = std::max(CeilToInt(span.Right * FBlockWidthReciprocal) - line.FirstColumn, 0);
    line.Blocks.resize(static_cast<size_t>(line.Count));
    for (int32_t c = 0; c < line.Count; ++c) InitBlock(line.Blocks[static_cast<size_t>(c)], line.FirstColumn + c, row);
  }
  // The fast pass comes second because it overwrites the mode that the inner pass gave.
  MarkInnerBlocks(FInnerRect, BlockInner);
  if (!RectIsEmpty(FFastRect)) MarkInnerBlocks(FFastRect, BlockFast);
  FReady = true;
  return true;
}

void TAffineDrawer::InitBlock(TDrawBlock& block, int32_t column, int32_t row) {
  const int64_t left = static_cast<int64_t>(column) * FBlockWidth, top = static_cast<int64_t>(row) * FBlockHeight;
  block.Rect = {static_cast<int32_t>(std::max<int64_t>(left, FDrawn.Left)),
                static_cast<int32_t>(std::max<int64_t>(top, FDrawn.Top)),
                static_cast<int32_t>(std::min<int64_t>(left + FBlockWidth, FDrawn.Right)),
                static_cast<int32_t>(std::min<int64_t>(top + FBlockHeight, FDrawn.Bottom))};
  const TPointF local =
      Frame2DToLocal(FFrame, PointF(static_cast<float>(block.Rect.Left + 0.5), static_cast<float>(block.Rect.Top + 0.5)));
  // Half a pixel is taken off so that a whole number means a source pixel's centre. When a picture
  // is doubled from destination x 10, pixel 10 has its centre at 10.5, which maps to 0.25 and
  // starts at -0.25.
  block.Start = {local.X - 0.5f, local.Y - 0.5f};
  block.FixedStart = PointToFixed(block.Start);
  block.Mode = BlockEdge;
}

void TAffineDrawer::MarkInnerBlocks(const TRect& region, uint8_t mode) {
  const TQuadF quad = MapSourceRect(
      FFrame, {static_cast<float>(region.Left), static_cast<float>(region.Top), static_cast<float>(region.Right),
               static_cast<float>(region.Bottom)});
  double minY = quad.P[0].Y, maxY = minY;
  for (const TPointF& p : quad.P) minY = std::min<double>(minY, p.Y), maxY = std::max<double>(maxY, p.Y);
  for (int32_t r = 0; r < FMarkers.Count; ++r) {
    TMarkerLine& line = FMarkers.Lines[static_cast<size_t>(r)];
    const double y0 = static_cast<double>(FMarkers.FirstRow + r) * FBlockHeight, y1 = y0 + FBlockHeight;
    // Only a band that the region covers over its whole height can hold inner
    // blocks; this also leaves out a band cut by a horizontal edge.
    if (line.Count == 0 || y0 < minY || y1 > maxY) continue;
    TSpan up, down;
    for (int e = 0; e < 4; ++e) {
      const TPointF &p = quad.P[e], &q = quad.P[(e + 1) % 4];
      if (q.Y < p.Y) EdgeSpanInBand(p, q, y0, y1, up);
      if (q.Y > p.Y) EdgeSpanInBand(p, q, y0, y1, down);
    }
    if (up.Empty() && down.Empty()) continue;
    KX_ASSERT_MSG(!up.Empty() && !down.Empty(), "INTERNAL ERROR: invalid flags combination");
    // Edges that climb the screen bound the left side of an unmirrored picture, and the innermost
    // reach of both sides counts, so blocks crossed by a slanted edge are left out. In a mirrored
    // picture the climbing edges lie on the right, the test below fails and its blocks stay edge
    // blocks.
    const double left = up.Right, right = down.Left;
    if (!(left < right)) continue;
    // Rounding goes inwards here to keep whole blocks: with blocks 16 wide, 10 to 50 gives columns
    // 1 and 2. The limits of the line keep the index into Blocks valid.
    const int32_t first = std::max(CeilToInt(left * FBlockWidthReciprocal), line.FirstColumn);
    const int32_t last = std::min(FloorToInt(right * FBlockWidthReciprocal), line.FirstColumn + line.Count) - 1;
    for (int32_t c = first; c <= last; ++c) line.Blocks[static_cast<size_t>(c - line.FirstColumn)].Mode = mode;
  }
}

void TAffineDrawer::Draw(TSysBitmap* destination) {
  if (!FReady) return;
  KX_ASSERT(destination != nullptr && destination->Width() >= FDrawn.Right && destination->Height() >= FDrawn.Bottom);
  for (const TMarkerLine& line : FMarkers.Lines)
    for (const TDrawBlock& block : line.Blocks) {
      if (block.Mode == BlockNothing || RectIsEmpty(block.Rect)) continue;
      KX_ASSERT(block.Mode <= BlockFast);
      const TBlockHandler& handler = FHandlers[block.Mode - 1];
      KX_ASSERT(handler.Routine != nullptr);
      handler.Routine(handler.User, destination, block);
    }
}

bool TImageDrawer::SetSource(TSysBitmap* source, bool owned) {
  KX_ASSERT_MSG(source == nullptr || source->Format() == R8G8B8 || source->Format() == A8R8G8B8,
                "Unsupported PixelFormat");
  // Setting the same bitmap again must not free it, since it stays in use.
  if (FOwnsSource && FSource != source) Free(FSource);
  FSource = source;
  FOwnsSource = owned;
  FSourceWidth = source != nullptr ? source->Width() : 0;
  FSourceHeight = source != nullptr ? source->Height() : 0;
  DropBlocks();
  return Prepare();
}

void TImageDrawer::Dispose() {
  if (FOwnsSource) Free(FSource);
  FSource = nullptr;
  TAffineDrawer::Dispose();
}
