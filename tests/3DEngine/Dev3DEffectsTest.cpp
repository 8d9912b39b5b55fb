// The effect factory, the render-target effecter, the composition buffers and
// the Direct3D drawer's composition slots on the fake engine.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>

#include "Dev3DEffects.h"
#include "DrawManager3D.h"
#include "kxCaptureLog.h"
#include "kxDrawFilter2.h"
#include "kxFake3DEngine.h"
#include "kxTestSupport.h"
#include "kxTinyPictures.h"

namespace {

// No window stands behind this handle. It is just a value that is not null, and it will do because
// the drawing goes to the fake engine.
const TWindowHandle Window = reinterpret_cast<TWindowHandle>(0x1234);


// --- The factory --------------------------------------------------------------------------

struct TExpected {
  // A pointer, because std::type_info cannot be copied.
  const std::type_info* Class;
  bool Reversed = false;
  // Fractions of the rectangle's width and height. NAN means that there is no centre to check.
  float CentreX = NAN, CentreY = NAN;  // masks only
};

// The factory's table, written out from the type x variant list.
TExpected ExpectedFilter(int32_t type, int32_t variant) {
  switch (type) {
    case 1: return {&typeid(TRandomFilter)};
    case 3: return {&typeid(TClockEffect)};
    // The one centre that comes from the options: SomeOptions gives 30 and 70 percent. The rhomb
    // and the square stay in the middle all the same.
    case 4: return {&typeid(TCircleFilter), variant == 1, 0.3f, 0.7f};
    case 5: return {&typeid(TRhombFilter), variant == 1, 0.5f, 0.5f};
    case 6: return {&typeid(TSquareFilter), variant == 1, 0.5f, 0.5f};
    case 7:
      // In each pair the first variant is the reversed one: 1 for the horizontal lines, 3 for the
      // vertical ones.
      if (variant == 1 || variant == 2) return {&typeid(THLines), variant == 1, 0.5f, 0.5f};
      if (variant == 3 || variant == 4) return {&typeid(TVLines), variant == 3, 0.5f, 0.5f};
      return {&typeid(TAlphaFilter)};
    case 8: return {&typeid(TDiagLines), variant == 1 || variant == 3};
    case 10: return {&typeid(TDiagLines)};
    case 9:
      switch (variant) {
        // Type 9 shares its classes with type 7 but is not reversed, and its centre lies in a
        // corner of the rectangle instead of the middle.
        case 1: return {&typeid(THLines), false, 0, 0};
        case 2: return {&typeid(THLines), false, 1, 0};
        case 3: return {&typeid(TVLines), false, 0, 0};
        case 4: return {&typeid(TVLines), false, 0, 1};
        default: return {&typeid(TAlphaFilter)};
      }
    case 11: return {&typeid(TBroomEffect), variant > 8};
    case 12: return {&typeid(TPushFilter)};
    case 13: return {&typeid(TSlideFilter)};
    case 14:
    case 15: return {&typeid(TRollEffect2), variant >= 5 && variant <= 8};
    case 16: return {&typeid(TOverturnEffect)};
    case 17: return {&typeid(TTwoSlidesEffect)};
    default: return {&typeid(TAlphaFilter)};
  }
}

// The centre is in percent, while the smooth line, the roll diameter and the broom offset are
// fractions that SetupDrawFilter turns into pixels. The drawer tests use the same values through
// Transition.
TEffectOptions SomeOptions() {
  TEffectOptions o;
  o.EffectCenterX = 30;
  o.EffectCenterY = 70;
  o.EffectMosaicDX = 4;
  o.EffectMosaicDY = 3;
  o.EffectSmoothline = 0.05f;
  o.EffectRollDiameter = 0.1f;
  o.EffectBroomOffset = 0.2f;
  o.EffectFlipCurving = 0.5f;
  o.EffectSwapDepth = 4;
  o.EffectSwapWidth = 1;
  o.EffectSwapMaxAngle = 60;
  return o;
}

TEST(CreateDrawFilter, FollowsTheTypeAndVariantTable) {
  const TRect rect{0, 0, 200, 100};
  // Both ranges run past the table, so types and variants it does not know are checked too: they
  // must still give a filter, not null.
  for (int32_t type = 0; type <= 19; ++type)
    for (int32_t variant = 0; variant <= 17; ++variant) {
      TOwned<TDrawFilter> f(SetupDrawFilter(rect, type, variant, 1000, SomeOptions(), nullptr));
      if (type == 0) {
        EXPECT_FALSE(f) << "type 0 is no transition";
        continue;
      }
      ASSERT_TRUE(f);
      const TExpected e = ExpectedFilter(type, variant);
      const std::string where = "type " + std::to_string(type) + " variant " + std::to_string(variant);
      // typeid gives the object's real class only through an expression of a polymorphic type,
      // such as this reference. Unlike a dynamic_cast, the comparison does not accept a derived
      // class.
      const TDrawFilter& filter = *f;
      EXPECT_EQ(typeid(filter), *e.Class) << where;
      if (type != 11 && type != 14 && type != 15) {  // their own rules
        EXPECT_EQ(f->Reversed(), e.Reversed) << where;
      }
      EXPECT_EQ(f->EdgeCopy(), type >= 12 && type <= 15) << where;
      EXPECT_EQ(f->EffectType(), type);
      EXPECT_EQ(f->Variant(), variant);
      EXPECT_EQ(f->SoftEdge(), 10) << where;  // Trunc(200 x 0.05)
      // Only the masks have a centre. For the circle it is 200 x 0.3 = 60 and 100 x 0.7 = 70.
      if (auto* mask = dynamic_cast<TCommonFilter*>(f.Get()); mask && !std::isnan(e.CentreX)) {
        EXPECT_FLOAT_EQ(mask->Centre().X, 200 * e.CentreX) << where;
        EXPECT_FLOAT_EQ(mask->Centre().Y, 100 * e.CentreY) << where;
      }
    }
}

TEST(SetupDrawFilter, ScalesTheOptionsToTheRectangle) {
  TEffectOptions o = SomeOptions();
  // The rectangle starts at x 10, so its width of 400 differs from its right edge: 0.1 x 400 is
  // the 40 expected below, where 0.1 x 410 would be 41.
  TOwned<TDrawFilter> roll(SetupDrawFilter({10, 0, 410, 300}, 14, 1, 500, o, nullptr));
  EXPECT_FLOAT_EQ(roll->Options().EffectRollDiameter, 40);
  EXPECT_FLOAT_EQ(roll->Options().EffectBroomOffset, 70);  // (400 + 300) / 2 x 0.2
  EXPECT_EQ(static_cast<TRollEffect2*>(roll.Get())->RollDiameter(), 40);
  EXPECT_EQ(roll->SoftEdge(), 20);
  EXPECT_EQ(roll->Duration(), 500);
  // Values that are no number are the defaults (0); a soft edge of 0 is 0 pixels.
  for (float bad : {NAN, INFINITY, -INFINITY, 0.0f}) {
    o.EffectSmoothline = o.EffectRollDiameter = o.EffectBroomOffset = bad;
    TOwned<TDrawFilter> f(SetupDrawFilter({0, 0, 400, 300}, 14, 1, 500, o, nullptr));
    EXPECT_EQ(f->SoftEdge(), 0) << bad;
    EXPECT_EQ(f->Options().EffectRollDiameter, 0) << bad;
    EXPECT_EQ(f->Options().EffectBroomOffset, 0) << bad;
  }
}

TEST(SetupDrawFilter, TheMosaicsScatterIsTheOptionBelow100Else1000) {
  // The cases stand on both sides of the limit: 99 is kept and 100 already counts as 1000. A
  // negative value becomes 0.
  for (auto [sc, scatter] : {std::pair{99, 99.0f}, {100, 1000.0f}, {5000, 1000.0f}, {0, 0.0f}, {-7, 0.0f}}) {
    TEffectOptions o;
    o.EffectMosaicSC = sc;
    TOwned<TDrawFilter> f(SetupDrawFilter({0, 0, 64, 64}, 1, 1, 500, o, nullptr));
    EXPECT_EQ(static_cast<TRandomFilter*>(f.Get())->Scatter(), scatter) << sc;
  }
}

// The shade is cut, not rounded, so 128.9 gives 0x80. 256 is 0x100, whose low byte is 0, and so it
// wraps to black. NaN has no integer value to take a byte from and gives black as well.
TEST(GreyColor, IsOpaqueGreyOfTheShadesLowByte) {
  EXPECT_EQ(GreyColor(0), 0xFF000000u);
  EXPECT_EQ(GreyColor(128.9f), 0xFF808080u);
  EXPECT_EQ(GreyColor(255), 0xFFFFFFFFu);
  EXPECT_EQ(GreyColor(256), 0xFF000000u);
  EXPECT_EQ(GreyColor(NAN), 0xFF000000u);
}

// --- The effecter and the buffers ------------------------------------------------------------

struct TScreenRig : testing::Test {
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TFakeEngineScope Scope{Recorder};
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TSysDevice> Device{New<TSysDevice>(Window)};
  TOwned<TD3DScreen> Screen;

