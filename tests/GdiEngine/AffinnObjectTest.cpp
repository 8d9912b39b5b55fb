/*
 * Checks how picture engines are placed, diffed and painted on a surface split into cells of 8 x 8
 * pixels. The plain tests drive one engine directly. The fixture tests add engines bottom first to
 * a target and let Compose paint them into a 24-bit DIB, then read pixels, dirty marks and cell
 * tags. A frame is compared with the one before it, so tests of repainting call EndFrame between
 * frames, after looking at the first one's results. A larger test composes random scenes twice, by
 * bands and row by row, and compares the bytes.
 */
#include "AffinnObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "AffinnLoops.h"
#include "kxPixelFormat.h"

namespace {

// The sign of alpha picks the format: a negative one gives 3 bytes per pixel and no alpha channel,
// while 0 to 255 gives 4 bytes with that value in the last. An alpha of 255 therefore still makes
// an alpha picture, which the cell coverage test depends on.
TSysBitmap* SolidPicture(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r, int32_t alpha = -1) {
  TSysBitmap* p = CreateSysBitmap(w, h, alpha < 0 ? R8G8B8 : A8R8G8B8);
  const int32_t bpp = p->BytesPerPixel();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = p->ScanLine(y) + x * bpp;
      q[0] = b, q[1] = g, q[2] = r;
      if (alpha >= 0) q[3] = static_cast<uint8_t>(alpha);
    }
  return p;
}

// A 64 x 48 target and engines that the fixture frees.
class AffinnTarget : public ::testing::Test {
protected:
  // 64 x 48 pixels make 8 columns and 6 rows of cells, with no partial cell at either edge.
  void SetUp() override {
    TGdiEffSurface* surface = New<TGdiEffSurface>();
    surface->SetDIB(New<TEffDIB>(64, 48));
    Target.reset(New<TAffinnType>(surface));
  }
  // The target goes first because its items point at the engines. Freeing happens once per entry
  // in Engines, so an engine must be entered there exactly once.
  void TearDown() override {
    Target.reset();
    for (TAffinn* e : Engines) Free(e);
  }
  TAffinn* Picture(TSysBitmap* source, float opacity = 100) {
    TAffinn* e = New<TAffinn>();
    Engines.push_back(e);
    e->SetSource(source);
    e->SetOpacity(opacity);
    return e;
  }
  // A full-surface black picture: the background every slide target has.
  TAffinn* Background() { return Picture(SolidPicture(64, 48, 0, 0, 0)); }
  // Adds the marks up as numbers, so the sum is a count of cells as long as a mark is 0 or 1.
  int32_t DirtyCells() const {
    int32_t n = 0;
    TGdiEffSurface& s = *Target->Surface();
    for (int32_t r = 0; r < s.GetRowCount(); ++r)
      for (int32_t c = 0; c < s.GetColumnCount(); ++c) n += s.Cell(c, r).Dirty;
    return n;
  }
  // Three bytes per pixel in the order blue, green, red: index 0 is blue and index 2 is red.
  const uint8_t* Pixel(int32_t x, int32_t y) const { return Target->Surface()->DIB()->Row(y) + x * 3; }
  // The two axes apply to the whole list, the background included. EndFrame is left to the caller,
  // so that dirty marks, tags and change flags can still be read after painting.
  void Frame(const std::vector<std::pair<TAffinn*, TPointF>>& items, const TPointF& x = {1, 0},
             const TPointF& y = {0, 1}) {
    for (const auto& [engine, origin] : items) Target->AddItem(engine, origin, x, y);
    Target->Compose();
  }

  // The target comes from New, so the smart pointer has to hand it to Free instead of using
  // delete.
  struct TFree {
    void operator()(TAffinnType* t) const { Free(t); }
  };
  std::unique_ptr<TAffinnType, TFree> Target;
  std::vector<TAffinn*> Engines;
};

}  // namespace

