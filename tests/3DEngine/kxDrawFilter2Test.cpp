/*
 * Drives the clock, broom, roll, flip and two-slide effects with a recording controller in place
 * of a real one and checks the triangles they hand over. DrawAt initialises an effect over a 64 x
 * 48 rectangle, sets its position and builds one frame into the emptied record. The tests then
 * read the record as batches per grid cell, as triangles of one kind, or as a coverage map with an
 * alpha per pixel. Later frames of a transition are drawn without a new Init, so what an effect
 * keeps between frames is tested too.
 */
#include "kxDrawFilter2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kxCaptureLog.h"
#include "kxMeshCoverage.h"
#include "kxRecordingTiles.h"

namespace {

// Every ordered comparison with NaN is false, so a limit written as a plain comparison can let it
// through. The roll, flip and swap tests feed it in as an option and expect a finite result.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t GridW = 64, GridH = 48;
const TRect GridRect{0, 0, GridW, GridH};

// The default grid has four cells of 32 x 24, hence the four batches the tests expect when every
// cell is addressed once.
TOwned<TRecordingController> Grid(int32_t columns = 2, int32_t rows = 2) {
  return TOwned<TRecordingController>(TRecordingController::Uniform(GridW, GridH, columns, rows));
}

// Initialises the effect over the rectangle (also its view), then draws it at t.
void DrawAt(TDrawFilter* effect, TRecordingController* c, float t, float softEdge = 4, bool init = true) {
  // With init false softEdge is ignored and the effect keeps what it set up before, as in the
  // second and later frames of one transition.
  if (init) {
    effect->Init(GridRect, 1000, softEdge);
    effect->SetViewRect(GridRect);
  }
  // Init was given a duration of 1000, so t = 0.25 becomes position 250.
  effect->SetPosition(t * 1000);
  // Without this the batches of an earlier draw on the same controller would be counted with the
  // new frame.
  c->ClearRecord();
  effect->BuildMesh(c);
}

// The map is stored row by row: pixel (56, 4) is element 4 * 64 + 56 = 312.
double GridAt(const std::vector<double>& g, int32_t x, int32_t y) { return g[static_cast<size_t>(y * GridW + x)]; }

// Counts lines, not occurrences: the comparison adds 0 or 1 for a line, however often the text
// stands in it.
int32_t LinesWith(TCaptureLog* log, const char16_t* text) {
  int32_t n = 0;
  for (const WideString& line : log->Lines()) n += line.find(text) != WideString::npos;
  return n;
}

// Two parabolas that meet at one half: 0.25 gives 0.125 and 0.75 gives 0.875. The meeting point
// itself is checked for exact equality.
TEST(EaseInOut, MatchesTheCurve) {
  for (float t : {0.0f, 0.1f, 0.25f, 0.49f, 0.5f, 0.6f, 0.75f, 1.0f}) {
    const float expected = t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    EXPECT_FLOAT_EQ(EaseInOut(t), expected) << t;
  }
  EXPECT_EQ(EaseInOut(0.5f), 0.5f);
  for (uint32_t c : BlackColors) EXPECT_EQ(c, 0xFF000000u);
}

TEST(TClockEffect, UncoversClockwiseOrMirrored) {
  auto c = Grid();
  TOwned<TClockEffect> clock(New<TClockEffect>(false, 0.5f, 0.5f));
  DrawAt(clock.Get(), c.Get(), 0);
  // At the start the cells still get their batches although no triangle goes into them.
  EXPECT_EQ(c->Batches.size(), 4u);
  EXPECT_TRUE(c->Triangles().empty());
  DrawAt(clock.Get(), c.Get(), 1, 4, false);
  for (double v : Coverage(c->Triangles(), GridW, GridH)) ASSERT_NEAR(v, 255, 1e-3);
  DrawAt(clock.Get(), c.Get(), 0.25f, 4, false);
  // At a quarter the hand points right, so only the upper right quarter has been passed. The
  // sampled pixels lie about 20 pixels from the hand's line, well clear of the soft edge of 4.
  std::vector<double> g = Coverage(c->Triangles(), GridW, GridH);
  EXPECT_NEAR(GridAt(g, 56, 4), 255, 1e-3);  // the upper right quarter is shown
  EXPECT_NEAR(GridAt(g, 8, 4), 0, 1e-3);
  EXPECT_NEAR(GridAt(g, 56, 44), 0, 1e-3);
  TOwned<TClockEffect> other(New<TClockEffect>(true, 0.5f, 0.5f));
  DrawAt(other.Get(), c.Get(), 0.25f);
  g = Coverage(c->Triangles(), GridW, GridH);
  EXPECT_NEAR(GridAt(g, 8, 4), 255, 1e-3);  // mirrored: the upper left quarter
  EXPECT_NEAR(GridAt(g, 56, 4), 0, 1e-3);
}

TEST(TBroomEffect, VariantsChooseTheDirectionAndTheSense) {
  TOwned<TBroomEffect> b(New<TBroomEffect>(12, 10.0f));
  // Variant 12 is 8 + 4: direction 4 in the reversed sense.
  EXPECT_EQ(b->Direction(), 4);
  EXPECT_TRUE(b->Reversed());
  auto c = Grid();
  for (int32_t variant : {1, 5, 12}) {
    SCOPED_TRACE(variant);
    TOwned<TBroomEffect> broom(New<TBroomEffect>(variant, 10.0f));
    DrawAt(broom.Get(), c.Get(), 0);
    // A reversed broom starts with the whole picture shown and ends with none of it, so the
    // expected alphas at the two ends change places.
    const double atStart = broom->Reversed() ? 255 : 0;
    for (double v : Coverage(c->Triangles(), GridW, GridH)) ASSERT_NEAR(v, atStart, 1e-3);
    DrawAt(broom.Get(), c.Get(), 1, 4, false);
    for (double v : Coverage(c->Triangles(), GridW, GridH)) ASSERT_NEAR(v, 255 - atStart, 1e-3);
  }
}

TEST(TDrawFilter2, VariantsOutsideTheTablesDrawAsVariantOneLoggedOnce) {
  TCaptureLogScope log;
  auto c = Grid();
  // Each broom is drawn twice but may log only once, so three bad variants must give three lines
  // and not six.
  for (int32_t variant : {0, 17, -3}) {
    TOwned<TBroomEffect> broom(New<TBroomEffect>(variant, 0.0f));
    EXPECT_EQ(broom->Direction(), 1);
    EXPECT_FALSE(broom->Reversed());
    DrawAt(broom.Get(), c.Get(), 0.5f);
    DrawAt(broom.Get(), c.Get(), 0.6f, 4, false);
  }
  EXPECT_EQ(LinesWith(log.Log, u"Broom variant"), 3);
  // These lie just outside the table of 1 to 8. Variant 1 of type 15 has roller direction 5, which
  // is what the fallback must show.
  for (int32_t variant : {0, 9}) {
    TOwned<TRollEffect2> roll(New<TRollEffect2>(15, variant));
    EXPECT_EQ(roll->RollerDirection(), 5);
    EXPECT_FALSE(roll->Reversed());
    DrawAt(roll.Get(), c.Get(), 0.5f);
  }
  EXPECT_EQ(LinesWith(log.Log, u"Roll variant"), 2);
  TOwned<TOverturnEffect> flip(New<TOverturnEffect>(9, 0.5f, false, false));
  EXPECT_EQ(flip->Kind(), 1);
  TOwned<TOverturnEffect> centred(New<TOverturnEffect>(6, 0.5f, true, false));  // 6 + 4 is no kind
  // The fallback to variant 1 still gets the 4 of the centre option: 1 + 4 = 5, not kind 1.
  EXPECT_EQ(centred->Kind(), 5);
  DrawAt(centred.Get(), c.Get(), 0.3f);
  // One line comes from flip, which is never drawn, so the message does not wait for a draw.
  EXPECT_EQ(LinesWith(log.Log, u"Flip variant"), 2);
  TOwned<TTwoSlidesEffect> swap(New<TTwoSlidesEffect>(5, 4.0f, 1.0f, 60.0f));
  DrawAt(swap.Get(), c.Get(), 0.3f);
  EXPECT_EQ(LinesWith(log.Log, u"Swap variant"), 1);
}

TEST(TRollEffect2, VariantTablesAndOptions) {
  // Indexed by variant - 1. Type 14 uses the directions 1 to 4 and type 15 the directions 5 to 8.
  // Variants 5 to 8 trade each direction of variants 1 to 4 for its partner: 1 with 2, 3 with 4, 5
  // with 8 and 6 with 7.
  const int32_t axis[8] = {1, 4, 2, 3, 2, 3, 1, 4}, diag[8] = {5, 7, 8, 6, 8, 6, 5, 7};
  for (int32_t v = 1; v <= 8; ++v) {
    TOwned<TRollEffect2> a(New<TRollEffect2>(14, v)), d(New<TRollEffect2>(15, v));
    EXPECT_EQ(a->RollerDirection(), axis[v - 1]) << v;
    EXPECT_EQ(d->RollerDirection(), diag[v - 1]) << v;
    EXPECT_EQ(d->Reversed(), v > 4) << v;
    EXPECT_TRUE(d->EdgeCopy());
  }
  TOwned<TRollEffect2> r(New<TRollEffect2>(15, 6));
  EXPECT_EQ(r->RollerDirection(), 6);
  r->SetRollOptions(false, false, {}, true, 0.125f, 1);
  // The diameter of 1 asked for is raised to 2, while a curving of 0.125 is accepted and keeps the
  // roll from being flat.
  EXPECT_EQ(r->RollDiameter(), 2);
  EXPECT_FALSE(r->Flat());
  for (float curving : {0.0f, -1.0f, NaN, std::numeric_limits<float>::infinity()}) {
    r->SetRollOptions(false, false, {}, true, curving, 30);
    EXPECT_TRUE(r->Flat()) << curving;  // asks for no depth (or for none that is a number)
  }
}

// The roll at its end shows the flat page: front triangles only, whose
// sources cover the clip rectangle and whose destinations are the sources.
TEST(TRollEffect2, EndsOfTheRoll) {
  for (int32_t type : {14, 15})
    for (int32_t variant = 1; variant <= 4; ++variant) {
      SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(variant));
      auto c = Grid();
      TOwned<TRollEffect2> roll(New<TRollEffect2>(type, variant));
      roll->SetRollOptions(true, false, {}, true, 0.125f, 12);
      DrawAt(roll.Get(), c.Get(), 1);
      // Sums the source areas, which must come to 64 x 48 = 3072. A piece of the page's back or a
      // triangle drawn twice would push the sum above that.
      double area = 0;
      for (const TRecordedBatch& b : c->Batches) {
        EXPECT_TRUE(b.Textured);
        EXPECT_TRUE(b.AlternativeBlend);
      }
      for (const TRecordedTriangle& t : c->Triangles()) {
        ASSERT_EQ(t.Kind, TTileCall::ShadedEx);
        area += TriangleArea(t.Source);
        for (size_t i = 0; i < 3; ++i) {
          EXPECT_NEAR(t.Destination[i].X, t.Source[i].X, 1e-3);
          EXPECT_NEAR(t.Destination[i].Y, t.Source[i].Y, 1e-3);
          EXPECT_EQ(t.Destination[i].Z, 0);
          // The source's Z carries the shade, and 255 is full brightness.
          EXPECT_NEAR(t.Source[i].Z, 255, 1e-3);
        }
      }
      EXPECT_NEAR(area, GridW * GridH, 1e-2);
      // GridAt the start the page is rolled up: nothing of its front faces the viewer.
      DrawAt(roll.Get(), c.Get(), 0, 4, false);
      EXPECT_FALSE(c->Triangles().empty());
      double frontArea = 0;
      // The front's batches come before the back's, so the first half of the record is the front
      // alone. Its triangles may exist, but they must have no area.
      for (size_t i = 0; i < c->Batches.size() / 2; ++i)
        for (const TRecordedTriangle& t : c->Batches[i].Triangles) frontArea += TriangleArea(t.Source);
      EXPECT_NEAR(frontArea, 0, 1e-3);
    }
}

