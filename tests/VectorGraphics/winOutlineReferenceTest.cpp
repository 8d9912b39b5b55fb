// The vectorizer's glyph outlines against the ones FreeType reads from the same
// font file (tools/ft-outlines.c, run at build time on every installed
// Liberation and DejaVu file). GDI's font is matched to its file by the bytes
// GetFontData gives. Both outlines are flattened finely and compared as shapes:
// every point of each lies within a small distance of the other, and the
// enclosed areas agree, so a wrong scale, origin, y direction, a lost contour or
// a misread curve all show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kxFontRuns.h"
#include "kxUTF8.h"
#include "winFontUtils.h"
#include "winTextVectorizer.h"

namespace {

struct TVec {
  double X, Y;
};
using TPolygon = std::vector<TVec>;  // closed: the last point joins the first
using TShape = std::vector<TPolygon>;

struct TReferenceGlyph {
  uint16_t Index = 0;
  TShape Shape;
};

// file hash -> (ppem, code point) -> glyph
using TReference = std::map<std::string, std::map<std::pair<int, int>, TReferenceGlyph>>;

// A quadratic strays from its chords by at most |p0 - 2c + p1| / (4 * 24 * 24). For a length of 64
// pixels that is about 0.03 pixel, below the 1/16 the test allows.
constexpr int Steps = 24;  // flattening steps per curve

TVec Lerp(TVec a, TVec b, double t) { return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t}; }

// Starts at s = 1 because p0 is already the polygon's last point; the last step, t = 1, lands on
// p1.
void AddQuadratic(TPolygon& polygon, TVec p0, TVec c, TVec p1) {
  for (int s = 1; s <= Steps; ++s) {
    const double t = static_cast<double>(s) / Steps;
    polygon.push_back(Lerp(Lerp(p0, c, t), Lerp(c, p1, t), t));
  }
}

// A TrueType contour: off-curve points with implied on-curve points between
// two of them; in pixels with y downwards, as the vectorizer gives them.
TPolygon FlattenContour(const std::vector<TVec>& points, const std::vector<bool>& on) {
  const size_t n = points.size();
  TPolygon polygon;
  if (n == 0) return polygon;
  size_t first = 0;
  while (first < n && !on[first]) ++first;
  // A contour without on-curve points starts at the implied point between its points 0 and 1. The
  // loop then runs from point 1 round to point 0, whose curve is closed after the loop.
  TVec start = first < n ? points[first] : Lerp(points[0], points[1 % n], 0.5);
  if (first == n) first = 0;
  polygon.push_back(start);
  TVec current = start;
  bool haveControl = false;
  TVec control{};
  // k runs up to n, so the walk returns to the starting point and a control point before it still
  // gets its curve.
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = (first + k) % n;
    const TVec p = points[i];
    if (on[i]) {
      if (haveControl) AddQuadratic(polygon, current, control, p);
      else polygon.push_back(p);
      current = p;
      haveControl = false;
    } else if (haveControl) {
      // Off-curve points (0, 0) and (4, 2) in a row imply an on-curve point at (2, 1), which ends
      // one curve and starts the next.
      const TVec mid = Lerp(control, p, 0.5);
      AddQuadratic(polygon, current, control, mid);
      current = mid;
      control = p;
    } else {
      control = p;
      haveControl = true;
    }
  }
  // A control point is left over here only when the contour has no on-curve point at all.
  if (haveControl) AddQuadratic(polygon, current, control, start);
  return polygon;
}

// Reads words in order: a "file" entry sets the key for the glyphs after it, and a "glyph" entry
// holds its counts, its points and then the last point index of each contour. A file that cannot
// be opened gives an empty map, which the test rejects.
TReference ReadReference(const char* path) {
  TReference reference;
  std::ifstream in(path);
  std::string word, file;
  while (in >> word) {
    if (word == "file") {
      std::string size, hash;
      in >> size >> hash;
      file = size + ":" + hash;
    } else if (word == "glyph") {
      int ppem = 0, code = 0, index = 0, points = 0, contours = 0;
      in >> ppem >> code >> index >> points >> contours;
      std::vector<TVec> xy(static_cast<size_t>(points));
      std::vector<bool> on(static_cast<size_t>(points));
      for (int i = 0; i < points; ++i) {
        long x = 0, y = 0;
        int tag = 0;
        in >> x >> y >> tag;
        EXPECT_NE(tag & 2, 2) << "cubic points in a TrueType file";
        // Coordinates come in 64ths of a pixel with y upwards: 96, 128 becomes 1.5, -2.
        xy[static_cast<size_t>(i)] = {x / 64.0, -y / 64.0};
        on[static_cast<size_t>(i)] = (tag & 1) != 0;
      }
      in >> word;  // "ends"
      TReferenceGlyph& glyph = reference[file][{ppem, code}];
      glyph.Index = static_cast<uint16_t>(index);
      int begin = 0;
      for (int c = 0; c < contours; ++c) {
        int end = 0;
        in >> end;
        // Contour ends are inclusive, hence the + 1: ends 3 and 7 give points 0 to 3 and 4 to 7.
        const std::vector<TVec> contour(xy.begin() + begin, xy.begin() + end + 1);
        const std::vector<bool> flags(on.begin() + begin, on.begin() + end + 1);
        glyph.Shape.push_back(FlattenContour(contour, flags));
        begin = end + 1;
      }
    }
  }
  return reference;
}

