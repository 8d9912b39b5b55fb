#include "kxTriangler2.h"

#include <algorithm>
#include <cmath>

#include "kxLog.h"

namespace {

// The sentinels, 3.4e38 rounded to single precision (not the largest single).
constexpr float Sentinel = 3.4e38f;

// The value of a coordinate moved to the split coordinate e along the segment
// from a to b. The arithmetic runs in double so that no difference of large
// finite values overflows; the result lies between the ends.
float Interpolate(float a, float b, double inv, double offset) {
  const double value = static_cast<double>(a) + (static_cast<double>(b) - a) * inv * offset;
  return static_cast<float>(std::clamp(value, -3.4028234663852886e38, 3.4028234663852886e38));
}

bool FinitePoint(const TPoint3F& p) { return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z); }

}  // namespace

// --- TCell --------------------------------------------------------------------

void TCell::GrowPoints() { Points.resize(Points.empty() ? 32 : Points.size() * 2); }
void TCell::GrowEnds() { PolygonEnds.resize(PolygonEnds.empty() ? 8 : PolygonEnds.size() * 2); }

std::span<const TPoint3F> TCell::Piece(int32_t index) const {
  const int32_t from = index > 0 ? PolygonEnds[static_cast<size_t>(index - 1)] : 0;
  const int32_t to = PolygonEnds[static_cast<size_t>(index)];
  return std::span<const TPoint3F>(Points.data() + from, static_cast<size_t>(to - from));
}

// --- TXSeparator ----------------------------------------------------------------

TXSeparator::TXSeparator(std::span<const float> edges, TSplitAxis axis) : FAxis(axis) {
  KX_ASSERT(edges.size() >= 2);
  FCellCount = static_cast<int32_t>(edges.size()) - 1;
  FEdges.reserve(edges.size() + 2);
  FEdges.push_back(-Sentinel);
  FEdges.insert(FEdges.end(), edges.begin(), edges.end());
  FEdges.push_back(Sentinel);
  FCells.resize(static_cast<size_t>(FCellCount));
}

void TXSeparator::Reset() {
  for (TCell& cell : FCells) cell.Clear();
}

void TXSeparator::SplitPolygon(std::span<const TPoint3F> points) { Split(points, true); }

// The code of v, walking the cell guess from its last value: consecutive points
// of a polygon cost a few comparisons. The walk stops at the open regions, so a
// finite value beyond a sentinel lies in them.
inline int32_t TXSeparator::PositionCode(float v, int32_t& cell) const {
  // Cell i lies between FEdges[i + 1] and FEdges[i + 2].
  while (cell > -1 && v < FEdges[static_cast<size_t>(cell + 1)]) --cell;
  while (cell < FCellCount && v > FEdges[static_cast<size_t>(cell + 2)]) ++cell;
  const float lo = FEdges[static_cast<size_t>(cell + 1)];
  const float hi = FEdges[static_cast<size_t>(cell + 2)];
  if (v == lo) return 2 * cell + 1;
  if (v < hi) return 2 * cell + 2;
  return 2 * cell + 3;
}

void TXSeparator::Split(std::span<const TPoint3F> points, bool closePieces) {
  FEmitted = 0;
  if (points.empty()) return;
  int32_t cell = FCellCount / 2;
  if (InsideOneCell(points, cell)) {
    // Inside an open region it gives nothing.
    if (cell < 0 || cell >= FCellCount) return;
    TCell& target = FCells[static_cast<size_t>(cell)];
    for (const TPoint3F& p : points) target.AddPoint(p);
    if (closePieces) target.ClosePolygon();
    return;
  }
  int32_t firstCode = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const int32_t code = PositionCode(SplitValue(points[k]), cell);
    LineTo(points[k], code, false);
    if (k == 0) firstCode = code;
  }
  LineTo(points[0], firstCode, true);
  if (!closePieces) return;
  for (TCell& c : FCells) c.ClosePolygon();
}

