#include "kxTriangler2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kxLog.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Each coordinate is checked on its own, the results joined without a branch:
// a chain of arithmetic through all of them (x - x is 0 only for a finite x)
// would take fewer instructions but hold every polygon up for its length.
template <size_t N>
bool FinitePoints(std::span<const TPoint3F, N> points) {
  unsigned finite = 1;
  for (const TPoint3F& p : points)
    finite &= unsigned(std::isfinite(p.X)) & unsigned(std::isfinite(p.Y)) & unsigned(std::isfinite(p.Z));
  return finite != 0;
}

}  // namespace

// --- TCell --------------------------------------------------------------------

void TCell::GrowPoints() {
  Points.resize(Points.empty() ? 32 : Points.size() * 2);
  FPointCapacity = static_cast<int32_t>(Points.size());
}
void TCell::GrowEnds() {
  PolygonEnds.resize(PolygonEnds.empty() ? 8 : PolygonEnds.size() * 2);
  FEndCapacity = static_cast<int32_t>(PolygonEnds.size());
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

void TXSeparator::SplitPolygon(std::span<const TPoint3F> points) {
  if (points.empty()) return;
  // The shortcuts compare the lowest and highest coordinates, which a value
  // that is no number would hide.
  const bool finite = FinitePoints(points);
  if (FAxis == SplitX) {
    if (finite)
      SplitAlong<SplitX>(points);
    else
      WalkAll<SplitX>(points);
  } else {
    if (finite)
      SplitAlong<SplitY>(points);
    else
      WalkAll<SplitY>(points);
  }
}

// The code of v: two for every edge below it and one for an edge it lies on.
// Where in the grid a mesh's next point lies is often no branch a predictor
// guesses, so the count takes no branch on v, and its comparisons do not wait
// on each other as a search's would; a grid has a few tiles of 256 to 1024
// pixels a side. A value beyond the sentinels lies in an open region like any
// other there.
[[gnu::always_inline]] inline int32_t TXSeparator::PositionCode(float v) const {
  int32_t code = 0;
  for (int32_t i = 0; i <= FCellCount; ++i) code += (Edge(i) < v) + (Edge(i) <= v);
  return code;
}

// What the edges from to to (grid edge indexes) add to the codes of lo and hi,
// in one pass.
[[gnu::always_inline]] inline void TXSeparator::CountEdges(int32_t from, int32_t to, float lo, float hi, int32_t& low,
                                                           int32_t& high) const {
  for (int32_t i = from; i <= to; ++i) {
    const float e = Edge(i);
    low += (e < lo) + (e <= lo);
    high += (e < hi) + (e <= hi);
  }
}

// Where a walk puts its points: the cells, held in locals of the walk.
struct TXSeparator::TSink {
  TCell* Cells;
  uint32_t Count;

  void At(int32_t code, const TPoint3F& p) const {
    if (code & 1) {
      // A point on an edge belongs to both cells beside it.
      To(code - 1, p);
      To(code + 1, p);
    } else {
      To(code, p);
    }
  }
  // Codes below 0 (the open region below) give an index beyond the cells too.
  void To(int32_t code, const TPoint3F& p) const {
    const uint32_t index = static_cast<uint32_t>((code >> 1) - 1);
    if (index < Count) Cells[index].AddPoint(p);
  }
};

// Most polygons of a mesh lie inside one cell, most others strictly inside two
// neighbouring cells. The lowest and the highest split coordinate tell: a
// lowest point on the grid's first edge acts as one inside the first cell (the
// open region beside receives nothing, no point lies there, and leaving that
// edge upward crosses nothing), likewise a highest point on its last edge. A
// point on an inner edge belongs to both cells beside it: the whole walk.
template <TXSeparator::TSplitAxis Axis, size_t N>
[[gnu::always_inline]] inline TXSeparator::TLayout TXSeparator::Locate(TPoints<N> points, int32_t& cell) const {
  float lo = SplitValue<Axis>(points[0]), hi = lo;
  for (const TPoint3F& p : points.subspan(1)) {
    lo = std::min(lo, SplitValue<Axis>(p));
    hi = std::max(hi, SplitValue<Axis>(p));
  }
  const int32_t count = FCellCount;
  int32_t low = 0, high = 0;
  if (Edge(0) <= lo && hi <= Edge(count) && Edge(0) < hi && lo < Edge(count)) {
    // On the grid, and not all on one of its outer edges (most polygons): with
    // the rule above each outer edge adds two to either code, so only the
    // inner edges are compared.
    low = high = 2;
    CountEdges(1, count - 1, lo, hi, low, high);
  } else {
    CountEdges(0, count, lo, hi, low, high);
    low += low == 1;
    high -= high == 2 * count + 1;
  }
  cell = (low >> 1) - 1;
  if ((low | high) & 1) return Walked;
  if (low == high) return OneCell;
  if (high - low != 2) return Walked;
  const float e = FEdges[static_cast<size_t>(cell + 2)];
  bool onEdge = false;
  for (const TPoint3F& p : points) onEdge |= SplitValue<Axis>(p) == e;
  return onEdge ? Walked : TwoCells;
}

// The position codes of the points, for the whole walk.
template <TXSeparator::TSplitAxis Axis>
void TXSeparator::FindCodes(std::span<const TPoint3F> points, int32_t* codes) const {
  for (size_t k = 0; k < points.size(); ++k) codes[k] = PositionCode(SplitValue<Axis>(points[k]));
}

template <TXSeparator::TSplitAxis Axis, size_t N>
[[gnu::always_inline]] inline void TXSeparator::SplitAlong(TPoints<N> points) {
  int32_t cell = 0;
  switch (Locate<Axis>(points, cell)) {
    case OneCell:
      // Inside an open region it gives nothing.
      if (static_cast<uint32_t>(cell) < static_cast<uint32_t>(FCellCount)) {
        TCell& target = MutableCell(cell);
        target.AddPoints(points);
        target.ClosePolygon();
      }
      return;
    case TwoCells: {
      TCell& low = CellOrOutside(cell);
      TCell& high = CellOrOutside(cell + 1);
      WalkAcross<Axis>(points, cell, low, high);
      low.ClosePolygon();
      high.ClosePolygon();
      DropOutside();
      return;
    }
    case Walked:
      break;
  }
  WalkAll<Axis>(points);
}

template <TXSeparator::TSplitAxis Axis>
void TXSeparator::WalkAll(std::span<const TPoint3F> points) {
  int32_t first = 0, last = 0;
  Walk<Axis>(points, first, last);
  for (int32_t c = first; c <= last; ++c) FCells[static_cast<size_t>(c)].ClosePolygon();
}

// The walk of a polygon strictly inside the cells low and low + 1: every point
// goes to its cell, and a segment from one to the other gives its crossing
// point with the edge between to both. Which side of the edge a point lies on
// changes from polygon to polygon, no branch a predictor guesses: every point,
// and the crossing point of every segment, is written to both cells and kept by
// those it belongs to.
template <TXSeparator::TSplitAxis Axis, size_t N>
void TXSeparator::WalkAcross(TPoints<N> points, int32_t low, TCell& lowCell, TCell& highCell) const {
  const float e = FEdges[static_cast<size_t>(low + 2)];
  if constexpr (N == 3) {
    WalkTriangleAcross({&points[0], &points[1], &points[2]}, Axis, e, lowCell, highCell);
  } else {
    const int32_t n = static_cast<int32_t>(points.size());
    TPoint3F* const lows = lowCell.Room(2 * n);
    TPoint3F* const highs = highCell.Room(2 * n);
    int32_t lowCount = 0, highCount = 0;
    auto emit = [&](const TPoint3F& p, bool toLow, bool toHigh) {
      lows[lowCount] = p;
      highs[highCount] = p;
      lowCount += toLow;
      highCount += toHigh;
    };
    auto cross = [&](const TPoint3F& pen, bool penBelow, const TPoint3F& q, bool below) {
      const TPoint3F* ends[2] = {&q, &pen};  // [penBelow] is the end below
      const bool crosses = penBelow != below;
      emit(CrossingPointOn(*ends[penBelow], *ends[!penBelow], Axis, e), crosses, crosses);
    };
    const bool firstBelow = SplitValue<Axis>(points[0]) < e;
    bool penBelow = firstBelow;
    emit(points[0], firstBelow, !firstBelow);
    for (int32_t k = 1; k < n; ++k) {
      const TPoint3F& q = points[static_cast<size_t>(k)];
      const bool below = SplitValue<Axis>(q) < e;
      cross(points[static_cast<size_t>(k - 1)], penBelow, q, below);
      emit(q, below, !below);
      penBelow = below;
    }
    cross(points[static_cast<size_t>(n - 1)], penBelow, points[0], firstBelow);
    lowCell.Take(lowCount);
    highCell.Take(highCount);
  }
}

// A triangle across the edge has one point alone on its side: the walk meets
// the edge on the two segments beside it only, x1 on the one into it and x2 on
// the one out of it. The pieces in the walk's order from point 0, for the
// point alone:
//   0: alone 0 x2 x1, the others x2 1 2 x1
//   1: alone x1 1 x2, the others 0 x1 x2 2
//   2: alone x1 2 x2, the others 0 1 x1 x2
// Which point it is changes from triangle to triangle: where each point goes
// is looked up, not branched on.
[[gnu::always_inline]] inline TXSeparator::TCut TXSeparator::FindAlone(const TCorners& points, TSplitAxis axis, float e) {
  // Per set of the points below (bit k for point k), the point alone, the
  // points before and after it, and whether it is alone below (the only point there); none and all do not
  // occur across the edge.
  static constexpr TCut Cuts[8] = {{0, 2, 1, false}, {0, 2, 1, true},  {1, 0, 2, true},  {2, 1, 0, false},
                                   {2, 1, 0, true},  {1, 0, 2, false}, {0, 2, 1, false}, {0, 2, 1, false}};
  const uint32_t below = uint32_t(Coordinate(*points[0], axis) < e) | uint32_t(Coordinate(*points[1], axis) < e) << 1 |
                         uint32_t(Coordinate(*points[2], axis) < e) << 2;
  return Cuts[below];
}

// The crossing points are written from where they were computed (read back
// from memory they would wait on their writes).
[[gnu::always_inline]] inline void TXSeparator::CutTriangle(const TCorners& points, TSplitAxis axis, float e, TCut cut,
                                                            TPoint3F* alone, TPoint3F* others) {
  // Per point alone, the places in its piece of itself, x1 and x2, then in the
  // others' piece of the point before it, the point after it, x1 and x2.
  static constexpr uint8_t Places[3][7] = {{0, 2, 1, 2, 1, 3, 0}, {1, 0, 2, 0, 3, 1, 2}, {1, 0, 2, 1, 0, 2, 3}};
  const TPoint3F& point = *points[static_cast<size_t>(cut.Alone)];
  const TPoint3F& before = *points[cut.Before];
  const TPoint3F& after = *points[cut.After];
  // Each crossing point from the end below to the end above.
  const TPoint3F* intoEnds[2] = {&before, &point};
  const TPoint3F* outEnds[2] = {&after, &point};
  TPoint3F x1, x2;
  CrossingPointsOn(*intoEnds[cut.AloneBelow], *intoEnds[!cut.AloneBelow], *outEnds[cut.AloneBelow],
                   *outEnds[!cut.AloneBelow], axis, e, x1, x2);
  const uint8_t* const places = Places[cut.Alone];
  alone[places[0]] = point;
  alone[places[1]] = x1;
  alone[places[2]] = x2;
  others[places[3]] = before;
  others[places[4]] = after;
  others[places[5]] = x1;
  others[places[6]] = x2;
}

[[gnu::always_inline]] inline void TXSeparator::WalkTriangleAcross(const TCorners& points, TSplitAxis axis, float e,
                                                                   TCell& lowCell, TCell& highCell) {
  const TCut cut = FindAlone(points, axis, e);
  TCell* const cells[2] = {&highCell, &lowCell};  // [AloneBelow] is the cell of the point alone
  TCell& aloneCell = *cells[cut.AloneBelow];
  TCell& othersCell = *cells[!cut.AloneBelow];
  CutTriangle(points, axis, e, cut, aloneCell.Room(3), othersCell.Room(4));
  aloneCell.Take(3);
  othersCell.Take(4);
}

// The pen goes from point to point, back to the first at the end. Each point is
// emitted to its cell (both cells beside an edge it lies on), and a segment
// that changes cells emits its crossing points with every edge it passes,
// after the edge the pen may be on and before the edge its end may be on.
template <TXSeparator::TSplitAxis Axis>
void TXSeparator::Walk(std::span<const TPoint3F> points, int32_t& first, int32_t& last) {
  // Zeroed: the 32-bit build cannot tell that FindCodes fills the codes of a
  // walk's points, which are never none.
  int32_t local[QuickPoints] = {};
  int32_t* codes = local;
  if (points.size() > QuickPoints) {
    if (FCodes.size() < points.size()) FCodes.resize(points.size());
    codes = FCodes.data();
  }
  FindCodes<Axis>(points, codes);
  const TSink sink{FCells.data(), static_cast<uint32_t>(FCellCount)};
  const size_t n = points.size();
  int32_t lowest = codes[0], highest = codes[0];
  sink.At(codes[0], points[0]);
  for (size_t k = 1; k <= n; ++k) {
    const size_t j = k < n ? k : 0;
    const int32_t penCode = codes[k - 1], code = codes[j];
    if (penCode != code) {
      const int32_t d = penCode < code ? 1 : -1;
      const int32_t s = (penCode & 1) ? penCode + d : penCode;  // leave the edge the pen is on
      const int32_t t = (code & 1) ? code - d : code;
      if (s != t) CrossEdges<Axis>(sink, points[k - 1], points[j], s, t, d);
    }
    if (k == n) break;
    sink.At(code, points[j]);
    lowest = std::min(lowest, code);
    highest = std::max(highest, code);
  }
  // A code reaches the cells of code / 2 - 1 (even) or of both neighbours
  // (odd); crossings lie between the lowest and the highest.
  first = std::max(0, ((lowest - 1) >> 1) - 1);
  last = std::min(FCellCount - 1, ((highest + 1) >> 1) - 1);
}

// Emits the crossing points of the segment from pen to q with every edge
// between the codes from and to (both even, step d toward to).
template <TXSeparator::TSplitAxis Axis>
void TXSeparator::CrossEdges(const TSink& sink, const TPoint3F& pen, const TPoint3F& q, int32_t from, int32_t to,
                             int32_t d) const {
  // A is the end with the smaller split coordinate.
  const TPoint3F& a = d > 0 ? pen : q;
  const TPoint3F& b = d > 0 ? q : pen;
  int32_t s = from;
  do {
    s += d;  // an edge
    sink.At(s, CrossingPointOn(a, b, Axis, FEdges[static_cast<size_t>((s + 1) / 2)]));
    s += d;
  } while (s != to);
}

// The point of the segment from a to b (a the end with the smaller split
// coordinate) at the split coordinate e.
[[gnu::always_inline]] inline TPoint3F TXSeparator::CrossingPointOn(const TPoint3F& a, const TPoint3F& b, TSplitAxis axis,
                                                                    float e) {
  const float av = Coordinate(a, axis);
  const double span = static_cast<double>(Coordinate(b, axis)) - av;
  // The span of a segment that crosses an edge is positive. WalkAcross also
  // computes (and drops) the point of every segment that does not, whose span
  // may be 0 or negative on either side: any finite inverse serves those, and
  // this one takes no branch.
  const double inv = 1.0 / (std::fabs(span) + static_cast<double>(span == 0));
  const double offset = static_cast<double>(e) - av;
  const TSplitAxis other = axis == SplitX ? SplitY : SplitX;
  float xyz[3];
  xyz[axis] = e;
  xyz[other] = Interpolate(Coordinate(a, other), Coordinate(b, other), inv, offset);
  xyz[2] = Interpolate(a.Z, b.Z, inv, offset);
  return TPoint3F{xyz[0], xyz[1], xyz[2]};
}

// With SSE2 the two points are computed side by side, each with the same
// operations in the same order as CrossingPointOn's, which give the same bits:
// one pass of the arithmetic, its division among it, serves both.
[[gnu::always_inline]] inline void TXSeparator::CrossingPointsOn(const TPoint3F& a1, const TPoint3F& b1,
                                                                 const TPoint3F& a2, const TPoint3F& b2,
                                                                 TSplitAxis axis, float e, TPoint3F& x1, TPoint3F& x2) {
#if defined(__SSE2__)
  const TSplitAxis other = axis == SplitX ? SplitY : SplitX;
  auto pair = [](float v1, float v2) { return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(v1), _mm_set_ss(v2))); };
  const __m128d av = pair(Coordinate(a1, axis), Coordinate(a2, axis));
  const __m128d span = _mm_sub_pd(pair(Coordinate(b1, axis), Coordinate(b2, axis)), av);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), span);
  const __m128d inv = _mm_div_pd(one, _mm_add_pd(magnitude, _mm_and_pd(_mm_cmpeq_pd(span, _mm_setzero_pd()), one)));
  const __m128d offset = _mm_sub_pd(_mm_set1_pd(static_cast<double>(e)), av);
  // Interpolate's, its clamp as a maximum and a minimum (no value is no number).
  auto interpolate = [inv, offset](__m128d a, __m128d b) {
    const __m128d value = _mm_add_pd(a, _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(b, a), inv), offset));
    return _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(value, _mm_set1_pd(-3.4028234663852886e38)),
                                   _mm_set1_pd(3.4028234663852886e38)));
  };
  const __m128 across = interpolate(pair(Coordinate(a1, other), Coordinate(a2, other)),
                                    pair(Coordinate(b1, other), Coordinate(b2, other)));
  const __m128 z = interpolate(pair(a1.Z, a2.Z), pair(b1.Z, b2.Z));
  // x and y of both, e at the axis's place, chosen by a mask and written
  // together: read back as a pair, two single writes would wait until both
  // reached the cache.
  const __m128 edge = _mm_set1_ps(e);
  const __m128 alongY = _mm_castsi128_ps(_mm_set1_epi32(-static_cast<int32_t>(axis)));
  const __m128 xy = _mm_or_ps(_mm_andnot_ps(alongY, _mm_unpacklo_ps(edge, across)),
                              _mm_and_ps(alongY, _mm_unpacklo_ps(across, edge)));
  _mm_storel_pi(reinterpret_cast<__m64*>(&x1.X), xy);
  _mm_storeh_pi(reinterpret_cast<__m64*>(&x2.X), xy);
  x1.Z = _mm_cvtss_f32(z);
  x2.Z = _mm_cvtss_f32(_mm_shuffle_ps(z, z, 1));
