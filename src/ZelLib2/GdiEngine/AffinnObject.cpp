/*
 * Places pictures and colour fills on a surface of 8 x 8 cells and repaints the cells that
 * changed. An engine turns its origin and axes into 16.16 source steps and, for each band of eight
 * rows, outer limits (where it may paint) and inner limits (where no edge tests are needed). The
 * painter class takes engines bottom first through AddItem, then Compose compares them with the
 * last frame, marks cells dirty, settles postponed cells and paints run by run. EndFrame must
 * follow, because it makes this frame's list the one the next frame is compared with.
 */
#include "AffinnObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AffinnLoops.h"
#include "kxSaturate.h"
#include "qpExceptions.h"

namespace {

// Placements are compared bit for bit: an animation that stands still repeats
// the same floats, and a NaN that repeats is no change either.
bool SameBits(const TPointF& a, const TPointF& b) { return std::memcmp(&a, &b, sizeof(TPointF)) == 0; }

// An axis is replaced only when both components are below 1e-7, so a plain horizontal axis such as
// (5, 0) passes unchanged. A collapsed axis would otherwise leave the frame without a direction to
// invert.
TPointF AtLeastTiny(const TPointF& axis) {
  return std::abs(axis.X) < 1e-7f && std::abs(axis.Y) < 1e-7f ? TPointF{1e-7f, 1e-7f} : axis;
}

// The cells of band k between an engine's outer limits.
TRect BandRect(const TAffinnBand& band, int32_t k) {
  // The right side is exclusive, hence the added 1: limits 19.5 to 119.5 give columns 19 up to but
  // not including 120. The sum saturates because extreme placements can truncate to the largest
  // int32.
  return {TruncToInt32(band.OuterLeft), 8 * k, SaturatedSum(TruncToInt32(band.OuterRight), 1), 8 * k + 8};
}

}  // namespace

// --- TAffinn: settings ------------------------------------------------------------

void TAffinn::SetSource(TSysBitmap* source) {
  KX_ASSERT_MSG(source && (source->BytesPerPixel() == 3 || source->BytesPerPixel() == 4),
                "TAffinn.SetSource - Unsupported PixelFormat");
  // The engine owns its source unless it is marked as borrowed. Setting the same bitmap again must
  // not free it.
  if (source != FSource && !FBorrowed) Free(FSource);
  FSource = source;
  // FSource must already be the new bitmap here, since the rectangle is clipped to it. Any earlier
  // crop is lost, so a caller sets its crop after the source.
  SetSourceRect({0, 0, source->Width(), source->Height()});
  FHasAlpha = source->BytesPerPixel() == 4;
}

// With a source the crop is clipped to the picture; without one it is kept as given. The bands are
// not recomputed here, so they still describe the old place when AddItem marks it.
void TAffinn::SetSourceRect(const TRect& rect) {
  TRect r = rect;
  if (FSource) {
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, FSource->Width());
    r.Bottom = std::min(r.Bottom, FSource->Height());
  }
  // A crop animated in place must repaint.
  if (!(r == FSourceRect)) FChanged = true;
  FSourceRect = r;
}

void TAffinn::SetSurface(TGdiEffSurface* surface) {
  // A new layout's surface may come at the address of the one it replaced: the
  // band count is compared too.
  const size_t rows = static_cast<size_t>(surface ? surface->GetRowCount() : 0);
  // Keeping the bands is right only while the surface and its row count both stay the same.
  // Otherwise they are zeroed and hold nothing useful until ComputeBands runs.
  if (surface == FSurface && FBands.size() == rows) return;
  FSurface = surface;
  FBands.assign(rows, TAffinnBand{});
}

void TAffinn::SetHasAlpha(bool hasAlpha) {
  // Takes effect only for engines without a source; with one, the pixel format has already
  // decided.
  if (!FSource) FHasAlpha = hasAlpha;
}

void TAffinn::SetModes(uint8_t filtered, uint8_t smooth) {
  if (filtered != FFiltered || smooth != FSmooth) FChanged = true;
  FFiltered = filtered;
  FSmooth = smooth;
  // Refills all eight slots with picture loops, so a mask colour must be set after the modes or
  // its loops are overwritten.
  FillLoopSlots();
  FWholePixels = WholePixelPlacement();
}