// Most polygons of a mesh lie inside one cell, no point on an edge: the walk
// would emit every point to that cell and cross nothing. The test is strict on
// both sides, so a value that is no number takes the walk.
bool TXSeparator::InsideOneCell(std::span<const TPoint3F> points, int32_t& cell) const {
  if (PositionCode(SplitValue(points[0]), cell) & 1) return false;
  const float lo = FEdges[static_cast<size_t>(cell + 1)];
  const float hi = FEdges[static_cast<size_t>(cell + 2)];
  for (const TPoint3F& p : points.subspan(1)) {
    const float v = SplitValue(p);
    if (!(v > lo && v < hi)) return false;
  }
  return true;
}

void TXSeparator::LineTo(const TPoint3F& q, int32_t code, bool closing) {
  if (FEmitted > 0 && FPenCode != code) {
    const int32_t d = FPenCode < code ? 1 : -1;
    const int32_t s = (FPenCode & 1) ? FPenCode + d : FPenCode;  // leave the edge the pen is on
    const int32_t t = (code & 1) ? code - d : code;
    if (s != t) CrossEdges(q, s, t, d);
  }
  if (closing) return;
  FPen = q;
  FPenCode = code;
  Emit();
}

// Emits the crossing points of the segment from the pen to q with every edge
// between the codes from and to (both even, step d toward to).
void TXSeparator::CrossEdges(const TPoint3F& q, int32_t from, int32_t to, int32_t d) {
  // A is the end with the smaller split coordinate.
  const TPoint3F a = d > 0 ? FPen : q;
  const TPoint3F b = d > 0 ? q : FPen;
  const float av = SplitValue(a);
  const double span = static_cast<double>(SplitValue(b)) - av;
  const double inv = span > 0 ? 1.0 / span : 0.0;
  int32_t s = from;
  do {
    s += d;  // an edge
    const float e = FEdges[static_cast<size_t>((s + 1) / 2)];
    const double offset = static_cast<double>(e) - av;
    if (FAxis == SplitX)
      FPen = TPoint3F{e, Interpolate(a.Y, b.Y, inv, offset), Interpolate(a.Z, b.Z, inv, offset)};
    else
      FPen = TPoint3F{Interpolate(a.X, b.X, inv, offset), e, Interpolate(a.Z, b.Z, inv, offset)};
    FPenCode = s;
    Emit();
    s += d;
  } while (s != to);
}

// --- T2DSeparator ---------------------------------------------------------------

T2DSeparator::T2DSeparator(std::span<const float> columnEdges, std::span<const float> rowEdges)
    : TXSeparator(rowEdges, SplitY) {
  KX_ASSERT(columnEdges.size() >= 2);
  FColumnCount = static_cast<int32_t>(columnEdges.size()) - 1;
  FRowCount = static_cast<int32_t>(rowEdges.size()) - 1;
  FRows.reserve(static_cast<size_t>(FRowCount));
  for (int32_t r = 0; r < FRowCount; ++r) FRows.push_back(MakeOwned<TXSeparator>(columnEdges));
}

void T2DSeparator::Dispose() {
  FRows.clear();
  TXSeparator::Dispose();
}

void T2DSeparator::AddPolygon(std::span<const TPoint3F> points) {
  if (!std::all_of(points.begin(), points.end(), FinitePoint)) {
    if (!FDropLogged) GetLog()->Add(u"A transition polygon with a coordinate that is no number is dropped");
    FDropLogged = true;
    return;
  }
  // A polygon inside one row needs no cut along y.
  int32_t row = FRowCount / 2;
  if (!points.empty() && InsideOneCell(points, row)) {
    if (row >= 0 && row < FRowCount) FRows[static_cast<size_t>(row)]->SplitPolygon(points);
    return;
  }
  Split(points, false);
  for (int32_t r = 0; r < FRowCount; ++r) {
    TCell& row = MutableCell(r);
    if (row.PointCount == 0) continue;
    FRows[static_cast<size_t>(r)]->SplitPolygon(std::span<const TPoint3F>(row.Points.data(), static_cast<size_t>(row.PointCount)));
    row.Clear();
  }
}

void T2DSeparator::ResetCells() {
  Reset();
  for (auto& row : FRows) row->Reset();
}
