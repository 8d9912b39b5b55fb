// The polygon splitter of the transition meshes: a closed polygon in screen
// coordinates is cut along the lines of a grid and its pieces are collected per
// grid cell. x and y are positions; z is a value carried along and interpolated
// linearly (the masks use it for alpha).
//
// TXSeparator cuts along one axis at n + 1 ascending edges into n cells; the
// open regions before the first and after the last edge are dropped, so a
// polygon is clipped to the grid. A point exactly on an edge belongs to both
// cells beside it. T2DSeparator cuts along y into its rows first, then every row
// piece along x by a TXSeparator of its own, whose cells collect the pieces of
// every polygon added since the last reset.
//
// Position code of a coordinate v (cell i lies between edge i and edge i + 1;
// i = -1 and i = n are the open regions): 2i + 1 when v equals edge i, 2i + 2
// when v lies strictly inside cell i. Odd codes lie on an edge.
//
// Coordinates that are not finite are refused (AddPolygon drops the polygon);
// finite ones beyond the sentinels (+-3.4e38) stop at the open regions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "kxGeometry.h"
#include "qpTypes.h"

// The pieces collected in one cell: all points of all pieces in order, and for
// each piece the point count at its end. Counts are reset between batches, the
// arrays keep their capacity.
struct TCell {
  std::vector<TPoint3F> Points;
  int32_t PointCount = 0;
  std::vector<int32_t> PolygonEnds;
  int32_t PolygonCount = 0;

  // The writers are inlined into every walk: out of line their calls cost more
  // than the few stores they make.
  [[gnu::always_inline]] void AddPoint(const TPoint3F& point) {
    if (PointCount == FPointCapacity) GrowPoints();
    Points[static_cast<size_t>(PointCount++)] = point;
  }
  template <size_t N>
  [[gnu::always_inline]] void AddPoints(std::span<const TPoint3F, N> points) {
    const int32_t n = static_cast<int32_t>(points.size());
    TPoint3F* to = Room(n);
    for (size_t k = 0; k < points.size(); ++k) to[k] = points[k];
    Take(n);
  }
  // Room for count points after the last, to be written and then taken (the
  // first n of them) by Take(n): a writer that knows only afterwards which of
  // its points are kept writes each one and counts the kept ones.
  [[gnu::always_inline]] TPoint3F* Room(int32_t count) {
    while (PointCount + count > FPointCapacity) GrowPoints();
    return Points.data() + PointCount;
  }
  [[gnu::always_inline]] void Take(int32_t n) { PointCount += n; }
  // Ends the piece under way, when points came since the last end.
  [[gnu::always_inline]] void ClosePolygon() {
    if (PointCount == FLastEnd) return;
    if (PolygonCount == FEndCapacity) GrowEnds();
    PolygonEnds[static_cast<size_t>(PolygonCount++)] = FLastEnd = PointCount;
  }
  // Adds the triangle as a piece of its own when both arrays have room (false
  // and nothing added when not).
  [[gnu::always_inline]] bool TryAddTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
    if (PointCount + 3 > FPointCapacity || PolygonCount == FEndCapacity) return false;
    TPoint3F* const to = Points.data() + PointCount;
    to[0] = a;
    to[1] = b;
    to[2] = c;
    PointCount += 3;
    PolygonEnds[static_cast<size_t>(PolygonCount++)] = FLastEnd = PointCount;
    return true;
  }
  void Clear() { PointCount = PolygonCount = FLastEnd = 0; }
  int32_t PieceCount() const { return PolygonCount; }
  // The points of piece index (0 <= index < PieceCount()).
  std::span<const TPoint3F> Piece(int32_t index) const {
    const int32_t from = index > 0 ? PolygonEnds[static_cast<size_t>(index - 1)] : 0;
    const int32_t to = PolygonEnds[static_cast<size_t>(index)];
    return std::span<const TPoint3F>(Points.data() + from, static_cast<size_t>(to - from));
  }

private:
  // Capacity doubles, from 32 points and 8 pieces. Out of the way of the
  // writers inlined into the walks.
  [[gnu::noinline]] void GrowPoints();
  [[gnu::noinline]] void GrowEnds();

  int32_t FPointCapacity = 0;  // Points.size(), at hand for every point added
  int32_t FEndCapacity = 0;    // PolygonEnds.size(), likewise for every piece
  int32_t FLastEnd = 0;        // where the last piece ended
};

