/*
 * Turns the progress of a transition into triangles whose z holds an alpha from 0 to 255. Init
 * must run first: it stores the rectangle, the soft edge and the inverse duration that the later
 * steps read. SetPosition then moves the clock, and BuildMesh builds the triangles for that
 * moment. The shape masks share one BuildMesh, which turns progress into a front distance and cuts
 * it into bands; a shape only supplies its full travel (ComputeRadius) and the geometry of one
 * band (EmitBand). Fade, mosaic and slide replace BuildMesh and work from the progress directly.
 */
#include "kxDrawFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kxNinePatchUtils.h"
#include "kxSaturate.h"
#include "qpRandom.h"

namespace {

const TSoftEdgeTable SoftEdgeTable = BuildSoftEdgeTable();

// A mask's centre stays within this distance of its rectangle, so that the
// bands about it stay within MaxGeometryExtent.
constexpr float MaxCentreOffset = MaxGeometryExtent / 4;

float RectWidth(const TRect& r) { return static_cast<float>(SaturatedExtent(r.Left, r.Right)); }
float RectHeight(const TRect& r) { return static_cast<float>(SaturatedExtent(r.Top, r.Bottom)); }

// The centre fraction along an extent, keeping the centre near the rectangle.
float CentreFraction(float fraction, float extent) {
  // The fraction may leave 0..1 by as much as moves the centre MaxCentreOffset pixels: an extent
  // of 100 allows MaxCentreOffset / 100 on either side. An empty extent gets no reach, which also
  // avoids the division by zero.
  const float reach = extent > 0 ? MaxCentreOffset / extent : 0.0f;
  return ClampOption(fraction, -reach, 1 + reach, 0.5f);
}

}  // namespace

// NaN and both infinities give the fallback, not the nearer limit. The test has to come first
// because std::clamp would let NaN through. lo must not exceed hi.
float ClampOption(float value, float lo, float hi, float fallback) {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, lo, hi);
}

// Zero stands for "no usable inverse", so callers can multiply without a check of their own: a
// zero, negative or non-finite duration keeps the progress at 0.
double InverseOrZero(double value) { return std::isfinite(value) && value > 0 ? 1.0 / value : 0.0; }

// On each axis at most one outer term is positive, and inside the rectangle the 0 wins. For a
// rectangle 0..10 by 0..20 the point (13, 24) gives dx 3 and dy 4, so 5; a point inside or on the
// edge gives 0.
float PointToRectDistance(const TPointF& p, const TRect& rect) {
  const float dx = std::max({static_cast<float>(rect.Left) - p.X, 0.0f, p.X - static_cast<float>(rect.Right)});
  const float dy = std::max({static_cast<float>(rect.Top) - p.Y, 0.0f, p.Y - static_cast<float>(rect.Bottom)});
  return std::sqrt(dx * dx + dy * dy);
}

TPoint3F PolarPoint(const TPointF& centre, float radius, float angle, float z) {
  return Point3F(centre.X + radius * std::cos(angle), centre.Y + radius * std::sin(angle), z);
}

// An S-curve of two parabolas that maps 0 to 0 and 255 to 255, flat at both ends: 64 gives 32 and
// 191 gives 223. The input must lie in 0..255.
float SoftEdgeCurve(float v) {
  if (v < 127.5f) return v * v / 128.0f;
  const float rest = 255.0f - v;
  return 255.0f - rest * rest / 128.0f;
}

TSoftEdgeTable BuildSoftEdgeTable() {
  TSoftEdgeTable table;
  // 14 equal steps span 0..255. Entry 1 is at about 18.2, where the curve has risen to only about
  // 2.6.
  const float step = 255.0f / 14.0f;
  for (size_t i = 0; i < table.P.size(); ++i) {
    table.P[i] = static_cast<float>(i) * step;
    table.C[i] = SoftEdgeCurve(table.P[i]);
  }
  return table;
}