TEST(TRollEffect2, BackColourIsShaded) {
  auto c = Grid();
  TOwned<TRollEffect2> roll(New<TRollEffect2>(14, 1));
  roll->SetRollOptions(false, true, TColorTriple{200, 100, 50}, false, 0.125f, 10);
  DrawAt(roll.Get(), c.Get(), 0.5f);
  const std::vector<TRecordedTriangle> back = c->Triangles(TTileCall::ColorEx);
  ASSERT_FALSE(back.empty());
  // Each colour is the back colour scaled by some shade s: channel x s shr 8.
  const auto shaded = [](uint32_t s) {
    // The triple's first number lands in the lowest byte and its last in bits 16 to 23. A shade of
    // 128 gives 100, 50 and 25, that is 0xFF193264.
    return 0xFF000000u | ((50 * s >> 8) << 16) | ((100 * s >> 8) << 8) | (200 * s >> 8);
  };
  bool sawFull = false;
  for (const TRecordedTriangle& t : back)
    for (uint32_t color : t.Colors) {
      bool found = false;
      // Trying every shade avoids repeating the roller's shading formula here, yet still ties the
      // three channels to one common shade.
      for (uint32_t s = 0; s < 256 && !found; ++s) found = color == shaded(s);
      EXPECT_TRUE(found) << std::hex << color;
      sawFull = sawFull || color == shaded(255);
    }
  // Full shade is 255 and the shift divides by 256, so the brightest colour is 199, 99, 49 and not
  // quite the 200, 100, 50 passed in.
  EXPECT_TRUE(sawFull);
  for (const TRecordedBatch& b : c->Batches)
    if (!b.Triangles.empty() && b.Triangles[0].Kind == TTileCall::ColorEx) {
      EXPECT_FALSE(b.Textured || b.AlternativeBlend);
    }
}

