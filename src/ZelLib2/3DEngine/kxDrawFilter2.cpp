/*
 * Turns the frame's normalised time T() into triangles, so the position must be set before
 * BuildMesh. The clock and the broom sweep a generator whose callback lands in AddTriangle; that
 * converts and maps the points and hands them to the whole-grid receiver, which is held only while
 * the sweep runs. The roll collects its strips in one splitter for the front and one for the back,
 * then draws them cell by cell in two passes. The flip and the swap keep no generator and move the
 * corners of each tile's cell directly. The generators are made on the first frame and kept until
 * the grid, the clip or the roll options change.
 */
#include "kxDrawFilter2.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "kxLog.h"
#include "kxSaturate.h"
#include "kxUTF8.h"

namespace {

// The show's defaults of the options (those the settings give when a value is
// missing).
constexpr float DefaultSwapDepth = 4, DefaultSwapWidth = 1, DefaultSwapMaxAngle = 60;
// Bounds that keep the meshes within MaxGeometryExtent for pictures up to the
// largest texture (16384 pixels).
constexpr float MaxRollRadius = 65536;
constexpr float MaxRollCurving = 4;
// The flip's depth reaches twice the half extent times this factor: 2 * 8192 * 16 = 262144 for a
// 16384 pixel picture.
constexpr float MaxFlipCurving = 16;
// The depth factor multiplies the picture height, so 16384 * 32 = 524288 still leaves room below
// 2^20 for the tilt added to it.
constexpr float MaxSwapDepth = 32, MaxSwapWidth = 16;
// In degrees. The angle only feeds a sine, so this bound keeps the argument small enough for float
// precision and does not limit any extent.
constexpr float MaxSwapAngle = 1e6f;

// Only reports; the calling constructor replaces the variant itself.
void LogOutOfTable(const char16_t* what, int32_t variant) {
  GetLog()->Add(WideString(what) + u" variant " + UTF8ToWideLenient(std::to_string(variant)) +
                u" is not one the effect draws: it draws as variant 1");
}

// A depth factor: 0 (flat) when it asks for no depth or is no number. Factors
// too small to show any depth are flat too: the roll divides by the factor.
float DepthFactor(float curving, float limit) {
  // Infinity counts as no number here and gives 0, not the limit. With a limit of 4, a factor of
  // 100 becomes 4 and -2 becomes 0.
  if (!std::isfinite(curving) || curving < 1e-6f) return 0;
  return std::min(curving, limit);
}

// The values go in by position as top, height, left, width, not in the usual left, top order. The
// extents use SaturatedExtent because the difference of two int32 edges can exceed int32.
TSweepRect SweepRectOf(const TRect& r) {
  return TSweepRect{static_cast<float>(r.Top), static_cast<float>(SaturatedExtent(r.Top, r.Bottom)),
                    static_cast<float>(r.Left), static_cast<float>(SaturatedExtent(r.Left, r.Right))};
}

TRect Intersection(const TRect& a, const TRect& b) {
  return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// The corners of a rectangle (top left, top right, bottom right, bottom left) with z.
std::array<TPoint3F, 4> Corners(const TRect& r, float z) {
  const float l = static_cast<float>(r.Left), t = static_cast<float>(r.Top);
  const float rr = static_cast<float>(r.Right), b = static_cast<float>(r.Bottom);
  return {Point3F(l, t, z), Point3F(rr, t, z), Point3F(rr, b, z), Point3F(l, b, z)};
}

// Two textured triangles of a quadrilateral: source and destination corners.
void AddShadedQuad(TEffTile* tile, const std::array<TPoint3F, 4>& source, const std::array<TPoint3F, 4>& destination) {
  // Both triangles share the diagonal from corner 0 to corner 2 and run the same way round. Source
  // and destination must list their corners in the same order, or the picture twists.
  tile->AddShadedTriangleEx({source[0], source[1], source[2]}, {destination[0], destination[1], destination[2]});
  tile->AddShadedTriangleEx({source[0], source[2], source[3]}, {destination[0], destination[2], destination[3]});
}

}  // namespace

// The two halves meet at t = 0.5 with the same value, 0.5, and the same slope, 2, so the motion
// has no jerk. For example 0.25 gives 0.125 and 0.75 gives 0.875.
float EaseInOut(float t) {
  if (t < 0.5f) return 2 * t * t;
  const float rest = 1 - t;
  return 1 - 2 * rest * rest;
}

// Asking also records the new state, so a second call for the same grid returns false; each effect
// therefore asks once per frame. The edges are compared as well as the pointer because one
// controller can get a new grid. The stored pointer is only compared, never followed.
bool TGridWatch::Changed(TEffController* controller) {
  const TRect clip = controller->GetClipRect();
  if (controller == FController && clip == FClip && controller->ColumnEdges() == FColumns &&
      controller->RowEdges() == FRows)
    return false;
  FController = controller;
  FClip = clip;
  FColumns = controller->ColumnEdges();
  FRows = controller->RowEdges();
  return true;
}

// Fills whole cells, not cut to the view rectangle, so the surroundings of the picture turn black
// too. It has to come before the slide's own triangles, which would otherwise be painted over.
void DrawBlackBackground(TEffController* controller) {
  for (int32_t c = 0; c < controller->ColumnCount(); ++c)
    for (int32_t r = 0; r < controller->RowCount(); ++r) {
      TEffTile* tile = controller->Tile(c, r);
      const std::array<TPoint3F, 4> q = Corners(controller->CellRect(c, r), 0);
      tile->BeginBatch(false, false);
      tile->AddColorTriangle({q[0], q[1], q[2]}, BlackColors);
      tile->AddColorTriangle({q[0], q[2], q[3]}, BlackColors);
      tile->EndBatch();
    }
}

// --- TClockEffect -------------------------------------------------------------------

TClockEffect::TClockEffect(bool otherSense, float centreXFraction, float centreYFraction)
    : FCentreX(ClampOption(centreXFraction, 0, 1, 0.5f)),
      FCentreY(ClampOption(centreYFraction, 0, 1, 0.5f)),
      FOtherSense(otherSense) {}

// The arrow's callback holds a plain pointer to this effect, so the arrow goes first, while the
// effect is still whole.
void TClockEffect::Dispose() {
  FArrow.Reset();
  TDrawFilter::Dispose();
}

void TClockEffect::MakeArrow() {
  const TSweepRect r = SweepRectOf(FEffectRect);
  // The centre is cut to whole pixels: a left edge of 0, a width of 1025 and a fraction of 0.5
  // give 512.
  const float cx = static_cast<float>(TruncToInt32(r.Left + r.Width * FCentreX));
  const float cy = static_cast<float>(TruncToInt32(r.Top + r.Height * FCentreY));
  FArrow.Reset(New<TArrow>(r, cx, cy, FSoftEdge,
                           [this](const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) { AddTriangle(a, b, c); }));
}

void TClockEffect::BuildMesh(TEffController* controller) {
  if (!controller) return;
  // Changed stands first so that it runs, and records the grid, even when there is no arrow yet.
  // The other way round, the second frame would see a new grid and make the arrow again.
  if (FGrid.Changed(controller) || !FArrow) MakeArrow();
  FReceiver = controller->MultiTile();
  FMapping = ViewMapping();
  FReceiver->BeginBatch(true, false);
  FArrow->Sweep(T() * 2 * Pi);
  FReceiver->EndBatch();
  FReceiver = nullptr;
}

void TClockEffect::AddTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  TPoint3F p[3] = {a, b, c};
  // The sum of the edges reflects x about the vertical centre line: with edges 100 and 500, x =
  // 150 becomes 450. It is added in float because the int32 sum could overflow, and applied before
  // Map because it belongs to effect-rectangle coordinates.
  const float mirror = static_cast<float>(FEffectRect.Left) + static_cast<float>(FEffectRect.Right);
  for (TPoint3F& q : p) {
    q.Z = 255 - q.Z;  // transparency to alpha
    if (FOtherSense) q.X = mirror - q.X;
    q = FMapping.Map(q);
  }
  // Mirrored, the order stays; otherwise it is turned to keep the winding.
  if (FOtherSense)
    FReceiver->AddAlphaTriangle(p[0], p[1], p[2]);
  else
    FReceiver->AddAlphaTriangle(p[0], p[2], p[1]);
}