void TAffinn::FillLoopSlots() {
  const TLoopFamily edge = !FFiltered ? TLoopFamily::Nearest
                           : FSmooth  ? TLoopFamily::CorneredEdge
                                      : TLoopFamily::CentredEdge;
  const TLoopFamily interior = !FFiltered ? TLoopFamily::Nearest
                               : FSmooth  ? TLoopFamily::CorneredInterior
                                          : TLoopFamily::CentredInterior;
  // The order matters: RenderRun finds a slot by adding 1 for no alpha and 2 for translucent to
  // the AO slot.
  constexpr TLoopVariant variants[4] = {TLoopVariant::AO, TLoopVariant::PO, TLoopVariant::AT, TLoopVariant::PT};
  for (int32_t i = 0; i < 4; ++i) {
    FLoops[SlotEdgeAO + i] = PictureLoop(edge, variants[i]);
    FLoops[SlotInteriorAO + i] = PictureLoop(interior, variants[i]);
  }
}

void TAffinn::SetOpacity(float percent) {
  const double p = std::isnan(percent) ? 0.0 : std::clamp(static_cast<double>(percent), 0.0, 100.0);
  // Truncates: 50 percent gives 127.5 and so 127, and only 100 percent gives the 255 that selects
  // the opaque loops. Anything below about 0.4 percent becomes 0 and counts as invisible.
  const int32_t a = static_cast<int32_t>(255.0 * p / 100.0);
  if (a != FAlpha) FChanged = true;
  // An engine at alpha 0 is no longer painted, so this flag is what makes Compose mark its cells
  // and let those below show again.
  if (a == 0 && FAlpha > 0) FVanished = true;
  FAlpha = a;
}

void TAffinn::SetGradient(TColorARGB colour1, TColorARGB colour2, const TPointF& direction) {
  if (colour1 != FColour1 || colour2 != FColour2 || !SameBits(direction, FGradientDirection)) FChanged = true;
  FColour1 = colour1;
  FColour2 = colour2;
  FGradientDirection = direction;
  // Reads the current crop, so the source rectangle must be set first. The origin lies on the side
  // where the gradient begins, half a pixel outside: the left for a positive X, the right for a
  // negative one.
  const TRect& r = FSourceRect;
  FGradientOrigin = {0, 0};
  if (direction.X < 0) FGradientOrigin.X = static_cast<float>(r.Right - 0.5);
  if (direction.X > 0) FGradientOrigin.X = static_cast<float>(r.Left - 0.5);
  if (direction.Y < 0) FGradientOrigin.Y = static_cast<float>(r.Bottom - 0.5);
  if (direction.Y > 0) FGradientOrigin.Y = static_cast<float>(r.Top - 0.5);
  const double length = std::abs(static_cast<double>(direction.X)) * (static_cast<double>(r.Right) - r.Left) +
                        std::abs(static_cast<double>(direction.Y)) * (static_cast<double>(r.Bottom) - r.Top);
  // Scales the projection so that it runs from 0 to 1 across the crop: direction (1, 0) over 200
  // pixels gives 1/200. A zero direction or an empty crop gives 1 instead of a division by zero.
  FGradientFactor = length == 0 ? 1.0f : static_cast<float>(1.0 / length);
}

void TAffinn::SetMaskColour(const TColorTriple& colour) {
  if (colour.B != FMaskColour.B || colour.G != FMaskColour.G || colour.R != FMaskColour.R) FChanged = true;
  FMaskColour = colour;
  // Only the two alpha variants are replaced, because the mask families have no loops for sources
  // without alpha. Such sources keep their picture loops and ignore the mask colour.
  FLoops[SlotEdgeAO] = PictureLoop(TLoopFamily::MaskEdge, TLoopVariant::AO);
  FLoops[SlotEdgeAT] = PictureLoop(TLoopFamily::MaskEdge, TLoopVariant::AT);
  FLoops[SlotInteriorAO] = PictureLoop(TLoopFamily::MaskInterior, TLoopVariant::AO);
  FLoops[SlotInteriorAT] = PictureLoop(TLoopFamily::MaskInterior, TLoopVariant::AT);
}

// --- TAffinn: placement -------------------------------------------------------------