  // The caps and the window size have to be set before the screen is made and initialised. The
  // scene is left open with one render target on the stack, which is why the tests on this rig
  // expect a depth of 1 once their own targets are gone.
  void Open(int32_t width, int32_t height, int32_t maxTexture) {
    Recorder->Caps[0]["maxtexwidth"] = maxTexture;
    Recorder->Caps[0]["maxtexheight"] = maxTexture;
    Recorder->WindowSize = {width, height};
    Screen.Reset(New<TD3DScreen>(App.Get()));
    Screen->Init(Device.Get(), {0, 0, width, height}, false);
    Screen->BeginScene(false);
  }
};

using TEffecterTest = TScreenRig;

TEST_F(TEffecterTest, SplitsTheScreenIntoPowerOfTwoTiles) {
  // A remainder is rounded up to a power of two, with 256 as the smallest: 1920 is 1024 + 896, and
  // 896 becomes 1024; 1080 is 1024 + 56, and 56 becomes 256. The tiles may therefore cover more
  // than the screen.
  struct TCase {
    int32_t Width, Height, MaxTexture;
    std::vector<int32_t> Columns, Rows;
  } cases[] = {
      {1920, 1080, 2048, {1024, 1024}, {1024, 256}},
      {800, 600, 4096, {1024}, {512, 256}},  // 600: 512 + 88 -> 256
      {1280, 1024, 4096, {1024, 256}, {1024}},
      {1920, 1080, 1024, {1024, 1024}, {1024, 256}},
      {300, 200, 128, {256, 256}, {256}},  // a device below 256 still gets the smallest tile
  };
  for (const TCase& c : cases) {
    Open(c.Width, c.Height, c.MaxTexture);
    TOwned<TRenderTargetD3DEffecter> e(New<TRenderTargetD3DEffecter>(Screen.Get()));
    e->Init({0, 0, c.Width, c.Height});
    ASSERT_EQ(e->ColumnCount(), static_cast<int32_t>(c.Columns.size())) << c.Width;
    ASSERT_EQ(e->RowCount(), static_cast<int32_t>(c.Rows.size())) << c.Height;
    float y = 0;
    for (int32_t r = 0; r < e->RowCount(); ++r) {
      float x = 0;
      for (int32_t col = 0; col < e->ColumnCount(); ++col) {
        TEffectTileRecord t;
        // GetTile also makes the tile the current one. Tiles are counted row by row: with 2
        // columns, column 1 of row 1 is tile 3.
        e->GetTile(col, r, t);
        EXPECT_EQ(e->CurrentTile(), col + r * e->ColumnCount());
        EXPECT_EQ(t.OriginX, x);
        EXPECT_EQ(t.OriginY, y);
        EXPECT_EQ(t.Texture->TextureWidth(), c.Columns[static_cast<size_t>(col)]);
        EXPECT_EQ(t.Texture->TextureHeight(), c.Rows[static_cast<size_t>(r)]);
        EXPECT_TRUE(t.Texture->DeviceTexture()) << "made at once";
        EXPECT_EQ(t.Texture->Kind(), tkTarget);
        // The next origin follows from the full texture width, not from the part of it that the
        // screen uses.
        x += static_cast<float>(c.Columns[static_cast<size_t>(col)]);
      }
      y += static_cast<float>(c.Rows[static_cast<size_t>(r)]);
    }
    // The controller has one cell per tile, closed by the rectangle's edges.
    EXPECT_EQ(e->Controller()->ColumnCount(), e->ColumnCount());
    EXPECT_EQ(e->Controller()->ColumnEdges().back(), c.Width);
    EXPECT_EQ(e->Controller()->RowEdges().back(), c.Height);
    // A tile index out of range gives null, while GetTile throws for a column or row out of range.
    EXPECT_EQ(e->TileTexture(-1), nullptr);
    EXPECT_EQ(e->TileTexture(e->TileCount()), nullptr);
    TEffectTileRecord t;
    EXPECT_THROW(e->GetTile(e->ColumnCount(), 0, t), EAbort);
    EXPECT_THROW(e->GetTile(0, -1, t), EAbort);
  }
}

// The four tiles draw into the same texture, so it has the size of the largest one and holds a
// single tile at a time: a tile has to be used before the next one is selected.
TEST_F(TEffecterTest, BuffersShareOneTextureOverTheSameSplit) {
  Open(1920, 1080, 2048);
  TOwned<TD3DBuffer> b(New<TD3DBuffer>(Screen.Get(), true));
  b->SetSize(1920, 1080);
  ASSERT_EQ(b->GetTileCount(), 4);
  const TRect expected[] = {{0, 0, 1024, 1024}, {1024, 0, 2048, 1024}, {0, 1024, 1024, 1280}, {1024, 1024, 2048, 1280}};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(b->GetTile(k)->Rect, expected[k]);
    EXPECT_EQ(b->GetTile(k)->Texture, b->TileTexture());
  }
  EXPECT_EQ(b->TileTexture()->TextureWidth(), 1024);
  EXPECT_EQ(b->TileTexture()->TextureHeight(), 1024);
  EXPECT_EQ(b->TileTexture()->Kind(), tkTargetAlpha);
  // Selecting a tile pushes the shared texture as the render target and moves the screen's origin
  // to the tile, so the depth goes from 1 to 2. An index past the last tile, 4 here, only takes
  // the target off again.
  b->SelectTile(3);
  EXPECT_EQ(Screen->TargetOffset(), (TPoint{1024, 1024}));
  EXPECT_EQ(Screen->RenderTargetDepth(), 2);
  b->SelectTile(4);
  EXPECT_EQ(Screen->RenderTargetDepth(), 1);
  b->SetSize(0, 0);
  EXPECT_EQ(b->GetTileCount(), 0);
  // An empty list gives a value one above the smallest 32-bit integer.
  EXPECT_EQ(MaxOfInts({}), -2147483647);
  const int32_t values[] = {3, -9, 1024};
  EXPECT_EQ(MaxOfInts(values), 1024);
}

