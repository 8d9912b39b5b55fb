// The outline of a polygon and its scan converter.
//
// TOutline keeps the edges of one or more closed figures in 28.4 fixed point.
// TRasterizer converts them with 16 x 16 sub-samples per pixel and hands one
// row of coverage values (sub-samples covered, 0..256) at a time to the
// outline's OnSpan. Only sub-scanlines that hold edges are visited; every pixel
// row is reported at most once, and never carries coverage of another row.
//
// Everything runs on the caller's thread; both objects keep their arrays
// between uses, so after the first glyphs nothing is allocated while filling.
#pragma once

#include <cstdint>
#include <vector>

#include "kxGeometry.h"
#include "kxRasterizerTypes.h"
#include "kxSort2.h"
#include "qpTypes.h"

class TOutline : public TCommonObject {
public:
  // A new outline is closed.
  TOutline() = default;

  // Count = 0 and closed; the arrays are kept.
  void Reset();
  // Starts a figure at point (pixels); an open figure is closed first.
  void MoveTo(const TPointF& point);
  // Adds the edge from the current point to point. Horizontal and zero-length
  // edges are not kept. Asserts an open figure.
  void AddPoint(const TPointF& point);
  // Closes the open figure and sorts the edges by their top.
  void Close();

  int32_t Count() const { return FCount; }
  bool Closed() const { return FClosed; }
  const TOutlineEdge& Edge(int32_t i) const { return FEdges[static_cast<size_t>(i)]; }
  TOutlineEdge& Edge(int32_t i) { return FEdges[static_cast<size_t>(i)]; }
  // Edge indexes ordered by YTop, valid after Close.
  int32_t SortedEdge(int32_t k) const { return FSorted[static_cast<size_t>(k)]; }

  bool EvenOdd = false;  // fill rule: even-odd, else non-zero winding
  TSpanEvent OnSpan;

private:
  // The edge from LastPoint to p (28.4) into the next slot; the current point becomes p.
  void AddEdge(TPoint p);
  // Orders two entries of Sorted by the tops of their edges.
  static int32_t CompareSortedTops(void* self, int32_t i, int32_t j);

  TDynOutlineItemArray FEdges;
  int32_t FCount = 0;
  bool FClosed = true;
  TPointF FStartPoint;  // first point of the open figure, pixels
  TPoint FLastPoint;    // the current point, 28.4
  std::vector<int32_t> FSorted;
};

// A coordinate in pixels as 28.4: the nearest integer to c x 16 (ties to even),
// within -2147483647..2147483647; NaN gives 0.
int32_t ToFixed28_4(float c);

class TRasterizer : public TCommonObject {
public:
  TRasterizer();

  // Reports the coverage of the outline's rows 0..height-1 and columns
  // 0..width-1 through its OnSpan. Nothing when OnSpan is not assigned, the
  // outline has no edges or the size is empty. Only the rows and cells the
  // outline covers are visited, so the cost does not grow with the size.
  void Rasterize(TOutline* outline, int32_t width, int32_t height);

private:
  // Fills the span that ends at the active edge; false when the edge lies at or
  // right of the width (the rest of the sub-scanline is outside).
  bool FillSpan(const TOutlineEdge& edge);
  void EmitRow();
  // Takes the edges that start at or above sub-scanline j into the active list
  // and steps every active edge to j, dropping those that end; returns how many entered.
  int32_t UpdateActive(int64_t j, int32_t& next, int64_t& nextTop);

  static int32_t CompareActive(void* self, int32_t i, int32_t j);
  static void ExchangeActive(void* self, int32_t i, int32_t j);

  TSortCallbacks FSortCallbacks;
  TOutline* FOutline = nullptr;
  std::vector<int32_t> FActive;
  int32_t FActiveCount = 0;
  std::vector<uint16_t> FCoverage;  // never shrunk; all 0 between calls
  bool FCoverageDirty = false;      // a call did not end: cells may be left
  int32_t FWidth = 0;
  int32_t FWidthSub = 0;
  int32_t FSpanX = 0;
  int32_t FWinding = 0;
  int32_t FOpeningDir = 0;  // the direction of the edge that opened the current region
  int32_t FMinPixel = 0;
  int32_t FMaxPixel = 0;
  int32_t FCoverageRow = 0;  // the pixel row the coverage belongs to
  int32_t FRuleMask = -1;    // 1 for even-odd, -1 for non-zero
};