// The vectorizer's path as polygons (lines and cubic curves, each figure closed).
TShape ShapeOf(const TPath& path) {
  // Lines and curves are added to the last polygon, so a path has to open with PathMove.
  TShape shape;
  TVec current{};
  for (int32_t i = 0; i < path.Count; ++i) {
    const TPathPoint& p = path.Points[static_cast<size_t>(i)];
    const TVec v{p.X, p.Y};
    switch (p.Command) {
      case PathMove:
        shape.emplace_back(1, v);
        current = v;
        break;
      case PathLine:
        shape.back().push_back(v);
        current = v;
        break;
      case PathQuadratic: {
        // The entry with the command holds the control point and the next one the end point; ++i
        // keeps the loop from reading the end point as a command.
        const TPathPoint& e = path.Points[static_cast<size_t>(++i)];
        AddQuadratic(shape.back(), current, v, {e.X, e.Y});
        current = {e.X, e.Y};
        break;
      }
      case PathCubic: {
        const TPathPoint& c2 = path.Points[static_cast<size_t>(i + 1)];
        const TPathPoint& e = path.Points[static_cast<size_t>(i + 2)];
        i += 2;
        for (int s = 1; s <= Steps; ++s) {
          const double t = static_cast<double>(s) / Steps, u = 1 - t;
          shape.back().push_back({u * u * u * current.X + 3 * u * u * t * v.X + 3 * u * t * t * c2.X + t * t * t * e.X,
                                  u * u * u * current.Y + 3 * u * u * t * v.Y + 3 * u * t * t * c2.Y + t * t * t * e.Y});
        }
        current = {e.X, e.Y};
        break;
      }
      default:
        break;
    }
  }
  return shape;
}

// Shoelace formula. The sign follows the winding, so holes wound the other way are subtracted and
// a reversed outline shows up; the square (0, 0), (1, 0), (1, 1), (0, 1) gives +1.
double SignedArea(const TShape& shape) {
  double area = 0;
  for (const TPolygon& polygon : shape)
    for (size_t i = 0; i < polygon.size(); ++i) {
      const TVec a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      area += a.X * b.Y - b.X * a.Y;
    }
  return area / 2;
}