// After a resize or a new device the grid and clip change mid-transition: the
// roll makes its maps again and addresses only cells of the new grid.
TEST(TRollEffect2, GridChangeMidTransitionRebuilds) {
  auto c = Grid(2, 2);
  TOwned<TRollEffect2> roll(New<TRollEffect2>(15, 2));
  roll->SetRollOptions(false, false, {}, false, 0.125f, 10);
  DrawAt(roll.Get(), c.Get(), 0.3f);
  // The old grid had a second row and this one has only row 0, so maps kept from the first draw
  // would address a cell that is gone. The columns are now 20, 20 and 24 wide.
  c->SetGrid(std::vector<float>{0, 20, 40, 64}, std::vector<float>{0, 48});
  c->Clip = TRect{0, 0, 64, 40};
  // Drawn without Init, so the effect has to notice the new grid and clip by itself.
  DrawAt(roll.Get(), c.Get(), 1, 4, false);
  double area = 0;
  for (const TRecordedTriangle& t : c->Triangles()) {
    area += TriangleArea(t.Source);
    for (const TPoint3F& p : t.Source) EXPECT_LE(p.Y, 40.001f);
  }
  // The page now ends at the clip's bottom edge: 64 x 40 = 2560 instead of 3072.
  EXPECT_NEAR(area, 64 * 40, 1e-2);
  // Also the clock, whose arrow is made again.
  TOwned<TClockEffect> clock(New<TClockEffect>(false, 0.5f, 0.5f));
  DrawAt(clock.Get(), c.Get(), 0.5f);
  c->SetGrid(std::vector<float>{0, 64}, std::vector<float>{0, 24, 48});
  DrawAt(clock.Get(), c.Get(), 1, 4, false);
  for (double v : Coverage(c->Triangles(), GridW, GridH)) ASSERT_NEAR(v, 255, 1e-3);
}