// Pieces cut along the grid have three, four or five points as it happens,
// and a loop over each one's triangles would leave at a count no branch
// predictor guesses: their cell goes one step a triangle, moving on to the next
// piece after the last triangle of its own without a branch. Out of line, off
// the way of a cell of whole triangles.
template <class TVisit>
[[gnu::noinline]] void ForEachCutFanTriangle(const TCell& cell, TVisit visit) {
  const TPoint3F* const points = cell.Points.data();
  const int32_t* end = cell.PolygonEnds.data();
  const int32_t* const stop = end + cell.PieceCount();
  // The piece under way ends at *end and starts at start; k is the last point
  // of its next triangle.
  int32_t start = 0, k = 2;
  while (end != stop) {
    if (k < *end) visit(points[start], points[k - 1], points[k]);
    // All bits set after the piece's last triangle, a mask: the compiler makes
    // a choice between two values a branch.
    const int32_t e = *end, done = -int32_t(k + 1 >= e);
    end -= done;
    start += (e - start) & done;
    k += 1 + ((e + 1 - k) & done);
  }
}

// Visits the pieces of a cell as fans about their first points: points 0, 1, 2
// first, then (0, k - 1, k) for every further point k; a piece of fewer than
// three points gives nothing.
// A cell of whole triangles goes piece by piece, its branches all predicted.
template <class TVisit>
void ForEachFanTriangle(const TCell& cell, TVisit&& visit) {
  if (cell.PointCount != 3 * cell.PieceCount()) return ForEachCutFanTriangle(cell, visit);
  for (int32_t i = 0; i < cell.PieceCount(); ++i) {
    const std::span<const TPoint3F> piece = cell.Piece(i);
    for (size_t k = 2; k < piece.size(); ++k) visit(piece[0], piece[k - 1], piece[k]);
  }
}

class TXSeparator : public TCommonObject {
  friend class T2DSeparator;  // which splits the polygons of its rows

public:
  // The n + 1 edges of n > 0 cells, ascending.
  explicit TXSeparator(std::span<const float> edges) : TXSeparator(edges, SplitX) {}

  // Splits the closed polygon along x into the cells, each piece ending there.
  void SplitPolygon(std::span<const TPoint3F> points);
  // Empties every cell.
  void Reset();

  int32_t CellCount() const { return FCellCount; }
  const TCell& Cell(int32_t index) const { return FCells[static_cast<size_t>(index)]; }

protected:
  enum TSplitAxis { SplitX, SplitY };
  TXSeparator(std::span<const float> edges, TSplitAxis axis);

  // A polygon of N points (std::dynamic_extent: any number). The walks of a
  // triangle, which most polygons of a mesh are, run with their loops unrolled.
  template <size_t N>
  using TPoints = std::span<const TPoint3F, N>;

  // Splits the polygon (not empty) into the cells, its piece in each ending there.
  template <TSplitAxis Axis, size_t N>
  void SplitAlong(TPoints<N> points);

  // The whole walk of a polygon (not empty), its pieces ending in the cells.
  template <TSplitAxis Axis>
  void WalkAll(std::span<const TPoint3F> points);

  // Where the walk would take a polygon (not empty, finite): OneCell gives all
  // of it to one cell or open region (index -1 or CellCount()) and nothing
  // elsewhere; TwoCells has every point strictly inside the cells cell and
  // cell + 1 (but for the grid's outer edges); the others take the whole walk.
  enum TLayout { OneCell, TwoCells, Walked };
  template <TSplitAxis Axis, size_t N>
  TLayout Locate(TPoints<N> points, int32_t& cell) const;
  // The walks, the points emitted to the cells: WalkAcross for a polygon that
  // Locate found in the two cells low and low + 1 (an open region's from
  // CellOrOutside), Walk for any polygon; first and last bound the cells it
  // reached.
  template <TSplitAxis Axis, size_t N>
  void WalkAcross(TPoints<N> points, int32_t low, TCell& lowCell, TCell& highCell) const;
  // A triangle's points where they are.
  using TCorners = std::array<const TPoint3F*, 3>;
  // The axis a value where it changes from triangle to triangle.
  static void WalkTriangleAcross(const TCorners& points, TSplitAxis axis, float e, TCell& lowCell, TCell& highCell);
  // A triangle across the edge e cut in two: the piece of its point alone on
  // one side (index Alone, below e or not) of three points, the others' of four
  // (the points Before and After it).
  struct TCut {
    uint8_t Alone, Before, After;
    bool AloneBelow;
  };
  static TCut FindAlone(const TCorners& points, TSplitAxis axis, float e);
  static void CutTriangle(const TCorners& points, TSplitAxis axis, float e, TCut cut, TPoint3F* alone, TPoint3F* others);
  template <TSplitAxis Axis>
  void Walk(std::span<const TPoint3F> points, int32_t& first, int32_t& last);
  TCell& MutableCell(int32_t index) { return FCells[static_cast<size_t>(index)]; }
  // The cell of index, or for an open region a cell whose points nobody reads
  // (emptied by DropOutside).
  TCell& CellOrOutside(int32_t index) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(FCellCount) ? FCells[static_cast<size_t>(index)] : FOutside;
  }
  void DropOutside() { FOutside.Clear(); }

