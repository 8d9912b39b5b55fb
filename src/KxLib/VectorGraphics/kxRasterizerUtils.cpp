/*
 * Turns a TPath into blended pixels. A path is walked point by point: each point is transformed,
 * curves are flattened into segments, and segments are clipped before they become outline edges.
 * Only when the whole walk succeeds does the rasteriser run, and it calls back into the helper
 * with one row of coverage at a time to blend into the bitmap. BeginPaint must come before any
 * fill because it creates the bitmap and sets the clipping bounds; EndPaint gives the bitmap up
 * and allows the next paint. Clipped points live in the outline, unclipped ones in the helper, so
 * clipping errors do not build up along a figure.
 */
#include "kxRasterizerUtils.h"

#include <algorithm>
#include <cmath>

#include "kxPixelFormat.h"
#include "kxSplines.h"

TRasterHelper::TRasterHelper() : FRasterizer(New<TRasterizer>()), FOutline(New<TOutline>()) {
  // Rasterize returns at once when OnSpan is unassigned, so this binding has to exist before the
  // first fill.
  FOutline->OnSpan = TSpanEvent::Of<&TRasterHelper::BlendSpan>(this);
  ResetTransform();
}

// The bitmap of an open paint is not released here, so the paint has to be ended first.
void TRasterHelper::Dispose() {
  KX_ASSERT_MSG(FBitmap == nullptr, "Previous TRasterHelper.BeginPaint not Closed");
  FOutline.Reset();
  FRasterizer.Reset();
  TCommonObject::Dispose();
}

void TRasterHelper::Identity(TRasterHelper*, const TPointF& source, TPointF& destination) { destination = source; }

void TRasterHelper::ResetTransform() { OnTransform = TPointTransform::Of<&TRasterHelper::Identity>(this); }

void TRasterHelper::BeginPaint(int32_t width, int32_t height, TColorARGB background) {
  KX_ASSERT_MSG(FBitmap == nullptr, "Previous TRasterHelper.BeginPaint not Closed");
  KX_ASSERT_MSG(width > 0 && height > 0, "TRasterHelper.BeginPaint: W or H = 0");
  TDirectBitmap* bitmap = New<TDirectBitmap>(width, height, A8R8G8B8);
  bitmap->FillRect({0, 0, width, height}, background);
  FBitmap = bitmap;
  // The reach of the bitmap: coverage of a path only depends on what lies within
  // it (points beyond it are projected onto its border, which keeps the winding),
  // and within it every coordinate fits 28.4 fixed point.
  constexpr float MaxReach = 134217600.0f;  // below 2^27 pixels, 2^31 in 28.4
  FReach = {-1.0f, -1.0f, std::min(static_cast<float>(width) + 1.0f, MaxReach),
            std::min(static_cast<float>(height) + 1.0f, MaxReach)};
}

void TRasterHelper::BeginPaintTransparent(int32_t width, int32_t height) {
  // The alpha is cleared in Color itself, not in a copy, so it stays 0 until Color is assigned
  // again.
  Color &= 0x00FFFFFFu;
  BeginPaint(width, height, Color);
}

TDirectBitmap* TRasterHelper::EndPaint() {
  KX_ASSERT_MSG(FBitmap != nullptr, "No Previous Call of TRasterHelper.BeginPaint");
  TDirectBitmap* bitmap = FBitmap;
  FBitmap = nullptr;
  return bitmap;
}

void TRasterHelper::BlendSpan(TOutline*, int32_t y, int32_t minX, int32_t maxX, std::span<const uint16_t> coverage) {
  auto* row = reinterpret_cast<TColorARGB*>(FBitmap->Row(y));
  const int32_t last = std::min({maxX, FBitmap->Width() - 1, static_cast<int32_t>(coverage.size()) - 1});
  const uint32_t alpha = Color >> 24, rgb = Color & 0x00FFFFFFu;
  for (int32_t x = std::max(minX, 0); x <= last; ++x) {
    const uint32_t v = coverage[static_cast<size_t>(x)];
    if (v == 0) continue;
    // 256 is all 16 x 16 sub-samples, so Color applies unchanged. Below that the alpha is scaled:
    // coverage 128 with alpha 255 gives 32640 >> 8 = 127.
    if (v >= 256)
      BlendColorOver(row + x, Color);
    else
      BlendColorOver(row + x, rgb | (((v * alpha) >> 8) << 24));
  }
}