TEST(TAffinn, OpacityBecomesAlpha) {
  // The product is cut off, not rounded: 50 percent is 127.5 and gives 127, and 0.3 percent is
  // 0.765 and gives 0. Values outside 0 to 100 clamp to the ends, infinity included, and NaN
  // counts as 0.
  const struct {
    float Percent;
    int32_t Alpha;
  } cases[] = {{100, 255}, {50, 127}, {0.3f, 0}, {150, 255}, {1000, 255}, {-10, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 255}};
  for (const auto& c : cases) {
    TOwned<TAffinn> e(New<TAffinn>());
    e->SetOpacity(c.Percent);
    EXPECT_EQ(e->Alpha(), c.Alpha) << c.Percent;
  }
}

TEST(TAffinn, DegenerateAndRotatedPlacements) {
  TOwned<TGdiEffSurface> s(New<TGdiEffSurface>());
  s->SetDIB(New<TEffDIB>(64, 48));
  // Declared after the surface and so destroyed before it, which keeps the engine's surface
  // pointer valid for its whole life.
  TOwned<TAffinn> e(New<TAffinn>());
  e->SetSource(SolidPicture(20, 10, 1, 2, 3));
  e->SetSurface(s.Get());
  // Both axes shorter than 1e-7 become (1e-7, 1e-7): parallel, nothing drawn.
  e->SetTransform({5, 5}, {0, 0}, {0, 0});
  for (const TAffinnBand& b : e->Bands()) {
    EXPECT_EQ(b.OuterLeft, -1);
    EXPECT_EQ(b.InnerRight, -1);
  }
  // A quarter turn: the x axis straight down, the y axis to the left.
  e->SetTransform({20, -2}, {0, 1}, {-1, 0});
  // A source point (u, v) lands at (20 - v, u - 2), so the 20 x 10 picture covers x from 10 to 20
  // and y from -2 to 18. The inner span is one unit shorter at both ends, 11 to 19, and the 0.5
  // moves edges to pixel centres.
  const TAffinnBand& b0 = e->Bands()[0];
  EXPECT_DOUBLE_EQ(b0.OuterLeft, 20 - 10 - 0.5);
  EXPECT_DOUBLE_EQ(b0.OuterRight, 20 - 0.5);
  EXPECT_DOUBLE_EQ(b0.InnerLeft, 20 - 9 - 0.5);
  EXPECT_DOUBLE_EQ(b0.InnerRight, 20 - 1 - 0.5);
  // A rectangle one unit wide has no inside.
  e->SetSourceRect({3, 0, 4, 10});
  e->SetTransform({0, 0}, {1, 0}, {0, 1});
  // Taking one unit from both sides of a width of 1 makes the edges cross; an inner left beyond
  // the inner right is how an empty inside shows.
  EXPECT_GT(e->Bands()[0].InnerLeft, e->Bands()[0].InnerRight);
}

TEST(TAffinn, GradientWithoutDirectionTakesColourOne) {
  TOwned<TAffinn> e(New<TAffinn>());
  e->SetSourceRect({0, 0, 10, 10});
  e->SetGradient(0xFF102030u, 0xFFA0B0C0u, {0, 0});
  e->SetTransform({0, 0}, {1, 0}, {0, 1});
  // A zero direction has no length to divide by. The factor stays at 1 and the four channels get
  // no step either way, so the colour is constant.
  EXPECT_EQ(e->GradientFactor(), 1);
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(e->ColourStepRight(c), 0);
    EXPECT_EQ(e->ColourStepDown(c), 0);
  }
}

TEST_F(AffinnTarget, OpacityAbove100IsOpaque) {
  TAffinn* back = Background();
  // 150 percent has to clamp to alpha 255; white over black then stays exactly 255.
  TAffinn* white = Picture(SolidPicture(16, 16, 255, 255, 255), 150);
  Frame({{back, {0, 0}}, {white, {8, 8}}});
  EXPECT_EQ(Pixel(10, 10)[0], 255);
  EXPECT_EQ(Pixel(10, 10)[2], 255);
}