struct TRenderCall {
  TRect Clip;
  TPoint Offset;
  int32_t Tile;
};

struct TRenderRecorder {
  TRenderTargetD3DEffecter* Effecter = nullptr;
  std::vector<TRenderCall> Calls;
  // The offset and the current tile change from tile to tile, so they are read during the call;
  // afterwards only the last state would be left.
  void Render(TCustomD3DEffecter* e, const TRect& clip) {
    Calls.push_back({clip, e->Screen()->TargetOffset(), Effecter->CurrentTile()});
  }
};

TEST_F(TEffecterTest, RendersEveryTileAndCopiesOnlyTheEdgesOfDrawnAreas) {
  Open(1280, 1024, 4096);
  TOwned<TRenderTargetD3DEffecter> e(New<TRenderTargetD3DEffecter>(Screen.Get()));
  TRenderRecorder rec{e.Get(), {}};
  // The callback keeps a pointer to rec, so rec has to live as long as the callback is used.
  const auto callback = TTileRenderCallback::Of<&TRenderRecorder::Render>(&rec);
  // Without Init there are no tiles to render, and the call must stop with an assertion, which
  // arrives as EAbort.
  try {
    e->RenderToTiles(false, callback);
    ADD_FAILURE() << "no assertion";
  } catch (const EAbort& a) {
    EXPECT_NE(std::string(a.Message).find("Effecter not Inited"), std::string::npos);
  }
  e->Init({0, 0, 1280, 1024});
  e->SetClipRect({100, 50, 900, 1000});  // the second column (x 1024..1280) lies outside
  // Earlier calls may have left entries of their own. With both lists emptied, the counts below
  // cover this one pass.
  Recorder->Log.clear();
  Recorder->Stretches.clear();
  EXPECT_EQ(e->RenderToTiles(true, callback), e->Controller());
  ASSERT_EQ(rec.Calls.size(), 2u);
  EXPECT_EQ(rec.Calls[0].Clip, (TRect{100, 50, 900, 1000}));
  EXPECT_EQ(rec.Calls[0].Offset, (TPoint{0, 0}));
  EXPECT_EQ(rec.Calls[1].Clip, EmptyTileClip) << "still called, with the empty rectangle";
  EXPECT_EQ(rec.Calls[1].Offset, (TPoint{1024, 0}));
  EXPECT_EQ(Screen->RenderTargetDepth(), 1);
  int32_t clears = 0;
  for (const std::string& line : Recorder->Log)
    if (line.rfind("Clear", 0) == 0) {
      ++clears;
      EXPECT_NE(line.find("color=00808080"), std::string::npos) << line;
    }
  EXPECT_EQ(clears, 2) << "the outside tile is cleared too";
  // The drawn area's right column and bottom row, repeated one pixel out, on
  // the first tile only.
  ASSERT_EQ(Recorder->Stretches.size(), 4u);
  // A copy makes two stretches, one to a scratch texture and one back. The column is 950 high and
  // is cut into pieces of at most 256, so the first piece runs from 50 to 306.
  EXPECT_EQ(Recorder->Stretches[0].SourceRects[0], (TRect{899, 50, 900, 306}));
  EXPECT_EQ(Recorder->Stretches[1].DestRects[0], (TRect{900, 50, 901, 306}));
  // The row has to come after the column, because its last pixel, x 900, was made by the column
  // copy just before. Its width of 801 gives three pieces of 256 and one of 33, and the last one
  // starts at 100 + 3 x 256 = 868.
  const TFakeStretch& bottom = Recorder->Stretches[3];
  EXPECT_EQ(bottom.DestRects.front(), (TRect{100, 1000, 356, 1001}));
  EXPECT_EQ(bottom.DestRects.back(), (TRect{868, 1000, 901, 1001})) << "one wider for the copied column";
}