// --- TBroomEffect ---------------------------------------------------------------------

TBroomEffect::TBroomEffect(int32_t variant, float offset) : FOffset(offset) {
  FReversed = variant > 8 && variant <= 16;
  // Variant 12 gives direction 4 reversed. Variant 20 is neither reversed nor in 1..8, so it is
  // logged and becomes direction 1 forwards.
  FDirection = FReversed ? variant - 8 : variant;
  if (FDirection < 1 || FDirection > 8) {
    LogOutOfTable(u"Broom", variant);
    FDirection = 1;
  }
}

void TBroomEffect::Dispose() {
  FBroom.Reset();
  TDrawFilter::Dispose();
}

void TBroomEffect::MakeBroom() {
  // Needs the rectangle and soft edge from Init. The offset below may be negative by half the
  // shorter side at most: a picture of 800 x 600 allows -300 and up.
  const TSweepRect r = SweepRectOf(FEffectRect);
  // The pivot lies at most at the picture's centre and within reach of the mesh's bounds.
  const float offset = ClampOption(FOffset, -std::min(r.Width, r.Height) / 2, MaxGeometryExtent / 4, 0);
  TMeshSink sink = [this](const TPoint3F& pivot, const TPoint3F& j, const TPoint3F& i) { AddTriangle(pivot, j, i); };
  const float s = FSoftEdge;
  TBroom* broom = nullptr;
  // One case runs, so the sink is moved from only once. The constructor keeps FDirection in 1..8,
  // which leaves 8 for the default.
  switch (FDirection) {
    case 1: broom = New<TBroomUp>(r, s, offset, std::move(sink)); break;
    case 2: broom = New<TBroomRight>(r, s, offset, std::move(sink)); break;
    case 3: broom = New<TBroomDown>(r, s, offset, std::move(sink)); break;
    case 4: broom = New<TBroomLeft>(r, s, offset, std::move(sink)); break;
    case 5: broom = New<TBroomUpRight>(r, s, offset, std::move(sink)); break;
    case 6: broom = New<TBroomDownRight>(r, s, offset, std::move(sink)); break;
    case 7: broom = New<TBroomDownLeft>(r, s, offset, std::move(sink)); break;
    default: broom = New<TBroomUpLeft>(r, s, offset, std::move(sink)); break;
  }
  FBroom.Reset(broom);
  float end = 0;
  FBroom->GetRange(FStart, end);
  FSpan = end - FStart;
}