#else
  x1 = CrossingPointOn(a1, b1, axis, e);
  x2 = CrossingPointOn(a2, b2, axis, e);
#endif
}

// --- T2DSeparator ---------------------------------------------------------------

T2DSeparator::T2DSeparator(std::span<const float> columnEdges, std::span<const float> rowEdges)
    : TXSeparator(rowEdges, SplitY) {
  KX_ASSERT(columnEdges.size() >= 2);
  FColumnCount = static_cast<int32_t>(columnEdges.size()) - 1;
  FRowCount = static_cast<int32_t>(rowEdges.size()) - 1;
  FRows.reserve(static_cast<size_t>(FRowCount));
  for (int32_t r = 0; r < FRowCount; ++r) FRows.push_back(MakeOwned<TXSeparator>(columnEdges));
  FBoundCount = std::max(FColumnCount, FRowCount) + 1;
  FBounds.assign(static_cast<size_t>(4 * FBoundCount), std::numeric_limits<float>::infinity());
  for (int32_t i = 0; i < FBoundCount; ++i) {
    float* const bound = FBounds.data() + 4 * i;
    if (i <= FColumnCount) bound[0] = bound[2] = columnEdges[static_cast<size_t>(i)];
    if (i <= FRowCount) bound[1] = bound[3] = rowEdges[static_cast<size_t>(i)];
  }
  FLastCodes[0] = FLastCodes[2] = 2 * FColumnCount + 1;
  FLastCodes[1] = FLastCodes[3] = 2 * FRowCount + 1;
  for (int32_t r = 0; r < FRowCount; ++r)
    for (int32_t c = 0; c < FColumnCount; ++c) FCellAt.push_back(&FRows[static_cast<size_t>(r)]->MutableCell(c));
}

