/*
 * Divides screen-space alpha triangles among the tiles of a grid and makes those tiles on demand.
 * SetGrid comes first, because tiles and the whole-grid receiver take their rectangles and edges
 * from the grid as it is when they are made; a new grid discards them all. In a batch, the
 * receiver collects triangles in its splitter, and EndBatch then passes each cell's pieces to that
 * cell's tile.
 */
#include "kxTriController.h"

#include "kxSaturate.h"

// --- TEffController ---------------------------------------------------------------

void TEffController::SetGrid(std::span<const float> columnEdges, std::span<const float> rowEdges) {
  // Must run before the counts change, since ClearTiles walks the rows of the old grid.
  ClearTiles();
  // Edges {0, 256, 512} make two columns and a single edge makes none. Without the empty test the
  // count would be -1, which becomes a huge size in the resize below.
  FColumnCount = columnEdges.empty() ? 0 : static_cast<int32_t>(columnEdges.size()) - 1;
  FRowCount = rowEdges.empty() ? 0 : static_cast<int32_t>(rowEdges.size()) - 1;
  FColumnEdges.assign(columnEdges.begin(), columnEdges.end());
  FRowEdges.assign(rowEdges.begin(), rowEdges.end());
  FTiles.clear();
  FTiles.resize(static_cast<size_t>(FColumnCount));
  for (auto& column : FTiles) column.resize(static_cast<size_t>(FRowCount));
}

TRect TEffController::CellRect(int32_t column, int32_t row) const {
  // Neighbours truncate the same shared edge, so they meet without gap or overlap: edges 0, 170.6,
  // 341.3 give 0..170 and 170..341. Indices are not checked here.
  return TRect{TruncToInt32(FColumnEdges[static_cast<size_t>(column)]), TruncToInt32(FRowEdges[static_cast<size_t>(row)]),
               TruncToInt32(FColumnEdges[static_cast<size_t>(column) + 1]),
               TruncToInt32(FRowEdges[static_cast<size_t>(row) + 1])};
}

TEffTile* TEffController::Tile(int32_t column, int32_t row) {
  // The unsigned cast turns -1 into 4294967295, so one comparison rejects both ends of the range.
  KX_ASSERT(static_cast<uint32_t>(column) < static_cast<uint32_t>(FColumnCount) &&
            static_cast<uint32_t>(row) < static_cast<uint32_t>(FRowCount));
  TOwned<TEffTile>& tile = FTiles[static_cast<size_t>(column)][static_cast<size_t>(row)];
  if (!tile) tile.Reset(CreateTile(CellRect(column, row), column, row));
  return tile.Get();
}

TMultiTile* TEffController::MultiTile() {
  if (!FMultiTile) FMultiTile.Reset(New<TMultiTile>(this));
  return FMultiTile.Get();
}

TRect TEffController::GetBounds() const {
  // Keeps front and back from being called on empty edge lists.
  if (FColumnCount <= 0 || FRowCount <= 0) return TRect{};
  return TRect{TruncToInt32(FColumnEdges.front()), TruncToInt32(FRowEdges.front()), TruncToInt32(FColumnEdges.back()),
               TruncToInt32(FRowEdges.back())};
}

void TEffController::ClearTiles() {
  // Only the slots are emptied; the grid stays, so Tile can make them again.
  for (int32_t r = 0; r < FRowCount; ++r)
    for (auto& column : FTiles)
      if (static_cast<size_t>(r) < column.size()) column[static_cast<size_t>(r)].Reset();
  FMultiTile.Reset();
}

void TEffController::Dispose() {
  // Tiles hold a plain pointer to their controller, so they go while it is still whole.
  ClearTiles();
  TCommonObject::Dispose();
}

// --- TMultiTile -------------------------------------------------------------------

namespace {
TEffController* CheckedController(TEffController* controller) {
  KX_ASSERT(controller != nullptr);
  return controller;
}
}  // namespace

TMultiTile::TMultiTile(TEffController* controller)
    : TEffTile(CheckedController(controller), controller->GetBounds(), 0, 0), FController(controller) {
  FSplitter.Reset(New<T2DSeparator>(controller->ColumnEdges(), controller->RowEdges()));
}

void TMultiTile::Dispose() {
  FSplitter.Reset();
  TEffTile::Dispose();
}

// Both flags are ignored; EndBatch opens the cell tiles with fixed ones.
void TMultiTile::BeginBatch(bool, bool) { FSplitter->ResetCells(); }

void TMultiTile::AddAlphaTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  FSplitter->AddTriangle(a, b, c);
}

void TMultiTile::AddColorTriangle(const TEffTriangle&, const TEffColors&) { KX_ASSERT_MSG(false, "Not Supported Yet"); }
void TMultiTile::AddShadedTriangle(const TEffTriangle&, const TEffTriangle&) { KX_ASSERT_MSG(false, "Not Supported Yet"); }
void TMultiTile::AddColorTriangleEx(const TEffTriangle&, const TEffColors&) { KX_ASSERT_MSG(false, "Not Supported Yet"); }
void TMultiTile::AddShadedTriangleEx(const TEffTriangle&, const TEffTriangle&) {
  KX_ASSERT_MSG(false, "Not Supported Yet");
}

void TMultiTile::EndBatch() {
  for (int32_t r = 0; r < FController->RowCount(); ++r)
    for (int32_t c = 0; c < FController->ColumnCount(); ++c) {
      TEffTile* tile = FController->Tile(c, r);
      tile->BeginBatch(true, false);
      // A piece cut at grid lines can have more than three corners; as a fan, a four-cornered one
      // becomes two triangles.
      ForEachFanTriangle(FSplitter->GetCell(c, r), [tile](const TPoint3F& a, const TPoint3F& b, const TPoint3F& p) {
        tile->AddAlphaTriangle(a, b, p);
      });
      tile->EndBatch();
    }
  // If a tile throws before this, the leftover pieces are dropped by the next BeginBatch.
  FSplitter->ResetCells();
}