void TBroomEffect::BuildMesh(TEffController* controller) {
  if (!controller) return;
  if (FGrid.Changed(controller) || !FBroom) MakeBroom();
  FReceiver = controller->MultiTile();
  FMapping = ViewMapping();
  FReceiver->BeginBatch(true, false);
  const float t = T();
  // A reversed broom runs the same range backwards: at t = 0.25 it stands at FStart + 0.75 *
  // FSpan.
  FBroom->Sweep(FStart + FSpan * (FReversed ? 1 - t : t));
  FReceiver->EndBatch();
  FReceiver = nullptr;
}

void TBroomEffect::AddTriangle(const TPoint3F& pivot, const TPoint3F& j, const TPoint3F& i) {
  const auto alpha = [this](TPoint3F p) {
    p.Z = 255 - p.Z;
    return FMapping.Map(p);
  };
  // The generator hands over pivot, j, i; swapping the last two turns the winding, as the
  // unmirrored clock does.
  FReceiver->AddAlphaTriangle(alpha(pivot), alpha(i), alpha(j));
}

// --- TRollEffect2 -----------------------------------------------------------------------

namespace {
// Roller directions by variant 1..8: type 14 rolls along the axes, 15 diagonally.
constexpr int32_t AxisRolls[8] = {1, 4, 2, 3, 2, 3, 1, 4};
// Variants 5..8 reuse the four directions of 1..4 in another order and run them backwards. For
// type 14, variants 1 and 7 both take direction 1, the seventh from end to start.
constexpr int32_t DiagRolls[8] = {5, 7, 8, 6, 8, 6, 5, 7};
}  // namespace