void T2DSeparator::Dispose() {
  FRows.clear();
  TXSeparator::Dispose();
}

template <size_t N>
void T2DSeparator::Add(TPoints<N> points) {
  if (!FinitePoints(points)) {
    if (!FDropLogged) GetLog()->Add(u"A transition polygon with a coordinate that is no number is dropped");
    FDropLogged = true;
    return;
  }
  if (points.empty()) return;
  int32_t row = 0, first = 0, last = 0;
  switch (Locate<SplitY>(points, row)) {
    case OneCell:
      // A polygon inside one row needs no cut along y.
      if (static_cast<uint32_t>(row) < static_cast<uint32_t>(FRowCount))
        FRows[static_cast<size_t>(row)]->SplitAlong<SplitX>(points);
      return;
    case TwoCells: {
      first = std::max(row, 0);
      last = std::min(row + 1, FRowCount - 1);
      WalkAcross<SplitY>(points, row, CellOrOutside(row), CellOrOutside(row + 1));
      DropOutside();
      break;
    }
    case Walked:
      Walk<SplitY>(points, first, last);
      break;
  }
  // All of the polygon's points in a row make one polygon there, cut along x.
  for (int32_t r = first; r <= last; ++r) {
    TCell& rowPoints = MutableCell(r);
    if (rowPoints.PointCount == 0) continue;
    // A triangle leaves three or four points in a row.
    TXSeparator& columns = *FRows[static_cast<size_t>(r)];
    const TPoint3F* rowData = rowPoints.Points.data();
    if (rowPoints.PointCount == 3)
      columns.SplitAlong<SplitX>(TPoints<3>(rowData, 3));
    else if (rowPoints.PointCount == 4)
      columns.SplitAlong<SplitX>(TPoints<4>(rowData, 4));
    else
      columns.SplitAlong<SplitX>(std::span<const TPoint3F>(rowData, static_cast<size_t>(rowPoints.PointCount)));
    rowPoints.Clear();
  }
}

