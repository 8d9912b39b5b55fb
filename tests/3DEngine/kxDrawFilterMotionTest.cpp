// The fade, the mosaic, the slide and the push, and the program's random
// generator the mosaic draws its order from.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kxDrawFilter.h"
#include "kxRecordingTiles.h"
#include "qpRandom.h"

namespace {

// A 2 x 2 grid over this view has cells of 320 x 240.
constexpr int32_t MotionW = 640, MotionH = 480;
const TRect View{0, 0, MotionW, MotionH};

// An independent model of the generator: the state's low 23 bits over 2^23.
struct TRandomModel {
  // Held in 64 bits so that the product in NextFloat cannot overflow before it is reduced modulo
  // 2^32.
  uint64_t State;
  double NextFloat() {
    State = (State * 1664525u + 1013904223u) % 4294967296u;
    // The result lies in 0 up to but not including 1, and its 23 bits fit a float exactly.
    return static_cast<double>(State & 0x7FFFFF) / 8388608.0;
  }
};

// Picture and view are the same rectangle, and the duration of 1000 turns t into a position.
// Options such as the scatter or the reversal are set before this call.
void Start(TDrawFilter* f, float t, const TRect& rect = View) {
  f->Init(rect, 1000, 0);
  f->SetViewRect(rect);
  f->SetPosition(t * 1000);
}

TEST(qpRandom, FollowsTheCongruentialSequence) {
  RandomSetSeed(0);
  // From seed 0 one step leaves just the increment, 1013904223. Its low 23 bits are 7271263, which
  // gives about 0.8668.
  EXPECT_FLOAT_EQ(RandomFloat(), static_cast<float>((1013904223 & 0x7FFFFF) / 8388608.0));
  RandomSetSeed(0);
  EXPECT_EQ(RandomNext(), 1013904223u);
  for (int32_t seed : {1, -1, 12345, std::numeric_limits<int32_t>::min()}) {
    RandomSetSeed(seed);
    // The cast wraps a negative seed modulo 2^32, so -1 becomes 4294967295. Widened directly to 64
    // bits it would start from a different state.
    TRandomModel model{static_cast<uint32_t>(seed)};
    for (int32_t i = 0; i < 2000; ++i) {
      const double expected = model.NextFloat();
      // Mostly the limit is the step number, so small limits are covered too; steps divisible by 7
      // use a large one. Even steps ask for a float and odd ones for an integer, and each must
      // advance the state exactly once to stay level with the model.
      const int32_t limit = i % 7 == 0 ? 100000 : i;
      if (i % 2 == 0) {
        ASSERT_FLOAT_EQ(RandomFloat(), static_cast<float>(expected)) << seed << " " << i;
      } else {
        ASSERT_EQ(RandomBelow(limit), static_cast<int32_t>(expected * limit)) << seed << " " << i;
      }
    }
  }
}

TEST(TAlphaFilter, CoversTheViewAtTheFractionsAlphaIgnoringReversal) {
  for (float t : {0.0f, 0.25f, 1.0f}) {
    for (bool reversed : {false, true}) {
      TOwned<TAlphaFilter> fade(New<TAlphaFilter>());
      fade->SetReversed(reversed);
      Start(fade.Get(), t);
      TOwned<TRecordingController> c(TRecordingController::Uniform(MotionW, MotionH, 2, 2));
      fade->BuildMesh(c.Get());
      double area = 0;
      for (const TRecordedTriangle& tri : c->Triangles(TTileCall::Alpha)) {
        // The destination's Z carries the alpha and is not rounded: 0.25 gives 63.75.
        for (const TPoint3F& p : tri.Destination) EXPECT_FLOAT_EQ(p.Z, t * 255);
        const TEffTriangle& d = tri.Destination;
        // Half the cross product of two sides is the triangle's area. The sum must be 640 x 480 =
        // 307200, also at t = 0, where the fade is still drawn but with alpha 0.
        area += std::abs((d[1].X - d[0].X) * (d[2].Y - d[0].Y) - (d[2].X - d[0].X) * (d[1].Y - d[0].Y)) / 2;
      }
      EXPECT_NEAR(area, MotionW * MotionH, 1e-3);
      EXPECT_EQ(c->Batches.size(), 4u);  // every cell's batch opens and closes
    }
  }
}

// The cells a mosaic draws at t: (alpha, column, row) per quad.
struct TMosaicCell {
  float Alpha;
  // The first corner of the cell's first triangle, in pixels and not as a cell index.
  float Left, Top;
};
std::vector<TMosaicCell> MosaicCells(TRandomFilter* m) {
  // With a single tile each mosaic cell arrives as two triangles in a row, so the loop below reads
  // the first of every pair.
  TOwned<TRecordingController> c(TRecordingController::Uniform(MotionW, MotionH, 1, 1));
  m->BuildMesh(c.Get());
  std::vector<TMosaicCell> cells;
  const auto tris = c->Triangles();
  for (size_t i = 0; i + 1 < tris.size(); i += 2) cells.push_back({tris[i].Destination[0].Z, tris[i].Destination[0].X, tris[i].Destination[0].Y});
  return cells;
}

TEST(TRandomFilter, DrawsItsDelaysFromTheSeedRowByRow) {
  TOwned<TRandomFilter> m(New<TRandomFilter>(5, 3, 77));
  m->SetScatter(4);
  Start(m.Get(), 0);
  TRandomModel model{77};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(m->Delay(c, r), static_cast<int32_t>(model.NextFloat() * 400));
}

TEST(TRandomFilter, CellsFadeInOverTheClock) {
  struct TCase {
    int32_t Columns, Rows;
    float Scatter, T;
    int32_t Cells;    // drawn
    float MinAlpha;   // of every drawn cell
  } cases[] = {
      {4, 4, 0, 0.0f, 0, 0},        // every k >= 256 at the start
      {4, 4, 5, 1.0f, 16, 255},     // all opaque at the end
      {4, 4, 1000, 1.0f, 16, 255},
      {0, 4, 5, 1.0f, 0, 0},        // no columns: no cell
      {4, -3, 5, 1.0f, 0, 0},       // negative counts are 0
      {4, 4, -5, 1.0f, 16, 255},    // a negative scatter is 0: cells still end opaque
      {4, 4, 0, 0.5f, 16, 127},     // scatter 0: all together over the whole transition
  };
  for (const TCase& c : cases) {
    TOwned<TRandomFilter> m(New<TRandomFilter>(c.Columns, c.Rows, 3));
    m->SetScatter(c.Scatter);
    Start(m.Get(), c.T);
    const auto cells = MosaicCells(m.Get());
    EXPECT_EQ(static_cast<int32_t>(cells.size()), c.Cells) << c.Columns << "x" << c.Rows << " t=" << c.T;
    // Where no cell is drawn this checks nothing, and the count above decides the case.
    for (const TMosaicCell& cell : cells) EXPECT_GE(cell.Alpha, c.MinAlpha);
  }
  TOwned<TRandomFilter> m(New<TRandomFilter>(4, 4, 3));
  // Without scatter all the cells share one alpha, so an exact value can be asked for instead of a
  // lower bound.
  m->SetScatter(0);
  Start(m.Get(), 0.5f);
  for (const TMosaicCell& cell : MosaicCells(m.Get())) EXPECT_EQ(cell.Alpha, 255 - 128);  // clock Trunc(0.5 x 256 - 256)
}

TEST(TRandomFilter, CountsAreCappedAtThePixelsOfTheViewAnd256) {
  TOwned<TRandomFilter> m(New<TRandomFilter>(std::numeric_limits<int32_t>::max(), 1000000, 1));
  m->SetScatter(1);
  Start(m.Get(), 1, {0, 0, 30, 20});
  // The counts are read after Start because their limit depends on its rectangle: 30 x 20 pixels
  // allow 30 columns and 20 rows, 600 cells in all.
  EXPECT_EQ(m->Columns(), 30);
  EXPECT_EQ(m->Rows(), 20);
  EXPECT_EQ(MosaicCells(m.Get()).size(), 600u);
  TOwned<TRandomFilter> large(New<TRandomFilter>(1000, 300, 1));
  Start(large.Get(), 1, {0, 0, 1920, 1080});
  // Here the view has pixels enough for 1000 columns and 300 rows, so the fixed limit of 256
  // decides.
  EXPECT_EQ(large->Columns(), 256);
  EXPECT_EQ(large->Rows(), 256);
}

// The offset of the shaded triangles the slide gives every tile.
TPointF SlideOffset(TDrawFilter* f, float t, TRecordingController* c) {
  Start(f, t);
  c->ClearRecord();
  f->BuildMesh(c);
  const auto tris = c->Triangles(TTileCall::Shaded);
  // NaN equals nothing, so a slide that drew no shaded triangle fails the comparison instead of
  // passing as an offset of 0.
  if (tris.empty()) return {NAN, NAN};
  return {tris[0].Destination[0].X - tris[0].Source[0].X, tris[0].Destination[0].Y - tris[0].Source[0].Y};
}

TEST(TSlideFilter, MovesTheSlideInFromTheVariantsSide) {
  struct TCase {
    int32_t Variant;
    float T, Dx, Dy;
  } cases[] = {
      {1, 0, -MotionW, 0}, {1, 0.5f, -MotionW / 2, 0}, {1, 1, 0, 0}, {2, 0, MotionW, 0},       {2, 0.25f, MotionW * 0.75f, 0},
      {3, 0, 0, -MotionH}, {3, 0.5f, 0, -MotionH / 2}, {4, 0, 0, MotionH}, {4, 0.5f, 0, MotionH / 2}, {7, 0.5f, 0, MotionH / 2},  // others move down
  };
  // Both filters must bring the new slide in alike. What remains of the way is (1 - t) of the
  // size: variant 2 at 0.25 is still 640 x 0.75 = 480 to the right.
  for (bool push : {false, true})
    for (const TCase& c : cases) {
      // The two branches have different pointer types, so one is cast to the common base to give
      // the conditional a type.
      TOwned<TDrawFilter> f(push ? static_cast<TDrawFilter*>(New<TPushFilter>(c.Variant)) : New<TSlideFilter>(c.Variant));
      EXPECT_TRUE(f->EdgeCopy());
      TOwned<TRecordingController> rc(TRecordingController::Uniform(MotionW, MotionH, 2, 2));
      const TPointF d = SlideOffset(f.Get(), c.T, rc.Get());
      EXPECT_FLOAT_EQ(d.X, c.Dx) << c.Variant << " t=" << c.T;
      EXPECT_FLOAT_EQ(d.Y, c.Dy) << c.Variant << " t=" << c.T;
      for (const TRecordedTriangle& tri : rc->Triangles())
        for (const TPoint3F& s : tri.Source) EXPECT_EQ(s.Z, 255);
      EXPECT_EQ(rc->Batches.size(), 4u);
    }
}

TEST(TSlideFilter, TilesOutsideTheClipDrawNothing) {
  TOwned<TSlideFilter> f(New<TSlideFilter>(1));
  TOwned<TRecordingController> c(TRecordingController::Uniform(MotionW, MotionH, 2, 2));
  c->Clip = {0, 0, MotionW / 2, MotionH / 2};  // only cell (0, 0)
  SlideOffset(f.Get(), 0.5f, c.Get());
  // Tiles outside the clip do not even open a batch, unlike the four batches of the unclipped
  // slide.
  ASSERT_EQ(c->Batches.size(), 1u);
  EXPECT_EQ(c->Batches[0].Column, 0);
  EXPECT_EQ(c->Batches[0].Row, 0);
  // The moved distance is the clip's width.
  const auto tris = c->Triangles(TTileCall::Shaded);
  // The clip is 320 wide and half the way is left, so the offset is -160. Measured by the whole
  // view it would be -320.
  EXPECT_FLOAT_EQ(tris[0].Destination[0].X - tris[0].Source[0].X, -MotionW / 4);
}

TEST(PushOffset, MovesTheOldSlideOutOppositeTheNewOne) {
  // At a quarter the old slide has moved 160 to the right in variant 1 while the new one is still
  // 480 to the left, so they stay one width of 640 apart. Variants 0 and 9 leave the old slide in
  // place.
  struct TCase {
    int32_t Variant;
    float X, Y;
  } cases[] = {{1, MotionW / 4, 0}, {2, -MotionW / 4, 0}, {3, 0, MotionH / 4}, {4, 0, -MotionH / 4}, {0, 0, 0}, {9, 0, 0}};
  for (const TCase& c : cases) {
    TOwned<TPushFilter> f(New<TPushFilter>(c.Variant));
    Start(f.Get(), 0.25f);
    const TPointF p = PushOffset(f.Get(), View);
    EXPECT_FLOAT_EQ(p.X, c.X) << c.Variant;
    EXPECT_FLOAT_EQ(p.Y, c.Y) << c.Variant;
  }
}

}  // namespace