TEST_F(AffinnTarget, AnUnchangedFrameRepaintsNothingAndAMovedOneItsOldAndNewCells) {
  TAffinn* back = Background();
  TAffinn* red = Picture(SolidPicture(8, 8, 0, 0, 255));
  Frame({{back, {0, 0}}, {red, {16, 16}}});
  Target->EndFrame();
  // Copies the bytes because the next frame paints into the same DIB; a pointer would compare the
  // memory with itself.
  std::vector<uint8_t> before(Target->Surface()->DIB()->Bits(),
                              Target->Surface()->DIB()->Bits() + Target->Surface()->DIB()->Stride() * 48);
  Frame({{back, {0, 0}}, {red, {16, 16}}});
  EXPECT_FALSE(Target->Changed());
  EXPECT_EQ(DirtyCells(), 0);
  EXPECT_EQ(std::memcmp(before.data(), Target->Surface()->DIB()->Bits(), before.size()), 0);
  Target->EndFrame();
  // 1e-6 further along one axis: the old and the new cells repaint.
  Frame({{back, {0, 0}}, {red, {16, 16}}}, {1.000001f, 0}, {0, 1});
  EXPECT_TRUE(Target->Changed());
  // The background got the stretched axis too, so the target's flag alone would not show that the
  // red engine noticed. The float nearest 1.000001 still differs from 1, and that is enough to
  // count as a move.
  EXPECT_EQ(red->IsChanged(), true);
  EXPECT_GT(DirtyCells(), 0);
  EXPECT_EQ(Pixel(17, 17)[2], 255);
  Target->EndFrame();
  // Moved by a cell: the old place shows the background again.
  Frame({{back, {0, 0}}, {red, {40, 16}}});
  EXPECT_EQ(Pixel(17, 17)[2], 0);
  EXPECT_EQ(Pixel(41, 17)[2], 255);
}

TEST_F(AffinnTarget, SwappedOrderMarksBothChanged) {
  TAffinn* back = Background();
  TAffinn* a = Picture(SolidPicture(8, 8, 0, 0, 255));
  TAffinn* b = Picture(SolidPicture(8, 8, 255, 0, 0));
  // The pictures overlap in columns 12 to 15, so pixel (13, 9) belongs to both and shows which one
  // was painted last.
  Frame({{back, {0, 0}}, {a, {8, 8}}, {b, {12, 8}}});
  EXPECT_EQ(Pixel(13, 9)[0], 255);  // b on top
  Target->EndFrame();
  // Both engines keep their origins, so their place in the list is the only thing that differs
  // from the frame before.
  Frame({{back, {0, 0}}, {b, {12, 8}}, {a, {8, 8}}});
  EXPECT_TRUE(a->IsChanged());
  EXPECT_TRUE(b->IsChanged());
  EXPECT_EQ(Pixel(13, 9)[2], 255);  // now a on top
  EXPECT_EQ(Pixel(13, 9)[0], 0);
}

// A crop animated in place repaints (the engine marks itself changed).
TEST_F(AffinnTarget, AChangedSourceRectangleRepaints) {
  TAffinn* back = Background();
  TSysBitmap* source = SolidPicture(16, 8, 0, 0, 255);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 8; x < 16; ++x) source->ScanLine(y)[x * 3] = 255;  // right half blue-ish
  TAffinn* pic = Picture(source);
  Frame({{back, {0, 0}}, {pic, {0, 0}}});
  Target->EndFrame();
  // Placement stays the same in both frames, so a comparison of origins and axes would find
  // nothing; the engine's own mark has to cause the repaint.
  pic->SetSourceRect({0, 0, 8, 8});
  Frame({{back, {0, 0}}, {pic, {0, 0}}});
  EXPECT_TRUE(Target->Changed());
  EXPECT_EQ(Pixel(12, 4)[0], 0);  // the cropped half is gone
  EXPECT_EQ(Pixel(4, 4)[2], 255);
}