TEST_F(TEffecterTest, CopyStripsPacksPiecesAndFlushesAtTwenty) {
  Open(1024, 1024, 4096);
  TOwned<TRenderTargetD3DEffecter> e(New<TRenderTargetD3DEffecter>(Screen.Get()));
  e->Init({0, 0, 1024, 1024});
  TEffectTileRecord t;
  e->GetTile(0, 0, t);
  // Areas are cut into pieces of at most 256 x 256, the room in the scratch texture. 1024 x 80
  // makes four pieces of 80 rows: three take 240 of the 256 rows, so the fourth needs a second
  // flush. 6000 is 23 x 256 + 112, hence 24 pieces.
  struct TCase {
    int32_t W, H;
    std::vector<size_t> Flushes;  // pieces per pair of copies
  } cases[] = {
      {1, 1024, {4}},              // 4 columns of 256 high, side by side
      {1024, 1, {4}},              // 4 rows stacked
      {1024, 64, {4}},             // each 256 x 64 drops the free height: 4 fit
      {1024, 80, {3, 1}},          // the fourth does not fit under three of 80
      {6000, 1, {20, 4}},          // 24 pieces of 1 row: the queue flushes at 20
  };
  for (const TCase& c : cases) {
    Recorder->Stretches.clear();
    // The last two arguments are the shift, here 0 across and 1 down. The checks below find it
    // again between the source and the final place of each piece.
    e->CopyStrips(t.Texture, 0, 0, c.W, c.H, 0, 1);
    ASSERT_EQ(Recorder->Stretches.size(), 2 * c.Flushes.size()) << c.W << "x" << c.H;
    for (size_t i = 0; i < c.Flushes.size(); ++i) {
      // The stretches come in pairs: the even entry goes to the scratch texture, and the odd one
      // after it comes back.
      const TFakeStretch& there = Recorder->Stretches[2 * i];
      const TFakeStretch& back = Recorder->Stretches[2 * i + 1];
      EXPECT_EQ(there.SourceRects.size(), c.Flushes[i]);
      EXPECT_EQ(there.DestRects, back.SourceRects) << "the same scratch places both ways";
      EXPECT_EQ(there.Source, back.Dest);
      for (size_t p = 0; p < there.SourceRects.size(); ++p) {
        const TRect& s = there.SourceRects[p];
        const TRect& d = back.DestRects[p];
        EXPECT_EQ(d.Left - s.Left, 0);
        EXPECT_EQ(d.Top - s.Top, 1);
        const TRect& place = there.DestRects[p];
        EXPECT_GE(place.Left, 0);
        EXPECT_LE(place.Right, 256);
        EXPECT_LE(place.Bottom, 256);
        // If two places overlapped, the later piece would overwrite the earlier one before the
        // copy back. Rectangles exclude their right and bottom edges, so places that merely touch
        // pass the check.
        for (size_t q = 0; q < p; ++q) {  // places of one flush never overlap
          const TRect& o = there.DestRects[q];
          EXPECT_FALSE(place.Left < o.Right && o.Left < place.Right && place.Top < o.Bottom && o.Top < place.Bottom);
        }
      }
    }
  }
  Recorder->Stretches.clear();
  // Release takes the renderer away while the effecter and its tile remain, and CopyStrips has to
  // notice this itself.
  Screen->Release();  // without a renderer nothing is copied
  e->CopyStrips(t.Texture, 0, 0, 10, 10, 0, 1);
  EXPECT_TRUE(Recorder->Stretches.empty());
}