// The flip's destinations as the corners' x across the turned picture.
TEST(TOverturnEffect, TurnsAboutAnAxis) {
  auto c = Grid();
  TOwned<TOverturnEffect> flip(New<TOverturnEffect>(1, 0.5f, true, true));
  DrawAt(flip.Get(), c.Get(), 0.5f);
  // The background first: every cell untextured, two black triangles.
  int32_t background = 0;
  for (const TRecordedBatch& b : c->Batches)
    if (!b.Textured) {
      // Counted per batch, so the total of four below means one background batch for each cell of
      // the 2 x 2 grid.
      ++background;
      ASSERT_EQ(b.Triangles.size(), 2u);
      EXPECT_EQ(b.Triangles[0].Colors, BlackColors);
    }
  EXPECT_EQ(background, 4);
  for (const TRecordedTriangle& t : c->Triangles(TTileCall::ShadedEx))
    for (const TPoint3F& p : t.Destination) EXPECT_NEAR(p.X, GridW / 2, 1e-3);  // a line at the centre
  DrawAt(flip.Get(), c.Get(), 1, 4, false);
  for (const TRecordedTriangle& t : c->Triangles(TTileCall::ShadedEx))
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(t.Destination[i].X, t.Source[i].X, 1e-3);  // full size, not mirrored
      EXPECT_NEAR(t.Destination[i].Z, 0, 1e-3);
      EXPECT_EQ(t.Source[i].Z, 255);
    }
  // Without the centre option, at a quarter of pi (linear, kind 2): the left
  // edge stays in the screen plane, the right goes back 2 sin(pi / 4) d curving.
  TOwned<TOverturnEffect> edge(New<TOverturnEffect>(2, 0.5f, false, false));
  DrawAt(edge.Get(), c.Get(), 0.25f);
  // d is half the width, 32, so the greatest depth is 2 x 0.7071 x 32 x 0.5, about 22.63.
  const float d = GridW / 2.0f, depth = 2 * std::sin(Pi / 4) * d * 0.5f;
  for (const TRecordedTriangle& t : c->Triangles(TTileCall::ShadedEx))
    for (size_t i = 0; i < 3; ++i) {
      // f runs from 0 at the source's left edge, which gets the full depth, to 1 at its right
      // edge, which gets none. The middle of the picture lies at about 11.31.
      const float f = t.Source[i].X / GridW;
      EXPECT_NEAR(t.Destination[i].Z, depth * (1 - f), 1e-3);
      EXPECT_EQ(t.Source[i].Z, 210);  // round(cos(pi / 4) x 155 + 100)
    }
  // About a horizontal axis (kind 3): y narrows, x stays.
  TOwned<TOverturnEffect> vertical(New<TOverturnEffect>(3, 0.5f, false, false));
  DrawAt(vertical.Get(), c.Get(), 0.5f);
  for (const TRecordedTriangle& t : c->Triangles(TTileCall::ShadedEx))
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(t.Destination[i].Y, GridH / 2, 1e-3);
      EXPECT_EQ(t.Destination[i].X, t.Source[i].X);
    }
}