TEST_F(AffinnTarget, AnEngineLeftOutLeavesDirtyCellsWhereItWas) {
  TAffinn* back = Background();
  TAffinn* pic = Picture(SolidPicture(8, 8, 9, 9, 9));
  Frame({{back, {0, 0}}, {pic, {24, 16}}});
  Target->EndFrame();
  Target->AddItem(back, {0, 0}, {1, 0}, {0, 1});
  // Called directly so that the marks can be read before Compose paints. Cell (3, 2) spans x 24 to
  // 32 and y 16 to 24, exactly where the missing picture was.
  EXPECT_TRUE(Target->DiffItems());
  EXPECT_EQ(Target->Surface()->Cell(3, 2).Dirty, 1);
  EXPECT_EQ(Target->Surface()->Cell(0, 0).Dirty, 0);
  Target->Compose();
  EXPECT_EQ(Pixel(26, 18)[0], 0);
}

// Cells wholly inside a changed opaque engine carry its index, so the engines
// below skip them; translucent and alpha engines cover nothing.
TEST_F(AffinnTarget, OpaqueEnginesCoverTheCellsInside) {
  TAffinn* back = Background();
  TAffinn* opaque = Picture(SolidPicture(20, 20, 1, 1, 1));
  TAffinn* glass = Picture(SolidPicture(20, 20, 1, 1, 1), 50);
  TAffinn* alpha = Picture(SolidPicture(20, 20, 1, 1, 1, 255));
  Frame({{back, {0, 0}}, {opaque, {4, 4}}, {glass, {40, 4}}, {alpha, {40, 28}}});
  TGdiEffSurface& s = *Target->Surface();
  // A tag is the engine's index in the frame's list, here 0 for the background and 1 for the
  // opaque picture; -1 means that no engine covers the cell.
  EXPECT_EQ(s.Cell(1, 1).Tag, 1);  // 8..16 inside 4..24
  EXPECT_EQ(s.Cell(6, 3).Tag, 0);   // the background's own
  EXPECT_EQ(s.Cell(0, 0).Tag, -1);  // pixel centres at the edge are not wholly inside
  EXPECT_EQ(s.Cell(5, 1).Tag, 0);  // under the translucent one: still the background's
  // Cell (5, 4) spans x 40 to 48 and y 32 to 40, under the picture with an alpha channel.
  EXPECT_EQ(s.Cell(5, 4).Tag, 0);
}

TEST_F(AffinnTarget, MaskColourIgnoresThePicturesColours) {
  TAffinn* back = Background();
  TAffinn* white = Picture(SolidPicture(8, 8, 255, 255, 255, 128));
  TAffinn* black = Picture(SolidPicture(8, 8, 0, 0, 0, 128));
  for (TAffinn* e : {white, black}) {
    e->SetModes(1, 0);
    e->SetMaskColour({10, 200, 30});
  }
  Frame({{back, {0, 0}}, {white, {8, 8}}, {black, {24, 8}}});
  // Both pixels lie two columns and two rows into their pictures, so white and black sources must
  // give the same three bytes.
  EXPECT_EQ(std::memcmp(Pixel(10, 10), Pixel(26, 10), 3), 0);
  EXPECT_EQ(Pixel(10, 10)[1], 100);  // black + (200 x 128) >> 8
}

TEST_F(AffinnTarget, AFillOfTwoReds) {
  TAffinn* back = Background();
  TAffinn* fill = New<TAffinn>();
  // Built without the Picture helper, so it has to be entered here for TearDown to free it.
  Engines.push_back(fill);
  fill->SetFill(true);
  // A fill has no bitmap to take a size from; this rectangle gives it 32 x 8.
  fill->SetSourceRect({0, 0, 32, 8});
  fill->SetOpacity(100);
  // The colours are 0xAARRGGBB and differ in red alone, 0x00 against 0xF0. Blue and green must
  // therefore stay constant along the row while red never falls.
  fill->SetGradient(0xFF004080u, 0xFFF04080u, {1, 0});
  Frame({{back, {0, 0}}, {fill, {0, 8}}});
  // Starts below 0 so that a red of 0 in the first column passes.
  int32_t last = -1;
  for (int32_t x = 0; x < 32; ++x) {
    const uint8_t* p = Pixel(x, 10);
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(p[1], 0x40);
    EXPECT_GE(p[2], last);
    last = p[2];
  }
  EXPECT_GT(last, 0xD0);
}

