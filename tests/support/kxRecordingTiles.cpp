/*
 * Records the triangles drawn into a grid of tiles instead of painting them. Each tile gathers its
 * calls in a batch of its own between BeginBatch and EndBatch, then hands the batch to the
 * controller, whose list thus follows the order in which batches end. The controller can filter
 * the recorded triangles by kind or send recorded batches through its tiles again.
 */
#include "kxRecordingTiles.h"

TRecordingTile::TRecordingTile(TRecordingController* owner, const TRect& rect, int32_t column, int32_t row)
    : TEffTile(owner, rect, column, row), FRecorder(owner) {}

void TRecordingTile::BeginBatch(bool textured, bool alternativeBlend) {
  // Batches of one tile do not nest; different tiles may have theirs open at the same time.
  KX_ASSERT(!FOpen);
  FOpen = true;
  FBatch = TRecordedBatch{Column(), Row(), textured, alternativeBlend, {}};
}

void TRecordingTile::Add(TTileCall kind, const TEffTriangle& source, const TEffTriangle& destination,
                         const TEffColors& colors) {
  KX_ASSERT(FOpen);
  ++FRecorder->TriangleCount;
  // The count goes up even when Keep is off, so a run can be counted without storing its
  // triangles.
  if (FRecorder->Keep) FBatch.Triangles.push_back(TRecordedTriangle{kind, source, destination, colors});
}

void TRecordingTile::AddAlphaTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  Add(TTileCall::Alpha, {a, b, c}, {a, b, c}, {});
}
void TRecordingTile::AddColorTriangle(const TEffTriangle& points, const TEffColors& colors) {
  Add(TTileCall::Color, points, points, colors);
}
void TRecordingTile::AddShadedTriangle(const TEffTriangle& source, const TEffTriangle& destination) {
  Add(TTileCall::Shaded, source, destination, {});
}
void TRecordingTile::AddColorTriangleEx(const TEffTriangle& destination, const TEffColors& colors) {
  // This call has no source points, so the destination fills both fields of the record.
  Add(TTileCall::ColorEx, destination, destination, colors);
}
void TRecordingTile::AddShadedTriangleEx(const TEffTriangle& source, const TEffTriangle& destination) {
  Add(TTileCall::ShadedEx, source, destination, {});
}

void TRecordingTile::EndBatch() {
  KX_ASSERT(FOpen);
  FOpen = false;
  if (FRecorder->Keep) FRecorder->Batches.push_back(std::move(FBatch));
  // A moved-from batch has no promised content, so the tile goes back to an empty one.
  FBatch = TRecordedBatch{};
}

TRecordingController::TRecordingController(const std::vector<float>& columnEdges, const std::vector<float>& rowEdges) {
  SetGrid(columnEdges, rowEdges);
  // Needs the grid set first; the clip then starts as the whole bounds.
  Clip = GetBounds();
}

TRecordingController* TRecordingController::Uniform(int32_t width, int32_t height, int32_t columns, int32_t rows) {
  std::vector<float> c, r;
  // One edge more than columns, multiplied in 64 bits before the division so that rounding does
  // not add up: width 100 in 3 columns gives 0, 33, 66, 100.
  for (int32_t i = 0; i <= columns; ++i) c.push_back(static_cast<float>(static_cast<int64_t>(width) * i / columns));
  for (int32_t i = 0; i <= rows; ++i) r.push_back(static_cast<float>(static_cast<int64_t>(height) * i / rows));
  return New<TRecordingController>(c, r);
}

TEffTile* TRecordingController::CreateTile(const TRect& rect, int32_t column, int32_t row) {
  ++TilesMade;
  return New<TRecordingTile>(this, rect, column, row);
}

std::vector<TRecordedTriangle> TRecordingController::Triangles() const {
  std::vector<TRecordedTriangle> all;
  for (const TRecordedBatch& b : Batches) all.insert(all.end(), b.Triangles.begin(), b.Triangles.end());
  return all;
}

std::vector<TRecordedTriangle> TRecordingController::Triangles(TTileCall kind) const {
  std::vector<TRecordedTriangle> some;
  for (const TRecordedBatch& b : Batches)
    for (const TRecordedTriangle& t : b.Triangles)
      if (t.Kind == kind) some.push_back(t);
  return some;
}

void TRecordingController::Replay(const std::vector<TRecordedBatch>& batches) {
  for (const TRecordedBatch& b : batches) {
    // The column and row come from the recording, so this grid must have a tile at each recorded
    // place.
    TEffTile* tile = Tile(b.Column, b.Row);
    tile->BeginBatch(b.Textured, b.AlternativeBlend);
    for (const TRecordedTriangle& t : b.Triangles) switch (t.Kind) {
        case TTileCall::Alpha: tile->AddAlphaTriangle(t.Source[0], t.Source[1], t.Source[2]); break;
        case TTileCall::Color: tile->AddColorTriangle(t.Source, t.Colors); break;
        case TTileCall::Shaded: tile->AddShadedTriangle(t.Source, t.Destination); break;
        case TTileCall::ColorEx: tile->AddColorTriangleEx(t.Destination, t.Colors); break;
        case TTileCall::ShadedEx: tile->AddShadedTriangleEx(t.Source, t.Destination); break;
      }
    tile->EndBatch();
  }
}
