// TRasterHelper: fills paths into an A8R8G8B8 bitmap in one colour.
//
// It owns an outline and a rasteriser, transforms the points of a TPath
// through a callback, flattens its curves and blends the coverage into the
// bitmap. Use: BeginPaint (or BeginPaintTransparent), any number of FillPath
// (Color and OnTransform may change between them), then EndPaint, which hands
// the bitmap over. Paths are untrusted: a malformed path (not starting with a
// move, no move after an end of figure, a curve short of points, an unknown
// command, a count beyond its points, a point that is not finite) draws nothing
// and FillPath answers false. Everything runs on the caller's thread.
#pragma once

#include <cstdint>
#include <span>

#include "kxBitmap.h"
#include "kxColors.h"
#include "kxGeometry.h"
#include "kxMethod.h"
#include "kxRasterizer.h"
#include "kxRasterizerTypes.h"
#include "qpTypes.h"

class TRasterHelper;
// Maps a point of a path to the bitmap (pixels).
using TPointTransform = TMethod<void(TRasterHelper* sender, const TPointF& source, TPointF& destination)>;

class TRasterHelper : public TCommonObject {
public:
  TRasterHelper();

  // Sets the identity transform.
  void ResetTransform();
  // Opens a paint into a new width x height bitmap filled with background.
  // Asserts that no paint is open and that both sides are above 0.
  void BeginPaint(int32_t width, int32_t height, TColorARGB background);
  // BeginPaint over the current colour with alpha 0, so that blended edges keep
  // the colour of the text.
  void BeginPaintTransparent(int32_t width, int32_t height);
  // Fills the path in Color under the even-odd or the non-zero rule; false
  // (nothing drawn) for a malformed path.
  bool FillPath(const TPath& path, bool evenOdd);
  // Closes the paint; the caller owns the bitmap.
  TDirectBitmap* EndPaint();
  // The outline's span callback: blends one row of coverage in Color.
  void BlendSpan(TOutline* sender, int32_t y, int32_t minX, int32_t maxX, std::span<const uint16_t> coverage);

  TDirectBitmap* Bitmap() const { return FBitmap; }
  TColorARGB Color = 0xFFFFFFFF;
  TPointTransform OnTransform;

protected:
  void Dispose() override;

private:
  void Identity(TRasterHelper* sender, const TPointF& source, TPointF& destination);
  // The walk of FillPath; false for a malformed path.
  bool AddPath(const TPath& path);
  bool Transformed(const TPathPoint& point, TPointF& result);
  // count points from first; false when one is not finite.
  bool TransformedRun(const std::vector<TPathPoint>& points, int32_t first, int32_t count, TPointF* result);
  void StartFigure(const TPointF& point);
  void CloseFigure();
  // The segment from the current point to point, clipped to the bitmap's reach.
  void LineTo(const TPointF& point);
  static void LineToThunk(void* self, const TPointF& point);
  static bool IsFlat(void* self, float dx, float dy);

  TOwned<TRasterizer> FRasterizer;
  TOwned<TOutline> FOutline;
  TDirectBitmap* FBitmap = nullptr;
  // The figure being walked, before clipping.
  bool FFigureOpen = false;
  TPointF FFigureStart, FCurrent;
  TRectF FReach;  // one pixel beyond each side of the bitmap
};