// Sources wider than 32767 pixels: the steps run in 64 bits, so the far end
// of the picture shows its own pixels, with either loop family.
TEST_F(AffinnTarget, PicturesWiderThanSixteenBitsOfPosition) {
  for (uint8_t filtered : {uint8_t{0}, uint8_t{1}}) {
    TSysBitmap* wide = CreateSysBitmap(40000, 2, R8G8B8);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 40000; ++x) {
        uint8_t* p = wide->ScanLine(y) + x * 3;
        // Blue and green together spell the column number. Column 39970 is 156 x 256 + 34, so it
        // reads blue 34 and green 156, and a wrapped position would show another column.
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(x >> 8), p[2] = 0;
      }
    TAffinn* pic = Picture(wide);
    pic->SetModes(filtered, 0);
    TAffinn* back = Background();
    // The origin puts column 39970 at x = 0, leaving the last 30 columns on the surface. It is a
    // whole number, so filtering has no fraction to blend and must give the source pixels too.
    Frame({{back, {0, 0}}, {pic, {-39970, 0}}});
    for (int32_t x = 0; x < 30; ++x) {
      const int32_t column = 39970 + x;
      EXPECT_EQ(Pixel(x, 0)[0], column & 0xFF) << x;
      EXPECT_EQ(Pixel(x, 0)[1], (column >> 8) & 0xFF) << x;
    }
    Target->EndFrame();
  }
}

namespace {

// What a target painted row by row across its engines, before the dirty
// cells it painted are reset (its frame's before-render hook).
void PaintRowByRow(void* object) {
  // The hook passes an untyped pointer, so this cast holds only if the hook was registered with a
  // TAffinnType pointer.
  TAffinnType& target = *static_cast<TAffinnType*>(object);
  TGdiEffSurface& s = *target.Surface();
  std::vector<TAffinnRun> runs;
  for (int32_t k = 0; k < s.GetRowCount(); ++k) {
    if (!s.RowHasDirtyCell(k)) continue;
    runs.clear();
    // Runs are gathered in list order, which keeps later engines on top when a pixel row is
    // painted across them. An engine of alpha 0 adds none.
    for (int32_t j = 0; j < target.ItemCount(); ++j)
      if (target.Item(j)->Alpha() > 0) target.Item(j)->WalkCells(j, k, runs);
    // The second condition stops at the picture's height when the last row of cells is partial.
    for (int32_t row = 0; row < 8 && 8 * k + row < s.Height(); ++row)
      for (const TAffinnRun& run : runs) run.Engine->PaintRun(k, run.A, run.B, row);
  }
  s.ResetCells();  // nothing is left for the frame's own painting
}

}  // namespace

