#include "kxTriangler2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "kxCaptureLog.h"
#include "kxMeshCoverage.h"
#include "kxRecordingTiles.h"
#include "kxSplitterReference.h"

namespace {

using TTriangles = std::vector<TRecordedTriangle>;

// A 2 x 2 grid over 0..100 x 0..80 with the lines at x = 50 and y = 40.
TOwned<TRecordingController> Grid2x2() { return MakeOwned<TRecordingController>(std::vector<float>{0, 50, 100}, std::vector<float>{0, 40, 80}); }

TTriangles Draw(TRecordingController* c, const std::vector<std::array<TPoint3F, 3>>& triangles) {
  c->ClearRecord();
  TMultiTile* m = c->MultiTile();
  m->BeginBatch(true, false);
  for (const auto& t : triangles) m->AddAlphaTriangle(t[0], t[1], t[2]);
  m->EndBatch();
  return c->Triangles();
}

TTriangles InCell(const TRecordingController* c, int32_t column, int32_t row) {
  TTriangles out;
  for (const TRecordedBatch& b : c->Batches)
    if (b.Column == column && b.Row == row) out.insert(out.end(), b.Triangles.begin(), b.Triangles.end());
  return out;
}

TEST(TMultiTile, TriangleInsideOneCellArrivesUnchanged) {
  auto c = Grid2x2();
  const TPoint3F a = Point3F(10, 10, 1), b = Point3F(40, 12, 2), d = Point3F(20, 30, 3);
  Draw(c.Get(), {{a, b, d}});
  const TTriangles t = InCell(c.Get(), 0, 0);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].Destination[0].X, 10);
  EXPECT_EQ(t[0].Destination[1].X, 40);
  EXPECT_EQ(t[0].Destination[2].Y, 30);
  EXPECT_EQ(t[0].Destination[2].Z, 3);
  // Every cell opened and closed a batch, textured, without the alternative blend.
  ASSERT_EQ(c->Batches.size(), 4u);
  for (const TRecordedBatch& batch : c->Batches) {
    EXPECT_TRUE(batch.Textured);
    EXPECT_FALSE(batch.AlternativeBlend);
  }
  EXPECT_EQ(c->Batches[1].Column, 1);  // rows outer, columns inner
  EXPECT_EQ(c->Batches[1].Row, 0);
}

TEST(TMultiTile, CrossingAnEdgeGivesTwoPiecesMeetingOnIt) {
  auto c = Grid2x2();
  // z = x: linear, so every crossing point must carry z = 50.
  Draw(c.Get(), {{Point3F(30, 10, 30), Point3F(70, 10, 70), Point3F(30, 30, 30)}});
  const TTriangles left = InCell(c.Get(), 0, 0), right = InCell(c.Get(), 1, 0);
  ASSERT_FALSE(left.empty());
  ASSERT_EQ(right.size(), 1u);
  int32_t onEdge = 0;
  for (const TPoint3F& p : right[0].Destination) {
    EXPECT_GE(p.X, 50);
    EXPECT_FLOAT_EQ(p.Z, p.X);
    onEdge += p.X == 50;
  }
  EXPECT_EQ(onEdge, 2);
  double area = 0;
  for (const auto& t : left) {
    area += TriangleArea(t.Destination);
    for (const TPoint3F& p : t.Destination) EXPECT_FLOAT_EQ(p.Z, p.X);
  }
  area += TriangleArea(right[0].Destination);
  EXPECT_NEAR(area, 400, 1e-3);
}

TEST(TMultiTile, VertexOnAGridLineBelongsToBothCells) {
  auto c = Grid2x2();
  Draw(c.Get(), {{Point3F(50, 10, 0), Point3F(60, 20, 0), Point3F(40, 20, 0)}});
  EXPECT_FALSE(InCell(c.Get(), 0, 0).empty());
  EXPECT_FALSE(InCell(c.Get(), 1, 0).empty());
}