TEST_F(TEffecterTest, TilesShiftTheEffectRectanglesLeftAndTopEdgesAndCheckTheirBatch) {
  Open(640, 480, 4096);
  TOwned<TRenderTargetD3DEffecter> e(New<TRenderTargetD3DEffecter>(Screen.Get()));
  e->Init({0, 0, 640, 480});
  TEffTile* tile = e->Controller()->Tile(0, 0);
  // The order is BeginBatch, triangles, EndBatch, and a call out of turn throws. A refused second
  // BeginBatch leaves the open batch as it is: the triangles added after it are still drawn.
  EXPECT_THROW(tile->EndBatch(), EAbort);
  EXPECT_THROW(tile->AddAlphaTriangle({}, {}, {}), EAbort);
  Recorder->Draws.clear();
  tile->BeginBatch(true, true);
  EXPECT_THROW(tile->BeginBatch(false, false), EAbort);
  EXPECT_TRUE(e->TexturedBatch()->AlternativeBlend);
  // The third coordinate carries a shade, not a depth: 100.7 becomes an alpha of 100, and the 64
  // in the next call becomes the grey 0xFF404040.
  tile->AddAlphaTriangle({0, 0, 255}, {10, 0, 100.7f}, {0, 10, 0});
  tile->AddShadedTriangle({TPoint3F{1, 2, 64}, {3, 4, 64}, {5, 6, 64}}, {TPoint3F{10, 20, 0}, {30, 40, 0}, {50, 60, 0}});
  tile->EndBatch();
  // Both triangles go out in one draw of 6 vertices: v[0] to v[2] are the alpha triangle, v[3] to
  // v[5] the shaded one.
  ASSERT_EQ(Recorder->Draws.size(), 1u);
  const auto& v = Recorder->Draws[0].Vertices;
  ASSERT_EQ(v.size(), 6u);
  // The corner given as 0, 0 lies on the left and the top edge of the effect rectangle, so it is
  // moved two pixels outward in both directions.
  const TPoint3F first = Screen->PixelToClip({-2, -2, 0});
  EXPECT_FLOAT_EQ(v[0].X, first.X);
  EXPECT_FLOAT_EQ(v[0].Y, first.Y);
  EXPECT_EQ(v[1].Diffuse >> 24, 100u);
  EXPECT_EQ(v[3].Diffuse, 0xFF404040u);
  EXPECT_EQ(Recorder->Draws[0].Stages.size(), 1u);
  EXPECT_EQ(e->Controller()->GetClipRect(), e->ClipRect());
}

// --- The drawer ---------------------------------------------------------------------------------

// An item that records how and where it was drawn.
struct TProbeItem : TDrawItem {
  struct TDrawn {
    std::string Name;
    bool InTilePass;
    TPointF Offset;
  };
  TProbeItem(std::string name, std::vector<TDrawn>* log) : Name(std::move(name)), Log(log) {}
  void Draw(TDeviceDrawer* drawer) override {
    auto* d = static_cast<TD3DDrawer*>(drawer);
    // A tile pass draws the item once per tile, and repeats that directly follow each other are
    // logged once. The return skips OnDraw as well. When another item was logged in between, as
    // with the viewports, the item is logged again and OnDraw runs for that tile too.
    if (!Log->empty() && Log->back().Name == Name && Log->back().InTilePass && d->InTilePass()) return;  // one per pass
    Log->push_back({Name, d->InTilePass(), d->DrawOffset});
    if (OnDraw) OnDraw(d);
  }
  std::string Name;
  std::vector<TDrawn>* Log;
  std::function<void(TD3DDrawer*)> OnDraw;
};

// As in the screen rig, the fake engine is in place before App and Drawer are made, and it
// outlives them. First plays the old slide and Second the new one.
struct TDrawerRig : testing::Test {
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TFakeEngineScope Scope{Recorder};
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TD3DDrawer> Drawer{New<TD3DDrawer>(App.Get())};
  TOwned<TSysDevice> Device{New<TSysDevice>(Window)};
  std::vector<TProbeItem::TDrawn> Drawn;
  TOwned<TProbeItem> First{New<TProbeItem>("first", &Drawn)};
  TOwned<TProbeItem> Second{New<TProbeItem>("second", &Drawn)};
  TOwned<TZelFilter> Filter{New<TZelFilter>()};

  int32_t Paint(TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }
  void SetUp() override {
    Drawer->OnPaint = TPaintCallback::Of<&TDrawerRig::Paint>(this);
    Drawer->InitDevice(Device.Get(), {0, 0, 640, 480}, false);
    ASSERT_TRUE(Drawer->DeviceReady);
  }
  // One frame whose root item draws the transition.
  void Frame(bool noEffect = false) {
    Drawn.clear();
    TProbeItem root("root", &Drawn);
    // The transition is drawn from inside Drawer->Draw, as the content of root. The lambda refers
    // to the local noEffect, so it must not be used after this call.
    root.OnDraw = [&](TD3DDrawer* d) { d->DrawTransition(First.Get(), Second.Get(), Filter.Get(), noEffect); };
    Drawer->Draw(&root);
    // The first entry is root itself; without it the log holds just the two slides.
    Drawn.erase(Drawn.begin());
  }
  // "first", "second", with "*" for an item drawn through the effect.
  std::string Order() const {
    std::string s;
    for (const auto& d : Drawn) s += (s.empty() ? "" : " ") + d.Name + (d.InTilePass ? "*" : "");
    return s;
  }
  // A new filter is made for each case because the effect is cached in the filter: a kept one
  // could draw with the effect of the case before.
  void Transition(int32_t type, int32_t variant, double position, double duration = 1000) {
    Filter.Reset(New<TZelFilter>());
    Filter->EffectType = type;
    Filter->Variant = variant;
    Filter->Duration = duration;
    Filter->Position = position;
    Filter->Options = SomeOptions();
  }
};

