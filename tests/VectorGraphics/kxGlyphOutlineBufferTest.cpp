/*
 * Builds glyph outline buffers byte by byte and checks that ConvertOutlineBuffer turns them into a
 * TPath whose points carry command 0 for a move, 1 for a line, 2 for a quadratic and 3 for a
 * cubic. A test opens a polygon with TOutlineWriter, appends records and then ends it, because the
 * byte count in the header is known only at that point. ExpectPath compares the result point by
 * point. Damaged buffers must give false and leave the path empty.
 */
#include "kxGlyphOutlineBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes outline buffers the way the system lays them out.
class TOutlineWriter {
public:
  void Polygon(float x, float y) {
    // Kept as an offset, not a pointer, because later writes may reallocate FBytes. EndPolygon and
    // SetType patch the header through it.
    FPolygon = FBytes.size();
    U32(0);
    U32(OutlinePolygonType);
    Point(x, y);
  }
  void Record(uint16_t type, std::vector<std::pair<float, float>> points) {
    U16(type);
    U16(static_cast<uint16_t>(points.size()));
    for (auto [x, y] : points) Point(x, y);
  }
  // Writes the byte count of the open polygon; override replaces it.
  void EndPolygon(int64_t override = -1) {
    // Zero is a usable override, so a negative value stands for the true size, counted from the
    // polygon's first header byte.
    const uint32_t cb = override >= 0 ? static_cast<uint32_t>(override) : static_cast<uint32_t>(FBytes.size() - FPolygon);
    for (int i = 0; i < 4; ++i) FBytes[FPolygon + i] = static_cast<uint8_t>(cb >> (8 * i));
  }
  void SetType(uint32_t type) {
    for (int i = 0; i < 4; ++i) FBytes[FPolygon + 4 + i] = static_cast<uint8_t>(type >> (8 * i));
  }
  std::vector<uint8_t> FBytes;

private:
  void U16(uint16_t v) {
    FBytes.push_back(static_cast<uint8_t>(v));
    FBytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Point(float x, float y) {
    // 16.16 fixed point: -4.25 becomes -278528, stored as 0xFFFBC000. The signed cast comes first
    // because converting a negative float straight to unsigned is undefined.
    U32(static_cast<uint32_t>(static_cast<int32_t>(x * 65536)));
    U32(static_cast<uint32_t>(static_cast<int32_t>(y * 65536)));
  }
  size_t FPolygon = 0;
};

struct TExpected {
  float X, Y;
  int32_t Command;
};

void ExpectPath(const TPath& path, const std::vector<TExpected>& expected) {
  // A mismatch returns from this helper before the loop can index past the path; the calling test
  // carries on.
  ASSERT_EQ(path.Count, static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FLOAT_EQ(path.Points[i].X, expected[i].X) << "point " << i;
    EXPECT_FLOAT_EQ(path.Points[i].Y, expected[i].Y) << "point " << i;
    EXPECT_EQ(path.Points[i].Command, expected[i].Command) << "point " << i;
  }
}

// A quadratic record lists control points and one end point, so two neighbouring controls imply an
// end point midway between them: (0, 0) and (2, 2) give the extra (1, 1). Cubic points are used in
// threes and a remainder is dropped.
TEST(OutlineBuffer, RecordsBecomePathPoints) {
  struct TCase {
    const char* Name;
    uint16_t Type;
    std::vector<std::pair<float, float>> Points;
    std::vector<TExpected> Expected;  // after the move to (0.5, -1)
  } cases[] = {
      {"lines", 1, {{1, 2}, {3, -4.25f}}, {{1, 2, 1}, {3, -4.25f, 1}}},
      {"quadratic of two points", 2, {{1, 1}, {2, 0}}, {{1, 1, 2}, {2, 0, 2}}},
      {"quadratic of three points", 2, {{0, 0}, {2, 2}, {4, 0}},
       {{0, 0, 2}, {1, 1, 2}, {2, 2, 2}, {4, 0, 2}}},
      {"quadratic of one point draws nothing", 2, {{7, 7}}, {}},
      {"cubic of six points", 3, {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 3}},
       {{1, 0, 3}, {2, 0, 3}, {3, 1, 3}, {4, 1, 3}, {5, 2, 3}, {6, 3, 3}}},
      {"cubic of five points uses the first three", 3, {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}},
       {{1, 0, 3}, {2, 0, 3}, {3, 1, 3}}},
      {"unknown record type is skipped", 7, {{9, 9}}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutlineWriter w;
    w.Polygon(0.5f, -1);
    w.Record(c.Type, c.Points);
    w.EndPolygon();
    TPath path;
    ASSERT_TRUE(ConvertOutlineBuffer(w.FBytes, path));
    std::vector<TExpected> expected{{0.5f, -1, 0}};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    ExpectPath(path, expected);
  }
}