TEST(TMultiTile, OutsideTheGridIsClippedAway) {
  auto c = Grid2x2();
  EXPECT_TRUE(Draw(c.Get(), {{Point3F(-50, -50, 0), Point3F(-10, -50, 0), Point3F(-10, -5, 0)}}).empty());
  EXPECT_EQ(c->Batches.size(), 4u);  // cells without pieces still open and close their batches
  // A triangle over the whole grid and beyond: exactly the grid is covered.
  const TTriangles t = Draw(c.Get(), {{Point3F(-100, -100, 0), Point3F(400, -100, 0), Point3F(-100, 400, 0)}});
  double area = 0;
  for (const auto& x : t) {
    area += TriangleArea(x.Destination);
    for (const TPoint3F& p : x.Destination) {
      EXPECT_GE(p.X, 0);
      EXPECT_LE(p.X, 100);
      EXPECT_GE(p.Y, 0);
      EXPECT_LE(p.Y, 80);
    }
  }
  EXPECT_NEAR(area, 8000, 1e-2);
}

TEST(TMultiTile, PolygonWithANonFiniteCoordinateIsDroppedAndLoggedOnce) {
  TCaptureLogScope log;
  auto c = Grid2x2();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const TTriangles t = Draw(c.Get(), {{Point3F(10, 10, 0), Point3F(nan, 10, 0), Point3F(10, 30, 0)},
                                      {Point3F(10, 10, 0), Point3F(40, 10, inf), Point3F(10, 30, 0)},
                                      {Point3F(10, 10, 0), Point3F(40, 10, 0), Point3F(10, 30, 0)}});
  EXPECT_EQ(t.size(), 1u);  // the finite one
  int32_t lines = 0;
  for (const WideString& line : log.Log->Lines()) lines += line.find(u"dropped") != WideString::npos;
  EXPECT_EQ(lines, 1);
}

TEST(TMultiTile, FiniteValuesBeyondTheSentinelsStopThere) {
  auto c = Grid2x2();
  const float big = std::numeric_limits<float>::max();
  const TTriangles t = Draw(c.Get(), {{Point3F(-big, -big, 0), Point3F(big, -big, 0), Point3F(0, big, 255)}});
  double area = 0;
  for (const auto& x : t) {
    area += TriangleArea(x.Destination);
    for (const TPoint3F& p : x.Destination) {
      EXPECT_TRUE(std::isfinite(p.Z));
      EXPECT_GE(p.X, 0);
      EXPECT_LE(p.X, 100);
    }
  }
  EXPECT_NEAR(area, 8000, 1e-2);
}

TEST(TMultiTile, OnlyAlphaTrianglesAreTaken) {
  auto c = Grid2x2();
  TMultiTile* m = c->MultiTile();
  const TEffTriangle t{};
  EXPECT_THROW(m->AddColorTriangle(t, {}), EAbort);
  EXPECT_THROW(m->AddShadedTriangle(t, t), EAbort);
  EXPECT_THROW(m->AddColorTriangleEx(t, {}), EAbort);
  EXPECT_THROW(m->AddShadedTriangleEx(t, t), EAbort);
}

TEST(TEffController, TilesAreMadeOnFirstUseAndFreedWithTheGrid) {
  auto c = Grid2x2();
  TEffTile* tile = c->Tile(1, 1);
  EXPECT_EQ(c->Tile(1, 1), tile);
  EXPECT_EQ(c->TilesMade, 1);
  EXPECT_EQ(tile->Rect(), (TRect{50, 40, 100, 80}));
  EXPECT_EQ(c->GetBounds(), (TRect{0, 0, 100, 80}));
  EXPECT_THROW(c->Tile(2, 0), EAbort);
  EXPECT_THROW(c->Tile(0, -1), EAbort);
  c->SetGrid(std::vector<float>{0.5f, 30.7f}, std::vector<float>{1, 2, 3});
  EXPECT_EQ(c->ColumnCount(), 1);
  EXPECT_EQ(c->RowCount(), 2);
  EXPECT_EQ(c->Tile(0, 1)->Rect(), (TRect{0, 2, 30, 3}));
  EXPECT_EQ(c->TilesMade, 2);
  c->SetGrid({}, {});
  EXPECT_EQ(c->GetBounds(), TRect{});
}