TRollEffect2::TRollEffect2(int32_t effectType, int32_t variant) {
  KX_ASSERT(effectType == 14 || effectType == 15);
  // Must come before the table lookup, which has eight entries, and before FReversed is derived:
  // variant 9 becomes 1 and so rolls forwards.
  if (variant < 1 || variant > 8) {
    LogOutOfTable(u"Roll", variant);
    variant = 1;
  }
  FReversed = variant > 4;
  FEdgeCopy = true;
  FDirectionNumber = (effectType == 14 ? AxisRolls : DiagRolls)[variant - 1];
}

void TRollEffect2::SetRollOptions(bool rollVariants, bool useBackColor, const TColorTriple& backColor, bool threeD,
                                  float curving, int32_t rollDiameter) {
  FRollVariants = rollVariants;
  FUseBackColor = useBackColor;
  FBackColor = backColor;
  FCurving = DepthFactor(curving, MaxRollCurving);
  F3D = threeD && FCurving > 0;  // a depth factor that asks for no depth projects flat
  // The lower bound of 2 keeps the cylinder from having no or a negative radius.
  FRollDiameter = std::clamp(rollDiameter, 2, static_cast<int32_t>(MaxRollRadius));
  // The roller takes its radius, angle limit and depth only in PrepareRoller, so dropping it makes
  // the next BuildMesh apply the new options. The back colour is read while drawing.
  Release();
}

// The splitters and the maps describe the same clipped cells and are dropped together. The maps
// must be emptied because ClippedCells appends to them.
void TRollEffect2::Release() {
  FRoller.Reset();
  FBack.Reset();
  FFront.Reset();
  FColumnMap.clear();
  FRowMap.clear();
}

void TRollEffect2::Dispose() {
  Release();
  TDrawFilter::Dispose();
}

namespace {
// The cells along one axis (cell(i) the pixel range of cell i) that meet the
// clip range lo..hi: their indexes and the clipped edges, the last right edge
// closing the list.
template <class TCellRange>
void ClippedCells(int32_t count, TCellRange cell, int32_t lo, int32_t hi, std::vector<int32_t>& map,
                  std::vector<float>& edges) {
  // Cells 0..256, 256..512 and 512..768 with a clip range of 100..600 give the map 0, 1, 2 and the
  // edges 100, 256, 512, 600. There is one more edge than there are map entries, unless no cell
  // meets the range and both stay empty.
  for (int32_t i = 0; i < count; ++i) {
    const auto [from, to] = cell(i);
    const int32_t a = std::max(from, lo), b = std::min(to, hi);
    if (a >= b) continue;
    map.push_back(i);
    if (edges.empty()) edges.push_back(static_cast<float>(a));
    // Replaces the previous cell's right edge with this cell's left one. The two are equal where
    // cells touch, so the shared edge is listed once.
    edges.back() = static_cast<float>(a);
    edges.push_back(static_cast<float>(b));
  }
}
}  // namespace