TRectMapping::TRectMapping(const TRect& from, const TRect& to)
    : FFromX(static_cast<float>(from.Left)),
      FFromY(static_cast<float>(from.Top)),
      FToX(static_cast<float>(to.Left)),
      FToY(static_cast<float>(to.Top)) {
  const float fromWidth = RectWidth(from), fromHeight = RectHeight(from);
  // An empty source side gets scale 0 instead of a division by zero; otherwise a source 200 wide
  // and a target 400 wide give 2.
  FScaleX = fromWidth != 0 ? RectWidth(to) / fromWidth : 0.0f;
  FScaleY = fromHeight != 0 ? RectHeight(to) / fromHeight : 0.0f;
}

// --- TDrawFilter --------------------------------------------------------------------

void TDrawFilter::Init(const TRect& rect, float duration, float softEdge) {
  FEffectRect = rect;
  FDuration = duration;
  // A soft edge that is negative or not finite becomes 0, a hard edge.
  FSoftEdge = ClampOption(softEdge, 0.0f, MaxCentreOffset, 0.0f);
  FInverseDuration = InverseOrZero(duration);
  FPosition = 0;
}

void TDrawFilter::SetPosition(float position) {
  // Written as a negated comparison so that NaN also lands on 0.
  if (!(position >= 0))
    FPosition = 0;
  else if (position > FDuration)
    FPosition = FDuration;
  else
    FPosition = position;
}

float TDrawFilter::T() const {
  const double t = FPosition * FInverseDuration;  // NaN for an infinite position of a duration that is no number
  // NaN fails the comparison and becomes 0, and the cap removes any rounding above 1. Position 1
  // of duration 4 gives 0.25.
  return t > 0 ? static_cast<float>(std::min(t, 1.0)) : 0.0f;
}

void TDrawFilter::SetEffect(int32_t type, int32_t variant, const TEffectOptions& options) {
  FEffectType = type;
  FVariant = variant;
  FOptions = options;
}

// --- TCommonFilter -------------------------------------------------------------------

TCommonFilter::TCommonFilter(float centreXFraction, float centreYFraction)
    : FCentreX(centreXFraction), FCentreY(centreYFraction) {}

void TCommonFilter::Init(const TRect& rect, float duration, float softEdge) {
  TDrawFilter::Init(rect, duration, softEdge);
  const float width = RectWidth(rect), height = RectHeight(rect);
  // The fractions are relative to the rectangle: 0.5 on a rectangle from 100 to 300 puts the
  // centre at 200.
  FCentre = PointF(static_cast<float>(rect.Left) + width * CentreFraction(FCentreX, width),
                   static_cast<float>(rect.Top) + height * CentreFraction(FCentreY, height));
  // Must come last, since the shapes compute their radius from the rectangle, the centre and the
  // soft edge set above.
  ComputeRadius();
}

void TCommonFilter::BuildMesh(TEffController* controller) {
  if (!controller) return;
  // The receiver and the mapping are what EmitTriangle works with, so both must be set before the
  // first band; the receiver is cleared again after the batch.
  FReceiver = controller->MultiTile();
  FMapping = ViewMapping();
  // FRadius includes the soft edge, so that the solid part also reaches the far end. With a far
  // distance of 100 and a soft edge of 20 the radius is 120: half way the mask is solid up to 40
  // and fades out at 60, at the end it is solid up to 100. Reversed masks begin in that final
  // state and shrink to nothing.
  float front = T() * FRadius;
  if (FReversed) front = FRadius - front;
  FReceiver->BeginBatch(true, false);
  EmitBands(front, front - FSoftEdge);
  FReceiver->EndBatch();
  FReceiver = nullptr;
}