void TAffinn::SetTransform(const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis) {
  // The axes are kept as given, while the frame below gets the versions raised to a minimum
  // length.
  FOrigin = origin;
  FXAxis = xAxis;
  FYAxis = yAxis;
  const TPointF x = AtLeastTiny(xAxis), y = AtLeastTiny(yAxis);
  double det = static_cast<double>(x.X) * y.Y - static_cast<double>(y.X) * x.Y;
  // Parallel axes have no inverse; a tiny determinant keeps the divisions finite, and ComputeBands
  // gives such a placement no cells.
  if (det == 0) det = 1e-7;
  FFrame.Origin = origin;
  FFrame.XAxis = x;
  FFrame.YAxis = y;
  FFrame.InvDet = 1.0 / det;
  // The source movement for one target pixel to the right, and below it for one down. A picture
  // enlarged twofold moves half a source pixel, 0x8000.
  FStepX = PointToFixed(Frame2DVectorToLocal(FFrame, {1, 0}));
  FStepY = PointToFixed(Frame2DVectorToLocal(FFrame, {0, 1}));
  ComputeColourSteps(det);
  FChanged = true;
  // The cached start position belongs to the previous frame and must not outlive it.
  FStart.Valid = false;
  FWholePixels = WholePixelPlacement();
  ComputeBands(0);
}