// Expects empty maps, so Release runs first. Column ranges are read from row 0 and row ranges from
// column 0, which relies on a regular grid.
bool TRollEffect2::PrepareGrid(TEffController* controller) {
  FClip = controller->GetClipRect();
  std::vector<float> columnEdges, rowEdges;
  ClippedCells(
      controller->ColumnCount(),
      [controller](int32_t c) {
        const TRect r = controller->CellRect(c, 0);
        return std::pair{r.Left, r.Right};
      },
      FClip.Left, FClip.Right, FColumnMap, columnEdges);
  ClippedCells(
      controller->RowCount(),
      [controller](int32_t r) {
        const TRect cell = controller->CellRect(0, r);
        return std::pair{cell.Top, cell.Bottom};
      },
      FClip.Top, FClip.Bottom, FRowMap, rowEdges);
  // Without a roller BuildMesh draws nothing and tries the preparation again on the next frame.
  if (FColumnMap.empty() || FRowMap.empty()) return false;
  FBack.Reset(New<T2DSeparator>(columnEdges, rowEdges));
  FFront.Reset(New<T2DSeparator>(columnEdges, rowEdges));
  return true;
}

void TRollEffect2::PrepareRoller() {
  FRoller.Reset(New<TRoller3>(FDirectionNumber, static_cast<float>(FClip.Left), static_cast<float>(FClip.Top),
                              static_cast<float>(FClip.Right), static_cast<float>(FClip.Bottom), F3D, FCurving));
  FRoller->SetMaxAngle(FRollVariants ? 2 * Pi : Pi);
  FRoller->SetRadius(static_cast<float>(FRollDiameter));  // the stored diameter is the cylinder's radius
  FRoller->SetShades(255, 50);
  // A radius of 20 gives a step of 3, 60 gives 6 and 99 gives 9; from 100 on it is 8.
  FRoller->SetFineStep(FRollDiameter >= 100 ? 8 : std::max(3, FRollDiameter / 10));
  FRoller->GetRange(FStart, FEnd);
  // Swapping the ends lets BuildMesh interpolate alike for both senses: a range of 0..1000 at t =
  // 0.25 gives 250 forwards and 750 reversed.
  if (FReversed) std::swap(FStart, FEnd);
  FRoller->SetSink([this](const TPoint3F& a, const TPoint3F& b, bool back, const TPoint3F& c) {
    AddStripTriangle(a, b, back, c);
  });
}

void TRollEffect2::BuildMesh(TEffController* controller) {
  if (!controller) return;
  if (FGrid.Changed(controller) || !FRoller) {
    Release();
    if (!PrepareGrid(controller)) return;
    PrepareRoller();
  }
  if (!FRoller) return;  // the clip rectangle meets no tile
  FController = controller;
  // The splitters still hold the last frame's polygons. They are emptied before the roller moves
  // and its strips arrive through the sink, and are read only after that.
  FBack->ResetCells();
  FFront->ResetCells();
  FRoller->SetPosition(FStart + (FEnd - FStart) * T());
  // The front of the page is drawn in full before any of its back, so the turned-over part comes
  // later in drawing order.
  FRoller->ForEachCell(FFront->ColumnCount(), FFront->RowCount(),
                       [this](int32_t c, int32_t r) { DrawCell(*FFront, c, r, false); });
  FRoller->ForEachCell(FBack->ColumnCount(), FBack->RowCount(),
                       [this](int32_t c, int32_t r) { DrawCell(*FBack, c, r, true); });
  FController = nullptr;
}

// The back is seen from the other side, so two of its points change places to reverse the winding.
void TRollEffect2::AddStripTriangle(const TPoint3F& a, const TPoint3F& b, bool back, const TPoint3F& c) {
  if (back) {
    const TPoint3F points[3] = {a, c, b};
    FBack->AddPolygon(points);
  } else {
    const TPoint3F points[3] = {a, b, c};
    FFront->AddPolygon(points);
  }
}