// Alpha is 255 up to inner and falls along the soft-edge curve to 0 at outer. A front that has not
// left the centre emits nothing.
void TCommonFilter::EmitBands(float outer, float inner) {
  if (!(outer > 0)) return;
  // The solid core takes index -1 so that its parity is opposite to that of band 0; the circle
  // needs this for the two to share vertices.
  if (inner > 0) EmitBand(-1, 0, inner, 255, 255);
  const float width = outer - inner;
  float previous = inner, previousCurve = 0;
  if (inner < 0) {  // the soft edge starts before the centre
    // Starts the curve at the part that already lies at the centre. With outer 10 and inner -10
    // the centre is half way through the edge, so its alpha is about 127 rather than 255.
    previousCurve = SoftEdgeCurve(-inner * 255 / width);
    previous = 0;
  }
  int32_t band = 0;
  for (size_t k = 1; k < SoftEdgeTable.P.size(); ++k) {
    // Scales the table's 0..255 to the width of the edge. A width of 21 gives steps of 1.5 pixels,
    // so every second step closes a band and the 14 steps become 7 bands.
    const float d = inner + SoftEdgeTable.P[k] * (width / 255);
    // Bands of 2 pixels or less merge into the next one, except the last.
    if (d > 0 && previous < FRadius && (k == SoftEdgeTable.P.size() - 1 || d - previous > 2)) {
      // previous and previousCurve change only when a band is emitted, so a merged band starts
      // exactly where the last one ended, in distance and in alpha.
      EmitBand(band++, previous, d, 255 - previousCurve, 255 - SoftEdgeTable.C[k]);
      previous = d;
      previousCurve = SoftEdgeTable.C[k];
    }
  }
}

// Shapes work in the coordinates of the effect rectangle; this is the one place where their points
// pass through the mapping.
void TCommonFilter::EmitTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  FReceiver->AddAlphaTriangle(FMapping.Map(a), FMapping.Map(b), FMapping.Map(c));
}

void TCommonFilter::EmitStrip(float left, float top, float right, float bottom, float aTL, float aTR, float aBR,
                              float aBL) {
  EmitQuad(Point3F(left, top, aTL), Point3F(right, top, aTR), Point3F(right, bottom, aBR), Point3F(left, bottom, aBL));
}

// The corners must follow the outline in order, because the quad is split along the diagonal from
// b to d; a crossed order would fold it.
void TCommonFilter::EmitQuad(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c, const TPoint3F& d) {
  EmitTriangle(a, b, d);
  EmitTriangle(b, c, d);
}

// --- The masks -------------------------------------------------------------------------

TCircleFilter::TCircleFilter(bool reversed, float centreXFraction, float centreYFraction)
    : TCommonFilter(centreXFraction, centreYFraction) {
  FReversed = reversed;
}

void TCircleFilter::ComputeRadius() {
  const TRect& r = FEffectRect;
  const float xs[2] = {static_cast<float>(r.Left), static_cast<float>(r.Right)};
  const float ys[2] = {static_cast<float>(r.Top), static_cast<float>(r.Bottom)};
  FFar = 0;
  for (float x : xs)
    for (float y : ys) FFar = std::max(FFar, std::hypot(x - FCentre.X, y - FCentre.Y));
  // Zero when the centre lies inside the rectangle. Otherwise the rings start at the nearest
  // point, so no time passes before the mask touches the rectangle: for a 100 by 100 rectangle and
  // a centre 30 pixels left of its middle row, near is 30, far about 139.3 and the travel about
  // 109.3 plus the soft edge.
  FNear = PointToRectDistance(FCentre, r);
  FRadius = FFar - FNear + FSoftEdge;
  FSegments = FNear > 0 ? 256 : 128;
}

// A ring of N triangles between the circles of radius near + d0 and near + d1.
// Odd rings start their inner side half a step on, even rings their outer side,
// so neighbouring rings share their vertices; the triangles advance the two
// sides in turn by a whole step, the side that starts at 0 first.
void TCircleFilter::EmitBand(int32_t index, float d0, float d1, float a0, float a1) {
  const int32_t n = FSegments;
  // Half a step. Each side advances by 2 h, so a circle is a polygon of n / 2 corners: 128
  // triangles give 64 corners, 5.625 degrees apart. n must be even for the ring to close.
  const float h = static_cast<float>(2 * std::numbers::pi / n);
  const bool innerFirst = (index & 1) == 0;  // the inner side starts at 0 (index -1 counts as odd)
  const float innerStart = innerFirst ? 0.0f : h, outerStart = innerFirst ? h : 0.0f;
  const float ri = FNear + d0, ro = FNear + d1;
  float inner = innerStart, outer = outerStart;
  for (int32_t k = 0; k < n; ++k) {
    const bool advanceInner = ((k & 1) == 0) == innerFirst;
    const bool last = k == n - 1;
    // Repeated float additions would not land exactly on a full turn and could leave a crack, so
    // the side that has finished its turn is set back to its start, and the other one ends on its
    // start below.
    if (last) {  // close the ring on the exact start values
      inner = advanceInner ? inner : innerStart;
      outer = advanceInner ? outerStart : outer;
    }
    const TPoint3F pi = PolarPoint(FCentre, ri, inner, a0), po = PolarPoint(FCentre, ro, outer, a1);
    if (advanceInner) {
      inner = last ? innerStart : inner + 2 * h;
      // At radius 0 both inner points coincide with the centre and the triangle has no area. The
      // angle above still has to advance for the triangles that follow.
      if (ri > 0) EmitTriangle(pi, po, PolarPoint(FCentre, ri, inner, a0));
    } else {
      outer = last ? outerStart : outer + 2 * h;
      EmitTriangle(pi, po, PolarPoint(FCentre, ro, outer, a1));
    }
  }
}