TEST(TOverturnEffect, DepthFactors) {
  auto c = Grid();
  // Depth is the factor that must take effect for the one passed in: NaN and negative values count
  // as 0, and huge ones stop at 16.
  const struct {
    float In, Depth;
  } cases[] = {{0.5f, 0.5f}, {NaN, 0}, {-2, 0}, {0, 0}, {1e30f, 16}};
  for (const auto& k : cases) {
    TOwned<TOverturnEffect> flip(New<TOverturnEffect>(2, k.In, false, false));
    DrawAt(flip.Get(), c.Get(), 0.25f);
    float deepest = 0;
    for (const TRecordedTriangle& t : c->Triangles(TTileCall::ShadedEx))
      for (const TPoint3F& p : t.Destination) deepest = std::max(deepest, p.Z);
    // The greatest depth is about 45.25 times the factor: 22.63 for 0.5 and 724.08 for the limit
    // of 16.
    EXPECT_NEAR(deepest, 2 * std::sin(Pi / 4) * (GridW / 2.0f) * k.Depth, 1e-2) << k.In;
  }
}

// The two calls of a frame: which offset and progress each slide gets.
struct TSwapFrame {
  // True when the call drew at least one untextured batch.
  bool Background;
  float Dx;  // sideways displacement of the cell corner at the origin
  float Z;
};

// Makes one BuildMesh call, which draws one of the two slides, so a frame takes two of these in a
// row. The position must be set beforehand.
TSwapFrame SwapCall(TTwoSlidesEffect* swap, TRecordingController* c) {
  c->ClearRecord();
  swap->BuildMesh(c);
  TSwapFrame f{false, 0, 0};
  for (const TRecordedBatch& b : c->Batches) f.Background = f.Background || !b.Textured;
  for (const TRecordedTriangle& t : c->Triangles(TTileCall::ShadedEx))
    if (t.Source[0].X == 0 && t.Source[0].Y == 0 && t.Source[0].Z == 255) {
      f.Dx = t.Destination[0].X;
      f.Z = t.Destination[0].Z;
      break;
    }
  return f;
}