bool TRasterHelper::IsFlat(void*, float dx, float dy) { return std::fabs(dx) < 2.0f && std::fabs(dy) < 2.0f; }

// The flattener takes a plain function and a data pointer; through this the segments of curves get
// the same clipping as straight lines.
void TRasterHelper::LineToThunk(void* self, const TPointF& point) { static_cast<TRasterHelper*>(self)->LineTo(point); }

namespace {

TPointF ClampTo(const TRectF& r, double x, double y) {
  return {static_cast<float>(std::clamp(x, static_cast<double>(r.Left), static_cast<double>(r.Right))),
          static_cast<float>(std::clamp(y, static_cast<double>(r.Top), static_cast<double>(r.Bottom)))};
}

bool Inside(const TRectF& r, const TPointF& p) {
  return p.X >= r.Left && p.X <= r.Right && p.Y >= r.Top && p.Y <= r.Bottom;
}

// The parameter where a - b crosses bound, added to ts when strictly inside (0, 1).
void AddCrossing(double a, double b, double bound, double* ts, int& n) {
  // The product is negative only when a and b lie on opposite sides of bound, so the divisor is
  // never 0. From -5 to 5 with bound -1: -4 x 6 < 0, and t = 4 / 10 = 0.4.
  if ((a - bound) * (b - bound) < 0) ts[n++] = (bound - a) / (b - a);
}

}  // namespace

void TRasterHelper::LineTo(const TPointF& point) {
  const TPointF a = FCurrent;
  FCurrent = point;
  // The reach is a rectangle, so a segment with both ends inside lies wholly inside and needs no
  // split.
  if (Inside(FReach, a) && Inside(FReach, point)) {
    FOutline->AddPoint(point);
    return;
  }
  // Split where the segment crosses a border of the reach; each piece then lies
  // on one side of every border, and clamping its ends projects it onto the
  // border: a piece left of the bitmap becomes a vertical edge there (same
  // winding), one above or below a horizontal edge (none).
  double ts[4];
  // Each of the four borders adds at most one crossing, which is why ts holds four. They are found
  // border by border, so they must be sorted to be added in drawing order.
  int n = 0;
  AddCrossing(a.X, point.X, FReach.Left, ts, n);
  AddCrossing(a.X, point.X, FReach.Right, ts, n);
  AddCrossing(a.Y, point.Y, FReach.Top, ts, n);
  AddCrossing(a.Y, point.Y, FReach.Bottom, ts, n);
  std::sort(ts, ts + n);
  const double dx = static_cast<double>(point.X) - a.X, dy = static_cast<double>(point.Y) - a.Y;
  for (int i = 0; i < n; ++i) FOutline->AddPoint(ClampTo(FReach, a.X + ts[i] * dx, a.Y + ts[i] * dy));
  FOutline->AddPoint(ClampTo(FReach, point.X, point.Y));
}

// The outline gets the clamped start while the helper keeps the true one, so that later segments
// are split along their real course.
void TRasterHelper::StartFigure(const TPointF& point) {
  CloseFigure();
  FOutline->MoveTo(ClampTo(FReach, point.X, point.Y));
  FFigureStart = point;
  FCurrent = point;
  FFigureOpen = true;
}

// Has to run before the outline closes the figure itself: that would join the clamped ends
// directly, and such an edge can cut through the bitmap where the true one does not.
void TRasterHelper::CloseFigure() {
  // The closing edge, clipped like the others; the outline's own closing edge
  // then has no length.
  if (FFigureOpen) LineTo(FFigureStart);
  FFigureOpen = false;
}