namespace {
// The distance from c to the farther of the two edges lo and hi.
float FartherEdge(float c, int32_t lo, int32_t hi) {
  const float toHi = c - static_cast<float>(hi), toLo = c - static_cast<float>(lo);
  return std::sqrt(std::max(toHi * toHi, toLo * toLo));
}
}  // namespace

void THLines::ComputeRadius() { FRadius = FartherEdge(FCentre.X, FEffectRect.Left, FEffectRect.Right) + FSoftEdge; }

// Two full-height strips mirrored about the centre line, with a0 on the sides that face it. For
// the core d0 is 0 and the strips meet on that line.
void THLines::EmitBand(int32_t, float d0, float d1, float a0, float a1) {
  const float top = static_cast<float>(FEffectRect.Top), bottom = static_cast<float>(FEffectRect.Bottom);
  EmitStrip(FCentre.X - d1, top, FCentre.X - d0, bottom, a1, a0, a0, a1);
  EmitStrip(FCentre.X + d0, top, FCentre.X + d1, bottom, a0, a1, a1, a0);
}

void TVLines::ComputeRadius() { FRadius = FartherEdge(FCentre.Y, FEffectRect.Top, FEffectRect.Bottom) + FSoftEdge; }

void TVLines::EmitBand(int32_t, float d0, float d1, float a0, float a1) {
  const float left = static_cast<float>(FEffectRect.Left), right = static_cast<float>(FEffectRect.Right);
  EmitStrip(left, FCentre.Y - d1, right, FCentre.Y - d0, a1, a1, a0, a0);
  EmitStrip(left, FCentre.Y + d0, right, FCentre.Y + d1, a0, a0, a1, a1);
}

void TRhombFilter::ComputeRadius() {
  // A diamond about the middle reaches the corners at half the width plus half the height: 150 for
  // 200 by 100. The sum is taken in 64 bits so that two large extents cannot overflow.
  const int64_t half = (static_cast<int64_t>(SaturatedExtent(FEffectRect.Left, FEffectRect.Right)) +
                        SaturatedExtent(FEffectRect.Top, FEffectRect.Bottom)) /
                       2;
  FRadius = static_cast<float>(half) + FSoftEdge;
}

void TRhombFilter::EmitBand(int32_t, float d0, float d1, float a0, float a1) {
  const float x = FCentre.X, y = FCentre.Y;
  // The diamond's vertices right, bottom, left, top at both distances.
  const TPoint3F inner[4] = {Point3F(x + d0, y, a0), Point3F(x, y + d0, a0), Point3F(x - d0, y, a0), Point3F(x, y - d0, a0)};
  const TPoint3F outer[4] = {Point3F(x + d1, y, a1), Point3F(x, y + d1, a1), Point3F(x - d1, y, a1), Point3F(x, y - d1, a1)};
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t next = (k + 1) % 4;
    // Each side of the diamond is one quad between the inner and the outer outline, and
    // neighbouring quads share an edge. For the core the inner outline shrinks to the centre.
    EmitQuad(inner[k], outer[k], outer[next], inner[next]);
  }
}