void TAffinn::SourceStart(int32_t x, int32_t y, int64_t& u, int64_t& v) const {
  // Remembers the last pixel asked for, so repeated requests for it skip the mapping. The position
  // is taken at the pixel's centre, hence the added 0.5.
  if (!FStart.Valid || FStart.X != x || FStart.Y != y) {
    const TPointF local = Frame2DToLocal(FFrame, {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
    FStart = {true, x, y, SingleToFixed64(local.X), SingleToFixed64(local.Y)};
  }
  u = FStart.U;
  v = FStart.V;
}

void TAffinn::ComputeColourSteps(double det) {
  const TPointF& x = FFrame.XAxis;
  const TPointF& y = FFrame.YAxis;
  constexpr int32_t shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
  for (int32_t c = 0; c < 4; ++c) {
    const double t = static_cast<double>((FColour2 >> shifts[c]) & 0xFF) - ((FColour1 >> shifts[c]) & 0xFF);
    const double u = t * FGradientDirection.X * FGradientFactor, w = t * FGradientDirection.Y * FGradientFactor;
    // One pixel right moves the source by (y.Y, -x.Y) / det and one down by (-y.X, x.X) / det; the
    // step is that movement times the gradient's slope (u, w). For red 0 to 128 along (1, 0) over
    // 256 pixels at unit scale, u is 0.5 and red gains half a level per column.
    FColourSteps[c][0] = SingleToFixed((u * y.Y - w * x.Y) / det);
    FColourSteps[c][1] = SingleToFixed((w * x.X - u * y.X) / det);
  }
}

void TAffinn::SetAllBands(double outerLeft, double innerLeft, double innerRight, double outerRight, bool inner) {
  for (TAffinnBand& band : FBands) {
    if (!inner) {
      band.OuterLeft = outerLeft;
      band.OuterRight = outerRight;
    }
    band.InnerLeft = innerLeft;
    band.InnerRight = innerRight;
  }
}

// Called with inset 0 it finds the outer limits, then calls itself with inset 1 for the inner
// ones. The inset draws the crop in by one source pixel on each side, which keeps the interior
// loops' neighbours within the picture.
void TAffinn::ComputeBands(int32_t inset) {
  const TPointF& xa = FFrame.XAxis;
  const TPointF& ya = FFrame.YAxis;
  // Slopes are x per unit of y, as the bands are cut by horizontal lines. A horizontal axis has no
  // such slope and gets a very steep one.
  const double sx = xa.Y != 0 ? static_cast<double>(xa.X) / xa.Y : xa.X * 1000000.0;
  const double sy = ya.Y != 0 ? static_cast<double>(ya.X) / ya.Y : ya.X * 1000000.0;
  // Parallel axes cover nothing.
  if (sx == sy) {
    // Limits of -1 make WalkCells compute a right end of 0 and return without a run.
    SetAllBands(-1, -1, -1, -1, false);
    return;
  }
  const double l = static_cast<double>(FSourceRect.Left) + inset, t = static_cast<double>(FSourceRect.Top) + inset;
  const double r = static_cast<double>(FSourceRect.Right) - inset,
               b = static_cast<double>(FSourceRect.Bottom) - inset;
  if (r < l || b < t) {
    // A crop one pixel wide or high has no interior. The reversed inner limits leave the run to
    // the edge loop, and the outer limits already found stay as they are.
    SetAllBands(0, 10000, -10000, 0, true);
    return;
  }
  struct TCorner {
    double X, Y;
  };
  const auto map = [&](double u, double v) {
    // The 0.5 is taken off so that whole numbers stand for pixel centres, the same scale as the
    // pixel indices the limits are compared with.
    return TCorner{FOrigin.X + u * xa.X + v * ya.X - 0.5, FOrigin.Y + u * xa.Y + v * ya.Y - 0.5};
  };
  const TCorner p0 = map(l, t), p1 = map(r, b), p2 = map(r, t), p3 = map(l, b);
  struct TEdge {
    TCorner P;
    double Slope, YMin, YMax;
  };
  // The four sides as top, left, bottom and right of the crop; opposite sides share a slope and
  // are anchored at opposite corners.
  const TEdge edges[4] = {{p0, sx, std::min(p0.Y, p2.Y), std::max(p0.Y, p2.Y)},
                          {p0, sy, std::min(p0.Y, p3.Y), std::max(p0.Y, p3.Y)},
                          {p1, sx, std::min(p3.Y, p1.Y), std::max(p3.Y, p1.Y)},
                          {p1, sy, std::min(p2.Y, p1.Y), std::max(p2.Y, p1.Y)}};
  const auto scan = [&](double y, double& lo, double& hi) {
    // A line that meets no side keeps this reversed range, which the min and max below treat as
    // empty.
    lo = 10000;
    hi = -10000;
    for (const TEdge& e : edges) {
      if (!(y >= e.YMin && y <= e.YMax)) continue;
      // x = intercept + slope y, written about the edge's own point so that a
      // horizontal edge (slope x 1000000) gives its point's x exactly.
      const double x = e.P.X + e.Slope * (y - e.P.Y);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  };
  for (size_t k = 0; k < FBands.size(); ++k) {
    const double y0 = 8.0 * static_cast<double>(k), y1 = y0 + 8;
    double lo0, hi0, lo1, hi1;
    scan(y0, lo0, hi0);
    scan(y1, lo1, hi1);
    TAffinnBand& band = FBands[k];
    if (inset == 0) {
      band.OuterLeft = std::min(lo0, lo1);
      band.OuterRight = std::max(hi0, hi1);
      // The shape is convex, so within a band it is widest on one of the two boundary lines or at
      // a corner between them. Without the corners, a tip that ends inside the band would be cut
      // off.
      for (const TCorner& c : {p0, p1, p2, p3})
        if (c.Y > y0 && c.Y < y1) {
          band.OuterLeft = std::min(band.OuterLeft, c.X);
          band.OuterRight = std::max(band.OuterRight, c.X);
        }
    } else {
      // The narrower of the two lines counts: a convex shape that holds a span on both lines holds
      // it on the rows between. If either line misses the shape, the band has no interior.
      band.InnerLeft = std::max(lo0, lo1);
      band.InnerRight = std::min(hi0, hi1);
    }
  }
  if (inset == 0) ComputeBands(1);
}

// Works from the bands as they stand, so it must run before SetTransform to mark the old place and
// after it to mark the new one.
void TAffinn::MarkOuterCells() {
  if (!FSurface) return;
  for (size_t k = 0; k < FBands.size(); ++k) FSurface->MarkDirty(BandRect(FBands[k], static_cast<int32_t>(k)));
}

// --- TAffinn: painting ---------------------------------------------------------------

void TAffinn::RenderRun(int32_t band, int64_t a, int64_t b, int32_t row) {
  if (band < 0 || static_cast<size_t>(band) >= FBands.size() || !FSource || !FSurface || !FSurface->DIB()) return;
  const TAffinnBand& limits = FBands[static_cast<size_t>(band)];
  if (static_cast<double>(b) < limits.OuterLeft) return;
  const int32_t variant = (FHasAlpha ? 0 : 1) + (FAlpha == 255 ? 0 : 2);
  TPixelLoop edge = FLoops[SlotEdgeAO + variant], interior = FLoops[SlotInteriorAO + variant];
  TEffDIB& target = *FSurface->DIB();
  // Limits 19.5, 20.5, 118.5 and 119.5 become 19, 21, 118 and 120: edge loop on [19, 21), interior
  // on [21, 118), edge on [118, 120). The edge loops test the source rectangle, so the generous
  // rounding outward paints nothing extra.
  const int64_t ol = Trunc64(limits.OuterLeft), orr = Trunc64(limits.OuterRight) + 1;
  const int64_t il = CeilPlus(limits.InnerLeft), ir = Trunc64(limits.InnerRight);
  // Each part starts its source positions where it would start in a run over
  // the band's whole width (the walker's first and last cells), so that a
  // frame that paints only some cells of a band paints them as a frame that
  // paints all of them.
  const int64_t columns = FSurface->GetColumnCount();
  const int64_t wholeA = 8 * std::clamp<int64_t>(ol / 8, 0, columns);
  const int64_t wholeB = 8 * std::clamp<int64_t>((orr + 7) / 8, 0, columns);
  const auto paint = [&](TPixelLoop loop, int64_t from, int64_t to, int64_t wholeFrom) {
    if (from >= to) return;
    // The anchor holds only for the duration of the loop call; -1 means that none is set.
    FRunAnchor = std::max<int64_t>(wholeFrom, 0);
    loop(*this, target, band, from, to, row);
    FRunAnchor = -1;
  };
  // A picture without alpha placed on whole pixels at unit steps samples the
  // same pixels in its edge and interior loops: one call paints the run.
  if (!FHasAlpha && FWholePixels) {
    paint(edge, std::max(a, ol), std::min(b, orr), std::max(wholeA, ol));
    return;
  }
  paint(edge, std::max(a, ol), std::min({orr, il, b}), std::max(wholeA, ol));
  paint(interior, std::max(il, a), std::min(b, ir), std::max(il, wholeA));
  // Taking min(il, b) into the start keeps this part from repainting what the first one covered
  // when the band has no interior. With il 10000, ir -10000 and b 120 it starts at 120 and is
  // empty; otherwise translucent pixels would be blended twice.
  paint(edge, std::max({a, ir, std::min(il, b)}), std::min(b, orr), std::max({wholeA, ir, std::min(il, wholeB)}));
}

bool TAffinn::WholePixelPlacement() const {
  // Both steps must be exactly one source pixel, with no shear. The nearest loop then needs no
  // further test, whatever the fraction.
  if (!(FStepX == TFixedPoint{0x10000, 0} && FStepY == TFixedPoint{0, 0x10000})) return false;
  if (!FFiltered) return true;
  // The sample point of the first pixel: half a unit up and left for the
  // centred loops.
  const TPointF start = Frame2DToLocal(FFrame, {0.5f, 0.5f});
  // For the centred loops, an origin of (20, 10) puts the first pixel's centre at -19.5, less a
  // half -20, so the fraction is 0 and the weights vanish. The cornered loops take no half off and
  // need an origin halfway between pixels.
  const int64_t u = SingleToFixed64(start.X) - (FSmooth ? 0 : 0x8000);
  const int64_t v = SingleToFixed64(start.Y) - (FSmooth ? 0 : 0x8000);
  return (u & 0xFFFF) == 0 && (v & 0xFFFF) == 0;
}

void TAffinn::PaintRun(int32_t band, int64_t a, int64_t b, int32_t row) {
  if (!FFill) {
    RenderRun(band, a, b, row);
    return;
  }
  if (!FSurface || !FSurface->DIB()) return;
  const TLoopVariant variant = FHasAlpha ? (FAlpha == 255 ? TLoopVariant::AO : TLoopVariant::AT)
                                         : (FAlpha == 255 ? TLoopVariant::PO : TLoopVariant::PT);
  // As RenderRun: the fill loop starts where a run over the whole band would.
  if (band >= 0 && static_cast<size_t>(band) < FBands.size()) {
    const int64_t ol = Trunc64(FBands[static_cast<size_t>(band)].OuterLeft);
    // The first cell's left side, the outer limit or the surface's edge, whichever lies furthest
    // right.
    FRunAnchor = std::max<int64_t>({8 * std::clamp<int64_t>(ol / 8, 0, FSurface->GetColumnCount()), ol, 0});
  }
  FillRun(variant, *this, *FSurface->DIB(), band, a, b, row);
  FRunAnchor = -1;
}

void TAffinn::WalkCells(int32_t index, int32_t k, std::vector<TAffinnRun>& runs) {
  if (!FSurface || !FSurface->DIB() || k < 0 || k >= FSurface->GetRowCount() ||
      static_cast<size_t>(k) >= FBands.size())
    return;
  // Only the cells between the band's outer limits can take paint.
  const TAffinnBand& band = FBands[static_cast<size_t>(k)];
  const int64_t left = Trunc64(band.OuterLeft), right = Trunc64(band.OuterRight) + 1;
  if (right <= 0 || left > right) return;
  const int32_t columns = FSurface->GetColumnCount();
  int32_t j = static_cast<int32_t>(std::clamp<int64_t>(left / 8, 0, columns));
  // Rounds up so that a partly covered last cell is included: a right end of 120 gives 15, one of
  // 121 gives 16.
  const int32_t end = static_cast<int32_t>(std::clamp<int64_t>((right + 7) / 8, 0, columns));
  const TGdiCell* cells = &static_cast<const TGdiEffSurface*>(FSurface)->Cell(0, k);
  // A cell's tag names an opaque engine that covers it wholly. Engines with a lower index skip the
  // cell, while that engine and those above it still paint.
  const auto qualifies = [&](int32_t c) { return cells[c].Dirty != 0 && cells[c].Tag <= index; };
  while (j < end) {
    if (!qualifies(j)) {
      ++j;
      continue;
    }
    const int32_t first = j;
    while (j < end && qualifies(j)) ++j;
    // Adjacent cells are joined: dirty cells 2, 3 and 4 become the single run [16, 40).
    runs.push_back({this, int64_t{8} * first, int64_t{8} * j});
  }
}

void TAffinn::Dispose() {
  for (TAffinn*& strip : Strips) FreeAndNil(strip);
  // A borrowed source is only forgotten, because its owner frees it.
  if (!FBorrowed) Free(FSource);
  FSource = nullptr;
  TCommonObject::Dispose();
}

// --- TAffinnType ----------------------------------------------------------------------

TAffinnType::TAffinnType(TGdiEffSurface* surface) : FSurface(surface) {}

void TAffinnType::Dispose() {
  // The painter owns its surface; the engines in its lists are not freed here.
  FreeAndNil(FSurface);
  TCommonObject::Dispose();
}

// The last frame's list counts too: DiffItems still calls into those engines, so one that is held
// must stay alive.
bool TAffinnType::Holds(const TAffinn* engine) const {
  return FItems.IndexOf(engine) >= 0 || FLastItems.IndexOf(engine) >= 0;
}

void TAffinnType::AddItem(TAffinn* engine, const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis) {
  // Must come first, since it may zero the bands. That is also why an engine that has not moved
  // gets its bands computed again below.
  engine->SetSurface(FSurface);
  FItems.Add(engine);
  if (SameBits(origin, engine->Origin()) && SameBits(xAxis, engine->XAxis()) && SameBits(yAxis, engine->YAxis()) &&
      !engine->IsChanged()) {
    engine->ComputeBands(0);
    return;
  }
  engine->MarkOuterCells();  // the old place
  engine->SetTransform(origin, xAxis, yAxis);
}

bool TAffinnType::DiffItems() {
  FChanged = false;
  for (int32_t i = 0; i < FLastItems.Count(); ++i) {
    TAffinn* old = static_cast<TAffinn*>(FLastItems.Get(i));
    TAffinn* now = Item(i);
    // Items are compared by position, because a different stacking order changes the picture too.
    // When A, B, C becomes A, C, engine C now stands in B's place and is marked changed, while B's
    // old cells are marked for repainting.
    if (now && now != old) now->MarkChanged();
    if (FItems.IndexOf(old) < 0) {
      old->MarkOuterCells();
      FChanged = true;
    }
  }
  for (int32_t j = FLastItems.Count(); j < FItems.Count(); ++j) Item(j)->MarkChanged();
  for (int32_t j = 0; j < FItems.Count(); ++j) FChanged = FChanged || Item(j)->IsChanged();
  FChanged = FChanged || FItems.Count() != FLastItems.Count();
  return FChanged;
}

// Postpones dirty cells that nobody reads this frame: they lose their dirty flag and are noted as
// owed, then become dirty again in the first frame that wants them. The flags run row by row; a
// null or wrongly sized list means that every cell is wanted.
void TAffinnType::SettleOwedCells(const std::vector<uint8_t>* reads) {
  const int32_t columns = FSurface->GetColumnCount(), rows = FSurface->GetRowCount();
  const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  if (reads && reads->size() != cells) reads = nullptr;
  // With every cell wanted and nothing owed there is nothing to move, so the grid is not scanned.
  if (!reads && FOwedCount == 0) return;
  // A new grid starts with every cell dirty: nothing is owed on it.
  if (FOwed.size() != cells) {
    FOwed.assign(cells, 0);
    FOwedCount = 0;
  }
  size_t i = 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c, ++i) {
      const bool wanted = !reads || (*reads)[i];
      if (wanted && !FOwed[i]) {
        continue;
      }
      TGdiCell& cell = FSurface->Cell(c, r);
      if (wanted) {
        cell.Dirty = 1;
        FOwed[i] = 0;
        --FOwedCount;
      } else if (cell.Dirty) {
        cell.Dirty = 0;
        // FOwedCount must match the number of set flags, so a cell already owed is not counted
        // again.
        if (!FOwed[i]) ++FOwedCount;
        FOwed[i] = 1;
      }
    }
}

void TAffinnType::Compose(const std::vector<uint8_t>* reads) {
  DiffItems();
  FVisible = false;
  for (int32_t j = 0; j < FItems.Count(); ++j) FVisible = FVisible || Item(j)->Alpha() > 0;
  // An unchanged frame with something visible goes on, since cells may still be dirty or owed.
  if (!FChanged && !FVisible) return;
  for (int32_t j = 0; j < FItems.Count(); ++j) {
    TAffinn* e = Item(j);
    // Vanished engines have alpha 0 but must still mark the place they leave.
    if (!(e->IsVanished() || (e->IsChanged() && e->Alpha() > 0))) continue;
    e->MarkOuterCells();
    if (e->HasAlpha() || e->Alpha() != 255) continue;
    // The cells an opaque engine wholly covers are not painted by those below.
    const std::vector<TAffinnBand>& bands = e->Bands();
    for (size_t k = 0; k < bands.size(); ++k) {
      const int32_t row = 8 * static_cast<int32_t>(k);
      // The right end is drawn in by 7 because a cell that starts at x reaches x + 7, which must
      // still lie within the inner limits.
      FSurface->SetTag({SaturatedSum(TruncToInt32(bands[k].InnerLeft), 1), row,
                        SaturatedSum(TruncToInt32(bands[k].InnerRight), -7), row + 8},
                       j);
    }
  }
  // Runs after all marking and before any painting, as WalkCells reads the dirty flags it changes.
  SettleOwedCells(reads);
  if (BeforeRender) BeforeRender();
  // Band by band, every engine's runs bottom first: each pixel still gets its
  // engines in their order, while the band's eight rows stay in the cache
  // between them, and a run costs its engine one call a band, not one a row.
  std::vector<TAffinnRun> runs;
  for (int32_t k = 0; k < FSurface->GetRowCount(); ++k) {
    if (!FSurface->RowHasDirtyCell(k)) continue;
    runs.clear();
    for (int32_t j = 0; j < FItems.Count(); ++j)
      if (Item(j)->Alpha() > 0) Item(j)->WalkCells(j, k, runs);
    for (const TAffinnRun& run : runs) run.Engine->PaintRun(k, run.A, run.B, -1);
  }
}

void TAffinnType::EndFrame() {
  // The dirty flags and tags serve one frame only and are dropped once it has been painted.
  FSurface->ResetCells();
  FLastItems.Clear();
  for (int32_t j = 0; j < FItems.Count(); ++j) {
    // Without this, AddItem would take the engine for changed in the next frame and repaint it
    // even when it stands still.
    Item(j)->ClearFrameFlags();
    FLastItems.Add(Item(j));
  }
  // The list starts empty each frame; an engine not added again is treated by DiffItems as
  // removed.
  FItems.Clear();
}