bool TRasterHelper::Transformed(const TPathPoint& point, TPointF& result) {
  OnTransform(this, PointF(point.X, point.Y), result);
  // Tested after the transform, which can itself overflow a finite point; the clipping arithmetic
  // in LineTo relies on finite values.
  return std::isfinite(result.X) && std::isfinite(result.Y);
}

bool TRasterHelper::TransformedRun(const std::vector<TPathPoint>& points, int32_t first, int32_t count,
                                   TPointF* result) {
  for (int32_t k = 0; k < count; ++k)
    if (!Transformed(points[static_cast<size_t>(first + k)], result[k])) return false;
  return true;
}

// On false the outline may already hold edges of the figures walked so far; FillPath then skips
// the rasteriser, and its next call resets the outline.
bool TRasterHelper::AddPath(const TPath& path) {
  if (path.Count < 0 || static_cast<size_t>(path.Count) > path.Points.size()) return false;
  const int32_t n = path.Count;
  const auto& pts = path.Points;
  TCurveFlattener flattener;
  flattener.LineTo = LineToThunk;
  flattener.LineToData = this;
  flattener.IsFlat = IsFlat;
  flattener.IsFlatData = this;
  flattener.Reach = &FReach;
  bool moveExpected = true;
  TPointF p0, controls[3];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t command = pts[static_cast<size_t>(i)].Command;
    if (moveExpected && command != PathMove) return false;
    TPointF p;
    switch (command) {
      case PathMove:
        if (!Transformed(pts[static_cast<size_t>(i)], p)) return false;
        StartFigure(p);
        moveExpected = false;
        break;
      case PathLine:
        if (!Transformed(pts[static_cast<size_t>(i)], p)) return false;
        LineTo(p);
        break;
      case PathQuadratic:
        // The control point and the end point must both exist: with n = 5 and i = 4 only one is
        // left. The test comes first, so the run never reads past Count.
        if (n - i < 2 || !TransformedRun(pts, i, 2, controls)) return false;
        flattener.P0 = p0;
        flattener.P1 = controls[0];
        flattener.P2 = p = controls[1];
        FlattenQuadratic(flattener, p0, p, 0.0f, 1.0f);
        // Together with the loop's own step this passes the end point, whose Command is never
        // looked at.
        i += 1;
        break;
      case PathCubic:
        if (n - i < 3 || !TransformedRun(pts, i, 3, controls)) return false;
        flattener.P0 = p0;
        flattener.P1 = controls[0];
        flattener.P2 = controls[1];
        flattener.P3 = p = controls[2];
        FlattenCubic(flattener, p0, p, 0.0f, 1.0f);
        i += 2;
        break;
      case PathEndFigure:
        // Nothing is closed here; the following StartFigure or the final CloseFigure adds the
        // closing edge.
        moveExpected = true;  // its coordinates play no part
        break;
      default:
        return false;  // an unknown command: the path is not drawn
    }
    // Curves start from this unclipped point. After an end of figure it holds no path point, but
    // the required move sets it before a curve can use it.
    p0 = p;
  }
  CloseFigure();
  return true;
}

bool TRasterHelper::FillPath(const TPath& path, bool evenOdd) {
  KX_ASSERT(static_cast<bool>(OnTransform));
  KX_ASSERT_MSG(FBitmap != nullptr, "No Previous Call of TRasterHelper.BeginPaint");
  FOutline->Reset();
  FOutline->EvenOdd = evenOdd;
  // An earlier malformed path may have left a figure open; without this, StartFigure would first
  // draw that figure's closing edge into the new outline.
  FFigureOpen = false;
  if (!AddPath(path)) return false;
  FRasterizer->Rasterize(FOutline.Get(), FBitmap->Width(), FBitmap->Height());
  return true;
}