void TSquareFilter::ComputeRadius() {
  const float width = RectWidth(FEffectRect);
  FRadius = width / 2 + FSoftEdge;
  // Distances are measured horizontally and scaled by this for the vertical, so the bands keep the
  // rectangle's proportions: for 200 by 100 a distance of 100 goes with a height of 50. An empty
  // width gives 0.
  FAspect = RectHeight(FEffectRect) * InverseOrZero(width);
}

void TSquareFilter::EmitBand(int32_t, float d0, float d1, float a0, float a1) {
  const float x = FCentre.X, y = FCentre.Y;
  const float h0 = static_cast<float>(d0 * FAspect), h1 = static_cast<float>(d1 * FAspect);
  // Corners top left, top right, bottom right, bottom left of both rectangles.
  const TPoint3F inner[4] = {Point3F(x - d0, y - h0, a0), Point3F(x + d0, y - h0, a0), Point3F(x + d0, y + h0, a0),
                             Point3F(x - d0, y + h0, a0)};
  const TPoint3F outer[4] = {Point3F(x - d1, y - h1, a1), Point3F(x + d1, y - h1, a1), Point3F(x + d1, y + h1, a1),
                             Point3F(x - d1, y + h1, a1)};
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t next = (k + 1) % 4;
    EmitQuad(inner[k], outer[k], outer[next], inner[next]);
  }
}

TDiagLines::TDiagLines(uint8_t mode, bool flip, bool reversed) : TCommonFilter(0, 0), FMode(mode), FFlip(flip) {
  FReversed = reversed;
}

// Type 8 gets mode 1, which sweeps both ways from the middle, and variants 1 and 3 reverse it. For
// other types variants 1 and 3 sweep to the right (mode 0) and the rest to the left (mode 2).
// Variants above 2 flip the slant in both cases.
TDiagLines* TDiagLines::CreateFor(int32_t effectType, int32_t variant) {
  if (effectType == 8) return New<TDiagLines>(uint8_t{1}, variant > 2, variant == 1 || variant == 3);
  const uint8_t mode = variant == 1 || variant == 3 ? 0 : 2;
  return New<TDiagLines>(mode, variant > 2, false);
}

void TDiagLines::ComputeRadius() {
  const int64_t width = SaturatedExtent(FEffectRect.Left, FEffectRect.Right);
  const int64_t height = SaturatedExtent(FEffectRect.Top, FEffectRect.Bottom);
  // The start is where the line crosses the top edge, and the bottom offset is one height less,
  // which makes the line slant at 45 degrees. For 200 by 100, mode 0 runs from top 0 and bottom
  // -100 to 300 and 200, mode 2 runs back the same way, and mode 1 starts at 150 and 50, through
  // the middle.
  const int64_t start = FMode == 0 ? 0 : (FMode == 1 ? (width + height) / 2 : width + height);
  FTopOffset = static_cast<float>(start);
  FBottomOffset = static_cast<float>(start - height);
  FRadius = static_cast<float>(FMode == 1 ? start : width + height) + FSoftEdge;
  if (FFlip) std::swap(FTopOffset, FBottomOffset);
}

void TDiagLines::EmitBand(int32_t, float d0, float d1, float a0, float a1) {
  const float left = static_cast<float>(FEffectRect.Left);
  const float top = static_cast<float>(FEffectRect.Top), bottom = static_cast<float>(FEffectRect.Bottom);
  // Mode 1 passes both tests and so emits two bands that move apart. Distances are measured along
  // x, not at right angles to the line.
  if (FMode != 2)
    EmitQuad(Point3F(left + FTopOffset + d0, top, a0), Point3F(left + FTopOffset + d1, top, a1),
             Point3F(left + FBottomOffset + d1, bottom, a1), Point3F(left + FBottomOffset + d0, bottom, a0));
  if (FMode != 0)
    EmitQuad(Point3F(left + FTopOffset - d0, top, a0), Point3F(left + FTopOffset - d1, top, a1),
             Point3F(left + FBottomOffset - d1, bottom, a1), Point3F(left + FBottomOffset - d0, bottom, a0));
}

// --- Fade, mosaic, slide and push ----------------------------------------------------

