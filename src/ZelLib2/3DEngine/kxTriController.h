// The receiving side of every transition mesh. A grid controller owns one tile
// receiver per cell of the grid of render-target tiles (made on first use); the
// whole-grid receiver takes alpha triangles in screen coordinates anywhere,
// cuts them along the grid lines and hands every piece, as a fan of triangles,
// to the tile of its cell. The masks emit through the whole-grid receiver; the
// 3-D effects address the cell tiles directly.
//
// All of it runs on the thread that draws the frame (the engine thread, under
// the draw lock); nothing here is shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kxGeometry.h"
#include "kxTriangler2.h"
#include "qpTypes.h"

class TEffController;

using TEffTriangle = std::array<TPoint3F, 3>;
using TEffColors = std::array<uint32_t, 3>;  // ARGB

// One cell's receiver. Between BeginBatch and EndBatch it takes triangles:
// - AddAlphaTriangle: x, y on the screen, z the alpha 0..255;
// - AddColorTriangle: x, y on the screen (z unused) with a colour per vertex;
// - AddShadedTriangle: a textured triangle in the screen plane; source x, y the
//   texture point (screen coordinates of the rendered slide), z its grey shade;
// - AddColorTriangleEx: a triangle at 3-D destination points with colours;
// - AddShadedTriangleEx: a textured triangle at 3-D destination points, sources
//   as for AddShadedTriangle.
class TEffTile : public TCommonObject {
public:
  TEffTile(TEffController* owner, const TRect& rect, int32_t column, int32_t row)
      : FOwner(owner), FRect(rect), FColumn(column), FRow(row) {}

  virtual void BeginBatch(bool textured, bool alternativeBlend) = 0;
  virtual void AddAlphaTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) = 0;
  virtual void AddColorTriangle(const TEffTriangle& points, const TEffColors& colors) = 0;
  virtual void AddShadedTriangle(const TEffTriangle& source, const TEffTriangle& destination) = 0;
  virtual void AddColorTriangleEx(const TEffTriangle& destination, const TEffColors& colors) = 0;
  virtual void AddShadedTriangleEx(const TEffTriangle& source, const TEffTriangle& destination) = 0;
  virtual void EndBatch() = 0;

  TEffController* Owner() const { return FOwner; }
  const TRect& Rect() const { return FRect; }
  int32_t Column() const { return FColumn; }
  int32_t Row() const { return FRow; }

private:
  TEffController* FOwner;
  TRect FRect;
  int32_t FColumn, FRow;
};

class TMultiTile;

class TEffController : public TCommonObject {
public:
  // Frees every tile, then takes the grid: column count = column edges - 1,
  // row count = row edges - 1 (edges ascending).
  void SetGrid(std::span<const float> columnEdges, std::span<const float> rowEdges);
  // The tile of the cell, made on first use; a cell outside the grid is an
  // assertion.
  TEffTile* Tile(int32_t column, int32_t row);
  // The whole-grid receiver, made on first use.
  TMultiTile* MultiTile();
  // The grid's outer edges, truncated; empty without a grid.
  TRect GetBounds() const;
  // Frees every tile and the whole-grid receiver.
  void ClearTiles();
  virtual TRect GetClipRect() = 0;

  int32_t ColumnCount() const { return FColumnCount; }
  int32_t RowCount() const { return FRowCount; }
  const std::vector<float>& ColumnEdges() const { return FColumnEdges; }
  const std::vector<float>& RowEdges() const { return FRowEdges; }
  // The pixel rectangle of a cell, truncated (column and row inside the grid).
  TRect CellRect(int32_t column, int32_t row) const;

protected:
  virtual TEffTile* CreateTile(const TRect& rect, int32_t column, int32_t row) = 0;
  void Dispose() override;

private:
  TOwned<TMultiTile> FMultiTile;
  std::vector<float> FColumnEdges, FRowEdges;
  int32_t FColumnCount = 0, FRowCount = 0;
  std::vector<std::vector<TOwned<TEffTile>>> FTiles;  // [column][row]
};

// Takes alpha triangles anywhere on the grid; EndBatch hands the pieces to the
// cell tiles, each cell opening and closing a batch even without pieces.
class TMultiTile : public TEffTile {
public:
  explicit TMultiTile(TEffController* controller);

  void BeginBatch(bool textured, bool alternativeBlend) override;
  void AddAlphaTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) override;
  // Only alpha triangles are taken: the others are the assertion "Not Supported Yet".
  void AddColorTriangle(const TEffTriangle& points, const TEffColors& colors) override;
  void AddShadedTriangle(const TEffTriangle& source, const TEffTriangle& destination) override;
  void AddColorTriangleEx(const TEffTriangle& destination, const TEffColors& colors) override;
  void AddShadedTriangleEx(const TEffTriangle& source, const TEffTriangle& destination) override;
  void EndBatch() override;

protected:
  void Dispose() override;

private:
  TEffController* FController;
  TOwned<T2DSeparator> FSplitter;
};