// Scenes of pictures turned, scaled and translucent, with and without alpha,
// filtered or not, over three frames (all new; one engine fainter and one
// moved; nothing changed): composing band by band gives what painting row by
// row gave.
TEST_F(AffinnTarget, ComposingByBandsGivesWhatPaintingRowByRowGave) {
  struct TItem {
    TAffinn* Engine;
    TPointF Origin, X, Y;
  };
  // The same seed gives the same scene with its own engines, so the two targets share no engine
  // state. The draws come from one sequence: adding or reordering one changes everything after it.
  const auto scene = [this](uint32_t seed) {
    std::mt19937 random(seed);
    // Takes 10001 even steps from lo to hi, both ends included. The engine's integers are fixed by
    // the C++ standard, so scenes do not depend on the library's distributions.
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (random() % 10001) / 10000.0; };
    std::vector<TItem> items{{Background(), {0, 0}, {1, 0}, {0, 1}}};
    for (int32_t j = 0; j < 4; ++j) {
      const bool alpha = random() % 3 == 0;
      const int32_t w = 5 + static_cast<int32_t>(random() % 40), h = 5 + static_cast<int32_t>(random() % 40);
      TSysBitmap* picture = CreateSysBitmap(w, h, alpha ? A8R8G8B8 : R8G8B8);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < w * picture->BytesPerPixel(); ++i) picture->ScanLine(y)[i] = static_cast<uint8_t>(random());
      const float opacities[] = {100, 100, 60, 25};
      TAffinn* e = Picture(picture, opacities[random() % 4]);
      e->SetModes(static_cast<uint8_t>(random() % 2), static_cast<uint8_t>(random() % 2));
      const double turn = random() % 2 ? uniform(-3.2, 3.2) : 0, scale = uniform(0.5, 2);
      // Cosine and sine carry the scale, and the second axis is the first turned by 90 degrees, so
      // pictures are turned and resized without shear.
      const float c = static_cast<float>(std::cos(turn) * scale), s = static_cast<float>(std::sin(turn) * scale);
      items.push_back({e, {static_cast<float>(uniform(-10, 60)), static_cast<float>(uniform(-10, 45))}, {c, s}, {-s, c}});
    }
    return items;
  };
  const auto newTarget = [] {
    TGdiEffSurface* surface = New<TGdiEffSurface>();
    surface->SetDIB(New<TEffDIB>(64, 48));
    return New<TAffinnType>(surface);
  };
  for (uint32_t seed = 0; seed < 20; ++seed) {
    std::vector<TItem> bands = scene(seed), rows = scene(seed);
    // The targets end with each seed, before the fixture frees the engines they point at.
    TOwned<TAffinnType> byBands(newTarget()), byRows(newTarget());
    byRows->BeforeRender = TBeforeRenderHook(&PaintRowByRow, byRows.Get());
    for (int32_t frame = 0; frame < 3; ++frame) {
      for (std::vector<TItem>* items : {&bands, &rows}) {
        // Both changes are made in the scene itself and stay, so the third frame repeats the
        // second and tests the unchanged case.
        if (frame == 1) {
          (*items)[2].Engine->SetOpacity(45);
          (*items)[3].Origin.X += 3.5f;
        }
        TAffinnType& target = items == &bands ? *byBands : *byRows;
        for (const TItem& i : *items) target.AddItem(i.Engine, i.Origin, i.X, i.Y);
        target.Compose();
        target.EndFrame();
      }
      const TEffDIB &a = *byBands->Surface()->DIB(), &b = *byRows->Surface()->DIB();
      EXPECT_EQ(std::memcmp(a.Bits(), b.Bits(), static_cast<size_t>(a.Stride()) * 48), 0)
          << "scene " << seed << ", frame " << frame;
    }
  }
}

TEST(TGdiEffSurface, CellsOfPartialColumns) {
  TOwned<TGdiEffSurface> s(New<TGdiEffSurface>());
  // 17 pixels are two full columns and one of a single pixel, which still counts as a column.
  s->SetDIB(New<TEffDIB>(17, 8));
  EXPECT_EQ(s->GetColumnCount(), 3);
  EXPECT_EQ(s->GetRowCount(), 1);
  s->ResetCells();
  // The right and bottom edges are exclusive: the rectangle holds just pixel (8, 0), the first of
  // column 1.
  s->MarkDirty({8, 0, 9, 1});
  // Weights 1, 2 and 4 pack the three marks into one number; 2 means that column 1 alone is dirty.
  EXPECT_EQ(s->Cell(0, 0).Dirty + s->Cell(1, 0).Dirty * 2 + s->Cell(2, 0).Dirty * 4, 2);
  s->SetAllDirty();
  // Clearing needs the whole cell inside the rectangle, unlike marking, where one pixel is enough.
  // Pixel 0 is left out, so column 0 stays dirty, while column 2 is covered by its only pixel
  // column and is cleared.
  s->ClearDirty({1, 0, 17, 8});
  EXPECT_EQ(s->Cell(0, 0).Dirty + s->Cell(1, 0).Dirty * 2 + s->Cell(2, 0).Dirty * 4, 1);
  s->SetDIB(New<TEffDIB>(0, 0));
  EXPECT_EQ(s->GetColumnCount(), 0);
  s->MarkDirty({0, 0, 100, 100});  // nothing to mark, nothing overrun
}