private:
  template <TSplitAxis Axis>
  static float SplitValue(const TPoint3F& p) {
    return Coordinate(p, Axis);
  }
  // x or y: read at its place in the point, an axis that changes from
  // triangle to triangle takes no branch.
  static float Coordinate(const TPoint3F& p, TSplitAxis axis) {
    static_assert(offsetof(TPoint3F, Y) == offsetof(TPoint3F, X) + sizeof(float));
    float v;
    std::memcpy(&v, reinterpret_cast<const char*>(&p) + offsetof(TPoint3F, X) + axis * sizeof(float), sizeof v);
    return v;
  }
  float Edge(int32_t index) const { return FEdges[static_cast<size_t>(index) + 1]; }  // 0..CellCount()
  int32_t PositionCode(float v) const;
  void CountEdges(int32_t from, int32_t to, float lo, float hi, int32_t& low, int32_t& high) const;
  struct TSink;
  static constexpr size_t QuickPoints = 8;  // position codes kept on the stack
  template <TSplitAxis Axis>
  void FindCodes(std::span<const TPoint3F> points, int32_t* codes) const;
  template <TSplitAxis Axis>
  void CrossEdges(const TSink& sink, const TPoint3F& pen, const TPoint3F& q, int32_t from, int32_t to, int32_t step) const;
  static TPoint3F CrossingPointOn(const TPoint3F& a, const TPoint3F& b, TSplitAxis axis, float e);
  // CrossingPointOn of two segments, a1 to b1 and a2 to b2.
  static void CrossingPointsOn(const TPoint3F& a1, const TPoint3F& b1, const TPoint3F& a2, const TPoint3F& b2,
                               TSplitAxis axis, float e, TPoint3F& x1, TPoint3F& x2);

  TSplitAxis FAxis;
  std::vector<float> FEdges;  // -3.4e38, the edges, +3.4e38
  std::vector<TCell> FCells;
  int32_t FCellCount = 0;
  std::vector<int32_t> FCodes;  // of a polygon beyond QuickPoints; capacity kept
  TCell FOutside;                // the open regions' points of WalkAcross
};

class T2DSeparator : public TXSeparator {
public:
  T2DSeparator(std::span<const float> columnEdges, std::span<const float> rowEdges);

  // Adds one closed polygon. A polygon with a coordinate that is not finite is
  // dropped (the first one is logged).
  void AddPolygon(std::span<const TPoint3F> points);
  // AddPolygon of the three points, which need not lie side by side.
  void AddTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c);
  // The pieces of column, row since the last ResetCells.
  const TCell& GetCell(int32_t column, int32_t row) const { return FRows[static_cast<size_t>(row)]->Cell(column); }
  void ResetCells();

  int32_t ColumnCount() const { return FColumnCount; }
  int32_t RowCount() const { return FRowCount; }

protected:
  void Dispose() override;

private:
  template <size_t N>
  void Add(TPoints<N> points);
  // Puts a triangle (finite, with the codes TriangleCodes gave) inside one
  // cell, or inside two neighbouring cells of one row or column, into its
  // cells, and drops one inside an open region (all true); any other takes the
  // whole way of Add (false).
  bool Place(const TCorners& points, uint64_t lows, uint64_t highs);
  // AddTriangle but for its shortcut, given what TriangleCodes gave.
  [[gnu::noinline]] void AddTriangleAside(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c, bool finite,
                                          uint64_t lows, uint64_t highs);
  bool TriangleCodes(const TCorners& points, uint64_t& lows, uint64_t& highs) const;
  TCell& CellAt(int32_t column, int32_t row) { return *FCellAt[static_cast<size_t>(row * FColumnCount + column)]; }

  std::vector<TOwned<TXSeparator>> FRows;
  // The lowest and highest x and y of a triangle are compared with every edge
  // in one pass: per edge index the column edge, the row edge, the column
  // edge, the row edge (x low, y low, x high, y high), the axis with fewer
  // edges padded with +infinity, which no finite value reaches.
  std::vector<float> FBounds;
  int32_t FBoundCount = 0;  // edge indexes in FBounds
  // The code of a value on the last edge per lane (a value on the first has 1).
  alignas(16) int32_t FLastCodes[4] = {};
  std::vector<TCell*> FCellAt;     // [row * columns + column]
  int32_t FColumnCount = 0;
  int32_t FRowCount = 0;
  bool FDropLogged = false;
};
