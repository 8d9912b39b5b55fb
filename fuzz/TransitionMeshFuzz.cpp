// Every transition mask and effect with random variants, option values (NaN,
// infinities, 0, negative, huge), effect and view rectangles, grids and clip
// rectangles, positioned at times from before the start to past the end
// (sometimes with the grid changed mid-transition, the swap sometimes called
// once a frame) and drawn into the tests' recording controller. Besides no
// crash, overrun or hang:
// - every point that reaches a tile is finite; the points of alpha and colour
//   triangles and the texture points of the others lie inside the tile's cell
//   (a 2-pixel edge shift allowed), the 3-D destinations within 2^20 pixels;
// - every batch is opened and closed (the recording tiles assert it);
// - the triangles of one frame stay bounded;
// - drawn again into a grid of one cell over the same bounds and clip, the
//   frame's triangles cover as much of the picture (sources and alpha points):
//   cutting along the cell edges neither loses nor adds area.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kxDrawFilter.h"
#include "kxDrawFilter2.h"
#include "kxRecordingTiles.h"
#include "qpUnits.h"

namespace {

std::string Current;  // the class of the filter under test

// Names the failed condition and the point it was about before the trap.
void Check(bool condition, const char* what, const TPoint3F& p = {}) {
  if (condition) return;
  std::fprintf(stderr, "check failed (%s): %s at (%g, %g, %g)\n", Current.c_str(), what, p.X, p.Y, p.Z);
  __builtin_trap();
}

class TReader {
public:
  TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  bool Empty() const { return FPos >= FSize; }
  int32_t Int(int32_t lo, int32_t hi) {
    const uint32_t v = static_cast<uint32_t>(Byte()) | static_cast<uint32_t>(Byte()) << 8;
    return lo + static_cast<int32_t>(v % static_cast<uint32_t>(hi - lo + 1));
  }
  // Raw bits half of the time (any single, NaN and infinities included), else a
  // value from a table of telling ones.
  float Option() {
    static const float Telling[] = {0.0f, -1.0f, 0.5f, 1.0f, 4.0f, 60.0f, 1e-7f, 1e30f, -1e30f, 0.125f, 2.0f, 100.0f,
                                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    if (Byte() & 1) return Telling[Byte() % (sizeof(Telling) / sizeof(Telling[0]))];
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(Byte()) << (8 * i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  TRect Rect() {
    const int32_t l = Int(-300, 300), t = Int(-300, 300);
    return TRect{l, t, l + Int(0, 2100), t + Int(0, 1300)};
  }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

std::vector<float> Edges(TReader& in, int32_t count) {
  std::vector<float> edges{static_cast<float>(in.Int(-400, 200))};
  for (int32_t i = 0; i < count; ++i) edges.push_back(edges.back() + static_cast<float>(in.Int(1, 1200)));
  return edges;
}

TDrawFilter* MakeFilter(TReader& in) {
  const int32_t variant = in.Int(-2, 20);
  switch (in.Byte() % 11) {
    case 0: return New<TCircleFilter>(in.Byte() & 1, in.Option(), in.Option());
    case 1: return New<THLines>(in.Option(), in.Option());
    case 2: return New<TVLines>(in.Option(), in.Option());
    case 3: return New<TRhombFilter>(in.Option(), in.Option());
    case 4: return New<TSquareFilter>(in.Option(), in.Option());
    case 5: return TDiagLines::CreateFor(in.Byte() & 1 ? 8 : 10, variant);
    case 6: return New<TClockEffect>(in.Byte() & 1, in.Option(), in.Option());
    case 7: return New<TBroomEffect>(variant, in.Option());
    case 8: {
      TRollEffect2* roll = New<TRollEffect2>(in.Byte() & 1 ? 14 : 15, variant);
      roll->SetRollOptions(in.Byte() & 1, in.Byte() & 1, TColorTriple{in.Byte(), in.Byte(), in.Byte()}, in.Byte() & 1,
                           in.Option(), in.Int(-5, 70000));
      return roll;
    }
    case 9: return New<TOverturnEffect>(variant, in.Option(), in.Byte() & 1, in.Byte() & 1);
    default: return New<TTwoSlidesEffect>(variant, in.Option(), in.Option(), in.Option());
  }
}

bool Finite(const TPoint3F& p) { return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z); }

void CheckInCell(const TPoint3F& p, const TRecordingController& c, const TRecordedBatch& b) {
  const float tolerance = 2.01f;
  const float l = c.ColumnEdges()[static_cast<size_t>(b.Column)], r = c.ColumnEdges()[static_cast<size_t>(b.Column) + 1];
  const float t = c.RowEdges()[static_cast<size_t>(b.Row)], d = c.RowEdges()[static_cast<size_t>(b.Row) + 1];
  Check(p.X >= l - tolerance && p.X <= r + tolerance && p.Y >= t - tolerance && p.Y <= d + tolerance, "inside the cell", p);
}

void CheckBounded(const TPoint3F& p) {
  Check(std::fabs(p.X) <= MaxGeometryExtent && std::fabs(p.Y) <= MaxGeometryExtent && std::fabs(p.Z) <= MaxGeometryExtent,
        "within the bounds", p);
}

void CheckFrame(const TRecordingController& c) {
  size_t count = 0;
  for (const TRecordedBatch& b : c.Batches) {
    count += b.Triangles.size();
    for (const TRecordedTriangle& t : b.Triangles)
      for (size_t i = 0; i < 3; ++i) {
        Check(Finite(t.Source[i]), "finite source", t.Source[i]);
        Check(Finite(t.Destination[i]), "finite destination", t.Destination[i]);
        if (t.Kind == TTileCall::ColorEx) {
          CheckBounded(t.Destination[i]);
          continue;
        }
        CheckInCell(t.Source[i], c, b);
        if (t.Kind == TTileCall::ShadedEx)
          CheckBounded(t.Destination[i]);
      }
  }
  Check(count <= 200000, "bounded triangles");
}

// The area the frame's triangles take from the picture: the sources of the
// textured ones and the points of the alpha ones (the black background aside).
double SourceArea(const TRecordingController& c) {
  double area = 0;
  for (const TRecordedBatch& b : c.Batches)
    for (const TRecordedTriangle& t : b.Triangles) {
      if (t.Kind == TTileCall::Color || t.Kind == TTileCall::ColorEx) continue;
      const TEffTriangle& p = t.Kind == TTileCall::Alpha ? t.Destination : t.Source;
      area += std::fabs((static_cast<double>(p[1].X) - p[0].X) * (static_cast<double>(p[2].Y) - p[0].Y) -
                        (static_cast<double>(p[2].X) - p[0].X) * (static_cast<double>(p[1].Y) - p[0].Y)) /
              2;
    }
  return area;
}

void CheckAgainstOneCell(TDrawFilter& filter, const TRecordingController& c) {
  const std::vector<float> columns{c.ColumnEdges().front(), c.ColumnEdges().back()};
  const std::vector<float> rows{c.RowEdges().front(), c.RowEdges().back()};
  TOwned<TRecordingController> whole(New<TRecordingController>(columns, rows));
  whole->Clip = c.Clip;
  filter.BuildMesh(whole.Get());
  const double split = SourceArea(c), unsplit = SourceArea(*whole);
  Check(std::fabs(split - unsplit) <= 1e-4 * std::max(split, unsplit) + 1, "the area of the unsplit frame");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReader in(data, size);
  TOwned<TRecordingController> c(
      New<TRecordingController>(Edges(in, in.Int(1, 4)), Edges(in, in.Int(1, 4))));
  if (in.Byte() & 1) c->Clip = in.Rect();
  TOwned<TDrawFilter> filter(MakeFilter(in));
  Current = filter->ClassName();
  const float duration = in.Byte() & 1 ? in.Option() : static_cast<float>(in.Int(0, 3000));
  filter->Init(in.Rect(), duration, in.Option());
  filter->SetViewRect(in.Rect());
  for (int32_t frame = 0; frame < 6 && !in.Empty(); ++frame) {
    const uint8_t how = in.Byte();
    if (how & 0x10) {  // a resize or a new device
      c->SetGrid(Edges(in, in.Int(1, 4)), Edges(in, in.Int(1, 4)));
      c->Clip = how & 0x20 ? in.Rect() : c->GetBounds();
    }
    const float t = how & 0x40 ? in.Option() : static_cast<float>(in.Int(0, 3000)) / 1000.0f - 1.0f;
    filter->SetPosition(t * duration);
    c->ClearRecord();
    filter->BuildMesh(c.Get());
    if (how & 1) filter->BuildMesh(c.Get());  // the swap's second call
    CheckFrame(*c);
    if (!(how & 1)) CheckAgainstOneCell(*filter, *c);  // one call drew the frame
  }
  return 0;
}
