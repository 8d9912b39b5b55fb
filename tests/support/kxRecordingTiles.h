// A grid controller whose tiles record what the transition meshes hand them:
// every batch (cell, textured and alternative-blend flags) with its triangles.
// Opening an open batch or closing a closed one is an assertion, as on the
// device. Used by the tests of the masks, the 3-D effects and the effecters.
#pragma once

#include <cstdint>
#include <vector>

#include "kxTriController.h"

enum class TTileCall { Alpha, Color, Shaded, ColorEx, ShadedEx };

struct TRecordedTriangle {
  TTileCall Kind = TTileCall::Alpha;
  TEffTriangle Source{};       // texture points with shades (alpha triangles: the points)
  TEffTriangle Destination{};  // where the triangle is drawn
  TEffColors Colors{};
};

struct TRecordedBatch {
  int32_t Column = 0, Row = 0;
  bool Textured = false, AlternativeBlend = false;
  std::vector<TRecordedTriangle> Triangles;
};

class TRecordingController;

class TRecordingTile : public TEffTile {
public:
  TRecordingTile(TRecordingController* owner, const TRect& rect, int32_t column, int32_t row);

  void BeginBatch(bool textured, bool alternativeBlend) override;
  void AddAlphaTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) override;
  void AddColorTriangle(const TEffTriangle& points, const TEffColors& colors) override;
  void AddShadedTriangle(const TEffTriangle& source, const TEffTriangle& destination) override;
  void AddColorTriangleEx(const TEffTriangle& destination, const TEffColors& colors) override;
  void AddShadedTriangleEx(const TEffTriangle& source, const TEffTriangle& destination) override;
  void EndBatch() override;

private:
  void Add(TTileCall kind, const TEffTriangle& source, const TEffTriangle& destination, const TEffColors& colors);
  TRecordingController* FRecorder;
  bool FOpen = false;
  TRecordedBatch FBatch;
};

class TRecordingController : public TEffController {
public:
  // The grid's edges; the clip rectangle starts as the grid's bounds.
  TRecordingController(const std::vector<float>& columnEdges, const std::vector<float>& rowEdges);
  // A columns x rows grid of equal cells over width x height pixels from (0, 0).
  static TRecordingController* Uniform(int32_t width, int32_t height, int32_t columns, int32_t rows);

  TRect GetClipRect() override { return Clip; }

  // Every closed batch in order.
  std::vector<TRecordedBatch> Batches;
  TRect Clip;
  int32_t TilesMade = 0;
  // Every triangle handed to a tile is counted; with Keep false nothing is
  // recorded (the benchmarks measure the meshes, not the record).
  bool Keep = true;
  int64_t TriangleCount = 0;

  // The triangles of every batch, in order.
  std::vector<TRecordedTriangle> Triangles() const;
  std::vector<TRecordedTriangle> Triangles(TTileCall kind) const;
  void ClearRecord() { Batches.clear(); }
  // Hands recorded batches to this controller's tiles again.
  void Replay(const std::vector<TRecordedBatch>& batches);

protected:
  TEffTile* CreateTile(const TRect& rect, int32_t column, int32_t row) override;
};