using TD3DDrawerCompositionTest = TDrawerRig;

TEST_F(TD3DDrawerCompositionTest, InitialisationMakesTheEffecterAndBuffersForTheScreen) {
  ASSERT_TRUE(Drawer->Effecter());
  EXPECT_TRUE(Drawer->Effecter()->Initialised());
  EXPECT_EQ(Drawer->Effecter()->EffectRect(), (TRect{0, 0, 640, 480}));
  EXPECT_EQ(Drawer->Effecter()->TileCount(), 2);  // 640: 512 + 256
  EXPECT_EQ(Drawer->ContentBuffer()->GetTileCount(), 2);
  EXPECT_FALSE(Drawer->ContentBuffer()->WithAlpha());
  EXPECT_TRUE(Drawer->MaskBuffer()->WithAlpha());
  TRenderTargetD3DEffecter* effecter = Drawer->Effecter();
  // The fake window has to get its new size before InitDevice, which then splits the new rectangle
  // again.
  Recorder->WindowSize = {1280, 1024};
  Drawer->InitDevice(Device.Get(), {0, 0, 1280, 1024}, false);
  EXPECT_EQ(Drawer->Effecter(), effecter) << "kept and initialised again";
  EXPECT_EQ(Drawer->Effecter()->TileCount(), 2);  // 1280: 1024 + 256
  EXPECT_EQ(Drawer->MaskBuffer()->GetTileCount(), 2);
  EXPECT_EQ(Drawer->MaskBuffer()->TileTexture()->TextureWidth(), 1024);
}

TEST_F(TD3DDrawerCompositionTest, TransitionsFollowTheDrawingRules) {
  // Positions count against a duration of 1000, so 499 and 500 stand just before and exactly on
  // the middle, where the flip changes pages.
  struct TCase {
    int32_t Type, Variant;
    double Position;
    const char* Order;
  } cases[] = {
      {0, 1, 500, "second"},                  // no transition
      {2, 1, 500, "first second*"},           // normal: old plainly, new through the effect
      {4, 1, 500, "second first*"},           // reversed circle: new plainly, old through it
      {7, 3, 250, "second first*"},           // reversed vertical lines
      {16, 1, 499, "first*"},                 // flip, first half: the old page
      {16, 1, 500, "second*"},                // flip from 0.5: the new page only
      {17, 1, 250, "second* first*"},         // swap, first half: the farther one first
      {17, 1, 750, "first* second*"},
      {2, 1, 1000, "second"},                 // at the duration: the new slide plainly
      {2, 1, -1, "second"},                   // before the start
      {13, 1, 500, "first second*"},
  };
  for (const TCase& c : cases) {
    Transition(c.Type, c.Variant, c.Position);
    Frame();
    EXPECT_EQ(Order(), c.Order) << "type " << c.Type << " variant " << c.Variant << " at " << c.Position;
  }
  // A reversed flip and swap turn their rules round.
  for (auto [position, order] : {std::pair{500.0, "first*"}, {499.0, "second*"}}) {
    Transition(16, 1, position);
    // The factory's table has no reversed flip, so one is built by hand, initialised for the
    // drawer's rectangle and the same duration, and put into the cache. The drawer then uses it
    // instead of making its own.
    TOverturnEffect* flip = New<TOverturnEffect>(1, 0.5f, false, false);
    flip->Init({0, 0, 640, 480}, 1000, 0);
    flip->SetReversed(true);
    Filter->SetCachedEffect(Drawer.Get(), flip);
    Frame();
    EXPECT_EQ(Order(), order) << position;
  }
  for (auto [position, order] : {std::pair{750.0, "second* first*"}, {250.0, "first* second*"}}) {
    Transition(17, 1, position);
    TTwoSlidesEffect* swap = New<TTwoSlidesEffect>(1, 4.0f, 1.0f, 60.0f);
    swap->Init({0, 0, 640, 480}, 1000, 0);
    // Reversed, the swap at 750 draws in the order that an ordinary one has at 250, and the other
    // way round.
    swap->SetReversed(true);
    Filter->SetCachedEffect(Drawer.Get(), swap);
    Frame();
    EXPECT_EQ(Order(), order) << position;
  }
  Transition(2, 1, 500);
  Frame(true);
  EXPECT_EQ(Order(), "first") << "no effect: the first item only";
}

