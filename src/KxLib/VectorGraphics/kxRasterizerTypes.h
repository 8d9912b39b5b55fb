// The types of the outline rasteriser: paths (what every producer of outlines
// in the text stack fills), the edges of an outline and the span callback.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kxMethod.h"

// The commands of path points.
enum : int32_t {
  PathMove = 0,       // starts a new figure at this point
  PathLine = 1,       // straight segment from the current point to this point
  PathQuadratic = 2,  // this point is the control point, the next one the end point
  PathCubic = 3,      // this point and the next are the control points, the one after the end point
  PathEndFigure = 9,  // the figure is finished; the next point must be a move
};

struct TPathPoint {
  float X = 0, Y = 0;  // pixels
  int32_t Command = PathMove;
};

struct TPath {
  std::vector<TPathPoint> Points;  // may be longer than Count
  int32_t Count = 0;               // points in use
};

// One edge of an outline, in 28.4 fixed point (pixels times 16). The height is
// kept in 64 bits: the ends of an edge may lie at both ends of the 32-bit range.
struct TOutlineEdge {
  int32_t XTop = 0;    // x of the upper end
  int32_t YTop = 0;    // y of the upper end
  int32_t X = 0;       // x at the current sub-scanline (written by the scan converter)
  int64_t Height = 0;  // in 1/16 pixel
  float Slope = 0;     // x change per 1/16 pixel of y; 0 for a horizontal edge
  int32_t Dir = 0;     // -1 when drawn upwards, +1 otherwise
};
using TDynOutlineItemArray = std::vector<TOutlineEdge>;

class TOutline;
// Called once per finished pixel row that has coverage: row y, the first and
// last column touched (inclusive) and the coverage row (one value per column
// of the converted width, 0..256; columns outside minX..maxX are 0).
using TSpanEvent = TMethod<void(TOutline* sender, int32_t y, int32_t minX, int32_t maxX, std::span<const uint16_t> coverage)>;
