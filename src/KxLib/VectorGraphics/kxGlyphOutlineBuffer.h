// The reader of the outline buffer that the system's glyph-outline call fills
// (the Bezier form): polygons of line, quadratic and cubic records in 16.16
// fixed point, turned into a TPath of the rasteriser. The buffer is outside
// input to this reader: every size in it is checked against the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kxRasterizerTypes.h"

// The record types of the buffer.
enum : uint32_t {
  OutlinePolygonType = 24,   // the type of every polygon header
  OutlineRecordLine = 1,     // each point is the end of a line
  OutlineRecordQSpline = 2,  // control points with implied on-curve midpoints
  OutlineRecordCSpline = 3,  // groups of control 1, control 2, end
};

// Sizes of the buffer's records in bytes.
inline constexpr size_t OutlinePolygonHeaderSize = 16;  // cb, type, start point
inline constexpr size_t OutlineRecordHeaderSize = 4;    // type, point count
inline constexpr size_t OutlinePointSize = 8;           // two 16.16 values

// Fills the path from the buffer; each polygon starts with a move, and the next
// move closes the previous figure (no end-of-figure points are written).
// False, with an empty path, when a polygon header is not of the polygon type,
// a polygon's byte count is below a header or beyond the buffer, or a record's
// points run past its polygon. An empty buffer is a glyph without contours:
// true with an empty path.
bool ConvertOutlineBuffer(std::span<const uint8_t> buffer, TPath& path);