void TRollEffect2::DrawCell(const T2DSeparator& splitter, int32_t column, int32_t row, bool back) {
  // The splitter counts only clipped cells, so its indexes need translating: if the clip begins in
  // the third tile column, splitter column 0 is tile column 2.
  TEffTile* tile = FController->Tile(FColumnMap[static_cast<size_t>(column)], FRowMap[static_cast<size_t>(row)]);
  const bool colored = back && FUseBackColor;
  // Plain coloured triangles need both flags off and textured ones both on. The choice is thus
  // made once and holds for the whole batch.
  tile->BeginBatch(!colored, !colored);
  ForEachFanTriangle(splitter.GetCell(column, row), [&](const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
    if (colored)
      DrawColorTriangle(tile, a, b, c);
    else
      DrawTexturedTriangle(tile, a, b, c);
  });
  tile->EndBatch();
}

// Page vertices (x, y, shade) are the texture points; their projections the destinations.
void TRollEffect2::DrawTexturedTriangle(TEffTile* tile, const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  tile->AddShadedTriangleEx({a, b, c}, {FRoller->Project(a), FRoller->Project(b), FRoller->Project(c)});
}

void TRollEffect2::DrawColorTriangle(TEffTile* tile, const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  const auto color = [this](const TPoint3F& p) {
    // The clamp keeps a channel from spilling into its neighbour. Dividing by 256 darkens slightly
    // even at full shade: a channel of 200 gives 199 at shade 255 and 39 at shade 50.
    const uint32_t s = static_cast<uint32_t>(std::clamp(RoundToInt32(p.Z), 0, 255));
    return 0xFF000000u | ((FBackColor.R * s >> 8) << 16) | ((FBackColor.G * s >> 8) << 8) | (FBackColor.B * s >> 8);
  };
  tile->AddColorTriangleEx({FRoller->Project(a), FRoller->Project(b), FRoller->Project(c)}, {color(a), color(b), color(c)});
}

// --- TOverturnEffect -------------------------------------------------------------------

TOverturnEffect::TOverturnEffect(int32_t variant, float curving, bool centre, bool smooth)
    : FKind(variant + (centre ? 4 : 0)), FSmooth(smooth), FCurving(DepthFactor(curving, MaxFlipCurving)) {
  // With centre set, variants 1..4 become kinds 5..8, and variant 5 would be 9, so it is logged
  // and drawn as kind 5. Without it, variants 5..8 reach the centre kinds directly.
  if (variant < 1 || FKind > 8) {
    LogOutOfTable(u"Flip", variant);
    FKind = centre ? 5 : 1;
  }
}