TEST(TTwoSlidesEffect, SlidesAtTheStartAndHalfWay) {
  auto c = Grid();
  TOwned<TTwoSlidesEffect> swap(New<TTwoSlidesEffect>(1, 4.0f, 1.0f, 60.0f));
  swap->Init(GridRect, 1000, 0);
  swap->SetViewRect(GridRect);
  swap->SetPosition(0);
  // The declarators are evaluated from left to right, so entered is the frame's first call and
  // left its second.
  const TSwapFrame entered = SwapCall(swap.Get(), c.Get()), left = SwapCall(swap.Get(), c.Get());
  EXPECT_TRUE(entered.Background);
  EXPECT_FALSE(left.Background);
  EXPECT_NEAR(left.Dx, 0, 1e-4);  // in place, at depth 0
  EXPECT_NEAR(left.Z, 0, 1e-4);
  EXPECT_NEAR(entered.Dx, 0, 1e-3);  // progress 1: far back but not displaced
  const float l = std::sin(Pi / 3);
  // The far depth is 48 x 4 = 192.
  EXPECT_NEAR(entered.Z, GridH * 4 + l * 0, 1e-3);
  swap->SetPosition(500);
  const TSwapFrame a = SwapCall(swap.Get(), c.Get()), b = SwapCall(swap.Get(), c.Get());
  // Only the size of the displacement is checked, 64 for either slide, which leaves open the side
  // each goes to.
  EXPECT_NEAR(std::fabs(a.Dx), GridW, 1e-3);  // both displaced by the full width factor
  EXPECT_NEAR(std::fabs(b.Dx), GridW, 1e-3);
}

TEST(TTwoSlidesEffect, ASkippedCallDoesNotSwapTheRoles) {
  auto c = Grid();
  TOwned<TTwoSlidesEffect> swap(New<TTwoSlidesEffect>(3, 4.0f, 1.0f, 60.0f));
  swap->Init(GridRect, 1000, 0);
  swap->SetViewRect(GridRect);
  swap->SetPosition(200);
  SwapCall(swap.Get(), c.Get());  // the frame's second call never came
  // A new position begins a new frame, so the next call must count as a first one again. If the
  // calls simply alternated, it would draw the nearer slide without the background.
  swap->SetPosition(250);
  const TSwapFrame first = SwapCall(swap.Get(), c.Get()), second = SwapCall(swap.Get(), c.Get());
  EXPECT_TRUE(first.Background);  // the farther slide first, over the background
  EXPECT_FALSE(second.Background);
  EXPECT_GT(first.Z, second.Z);
}

TEST(TTwoSlidesEffect, ReflectionAndOptions) {
  // One column and four rows of 12 pixels. The line a third down, at 16, falls inside row 1.
  auto c = Grid(1, 4);
  for (int32_t variant = 1; variant <= 4; ++variant) {
    TOwned<TTwoSlidesEffect> swap(New<TTwoSlidesEffect>(variant, NaN, std::numeric_limits<float>::infinity(), NaN));
    DrawAt(swap.Get(), c.Get(), 0.3f);
    // The same position again makes this the frame's second call. The first call's record is
    // cleared, so the checks below see the second slide.
    DrawAt(swap.Get(), c.Get(), 0.3f, 0, false);
    for (const TRecordedBatch& b : c->Batches) {
      if (!b.Textured) continue;
      // The top row (0..12) lies above the line a third down: no reflection.
      const size_t expected = variant <= 2 && b.Row > 0 ? 4u : 2u;
      EXPECT_EQ(b.Triangles.size(), expected) << variant << " row " << b.Row;
      for (const TRecordedTriangle& t : b.Triangles)
        for (const TPoint3F& p : t.Destination) EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Z));
    }
  }
}

TEST(TDrawFilter2, NilControllerDrawsNothing) {
  TOwned<TClockEffect> clock(New<TClockEffect>(false, 0.5f, 0.5f));
  TOwned<TBroomEffect> broom(New<TBroomEffect>(1, 0.0f));
  TOwned<TRollEffect2> roll(New<TRollEffect2>(14, 1));
  TOwned<TOverturnEffect> flip(New<TOverturnEffect>(1, 0.5f, false, false));
  TOwned<TTwoSlidesEffect> swap(New<TTwoSlidesEffect>(1, 4, 1, 60));
  // There is nothing to compare afterwards: the test passes when every BuildMesh call returns.
  for (TDrawFilter* f : std::initializer_list<TDrawFilter*>{clock.Get(), broom.Get(), roll.Get(), flip.Get(), swap.Get()}) {
    f->Init(GridRect, 1000, 0);
    f->SetPosition(500);
    f->BuildMesh(nullptr);
  }
}

}  // namespace