// Random triangles over random grids: the pieces cover exactly the part of the
// triangle inside each cell (area from an independent clipper) and carry z as
// the triangle's own plane gives it.
TEST(TMultiTile, PiecesMatchTheClippedTrianglesOverRandomGrids) {
  std::mt19937 random(55);
  std::uniform_real_distribution<float> coordinate(-40, 240);
  for (int32_t round = 0; round < 200; ++round) {
    std::vector<float> cols{0}, rows{0};
    const int32_t nc = 1 + static_cast<int32_t>(random() % 4), nr = 1 + static_cast<int32_t>(random() % 4);
    for (int32_t i = 0; i < nc; ++i) cols.push_back(cols.back() + 10 + static_cast<float>(random() % 60));
    for (int32_t i = 0; i < nr; ++i) rows.push_back(rows.back() + 10 + static_cast<float>(random() % 60));
    auto c = MakeOwned<TRecordingController>(cols, rows);
    TPoint3F p[3];
    for (TPoint3F& q : p) q = Point3F(coordinate(random), coordinate(random), 0);
    // z = 2 x - 3 y + 7, a plane.
    for (TPoint3F& q : p) q.Z = 2 * q.X - 3 * q.Y + 7;
    Draw(c.Get(), {{p[0], p[1], p[2]}});
    for (int32_t col = 0; col < nc; ++col)
      for (int32_t row = 0; row < nr; ++row) {
        const std::vector<TPoint3F> clipped =
            ClipToRect({p[0], p[1], p[2]}, cols[static_cast<size_t>(col)], rows[static_cast<size_t>(row)],
                       cols[static_cast<size_t>(col) + 1], rows[static_cast<size_t>(row) + 1]);
        const double expected = clipped.size() >= 3 ? std::fabs(SignedArea(clipped)) : 0.0;
        double area = 0;
        for (const TRecordedTriangle& t : InCell(c.Get(), col, row)) {
          area += TriangleArea(t.Destination);
          for (const TPoint3F& q : t.Destination) {
            EXPECT_GE(q.X, cols[static_cast<size_t>(col)]);
            EXPECT_LE(q.X, cols[static_cast<size_t>(col) + 1]);
            EXPECT_GE(q.Y, rows[static_cast<size_t>(row)]);
            EXPECT_LE(q.Y, rows[static_cast<size_t>(row) + 1]);
            EXPECT_NEAR(q.Z, 2 * q.X - 3 * q.Y + 7, 0.05) << "round " << round;
          }
        }
        EXPECT_NEAR(area, expected, 1e-3 * (1 + expected)) << "round " << round << " cell " << col << "," << row;
      }
  }
}