TEST_F(TD3DDrawerCompositionTest, APushDrawsTheOldSlideMovedAndCachesItsEffect) {
  // 250 of 1000 is a quarter of the way, so the old slide has moved by 640 / 4 = 160 pixels; at
  // 500 it is 320.
  Transition(12, 2, 250);
  Frame();
  ASSERT_EQ(Order(), "first second*");
  EXPECT_FLOAT_EQ(Drawn[0].Offset.X, -160);  // variant 2: the old slide leaves to the left
  EXPECT_FLOAT_EQ(Drawn[1].Offset.X, 0);
  // The offset is set just for drawing the old slide. If it were not put back, whatever is drawn
  // next would be shifted too.
  EXPECT_EQ(Drawer->DrawOffset.X, 0);
  TCommonObject* cached = Filter->CachedEffect(Drawer.Get());
  ASSERT_TRUE(dynamic_cast<TPushFilter*>(cached));
  EXPECT_EQ(static_cast<TDrawFilter*>(cached)->ViewRect(), (TRect{0, 0, 640, 480}));
  Filter->Position = 500;
  Frame();
  EXPECT_EQ(Filter->CachedEffect(Drawer.Get()), cached) << "one effect serves every frame";
  EXPECT_FLOAT_EQ(Drawn[0].Offset.X, -320);
}

TEST_F(TD3DDrawerCompositionTest, AResizeInMidTransitionRebuildsTheGeometryAndKeepsDrawing) {
  // Each type starts at 640 x 480, is enlarged in mid-course and then shrunk again, so an effect
  // made for one rectangle meets another one in both directions.
  for (int32_t type : {14, 15, 3, 11, 17}) {
    Transition(type, 1, 300);
    Frame();
    Recorder->WindowSize = {1280, 1024};
    Drawer->InitDevice(Device.Get(), {0, 0, 1280, 1024}, false);
    Filter->Position = 600;
    EXPECT_NO_THROW(Frame()) << type;
    // The asterisk shows that the effect was really used; slides drawn plainly would also get
    // through without an exception.
    EXPECT_NE(Order().find('*'), std::string::npos) << type;
    Recorder->WindowSize = {640, 480};
    Drawer->InitDevice(Device.Get(), {0, 0, 640, 480}, false);
    EXPECT_NO_THROW(Frame()) << type;
  }
}

TEST_F(TD3DDrawerCompositionTest, ATileThatCannotBeMadeShowsTheNewSlidePlainlyLoggedOnce) {
  TCaptureLogScope log;
  Transition(2, 1, 500);
  // The failure lasts until Restore, so both frames below meet it, yet only one line may be
  // logged.
  Recorder->Inject("SetRenderTarget", rcOther, 0, true);
  Frame();
  EXPECT_EQ(Order(), "first second");
  Frame();
  EXPECT_EQ(Order(), "first second");
  int32_t lines = 0;
  for (const WideString& line : log.Log->Lines()) lines += line.find(u"without composition") != WideString::npos;
  EXPECT_EQ(lines, 1);
  Recorder->Restore();
  First->MaskedComposition = true;
  Recorder->Inject("SetRenderTarget", rcOther, 0, true);
  Drawn.clear();
  // Frame would draw a transition, so the root item is built here: this time First itself asks for
  // the composition, and root stays in the log.
  TProbeItem root("root", &Drawn);
  root.OnDraw = [&](TD3DDrawer* d) { d->Draw(First.Get()); };
  Drawer->Draw(&root);
  EXPECT_EQ(Order(), "root first") << "the composed item is drawn directly";
}

TEST_F(TD3DDrawerCompositionTest, AComposedItemIsRenderedIntoTheTilesOnceAndCopiedBack) {
  First->MaskedComposition = true;
  Drawn.clear();
  TProbeItem root("root", &Drawn);
  root.OnDraw = [&](TD3DDrawer* d) { d->Draw(First.Get()); };
  Recorder->Draws.clear();
  Drawer->Draw(&root);
  // The item is drawn once for each of the two tiles, but the probe logs the direct repeat only
  // once.
  EXPECT_EQ(Order(), "root first*");
  ASSERT_FALSE(Recorder->Draws.empty());
  EXPECT_EQ(Recorder->Draws.back().Stages.size(), 1u) << "the tile's texture drawn to the screen";
  // Inside a transition's tile pass a composed slide is drawn directly: the
  // tiles are cleared once for the composed old slide, once for the new one's pass.
  Second->MaskedComposition = true;
  Transition(2, 1, 500);
  Recorder->Log.clear();
  Frame();
  EXPECT_EQ(Order(), "first* second*");
  int32_t clears = 0;
  for (const std::string& line : Recorder->Log) clears += line.find("color=00808080") != std::string::npos;
  // Two passes over 2 tiles make 4 clears. A pass of its own for the composed new slide would make
  // 6.
  EXPECT_EQ(clears, 2 * Drawer->Effecter()->TileCount());
}

