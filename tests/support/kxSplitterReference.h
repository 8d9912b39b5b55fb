// A second polygon splitter for the tests: the grid walk as first written, one
// point at a time. A polygon is walked along y into its rows (all of a row's
// points in one list), then every row's list is walked along x into the cells,
// each polygon ending one piece per cell it reached. A point on a line goes to
// both sides; a crossing point is interpolated in double from the end with the
// smaller split coordinate. No shortcut for polygons inside one cell: the walk
// gives them whole. The library's splitter must give the same pieces, point for
// point and in the same order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kxGeometry.h"

namespace splitter_reference {

using TPiece = std::vector<TPoint3F>;
using TPieces = std::vector<TPiece>;

class TAxisWalk {
public:
  // The n + 1 ascending edges of n cells; y tells the axis.
  TAxisWalk(const std::vector<float>& edges, bool y) : FY(y), FCells(edges.size() - 1) {
    FEdges.push_back(-3.4e38f);
    FEdges.insert(FEdges.end(), edges.begin(), edges.end());
    FEdges.push_back(3.4e38f);
  }

  // The points of the closed polygon that each cell receives, in order.
  std::vector<TPiece> Walk(const TPiece& polygon) {
    for (TPiece& cell : FCells) cell.clear();
    if (polygon.empty()) return FCells;
    int32_t first = 0;
    for (size_t k = 0; k < polygon.size(); ++k) {
      const int32_t code = Code(Value(polygon[k]));
      if (k == 0) first = code;
      LineTo(polygon[k], code, k == 0, false);
    }
    LineTo(polygon[0], first, false, true);
    return FCells;
  }

private:
  float Value(const TPoint3F& p) const { return FY ? p.Y : p.X; }
  int32_t Count() const { return static_cast<int32_t>(FCells.size()); }

  // 2i + 1 on edge i, 2i + 2 inside cell i (i = -1 and n the open regions).
  int32_t Code(float v) const {
    for (int32_t i = -1; i <= Count(); ++i) {
      const float lo = FEdges[static_cast<size_t>(i + 1)];
      if (v == lo) return 2 * i + 1;
      if (i == Count() || v < FEdges[static_cast<size_t>(i + 2)]) return 2 * i + 2;
    }
    return 2 * Count() + 3;  // not a number
  }

  void LineTo(const TPoint3F& q, int32_t code, bool first, bool closing) {
    if (!first && FPenCode != code) {
      const int32_t d = FPenCode < code ? 1 : -1;
      const int32_t s = (FPenCode & 1) ? FPenCode + d : FPenCode;
      const int32_t t = (code & 1) ? code - d : code;
      if (s != t) Cross(q, s, t, d);
    }
    if (closing) return;
    FPen = q;
    FPenCode = code;
    Emit();
  }

  void Cross(const TPoint3F& q, int32_t from, int32_t to, int32_t d) {
    const TPoint3F a = d > 0 ? FPen : q, b = d > 0 ? q : FPen;
    const float av = Value(a);
    const double span = static_cast<double>(Value(b)) - av;
    const double inv = span > 0 ? 1.0 / span : 0.0;
    for (int32_t s = from + d;; s += 2 * d) {
      const float e = FEdges[static_cast<size_t>((s + 1) / 2)];
      const double offset = static_cast<double>(e) - av;
      auto along = [&](float u, float v) {
        const double value = static_cast<double>(u) + (static_cast<double>(v) - u) * inv * offset;
        return static_cast<float>(std::clamp(value, -3.4028234663852886e38, 3.4028234663852886e38));
      };
      FPen = FY ? Point3F(along(a.X, b.X), e, along(a.Z, b.Z)) : Point3F(e, along(a.Y, b.Y), along(a.Z, b.Z));
      FPenCode = s;
      Emit();
      if (s + d == to) break;
    }
  }

  void Emit() {
    if (FPenCode & 1) {
      EmitTo(FPenCode - 1);
      EmitTo(FPenCode + 1);
    } else {
      EmitTo(FPenCode);
    }
  }
  void EmitTo(int32_t code) {
    const int32_t index = code / 2 - 1;
    if (index >= 0 && index < Count()) FCells[static_cast<size_t>(index)].push_back(FPen);
  }

  bool FY;
  std::vector<float> FEdges;
  std::vector<TPiece> FCells;
  TPoint3F FPen;
  int32_t FPenCode = 0;
};

// The pieces of every cell, [row][column], for the polygons in order.
inline std::vector<std::vector<TPieces>> Split(const std::vector<float>& columns, const std::vector<float>& rows,
                                               const std::vector<TPiece>& polygons) {
  TAxisWalk alongY(rows, true), alongX(columns, false);
  std::vector<std::vector<TPieces>> cells(rows.size() - 1, std::vector<TPieces>(columns.size() - 1));
  for (const TPiece& polygon : polygons) {
    const std::vector<TPiece> rowPoints = alongY.Walk(polygon);
    for (size_t r = 0; r < rowPoints.size(); ++r) {
      if (rowPoints[r].empty()) continue;
      const std::vector<TPiece> pieces = alongX.Walk(rowPoints[r]);
      for (size_t c = 0; c < pieces.size(); ++c)
        if (!pieces[c].empty()) cells[r][c].push_back(pieces[c]);
    }
  }
  return cells;
}

}  // namespace splitter_reference