// The codes of the lowest and highest x and y (low x, low y, high x, high y):
// every edge of both axes is compared, and any of them on the first edge or
// the last acts as one inside the cell beside. Locate's codes but for a highest
// value on the first edge or a lowest on the last: all of the triangle lies on
// that edge or beyond, and the whole walk Locate leaves it gives nothing beyond
// and all of it to the cell beside, as its shortcuts would.
// False for a triangle with a coordinate that is not finite.
// The codes come in pairs, x in the low half and y in the high half of each:
// tested and compared together they take fewer steps than one by one.
[[gnu::always_inline]] inline bool T2DSeparator::TriangleCodes(const TCorners& points, uint64_t& lows,
                                                               uint64_t& highs) const {
#if defined(__SSE2__)
  // The points were mostly just written, a point as x and y together and z:
  // they are read back the same way, as loads across two of those writes
  // would wait until both reached the cache.
  auto xy = [&points](size_t k) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&points[k]->X))); };
  const __m128 p0 = xy(0), p1 = xy(1), p2 = xy(2);
  const __m128 z = _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(&points[0]->Z), _mm_load_ss(&points[1]->Z)),
                                 _mm_load_ss(&points[2]->Z));
  // Not finite: all bits of the exponent set, in any of the nine coordinates.
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  auto notFinite = [exponent](__m128 v) {
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent);
  };
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(notFinite(_mm_movelh_ps(p0, p1)), notFinite(p2)), notFinite(z))) != 0)
    return false;
  const __m128 bounds = _mm_movelh_ps(_mm_min_ps(_mm_min_ps(p0, p1), p2), _mm_max_ps(_mm_max_ps(p0, p1), p2));
  // The comparisons' masks (-1 where true) are summed and the sum negated once.
  __m128i negated = _mm_setzero_si128();
  const float* edge = FBounds.data();
  for (int32_t i = 0; i < FBoundCount; ++i, edge += 4) {
    const __m128 e = _mm_loadu_ps(edge);
    negated = _mm_add_epi32(negated, _mm_add_epi32(_mm_castps_si128(_mm_cmplt_ps(e, bounds)),
                                                   _mm_castps_si128(_mm_cmple_ps(e, bounds))));
  }
  __m128i code = _mm_sub_epi32(_mm_setzero_si128(), negated);
  // Equal codes give -1: up from the first edge, down from the last.
  const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(FLastCodes));
  code = _mm_add_epi32(_mm_sub_epi32(code, _mm_cmpeq_epi32(code, _mm_set1_epi32(1))), _mm_cmpeq_epi32(code, last));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&lows), code);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&highs), _mm_unpackhi_epi64(code, code));