// Triangles on a lattice that the grid lines share, so that many points lie on
// a line or a crossing, also beyond the grid: a polygon strictly inside one
// cell arrives there whole and alone; every point reaches each cell whose
// closed rectangle holds it (on a line both cells, on a crossing all four);
// each cell's pieces cover the clipped area and carry z on the plane.
TEST(T2DSeparator, PolygonsInsideACellArriveWholeAndPointsOnLinesReachEveryCellBeside) {
  std::mt19937 random(131);
  int32_t inside = 0, touching = 0;
  for (int32_t round = 0; round < 400; ++round) {
    std::vector<float> cols{0}, rows{0};
    const int32_t nc = 1 + static_cast<int32_t>(random() % 3), nr = 1 + static_cast<int32_t>(random() % 3);
    for (int32_t i = 0; i < nc; ++i) cols.push_back(cols.back() + static_cast<float>(2 + random() % 4));
    for (int32_t i = 0; i < nr; ++i) rows.push_back(rows.back() + static_cast<float>(2 + random() % 4));
    TOwned<T2DSeparator> splitter(New<T2DSeparator>(cols, rows));
    // Small triangles about a lattice point, so that many lie inside a cell.
    auto step = [&](int32_t count, int32_t first) {
      return static_cast<float>(static_cast<int32_t>(random() % static_cast<uint32_t>(count)) + first) * 0.5f;
    };
    const float bx = step(17, -2), by = step(17, -2);
    std::vector<TPoint3F> polygon(3);
    for (TPoint3F& q : polygon) {
      q = Point3F(bx + step(7, -3), by + step(7, -3), 0);
      q.Z = 2 * q.X - 3 * q.Y + 7;
    }
    // One orientation: the points by angle about their centre.
    TPoint3F centre{};
    for (const TPoint3F& q : polygon) centre = Point3F(centre.X + q.X, centre.Y + q.Y, 0);
    std::sort(polygon.begin(), polygon.end(), [&](const TPoint3F& a, const TPoint3F& b) {
      const float n = static_cast<float>(polygon.size());
      return std::atan2(a.Y * n - centre.Y, a.X * n - centre.X) < std::atan2(b.Y * n - centre.Y, b.X * n - centre.X);
    });
    splitter->AddPolygon(polygon);
    for (int32_t col = 0; col < nc; ++col)
      for (int32_t row = 0; row < nr; ++row) {
        const float x0 = cols[static_cast<size_t>(col)], x1 = cols[static_cast<size_t>(col) + 1];
        const float y0 = rows[static_cast<size_t>(row)], y1 = rows[static_cast<size_t>(row) + 1];
        const TCell& cell = splitter->GetCell(col, row);
        std::vector<TPoint3F> points;
        double area = 0;
        for (int32_t i = 0; i < cell.PieceCount(); ++i) {
          const std::span<const TPoint3F> piece = cell.Piece(i);
          points.insert(points.end(), piece.begin(), piece.end());
          if (piece.size() >= 3) area += std::fabs(SignedArea({piece.begin(), piece.end()}));
        }
        const bool strictlyInside = std::all_of(polygon.begin(), polygon.end(), [&](const TPoint3F& q) {
          return q.X > x0 && q.X < x1 && q.Y > y0 && q.Y < y1;
        });
        if (strictlyInside) {
          ++inside;
          ASSERT_EQ(cell.PieceCount(), 1) << "round " << round;
          const std::span<const TPoint3F> piece = cell.Piece(0);
          ASSERT_EQ(piece.size(), polygon.size()) << "round " << round;
          for (size_t k = 0; k < piece.size(); ++k) {
            EXPECT_EQ(piece[k].X, polygon[k].X);
            EXPECT_EQ(piece[k].Y, polygon[k].Y);
            EXPECT_EQ(piece[k].Z, polygon[k].Z);
          }
        }
        for (const TPoint3F& q : polygon) {
          if (q.X < x0 || q.X > x1 || q.Y < y0 || q.Y > y1) continue;
          touching += q.X == x0 || q.X == x1 || q.Y == y0 || q.Y == y1;
          EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const TPoint3F& p) { return p.X == q.X && p.Y == q.Y; }))
              << "round " << round << " cell " << col << "," << row << " lacks " << q.X << "," << q.Y;
        }
        for (const TPoint3F& p : points) {
          EXPECT_TRUE(p.X >= x0 && p.X <= x1 && p.Y >= y0 && p.Y <= y1) << "round " << round;
          EXPECT_NEAR(p.Z, 2 * p.X - 3 * p.Y + 7, 1e-4) << "round " << round;
        }
        const std::vector<TPoint3F> clipped = ClipToRect(polygon, x0, y0, x1, y1);
        const double expected = clipped.size() >= 3 ? std::fabs(SignedArea(clipped)) : 0.0;
        EXPECT_NEAR(area, expected, 1e-4) << "round " << round << " cell " << col << "," << row;
      }
  }
  // The lattice gives both kinds (with this seed 4 triangles inside a cell).
  EXPECT_GT(inside, 0);
  EXPECT_GT(touching, 100);
}