namespace {

void AddQuad(TEffTile* receiver, float left, float top, float right, float bottom, float alpha) {
  receiver->AddAlphaTriangle(Point3F(left, top, alpha), Point3F(right, top, alpha), Point3F(left, bottom, alpha));
  receiver->AddAlphaTriangle(Point3F(right, bottom, alpha), Point3F(left, bottom, alpha), Point3F(right, top, alpha));
}

}  // namespace

// One alpha for the whole view rectangle, 127.5 half way. The corners are already view
// coordinates, so no mapping is applied.
void TAlphaFilter::BuildMesh(TEffController* controller) {
  if (!controller) return;
  const double t = T() * 255.0;
  const float alpha = t >= 0 ? static_cast<float>(std::min(t, 255.0)) : 0.0f;
  const TRect& v = FViewRect;
  TEffTile* receiver = controller->MultiTile();
  receiver->BeginBatch(true, false);
  AddQuad(receiver, static_cast<float>(v.Left), static_cast<float>(v.Top), static_cast<float>(v.Right),
          static_cast<float>(v.Bottom), alpha);
  receiver->EndBatch();
}

TRandomFilter::TRandomFilter(int32_t columns, int32_t rows, int32_t seed)
    : FColumns(std::max(columns, 0)), FRows(std::max(rows, 0)), FSeed(seed) {}

// 256 x 256 cells are 131,072 triangles a frame through the splitter: beyond
// that a frame would take seconds, and cells are smaller than a screen's pixels.
constexpr int32_t MaxMosaicCells = 256;

// The cap keeps scatter x 100 within 100,000. Set it before Init, which draws the delays from it;
// BuildMesh reads it again for the clock, and the two must agree.
void TRandomFilter::SetScatter(float scatter) { FScatter = ClampOption(scatter, 0.0f, 1000.0f, 0.0f); }

void TRandomFilter::Init(const TRect& rect, float duration, float softEdge) {
  TDrawFilter::Init(rect, duration, softEdge);
  // No more columns than the rectangle has pixels, and none for an empty one. The count must not
  // be negative, because it becomes an unsigned size below.
  FColumns = std::min({FColumns, std::max(SaturatedExtent(rect.Left, rect.Right), 0), MaxMosaicCells});
  FRows = std::min({FRows, std::max(SaturatedExtent(rect.Top, rect.Bottom), 0), MaxMosaicCells});
  const int32_t limit = TruncToInt32(FScatter * 100);
  FDelays.assign(static_cast<size_t>(FColumns), std::vector<int32_t>(static_cast<size_t>(FRows)));
  RandomSetSeed(FSeed);
  // The order of the draws decides which cell gets which delay; swapping the loops would change
  // the pattern for a given seed.
  for (int32_t r = 0; r < FRows; ++r)
    for (int32_t c = 0; c < FColumns; ++c) FDelays[static_cast<size_t>(c)][static_cast<size_t>(r)] = RandomBelow(limit);
}

void TRandomFilter::BuildMesh(TEffController* controller) {
  if (!controller) return;
  // -256 at t = 0 up to scatter x 100 at t = 1, in single precision.
  const float span = FScatter * 100 + 256;
  // With scatter 2 the clock runs from -256 to 200 and stands at -28 half way. A cell with delay 0
  // then has alpha 227, one with delay 150 has 77; at the end each delay below 200 has passed and
  // its cell is opaque.
  const int32_t clock = TruncToInt32(T() * span - 256.0f);
  TEffTile* receiver = controller->MultiTile();
  receiver->BeginBatch(true, false);
  EmitCells(receiver, clock);
  receiver->EndBatch();
}

void TRandomFilter::EmitCells(TEffTile* receiver, int32_t clock) {
  if (FColumns <= 0 || FRows <= 0) return;
  const TRect& v = FViewRect;
  const float cellWidth = RectWidth(v) / static_cast<float>(FColumns);
  const float cellHeight = RectHeight(v) / static_cast<float>(FRows);
  const float left = static_cast<float>(v.Left), top = static_cast<float>(v.Top);
  for (int32_t r = 0; r < FRows; ++r)
    for (int32_t c = 0; c < FColumns; ++c) {
      const int64_t k = static_cast<int64_t>(Delay(c, r)) - clock;
      // Such a cell would be fully transparent, so it is left out.
      if (k >= 255) continue;
      const float alpha = k < 0 ? 255.0f : static_cast<float>(255 - k);
      // Right and bottom edges are computed from the next index, not by adding a width, so
      // neighbouring cells get identical coordinates and no gap opens between them.
      AddQuad(receiver, left + static_cast<float>(c) * cellWidth, top + static_cast<float>(r) * cellHeight,
              left + static_cast<float>(c + 1) * cellWidth, top + static_cast<float>(r + 1) * cellHeight, alpha);
    }
}