void TOverturnEffect::BuildMesh(TEffController* controller) {
  if (!controller) return;
  const float t = T();
  const float turn = (FSmooth ? EaseInOut(t) : t) * Pi;
  const TRect bounds = controller->GetBounds();
  DrawBlackBackground(controller);
  // Kinds 1, 2, 5, 6 turn about a vertical axis, the others about a horizontal one.
  const bool vertical = FKind == 1 || FKind == 2 || FKind == 5 || FKind == 6;
  const float angle = FKind % 2 == 1 ? -turn : turn;
  const float lo = static_cast<float>(vertical ? bounds.Left : bounds.Top);
  const float hi = static_cast<float>(vertical ? bounds.Right : bounds.Bottom);
  const float d = (hi - lo) / 2, h = (hi + lo) / 2;
  // Past the quarter turn the cosine is negative, and k cancels that so the picture is not drawn
  // mirrored. For a span of 0..800 the edges stand at 200 and 600 both at a third and at two
  // thirds of the half turn, and meet at 400 in between.
  const float k = std::fabs(angle) < Pi / 2 ? 1.0f : -1.0f;
  const float e = std::sin(angle) * d * FCurving * k;
  const bool aboutCentre = FKind >= 5;
  // The edge that starts on the right or at the bottom, and the opposite one.
  const float farPos = h + std::cos(angle) * d * k, nearPos = h - std::cos(angle) * d * k;
  // Take d = 400, a depth factor of 1, an even kind and a turn of pi / 3: e is about 346. About an
  // edge the far side stays at 0 and the near side is at 693; past the middle e turns negative and
  // the sides change roles. About the centre they are at -346 and 346.
  const float farDepth = aboutCentre ? -e : std::fabs(e) - e, nearDepth = aboutCentre ? e : e + std::fabs(e);
  // The shade is 255 when the picture faces the viewer and 100 when it stands edge-on.
  const float shade = static_cast<float>(RoundToInt32(std::fabs(std::cos(turn)) * 155 + 100));
  const double inverseSpan = InverseOrZero(hi - lo);
  const auto map = [&](const TPoint3F& p) {
    // The fraction runs over the whole grid, not the single cell, so neighbouring cells still meet
    // after the turn. With no span the inverse is 0 and the points fall on the near edge.
    const float f = static_cast<float>(((vertical ? p.X : p.Y) - lo) * inverseSpan);
    const float pos = nearPos + (farPos - nearPos) * f, depth = nearDepth + (farDepth - nearDepth) * f;
    return vertical ? Point3F(pos, p.Y, depth) : Point3F(p.X, pos, depth);
  };
  for (int32_t c = 0; c < controller->ColumnCount(); ++c)
    for (int32_t r = 0; r < controller->RowCount(); ++r) {
      const TRect cell = Intersection(controller->CellRect(c, r), FViewRect);
      if (RectIsEmpty(cell)) continue;
      const std::array<TPoint3F, 4> source = Corners(cell, shade);
      std::array<TPoint3F, 4> destination;
      for (size_t i = 0; i < 4; ++i) destination[i] = map(source[i]);
      TEffTile* tile = controller->Tile(c, r);
      tile->BeginBatch(true, true);
      AddShadedQuad(tile, source, destination);
      tile->EndBatch();
    }
}

// --- TTwoSlidesEffect --------------------------------------------------------------------

TTwoSlidesEffect::TTwoSlidesEffect(int32_t variant, float depth, float width, float maxAngleDegrees)
    : FSwapVariant(variant),
      FDepth(ClampOption(depth, -MaxSwapDepth, MaxSwapDepth, DefaultSwapDepth)),
      FWidth(ClampOption(width, -MaxSwapWidth, MaxSwapWidth, DefaultSwapWidth)),
      FMaxAngle(ClampOption(maxAngleDegrees, -MaxSwapAngle, MaxSwapAngle, DefaultSwapMaxAngle) * Pi / 180) {
  // MovePoint treats whatever is not 1, 2 or 3 as variant 4, so values outside the table have to
  // be replaced here.
  if (variant < 1 || variant > 4) {
    LogOutOfTable(u"Swap", variant);
    FSwapVariant = 1;
  }
}

void TTwoSlidesEffect::SetPosition(float position) {
  TDrawFilter::SetPosition(position);
  // BuildMesh tells the first call of a frame from the second by parity, so the count must start
  // each frame at 0.
  FCalls = 0;
}

void TTwoSlidesEffect::BuildMesh(TEffController* controller) {
  if (!controller) return;
  // Counted after the nil check, so a call without a controller does not use up a turn of the
  // pair.
  ++FCalls;
  const bool odd = FCalls % 2 == 1;
  const TRect bounds = controller->GetBounds();
  const float w = static_cast<float>(SaturatedExtent(bounds.Left, bounds.Right));
  const float h = static_cast<float>(SaturatedExtent(bounds.Top, bounds.Bottom));
  // Below t = 0.5 the odd call draws the entering slide and the even call the leaving one; from
  // 0.5 on they change places. At t = 0.25, x is 0.125, so the leaving slide has progress 0.125
  // and the entering one 0.875.
  const float t = T(), x = EaseInOut(t);
  // Only the first call paints the background; on the second it would cover the slide already
  // drawn.
  if (odd) DrawBlackBackground(controller);
  // The slide being left (drawn second from the middle on) moves out by (W, H),
  // the one being entered comes in from (-W, -H).
  if ((t >= 0.5f) != odd)
    DrawSlide(controller, -w, -h, 1 - x);
  else
    DrawSlide(controller, w, h, x);
}