double DistanceToSegment(TVec p, TVec a, TVec b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, length = dx * dx + dy * dy;
  // Clamping keeps the nearest point on the segment: for p = (5, 3) and the segment (0, 0) to (4,
  // 0), 1.25 becomes 1 and the distance is measured to (4, 0). A segment of no length, as a
  // repeated closing point makes, counts as a point.
  const double t = length > 0 ? std::clamp(((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length, 0.0, 1.0) : 0;
  return std::hypot(p.X - a.X - t * dx, p.Y - a.Y - t * dy);
}

// The farthest any point of a lies from the outline of b.
double FarthestFrom(const TShape& a, const TShape& b) {
  double farthest = 0;
  for (const TPolygon& polygon : a)
    for (const TVec p : polygon) {
      // Stays infinite if b has no points, so a shape compared with nothing fails any limit.
      double nearest = INFINITY;
      for (const TPolygon& other : b)
        for (size_t i = 0; i < other.size() && nearest > 0; ++i)
          nearest = std::min(nearest, DistanceToSegment(p, other[i], other[(i + 1) % other.size()]));
      farthest = std::max(farthest, nearest);
    }
  return farthest;
}

// "size:hash" of the file GDI's selected font was made from, as the reference names files.
std::string FileKey(HDC dc) {
  // Table 0 with no buffer asks GDI for the size of the whole font file.
  const DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (GetFontData(dc, 0, 0, bytes.data(), size) != size) return {};
  uint64_t hash = 14695981039346656037ull;
  // These steps and the text format below must match what wrote the reference, as the keys are
  // compared as strings; otherwise no font is found.
  for (const uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  char key[64];
  std::snprintf(key, sizeof key, "%lx:%016llx", static_cast<unsigned long>(size), static_cast<unsigned long long>(hash));
  return key;
}

TEST(OutlineReference, TheVectorizersOutlinesAreTheShapesFreeTypeReadsFromTheFontFile) {
  const TReference reference = ReadReference(KX_OUTLINE_FIXTURES);
  ASSERT_FALSE(reference.empty()) << KX_OUTLINE_FIXTURES;
  TOwned<TVectorizer> vectorizer(CreateVectorizer());
  struct {
    const char16_t* Face;
    const char16_t* Words;
    uint8_t Style;
  } faces[] = {{u"Liberation Sans", u"", 0},
               {u"Liberation Sans", u"Bold", FontStyleBold},
               {u"Liberation Serif", u"", 0},
               {u"DejaVu Sans", u"", 0},
               {u"DejaVu Sans", u"Bold", FontStyleBold},
               {u"DejaVu Serif", u"", 0}};
  // Point sizes that are whole pixel sizes at 96 dpi: 13, 27 and 64 pixels.
  const struct {
    float Points;
    int Ppem;
  } sizes[] = {{9.75f, 13}, {20.25f, 27}, {48, 64}};
  int compared = 0;
  std::map<int, double> worst, worstArea;
  for (const auto& face : faces)
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << WideToUTF8(face.Face) << " " << WideToUTF8(face.Words) << " " << size.Ppem);
      // A negative height asks GDI for the em height without internal leading, which is what ppem
      // counts: 9.75 * 96 / 72 = 13 gives -13.
      ASSERT_EQ(FontPixelHeight(96, size.Points), -size.Ppem);
      TScreenDC dc;
      TSelectedFont font(dc.Get(), CreateFontFromParams(face.Face, 96, face.Style, size.Points));
      // GDI substitutes another font when a face is missing, so the lookup by file content proves
      // which font was really selected.
      const auto file = reference.find(FileKey(dc.Get()));
      ASSERT_NE(file, reference.end()) << "GDI's font is none of the files FreeType read";
      const WideString desc = WideString(face.Face) + u":" + face.Words;
      for (const auto& [key, glyph] : file->second) {
        if (key.first != size.Ppem) continue;
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << key.second);
        // One UTF-16 unit is passed on, so the reference's code points must lie below U+10000.
        const WideChar c = static_cast<WideChar>(key.second);
        WORD index = 0;
        GetGlyphIndicesW(dc.Get(), reinterpret_cast<LPCWSTR>(&c), 1, &index, 0);
        ASSERT_EQ(index, glyph.Index);
        TPath path;
        ASSERT_TRUE(vectorizer->GetGlyphOutline({desc, index, size.Points}, path));
        const TShape ours = ShapeOf(path);
        // A contour drawn twice would leave both distances unchanged, so the number of contours is
        // compared separately.
        ASSERT_EQ(ours.size(), glyph.Shape.size());
        // Each direction alone has a blind spot: a contour lost from ours shows only when the
        // reference's points are measured against ours.
        const double distance = std::max(FarthestFrom(ours, glyph.Shape), FarthestFrom(glyph.Shape, ours));
        EXPECT_LE(distance, 1.0 / 16);
        const double area = SignedArea(glyph.Shape);
        // The fixed 0.25 leaves room for rounding in tiny glyphs, where 0.5 % is next to nothing;
        // an area of 200 may differ by 1.25.
        EXPECT_NEAR(SignedArea(ours), area, 0.005 * std::abs(area) + 0.25);
        worst[size.Ppem] = std::max(worst[size.Ppem], distance);
        // The divisor is at least 1, so a glyph without an outline does not divide by zero.
        worstArea[size.Ppem] = std::max(worstArea[size.Ppem], std::abs(SignedArea(ours) - area) / std::max(std::abs(area), 1.0));
        ++compared;
      }
    }
  // Sizes absent from the reference are skipped silently above, so this catches a run that
  // compared little: over 18 pairs of face and size it asks for more than 83 glyphs each on
  // average.
  EXPECT_GT(compared, 1500);
  std::printf("compared %d glyphs\n", compared);
  for (const auto& [ppem, distance] : worst)
    std::printf("  %d px: farthest point %.4f px, area %.3f %%\n", ppem, distance, 100 * worstArea[ppem]);
}

}  // namespace