#else
  for (const TPoint3F* p : points)
    if (!FinitePoints(TPoints<1>(p, 1))) return false;
  float bounds[4];
  for (int32_t axis = 0; axis < 2; ++axis) {
    auto value = [axis, &points](size_t k) { return axis == 0 ? points[k]->X : points[k]->Y; };
    bounds[axis] = std::min({value(0), value(1), value(2)});
    bounds[axis + 2] = std::max({value(0), value(1), value(2)});
  }
  uint32_t codes[4] = {};
  const float* edge = FBounds.data();
  for (int32_t i = 0; i < FBoundCount; ++i, edge += 4)
    for (int32_t lane = 0; lane < 4; ++lane) codes[lane] += uint32_t(edge[lane] < bounds[lane]) + uint32_t(edge[lane] <= bounds[lane]);
  for (int32_t lane = 0; lane < 4; ++lane)
    codes[lane] += uint32_t(codes[lane] == 1) - uint32_t(codes[lane] == static_cast<uint32_t>(FLastCodes[lane]));
  lows = codes[0] | uint64_t(codes[1]) << 32;
  highs = codes[2] | uint64_t(codes[3]) << 32;
#endif
  return true;
}

// Most triangles of a mesh lie inside one cell, most others inside two cells
// of one row or column: their codes on each axis are even and equal, or on one
// axis two apart with no point on the edge between. Those go straight to their
// cells, as Locate and the walks would take them (a triangle inside one column
// leaves its row pieces inside it, each whole to its cell).
[[gnu::always_inline]] inline bool T2DSeparator::Place(const TCorners& points, uint64_t lows, uint64_t highs) {
  if ((lows | highs) & 0x100000001u) return false;
  const int32_t column = static_cast<int32_t>(static_cast<uint32_t>(lows) >> 1) - 1;
  const int32_t row = static_cast<int32_t>(lows >> 33) - 1;  // the y code halved
  const auto inside = [](int32_t index, int32_t count) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(count);
  };
  if (lows == highs) {
    // An open region's triangle gives nothing.
    if (inside(column, FColumnCount) && inside(row, FRowCount)) {
      TCell& cell = CellAt(column, row);
      TPoint3F* const to = cell.Room(3);
      to[0] = *points[0];
      to[1] = *points[1];
      to[2] = *points[2];
      cell.Take(3);
      cell.ClosePolygon();
    }
    return true;
  }
  const int32_t columns = static_cast<int32_t>(static_cast<uint32_t>(highs) - static_cast<uint32_t>(lows));
  const int32_t rows = static_cast<int32_t>(static_cast<uint32_t>(highs >> 32) - static_cast<uint32_t>(lows >> 32));
  auto onEdge = [&points](TSplitAxis axis, float e) {
    return (unsigned(Coordinate(*points[0], axis) == e) | unsigned(Coordinate(*points[1], axis) == e) |
            unsigned(Coordinate(*points[2], axis) == e)) != 0;
  };
  if (columns + rows == 2) {
    // Across one edge: whether of a column or of a row changes from triangle
    // to triangle, and one way takes both, the axis a value.
    const TSplitAxis axis = rows != 0 ? SplitY : SplitX;
    if (!inside(column, FColumnCount - 1 + int32_t(axis)) || !inside(row, FRowCount - int32_t(axis))) return false;
    const float e = FBounds[static_cast<size_t>(4 * ((axis == SplitY ? row : column) + 1) + int32_t(axis))];
    if (onEdge(axis, e)) return false;
    const int32_t at = row * FColumnCount + column;
    TCell& low = *FCellAt[static_cast<size_t>(at)];
    TCell& high = *FCellAt[static_cast<size_t>(at + (axis == SplitY ? FColumnCount : 1))];
    WalkTriangleAcross(points, axis, e, low, high);
    low.ClosePolygon();
    high.ClosePolygon();
    return true;
  }
  if (rows != 2 || columns != 2) return false;
  // Across a row edge and a column edge: as Add takes it, cut along y into its
  // two rows, each row's piece then cut along x in its row, without the row
  // pieces' way through the rows' cells.
  const float e = FEdges[static_cast<size_t>(row + 2)];
  if (!inside(column, FColumnCount - 1) || !inside(row, FRowCount - 1) || onEdge(SplitY, e)) return false;
  const TCut cut = FindAlone(points, SplitY, e);
  TPoint3F alone[3], others[4];
  CutTriangle(points, SplitY, e, cut, alone, others);
  TXSeparator* const rowsOf[2] = {FRows[static_cast<size_t>(row + 1)].Get(), FRows[static_cast<size_t>(row)].Get()};
  rowsOf[cut.AloneBelow]->SplitAlong<SplitX>(TPoints<3>(alone, 3));
  rowsOf[!cut.AloneBelow]->SplitAlong<SplitX>(TPoints<4>(others, 4));
  return true;
}