TEST_F(TD3DDrawerCompositionTest, ViewportsComposeOnlyInsideATilePass) {
  TOwned<TProbeItem> content(New<TProbeItem>("content", &Drawn));
  TOwned<TProbeItem> filled(New<TProbeItem>("filled", &Drawn));
  TOwned<TProbeItem> patterned(New<TProbeItem>("patterned", &Drawn));
  const TViewPortLayer layer{};
  Drawn.clear();
  TProbeItem root("root", &Drawn);
  root.OnDraw = [&](TD3DDrawer* d) { d->DrawViewPort(content.Get(), &layer, 1, nullptr, 0, true); };
  Drawer->Draw(&root);
  EXPECT_EQ(Order(), "root") << "outside a pass nothing is drawn";
  // Inside: the content is drawn into the content buffer; a background of no
  // pixels draws no background.
  TOwned<TImage> empty(NewTinyPicture(0, 3));
  TOwned<TImage> tiny(NewTinyPicture(2, 1));
  First->MaskedComposition = true;
  // Runs for every tile, since the last entry in the log is then "patterned" and not "first". The
  // three viewports have in turn a background picture without pixels, a plain colour with no
  // layers, and the 2 x 1 pattern.
  First->OnDraw = [&](TD3DDrawer* d) {
    d->DrawViewPort(content.Get(), &layer, 1, empty.Get(), 0, false);
    d->DrawViewPort(filled.Get(), nullptr, 0, nullptr, 0x123456, true);
    d->DrawViewPort(patterned.Get(), &layer, 1, tiny.Get(), 0, false);
  };
  root.OnDraw = [&](TD3DDrawer* d) { d->Draw(First.Get()); };
  Drawn.clear();
  Recorder->Stretches.clear();
  EXPECT_NO_THROW(Drawer->Draw(&root));
  std::string expected = "root";
  // For 2 tiles the log is root and then the group of four twice, as the change of names keeps the
  // probe from merging the repeats.
  for (int32_t k = 0; k < Drawer->Effecter()->TileCount(); ++k) expected += " first* content* filled* patterned*";
  EXPECT_EQ(Order(), expected) << "every tile composes the viewports";
  // The 2 x 1 pattern is repeated by a few doubling copies, not 512 x 1024 draws.
  EXPECT_FALSE(Recorder->Stretches.empty());
  EXPECT_LT(Recorder->Stretches.size(), 100u);
  // Targets pushed for the buffers and the tiles must all be popped again, which leaves the
  // screen's own.
  EXPECT_EQ(Drawer->Screen()->RenderTargetDepth(), 1);
}

TEST_F(TD3DDrawerCompositionTest, OnlyOneFlatMaskOverTheWholeScreenSkipsTheMaskBuffer) {
  TOwned<TProbeItem> content(New<TProbeItem>("content", &Drawn));
  TOwned<TImage> mask(NewTinyPicture(64, 32, 200));
  // The layer lies in the plane of the screen: its axes run along x and y, with z at 0 throughout.
  // Apart from the first, each case changes one thing that rules the direct path out.
  TViewPortLayer flat;
  flat.Mask = mask.Get();
  flat.XAxis = {1, 0, 0};
  flat.YAxis = {0, 1, 0};
  flat.Params = DefaultImageDrawParams;
  struct TCase {
    const char* Name;
    bool Allowed;
    int32_t Count;
    float PositionZ, XAxisZ, YAxisZ;
    TSize ViewportSize;
    bool Direct;
  } cases[] = {
      {"one flat mask", true, 1, 0, 0, 0, {640, 480}, true},
      {"the direct path switched off", false, 1, 0, 0, 0, {640, 480}, false},
      {"two masks", true, 2, 0, 0, 0, {640, 480}, false},
      {"a mask in depth", true, 1, 5, 0, 0, {640, 480}, false},
      {"a mask turned about y", true, 1, 0, 0.5f, 0, {640, 480}, false},
      {"a mask turned about x", true, 1, 0, 0, 0.5f, {640, 480}, false},
      {"a show scaled to the screen", true, 1, 0, 0, 0, {800, 600}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the first layer is altered; the second one counts just where Count is 2.
    TViewPortLayer layers[2] = {flat, flat};
    layers[0].Position.Z = c.PositionZ;
    layers[0].XAxis.Z = c.XAxisZ;
    layers[0].YAxis.Z = c.YAxisZ;
    // The flag and the viewport stay on the drawer, so each case has to set both again. A size of
    // 800 x 600 in a rectangle of 640 x 480 means that the show is scaled, by 0.8.
    Drawer->DirectViewPortPath = c.Allowed;
    Drawer->SetViewport({0, 0, 640, 480}, c.ViewportSize);
    First->MaskedComposition = true;
    First->OnDraw = [&](TD3DDrawer* d) { d->DrawViewPort(content.Get(), layers, c.Count, nullptr, 0, true); };
    TProbeItem root("root", &Drawn);
    root.OnDraw = [&](TD3DDrawer* d) { d->Draw(First.Get()); };
    Recorder->Draws.clear();
    Drawer->Draw(&root);
    T3DTexture* contentTexture = Drawer->ContentBuffer()->TileTexture()->DeviceTexture();
    T3DTexture* maskTexture = Drawer->MaskBuffer()->TileTexture()->DeviceTexture();
    int32_t maskPasses = 0, directDraws = 0;
    for (const TFakeDraw& d : Recorder->Draws) {
      maskPasses += d.BlendOp == 1;
      // The direct path shows as a draw with two textures: the content buffer's on stage 1 and, on
      // stage 0, one that is not the mask buffer's. A draw that takes its mask from the mask
      // buffer is passed over.
      if (d.Stages.size() != 2 || d.Stages[1].Texture != contentTexture || d.Stages[0].Texture == maskTexture) continue;
      ++directDraws;
      // Not tinted: the mask and the content multiply as they are.
      for (const T3DVertex& v : d.Vertices) EXPECT_EQ(v.Diffuse, 0xFFFFFFFFu);
    }
    const int32_t tiles = Drawer->Effecter()->TileCount();
    // With 2 tiles, one mask needs 2 passes and two masks need 4; the direct path needs none.
    EXPECT_EQ(maskPasses, c.Direct ? 0 : c.Count * tiles) << "one pass of the mask buffer per mask and tile";
    EXPECT_EQ(directDraws > 0, c.Direct);
  }
  // The mask's texture keeps no content after the viewport.
  EXPECT_EQ(Drawer->GetImageTexture(mask.Get(), DefaultImageDrawParams)->SecondTexture(), nullptr);
}

}  // namespace