TMoveFilter::TMoveFilter(int32_t variant) : FMoveVariant(variant) { FEdgeCopy = true; }

// Unlike T() this has no cap of its own and relies on the clamping in SetPosition. A size of 800
// at a quarter of the duration gives 200.
float TMoveFilter::Travel(int32_t size) const {
  return static_cast<float>(static_cast<double>(size) * FPosition * FInverseDuration);
}

void TMoveFilter::BuildMesh(TEffController* controller) {
  if (!controller) return;
  const TRect clip = controller->GetClipRect();
  const int32_t w = SaturatedExtent(clip.Left, clip.Right), h = SaturatedExtent(clip.Top, clip.Bottom);
  float dx = FMoveVariant < 3 ? Travel(w) : 0.0f, dy = FMoveVariant < 3 ? 0.0f : Travel(h);
  // Variants 1 to 4 start one full extent outside the clip rectangle, at the left, right, top or
  // bottom, and end at offset 0. With a width of 800, a quarter of the way gives -600 for variant
  // 1 and 600 for variant 2. Other values keep the plain travel and move away from 0.
  switch (FMoveVariant) {
    case 1: dx -= static_cast<float>(w); break;
    case 2: dx = static_cast<float>(w) - dx; break;
    case 3: dy -= static_cast<float>(h); break;
    case 4: dy = static_cast<float>(h) - dy; break;
    default: break;
  }
  for (int32_t row = 0; row < controller->RowCount(); ++row)
    for (int32_t column = 0; column < controller->ColumnCount(); ++column) {
      TEffTile* tile = controller->Tile(column, row);
      // Each tile contributes only its part inside the clip rectangle, in a batch of its own;
      // tiles that miss it are skipped.
      const TRect r = IntersectRects(tile->Rect(), clip);
      if (RectIsEmpty(r)) continue;
      const float l = static_cast<float>(r.Left), t = static_cast<float>(r.Top);
      const float rt = static_cast<float>(r.Right), b = static_cast<float>(r.Bottom);
      const TEffTriangle first = {Point3F(l, t, 255), Point3F(rt, t, 255), Point3F(l, b, 255)};
      const TEffTriangle second = {Point3F(rt, b, 255), Point3F(l, b, 255), Point3F(rt, t, 255)};
      auto moved = [&](const TEffTriangle& s) {
        TEffTriangle d = s;
        for (TPoint3F& p : d) p = Point3F(p.X + dx, p.Y + dy, p.Z);
        return d;
      };
      tile->BeginBatch(true, false);
      // The unmoved triangle is passed along with its shifted copy. Only x and y differ; z stays
      // 255.
      tile->AddShadedTriangle(first, moved(first));
      tile->AddShadedTriangle(second, moved(second));
      tile->EndBatch();
    }
}

// The counterpart of the offsets in TMoveFilter::BuildMesh: it starts at 0 and ends one full
// extent away, in the same direction. For equal sizes the two offsets stay exactly one extent
// apart, 200 against -600 for a width of 800, so the pictures touch without overlapping. The
// filter must not be null.
TPointF PushOffset(const TPushFilter* filter, const TRect& viewRect) {
  const float x = filter->Travel(SaturatedExtent(viewRect.Left, viewRect.Right));
  const float y = filter->Travel(SaturatedExtent(viewRect.Top, viewRect.Bottom));
  switch (filter->MoveVariant()) {
    case 1: return PointF(x, 0);
    case 2: return PointF(-x, 0);
    case 3: return PointF(0, y);
    case 4: return PointF(0, -y);
    default: return PointF(0, 0);
  }
}