// A triangle inside one cell whose arrays have room for it, which most are,
// takes no more than its codes and its stores: the rest is out of line, and
// this way keeps no registers of its own to save and restore.
void T2DSeparator::AddTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  uint64_t lows = 0, highs = 0;
  const bool finite = TriangleCodes({&a, &b, &c}, lows, highs);
  if (finite && lows == highs && (lows & 0x100000001u) == 0) {
    const uint32_t column = (static_cast<uint32_t>(lows) >> 1) - 1, row = static_cast<uint32_t>(lows >> 33) - 1;
    if (column < static_cast<uint32_t>(FColumnCount) && row < static_cast<uint32_t>(FRowCount) &&
        CellAt(static_cast<int32_t>(column), static_cast<int32_t>(row)).TryAddTriangle(a, b, c))
      return;
  }
  AddTriangleAside(a, b, c, finite, lows, highs);
}

void T2DSeparator::AddTriangleAside(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c, bool finite, uint64_t lows,
                                    uint64_t highs) {
  if (finite && Place({&a, &b, &c}, lows, highs)) return;
  const TPoint3F points[3] = {a, b, c};
  Add(TPoints<3>(points, 3));
}

void T2DSeparator::AddPolygon(std::span<const TPoint3F> points) {
  if (points.size() == 3) {
    AddTriangle(points[0], points[1], points[2]);
  } else {
    Add(points);
  }
}

void T2DSeparator::ResetCells() {
  Reset();
  for (auto& row : FRows) row->Reset();
}