void TTwoSlidesEffect::DrawSlide(TEffController* controller, float a, float b, float progress) {
  const float viewTop = static_cast<float>(FViewRect.Top), viewBottom = static_cast<float>(FViewRect.Bottom);
  const float line = viewTop + 0.33f * static_cast<float>(SaturatedExtent(FViewRect.Top, FViewRect.Bottom));
  const double inverseBottom = viewBottom != 0 ? 1.0 / viewBottom : 0.0;
  for (int32_t c = 0; c < controller->ColumnCount(); ++c)
    for (int32_t r = 0; r < controller->RowCount(); ++r) {
      const TRect cell = Intersection(controller->CellRect(c, r), FViewRect);
      if (RectIsEmpty(cell)) continue;
      const std::array<TPoint3F, 4> source = Corners(cell, 255);
      std::array<TPoint3F, 4> destination;
      for (size_t i = 0; i < 4; ++i) destination[i] = MovePoint(source[i], a, b, progress);
      TEffTile* tile = controller->Tile(c, r);
      tile->BeginBatch(true, true);
      AddShadedQuad(tile, source, destination);
      // The reflection below the slide, from the part of the cell below the
      // line a third down the view (a cell wholly above it reflects nothing).
      if ((FSwapVariant == 1 || FSwapVariant == 2) && static_cast<float>(cell.Bottom) > line) {
        std::array<TPoint3F, 4> mirrorSource = source, mirrored;
        for (size_t i = 0; i < 4; ++i) {
          TPoint3F& p = mirrorSource[i];
          // Pulls corners above the line down to it, so a cell that straddles the line reflects
          // only its lower part.
          p.Y = std::max(p.Y, line);
          // The shade fades away from the slide: for a view of 0..600 it is 128 at the bottom edge
          // and about 0 at the line, 198.
          p.Z = static_cast<float>(p.Y * 192 * inverseBottom - 64);
          // Mirrors y about the view's bottom edge: with a bottom of 600, y = 500 lands at 700.
          // The z passed is 0 because MovePoint ignores it and works out its own.
          mirrored[i] = MovePoint(Point3F(p.X, 2 * viewBottom - p.Y, 0), a, b, progress);
        }
        AddShadedQuad(tile, mirrorSource, mirrored);
      }
      tile->EndBatch();
    }
}

TPoint3F TTwoSlidesEffect::MovePoint(const TPoint3F& p, float a, float b, float progress) const {
  const float e = std::fabs(b) * FDepth;  // from the offset before the variant reduces it
  // Variants 1 and 2 move sideways in opposite senses, 3 and 4 up or down. The other offset
  // becomes 0, which also switches off its tilt below.
  switch (FSwapVariant) {
    case 1: b = 0; break;
    case 2: a = -a; b = 0; break;
    case 3: a = 0; break;
    default: a = 0; b = -b; break;
  }
  // The shift goes out and comes back: its sine is 0 at progress 0 and 1 and largest at 0.5. The
  // tilt follows a sine of its own up to FMaxAngle.
  const float l = std::sin(progress * FMaxAngle), m = std::sin(Pi * progress) * FWidth;
  // Depth grows with progress, and the tilt adds more away from one edge. With a = 800, e = 2400,
  // a maximum of 60 degrees and progress 0.5, a point at x = 0 gets 1200 + 800 * 0.5 = 1600, while
  // one at x = 800 stays at 1200.
  float z = progress * e;
  if (a > 0) z += (a - p.X) * l;
  if (a < 0) z += l * p.X;
  if (b > 0) z += l * (b - p.Y);
  if (b < 0) z += l * p.Y;
  return Point3F(p.X + a * m, p.Y + b * m, z);
}