TEST(OutlineBuffer, EachPolygonStartsWithAMove) {
  TOutlineWriter w;
  w.Polygon(0, 0);
  w.Record(1, {{1, 0}, {1, 1}});
  w.EndPolygon();
  w.Polygon(5, 5);
  w.Record(1, {{6, 5}});
  // A second record in the same polygon continues from the last point, so no further move is
  // expected before (6, 6).
  w.Record(2, {{6, 6}, {5, 6}});
  w.EndPolygon();
  TPath path;
  ASSERT_TRUE(ConvertOutlineBuffer(w.FBytes, path));
  ExpectPath(path, {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {5, 5, 0}, {6, 5, 1}, {6, 6, 2}, {5, 6, 2}});
}

TEST(OutlineBuffer, EmptyGlyphIsAnEmptyPath) {
  TPath path;
  // Stale points are put in first, to show that the conversion clears its output.
  path.Points.resize(3);
  path.Count = 3;
  EXPECT_TRUE(ConvertOutlineBuffer({}, path));
  EXPECT_EQ(path.Count, 0);
  EXPECT_TRUE(path.Points.empty());
}

TEST(OutlineBuffer, DamagedBuffersFailWithAnEmptyPath) {
  struct TCase {
    const char* Name;
    uint32_t Type;
    int64_t Cb;          // -1: the true size
    uint16_t Count = 1;  // of the one line record
    size_t Cut = 0;      // bytes cut from the end
  } cases[] = {
      {"header of another type", 25, -1},
      {"cb of 0", 24, 0},
      {"cb below a header", 24, 15},
      {"cb beyond the buffer", 24, 29},
      {"count past the polygon", 24, -1, 2},
      {"huge count", 24, -1, 65535},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutlineWriter w;
    w.Polygon(0, 0);
    std::vector<std::pair<float, float>> points(1, {1, 1});
    w.Record(1, points);
    if (c.Count != 1) {
      // The count follows the 16-byte polygon header and the 2-byte record type, low byte first.
      // Only the number changes, so a count of 2 claims 16 bytes of points where 8 exist.
      w.FBytes[16 + 2] = static_cast<uint8_t>(c.Count);
      w.FBytes[16 + 3] = static_cast<uint8_t>(c.Count >> 8);
    }
    w.EndPolygon(c.Cb);
    w.SetType(c.Type);
    TPath path;
    EXPECT_FALSE(ConvertOutlineBuffer(w.FBytes, path));
    EXPECT_EQ(path.Count, 0);
    EXPECT_TRUE(path.Points.empty());
  }
}

TEST(OutlineBuffer, TrailingBytesShorterThanARecordAreIgnored) {
  TOutlineWriter w;
  w.Polygon(1, 2);
  w.EndPolygon();
  // One byte less than a polygon header. They are added after EndPolygon so that its byte count
  // leaves them out.
  w.FBytes.resize(w.FBytes.size() + 15, 0xFF);
  TPath path;
  ASSERT_TRUE(ConvertOutlineBuffer(w.FBytes, path));
  ExpectPath(path, {{1, 2, 0}});
}

}  // namespace
