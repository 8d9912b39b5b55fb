/*
 * Turns a buffer of glyph polygons, in the native layout of GDI's GetGlyphOutline, into path
 * points. Convert walks the polygons, AppendPolygon the records inside each, and AppendRecord
 * emits lines, quadratics or cubics. Lengths are checked before the bytes behind them are read.
 */
#include "kxGlyphOutlineBuffer.h"

namespace {

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A 16.16 value: the fraction word, then the signed integer word.
float ReadFixed(const uint8_t* p) { return static_cast<float>(static_cast<int32_t>(ReadU32(p))) / 65536.0f; }

struct TOutlinePoint {
  float X, Y;
};

// Bytes 00 80 01 00 form 0x00018000, which is 98304 / 65536 = 1.5. Y follows X after 4 bytes.
TOutlinePoint ReadPoint(const uint8_t* p) { return {ReadFixed(p), ReadFixed(p + 4)}; }

void Append(TPath& path, TOutlinePoint point, int32_t command) { path.Points.push_back({point.X, point.Y, command}); }

void AppendRecord(TPath& path, uint16_t type, const uint8_t* points, size_t count) {
  auto point = [&](size_t i) { return ReadPoint(points + i * OutlinePointSize); };
  switch (type) {
    case OutlineRecordLine:
      for (size_t i = 0; i < count; ++i) Append(path, point(i), PathLine);
      break;
    // Control points c1, c2 and end point e give c1, mid(c1, c2), c2, e: two curves of two points
    // each. Fewer than two points give nothing.
    case OutlineRecordQSpline:
      // Between two control points the curve passes through their midpoint.
      for (size_t i = 0; i + 1 < count; ++i) {
        const TOutlinePoint control = point(i);
        Append(path, control, PathQuadratic);
        if (i + 2 == count) {
          Append(path, point(i + 1), PathQuadratic);
        } else {
          const TOutlinePoint next = point(i + 1);
          Append(path, {(control.X + next.X) / 2, (control.Y + next.Y) / 2}, PathQuadratic);
        }
      }
      break;
    case OutlineRecordCSpline:
      // Points are taken in whole groups of three; with 7 points the last one is dropped.
      for (size_t i = 0; i + 3 <= count; i += 3)
        for (size_t j = 0; j < 3; ++j) Append(path, point(i + j), PathCubic);
      break;
    default:
      break;  // unknown record types carry nothing we draw
  }
}

// The records of one polygon (after its header); false when one runs past it.
bool AppendPolygon(TPath& path, const uint8_t* polygon, size_t size) {
  size_t offset = OutlinePolygonHeaderSize;
  // offset never exceeds size, so the unsigned difference cannot wrap. A rest too short for a
  // header and one point is ignored.
  while (size - offset >= OutlineRecordHeaderSize + OutlinePointSize) {
    const uint16_t type = ReadU16(polygon + offset);
    const size_t count = ReadU16(polygon + offset + 2);
    const size_t bytes = OutlineRecordHeaderSize + count * OutlinePointSize;
    if (bytes > size - offset) return false;
    AppendRecord(path, type, polygon + offset + OutlineRecordHeaderSize, count);
    offset += bytes;
  }
  return true;
}

bool Convert(std::span<const uint8_t> buffer, TPath& path) {
  size_t offset = 0;
  while (buffer.size() - offset >= OutlinePolygonHeaderSize) {
    const uint8_t* header = buffer.data() + offset;
    const uint32_t cb = ReadU32(header);
    if (ReadU32(header + 4) != OutlinePolygonType) return false;
    // The lower limit makes the loop advance, the upper one keeps the polygon inside the buffer.
    if (cb < OutlinePolygonHeaderSize || cb > buffer.size() - offset) return false;
    Append(path, ReadPoint(header + 8), PathMove);
    if (!AppendPolygon(path, header, cb)) return false;
    offset += cb;
  }
  return true;
}

}  // namespace

bool ConvertOutlineBuffer(std::span<const uint8_t> buffer, TPath& path) {
  path.Points.clear();
  path.Count = 0;
  // On failure the points gathered so far are dropped, so the caller gets an empty path, never
  // half a glyph. An empty buffer succeeds with no points.
  if (!Convert(buffer, path)) {
    path.Points.clear();
    return false;
  }
  path.Count = static_cast<int32_t>(path.Points.size());
  return true;
}