// Batches of random polygons over random grids against the walk as first
// written (kxSplitterReference.h), which has no shortcuts: every cell must hold
// the same pieces, point for point (bit for bit) and in the same order, since
// the tiles take the pieces as fans about their first points. Mostly
// triangles, as the effects send them, and some larger polygons; points are
// often on a lattice the grid lines share, on the outer edges or beyond the
// grid, and some polygons are degenerate (repeated points, a line, a point),
// huge (beyond the sentinels) or not finite (dropped by both). z lies on one
// plane, so every point must carry it; a batch of triangles must cover the
// area an independent clipper gives.
TEST(T2DSeparator, GivesThePiecesOfTheWalkAsFirstWrittenPointForPoint) {
  using splitter_reference::TPiece;
  std::mt19937 random(551);
  auto pick = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
  auto plane = [](float x, float y) { return static_cast<float>(0.5 * x - 0.25 * y + 3); };
  int32_t cases[5] = {};  // in one cell, in two, in more, not finite, huge
  for (int32_t round = 0; round < 1500; ++round) {
    std::vector<float> cols{static_cast<float>(pick(3)) * 0.5f}, rows{static_cast<float>(pick(3)) * 0.5f};
    const int32_t nc = 1 + pick(4), nr = 1 + pick(4);
    for (int32_t i = 0; i < nc; ++i) cols.push_back(cols.back() + static_cast<float>(1 + pick(8)) * 0.5f);
    for (int32_t i = 0; i < nr; ++i) rows.push_back(rows.back() + static_cast<float>(1 + pick(8)) * 0.5f);
    const float width = cols.back() - cols.front(), height = rows.back() - rows.front();
    auto coordinate = [&](float from, float extent) {
      switch (pick(8)) {
        case 0: return from + static_cast<float>(pick(3)) * extent * 0.5f;  // an outer edge or the middle
        case 1: return from - 1 - extent * static_cast<float>(random() % 100) / 100;  // beyond the grid
        case 2:
        case 3: return from + static_cast<float>(pick(static_cast<uint32_t>(4 * extent) + 1)) * 0.25f;  // the lattice
        default: return from + extent * static_cast<float>(random() % 10000) / 10000;
      }
    };
    std::vector<TPiece> polygons;
    TOwned<T2DSeparator> splitter(New<T2DSeparator>(cols, rows));
    bool triangles = true, onPlane = true;
    for (int32_t count = 1 + pick(6); count > 0; --count) {
      const int32_t kind = pick(40);
      const size_t n = kind < 30 ? 3 : kind < 36 ? static_cast<size_t>(4 + pick(5)) : static_cast<size_t>(9 + pick(5));
      TPiece polygon(n);
      // Small polygons about a point, so that many lie inside a cell, and large ones.
      const bool small = pick(2) == 0;
      const float cx = coordinate(cols.front(), width), cy = coordinate(rows.front(), height);
      for (TPoint3F& p : polygon) {
        p.X = small ? cx + static_cast<float>(pick(9) - 4) * 0.25f : coordinate(cols.front(), width);
        p.Y = small ? cy + static_cast<float>(pick(9) - 4) * 0.25f : coordinate(rows.front(), height);
      }
      switch (pick(12)) {
        case 0: polygon[1] = polygon[0]; break;  // a repeated point
        case 1: for (TPoint3F& p : polygon) p.Y = polygon[0].Y; break;  // a line
        case 2: for (TPoint3F& p : polygon) p = polygon[0]; break;  // a point
        default: break;
      }
      for (TPoint3F& p : polygon) p.Z = plane(p.X, p.Y);
      const int32_t special = pick(30);
      if (special == 0) {
        polygon[static_cast<size_t>(pick(static_cast<uint32_t>(n)))].Y = std::numeric_limits<float>::quiet_NaN();
        ++cases[3];
      } else if (special == 1) {
        polygon[static_cast<size_t>(pick(static_cast<uint32_t>(n)))].X = -std::numeric_limits<float>::infinity();
        ++cases[3];
      } else if (special == 2) {
        // At and beyond the sentinels: z stays what it was, off the plane.
        const float huge[] = {3.4e38f, -3.4e38f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
        polygon[static_cast<size_t>(pick(static_cast<uint32_t>(n)))].X = huge[pick(4)];
        ++cases[4];
      }
      const bool finite = std::all_of(polygon.begin(), polygon.end(), [](const TPoint3F& p) {
        return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
      });
      if (finite) polygons.push_back(polygon);
      onPlane = onPlane && special != 2;
      triangles = triangles && onPlane && n == 3;
      splitter->AddPolygon(polygon);
      int32_t columnsMet = 0, rowsMet = 0;
      for (size_t i = 0; i + 1 < cols.size(); ++i)
        columnsMet += std::any_of(polygon.begin(), polygon.end(), [&](const TPoint3F& p) { return p.X >= cols[i] && p.X <= cols[i + 1]; });
      for (size_t i = 0; i + 1 < rows.size(); ++i)
        rowsMet += std::any_of(polygon.begin(), polygon.end(), [&](const TPoint3F& p) { return p.Y >= rows[i] && p.Y <= rows[i + 1]; });
      const int32_t cellsMet = columnsMet * rowsMet;
      if (finite && special != 2) ++cases[cellsMet <= 1 ? 0 : cellsMet == 2 ? 1 : 2];
    }
    const auto expected = splitter_reference::Split(cols, rows, polygons);
    for (int32_t row = 0; row < nr; ++row)
      for (int32_t col = 0; col < nc; ++col) {
        const TCell& cell = splitter->GetCell(col, row);
        const auto& pieces = expected[static_cast<size_t>(row)][static_cast<size_t>(col)];
        ASSERT_EQ(cell.PieceCount(), static_cast<int32_t>(pieces.size())) << "round " << round << " cell " << col << "," << row;
        double area = 0;
        for (int32_t i = 0; i < cell.PieceCount(); ++i) {
          const std::span<const TPoint3F> piece = cell.Piece(i);
          const TPiece& want = pieces[static_cast<size_t>(i)];
          ASSERT_EQ(piece.size(), want.size()) << "round " << round << " cell " << col << "," << row << " piece " << i;
          for (size_t k = 0; k < piece.size(); ++k) {
            EXPECT_EQ(std::memcmp(&piece[k], &want[k], sizeof(TPoint3F)), 0)
                << "round " << round << " cell " << col << "," << row << " piece " << i << " point " << k << ": "
                << piece[k].X << "," << piece[k].Y << "," << piece[k].Z << " against " << want[k].X << "," << want[k].Y
                << "," << want[k].Z;
            if (onPlane) {
              EXPECT_NEAR(piece[k].Z, plane(piece[k].X, piece[k].Y), 1e-4) << "round " << round;
            }
          }
          if (piece.size() >= 3) area += std::fabs(SignedArea({piece.begin(), piece.end()}));
        }
        if (!triangles) continue;
        double clippedArea = 0;
        for (const TPiece& polygon : polygons) {
          const std::vector<TPoint3F> clipped =
              ClipToRect(polygon, cols[static_cast<size_t>(col)], rows[static_cast<size_t>(row)],
                         cols[static_cast<size_t>(col) + 1], rows[static_cast<size_t>(row) + 1]);
          if (clipped.size() >= 3) clippedArea += std::fabs(SignedArea(clipped));
        }
        EXPECT_NEAR(area, clippedArea, 1e-4 * (1 + clippedArea)) << "round " << round << " cell " << col << "," << row;
      }
  }
  // Every kind came up often.
  for (int32_t k = 0; k < 5; ++k) EXPECT_GT(cases[k], 100) << "kind " << k;
}

// Triangles across one grid line at the extremes of single precision: spans
// of a denormal or two (whose inverses single precision cannot hold), ends
// whose differences it cannot hold, z at the largest finite values, lines at
// denormals and near the sentinels, along either axis. The pieces must be the
// walk's as first written, point for point. The other axis has one cell over
// all of the values it is given, which no crossing point rounds its way out of.
TEST(T2DSeparator, CutsAtTheExtremesOfSinglePrecisionAsTheWalkAsFirstWritten) {
  using splitter_reference::TPiece;
  const float max = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<float> lines{-3e38f, -7.5f, -1e-40f, -tiny, tiny, 3 * tiny, 1.2e-38f, 1e20f, 3e38f};
  const std::vector<float> whole{-3.4e38f, 3.4e38f};
  std::mt19937 random(1912);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto anyFinite = [&](float limit) {
    for (;;) {
      const uint32_t bits = static_cast<uint32_t>(random());
      float v;
      std::memcpy(&v, &bits, sizeof v);
      if (std::fabs(v) <= limit) return v;
    }
  };
  // On the split axis: beside line j by one step or inside a cell beside it, or
  // anywhere between the first line and the last.
  auto along = [&](size_t j) {
    const float e = lines[j], before = j > 0 ? lines[j - 1] : -3.4e38f;
    const float after = j + 1 < lines.size() ? lines[j + 1] : 3.4e38f;
    const bool below = pick(2) == 0;
    const float lo = below ? before : e, hi = below ? e : after;
    switch (pick(3)) {
      case 0: return std::nextafter(e, below ? -max : max);
      case 1: {
        const double share = (static_cast<double>(pick(1000)) + 0.5) / 1000;
        const float v = static_cast<float>(lo + (static_cast<double>(hi) - lo) * share);
        return lo < v && v < hi ? v : std::nextafter(lo, max);
      }
      default: return anyFinite(3e38f);
    }
  };
  auto value = [&](float limit) {
    const float extremes[] = {max, -max, 3e38f, -3e38f, tiny, -tiny, 0.0f, -0.0f, 1.0f};
    const float v = extremes[pick(std::size(extremes))];
    return pick(2) == 0 && std::fabs(v) <= limit ? v : anyFinite(limit);
  };
  // 2i + 2 strictly inside cell i, odd on a line.
  auto code = [&lines](float v) {
    int32_t c = 0;
    for (float e : lines) c += (e < v) + (e <= v);
    return c;
  };
  int32_t acrossOne = 0;
  for (int32_t round = 0; round < 2000; ++round) {
    const bool alongY = round % 2 != 0;
    const std::vector<float>& cols = alongY ? whole : lines;
    const std::vector<float>& rows = alongY ? lines : whole;
    TOwned<T2DSeparator> splitter(New<T2DSeparator>(cols, rows));
    std::vector<TPiece> triangles;
    for (int32_t count = 1 + static_cast<int32_t>(pick(6)); count > 0; --count) {
      TPiece t(3);
      int32_t low = std::numeric_limits<int32_t>::max(), high = 0;
      bool onLine = false;
      const size_t line = pick(lines.size());
      for (TPoint3F& p : t) {
        const float a = along(line), b = value(3e38f);
        p = alongY ? Point3F(b, a, value(max)) : Point3F(a, b, value(max));
        low = std::min(low, code(a));
        high = std::max(high, code(a));
        onLine = onLine || (code(a) & 1) != 0;
      }
      acrossOne += !onLine && high - low == 2;
      triangles.push_back(t);
      splitter->AddPolygon(t);
    }
    const auto expected = splitter_reference::Split(cols, rows, triangles);
    for (int32_t row = 0; row + 1 < static_cast<int32_t>(rows.size()); ++row)
      for (int32_t col = 0; col + 1 < static_cast<int32_t>(cols.size()); ++col) {
        const TCell& cell = splitter->GetCell(col, row);
        const auto& pieces = expected[static_cast<size_t>(row)][static_cast<size_t>(col)];
        ASSERT_EQ(cell.PieceCount(), static_cast<int32_t>(pieces.size())) << "round " << round << " cell " << col << "," << row;
        for (int32_t i = 0; i < cell.PieceCount(); ++i) {
          const std::span<const TPoint3F> piece = cell.Piece(i);
          const TPiece& want = pieces[static_cast<size_t>(i)];
          ASSERT_EQ(piece.size(), want.size()) << "round " << round << " cell " << col << "," << row << " piece " << i;
          for (size_t k = 0; k < piece.size(); ++k)
            EXPECT_EQ(std::memcmp(&piece[k], &want[k], sizeof(TPoint3F)), 0)
                << "round " << round << " cell " << col << "," << row << " piece " << i << " point " << k << ": "
                << piece[k].X << "," << piece[k].Y << "," << piece[k].Z << " against " << want[k].X << "," << want[k].Y
                << "," << want[k].Z;
        }
      }
  }
  EXPECT_GT(acrossOne, 1500);
}

// The fans of a cell, whatever its pieces' sizes, follow each piece about its
// first point: pieces of every size from none to seven points in one cell (a
// point on a grid line leaves one or two in a cell beside), and a cell of
// pieces that hold three points each on average without being triangles.
TEST(ForEachFanTriangle, VisitsEveryPieceAsAFanAboutItsFirstPoint) {
  const std::vector<std::vector<int32_t>> cases = {
      {3, 3, 3}, {3, 4, 5, 3}, {1, 3, 2, 4}, {4, 2, 3}, {5, 1, 3}, {7, 3, 1, 1, 6}, {2, 3}, {3, 2}, {1}, {}};
  for (const std::vector<int32_t>& sizes : cases) {
    TCell cell;
    std::vector<std::array<int32_t, 3>> expected;
    int32_t next = 0;
    for (int32_t size : sizes) {
      for (int32_t k = 0; k < size; ++k) cell.AddPoint(Point3F(static_cast<float>(next + k), 0, 0));
      cell.ClosePolygon();
      for (int32_t k = 2; k < size; ++k) expected.push_back({next, next + k - 1, next + k});
      next += size;
    }
    std::vector<std::array<int32_t, 3>> visited;
    ForEachFanTriangle(cell, [&](const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
      visited.push_back({static_cast<int32_t>(a.X), static_cast<int32_t>(b.X), static_cast<int32_t>(c.X)});
    });
    EXPECT_EQ(visited, expected) << "pieces of " << ::testing::PrintToString(sizes) << " points";
  }
}

TEST(TXSeparator, NeedsACell) { EXPECT_THROW(MakeOwned<TXSeparator>(std::vector<float>{1}), EAbort); }

}  // namespace
