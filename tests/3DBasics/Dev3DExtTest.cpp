/*
 * Checks how a picture larger than a texture is cut into overlapping tiles, filled, drawn and
 * given back to size-based pools, with a recording fake engine in place of a device. TTileRig
 * builds the chain recorder, app, screen and texture manager, and a texture made on that manager
 * takes a picture in SetBitmap, places tiles in Layout or Prepare and leaves its quads in
 * Recorder->Draws. Picture gives each pixel a value derived from its position, so a texel read
 * back through Level0 or At shows which pixel it came from. The last tests cover the bordered
 * sprite view, edge extension and the antialiased box, which share the same helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Dev3DBoxExt.h"
#include "Dev3DExt.h"
#include "TileBitmap.h"
#include "kxFake3DEngine.h"
#include "kxTestSupport.h"

namespace {

// Pixel (x, y) holds x | y << 8 | (x >> 8 + y >> 8 x 16) << 16, alpha 0xFF:
// unique for pictures up to 4096 pixels.
uint32_t PicturePixel(int32_t x, int32_t y) {
  // For x = 300, y = 260 the third byte is 1 + 16 * 1 = 0x11 and the result is 0xFF11042C. Alpha
  // starts opaque, so a test can recognise a faded border by its cleared top byte.
  return static_cast<uint32_t>(x & 0xFF) | static_cast<uint32_t>(y & 0xFF) << 8 |
         static_cast<uint32_t>((x >> 8) + 16 * (y >> 8)) << 16 | 0xFF000000u;
}

TOwned<TSysBitmap> Picture(int32_t w, int32_t h) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(w, h, A8R8G8B8));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = PicturePixel(x, y);
      std::memcpy(picture->ScanLine(y) + 4 * x, &p, 4);
    }
  return picture;
}

// The cast is unchecked: b must really be a TSysBitmap with 4-byte pixels, and (x, y) must lie
// inside it. Copying with memcpy avoids reading bytes through a pointer of another type.
uint32_t At(const TBitmap& b, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, static_cast<const TSysBitmap&>(b).ScanLine(y) + 4 * x, 4);
  return p;
}

// Members are built in the order declared and destroyed in reverse, so the scope is set up on the
// recorder before the app and screen exist, and the manager goes before the screen it was made
// with. Keep this order when adding members.
struct TTileRig : testing::Test {
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TFakeEngineScope Scope{Recorder};
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TSysDevice> Device{New<TSysDevice>(reinterpret_cast<TWindowHandle>(0x1234))};
  TOwned<TD3DScreen> Screen{New<TD3DScreen>(App.Get())};
  TRef<TTextureManager6> Manager = TRef<TTextureManager6>::Adopt(New<TTextureManager6>(Screen.Get()));

  void SetUp() override { Screen->Init(Device.Get(), {0, 0, 640, 480}, false); }
  void TearDown() override {
    // A test may already have closed the manager and dropped the reference, which leaves Manager
    // null here.
    if (Manager) Manager->Close();
  }
  // Holds the manager's lock only for the call. Callers that release a tile take the lock
  // themselves.
  TTextureTile* Tile(int32_t w, int32_t h) {
    TLockGuard<TCriticalSection> lock(Manager->Lock());
    return Manager->GetTile(w, h);
  }
  // Level 0 of a tile as the device holds it.
  TOwned<TSysBitmap> Level0(TTextureTile* tile) {
    // Reads the whole texture, including texels beyond the used part. The pixels are copied before
    // Unlock because the locked bitmap belongs to the surface, and the caller owns the copy.
    T3DSurface* surface = tile->DeviceTexture()->GetSurface(0);
    TSysBitmap* locked = surface->Lock({0, 0, tile->TextureWidth(), tile->TextureHeight()}, true);
    TOwned<TSysBitmap> copy(CreateSysBitmap(locked->Width(), locked->Height(), A8R8G8B8));
    copy->CopyFrom(locked);
    surface->Unlock(locked);
    return copy;
  }
};

using TTextureManager6Test = TTileRig;
using TMultiTexture6Test = TTileRig;

TEST_F(TTextureManager6Test, ChoosesTheLargestCoverWithTheLeastWaste) {
  // A tile covers min(request, pool) on each axis. The pool covering the most area wins, and among
  // equals the one with the least left over: 66 x 300 covers 66 x 256 = 16896 in both 128 x 256
  // and 256 x 256, leaving 15872 or 48640 texels unused, so the narrower pool is chosen.
  struct TCase {
    int32_t W, H;
    int32_t PoolW, PoolH, UsedW, UsedH;
  } cases[] = {
      {102, 52, 256, 64, 102, 52},     // covered 5304 in four pools; 256 x 64 wastes least
      {94, 202, 128, 256, 94, 202},    // the last tile of a 600 x 200 band
      {600, 600, 256, 256, 256, 256},  // larger than every pool
      {10, 10, 64, 64, 10, 10},
      {66, 300, 128, 256, 66, 256},
      {300, 66, 256, 128, 256, 66},
      {1, 1, 64, 64, 1, 1},            // equal waste in no pool: the smallest
  };
  for (const TCase& c : cases) {
    TTextureTile* tile = Tile(c.W, c.H);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->Pool()->Width(), c.PoolW) << c.W << " x " << c.H;
    EXPECT_EQ(tile->Pool()->Height(), c.PoolH) << c.W << " x " << c.H;
    EXPECT_EQ(tile->UsedWidth, c.UsedW);
    EXPECT_EQ(tile->UsedHeight, c.UsedH);
    EXPECT_TRUE(tile->NeedsFill);
    TLockGuard<TCriticalSection> lock(Manager->Lock());
    tile->Release();
  }
  // A zero or negative side yields no tile rather than an error.
  EXPECT_EQ(Tile(0, 10), nullptr);
  EXPECT_EQ(Tile(10, -1), nullptr);
}

TEST_F(TTextureManager6Test, ReusesTheMostRecentlyFreedTileOfAPool) {
  // Neither tile has been released when the second is requested, so the two must differ.
  TTextureTile* a = Tile(200, 200);
  TTextureTile* b = Tile(200, 200);
  ASSERT_NE(a, b);
  {
    TLockGuard<TCriticalSection> lock(Manager->Lock());
    a->Release();
    b->Release();
  }
  // The free tiles come back last in, first out: b was released after a, so b is handed out first
  // and a stays free.
  EXPECT_EQ(Tile(200, 200), b);
  TTextureTile* narrow = Tile(100, 250);  // another pool: a new tile
  EXPECT_NE(narrow, a);
  EXPECT_EQ(narrow->Pool(), Manager->Pool(1));
  // The narrow request did not touch the free tile of pool 0, so a is still there, and taking it
  // empties that pool's free list.
  EXPECT_EQ(Tile(200, 200), a);
  EXPECT_EQ(Manager->Pool(0)->FreeCount(), 0);
}

TEST_F(TMultiTexture6Test, LaysOutBandsOfOverlappingTiles) {
  // The layout covers the picture plus a ring of one pixel, so 600 pixels need 602 texels starting
  // at -1. Neighbours share two texels, so origins advance by 256 - 2 = 254: -1, 253, 507. The
  // last tile takes what remains up to 601, which is 601 - 507 = 94.
  struct TCase {
    int32_t W, H;
    std::vector<std::array<int32_t, 4>> Tiles;  // origin x, origin y, used width, used height
  } cases[] = {
      {100, 50, {{-1, -1, 102, 52}}},
      {600, 200, {{-1, -1, 256, 202}, {253, -1, 256, 202}, {507, -1, 94, 202}}},
      {300, 300, {{-1, -1, 256, 256}, {253, -1, 48, 256}, {-1, 253, 256, 48}, {253, 253, 48, 48}}},
  };
  for (const TCase& c : cases) {
    TOwned<TSysBitmap> picture = Picture(c.W, c.H);
    TOwned<TMultiTexture6> texture(New<TMultiTexture6>(Manager.Get()));
    texture->SetBitmap(picture.Get(), false, 1, 1, false, {0, 0, c.W, c.H});
    texture->Layout();
    ASSERT_EQ(texture->TileCount(), static_cast<int32_t>(c.Tiles.size())) << c.W << " x " << c.H;
    for (int32_t i = 0; i < texture->TileCount(); ++i) {
      const TTextureTile* t = texture->Tile(i);
      const std::array<int32_t, 4> got{t->OriginX, t->OriginY, t->UsedWidth, t->UsedHeight};
      EXPECT_EQ(got, c.Tiles[static_cast<size_t>(i)]) << c.W << " x " << c.H << " tile " << i;
      EXPECT_EQ(t->AtLeft, t->OriginX == -1);
      EXPECT_EQ(t->AtTop, t->OriginY == -1);
      // The last used texel is at origin + used - 1, and at the right edge it is the ring pixel
      // just past the picture: 507 + 94 - 1 = 600.
      EXPECT_EQ(t->AtRight, t->OriginX + t->UsedWidth - 1 == c.W);
      EXPECT_EQ(t->AtBottom, t->OriginY + t->UsedHeight - 1 == c.H);
    }
  }
}

// Every texel of every tile against a model: the picture's pixel at the
// tile's origin plus the texel, clamped into the picture; texels outside it
// are transparent where the tile touches the picture's edge (smooth edges), or
// the opaque edge pixel without outer edge.
TEST_F(TMultiTexture6Test, TilesHoldThePictureWithOverlapAndTransparentOuterRing) {
  for (const bool noOuterEdge : {false, true}) {
    const int32_t w = 600, h = 300;
    TOwned<TSysBitmap> picture = Picture(w, h);
    TOwned<TMultiTexture6> texture(New<TMultiTexture6>(Manager.Get()));
    texture->SetBitmap(picture.Get(), false, 1, 1, noOuterEdge, {0, 0, w, h});
    texture->Prepare();
    // 602 texels across need three columns and 302 down need two rows.
    ASSERT_EQ(texture->TileCount(), 6);
    for (int32_t i = 0; i < texture->TileCount(); ++i) {
      TTextureTile* tile = texture->Tile(i);
      ASSERT_FALSE(tile->NeedsFill);
      TOwned<TSysBitmap> level = Level0(tile);
      int32_t wrong = 0;
      for (int32_t ty = 0; ty < level->Height(); ++ty)
        for (int32_t tx = 0; tx < level->Width(); ++tx) {
          // Texels past the used part repeat its last column or row. In the tile at x = 507 with
          // 94 used columns, tx = 100 maps to 507 + 93 = 600, which is outside and takes its
          // colour from column 599.
          const int32_t px = tile->OriginX + std::min(tx, tile->UsedWidth - 1);
          const int32_t py = tile->OriginY + std::min(ty, tile->UsedHeight - 1);
          const bool outside = px < 0 || py < 0 || px >= w || py >= h;
          uint32_t expected = PicturePixel(std::clamp(px, 0, w - 1), std::clamp(py, 0, h - 1));
          // Only alpha is cleared. The colour remains that of the nearest edge pixel, so filtering
          // across the edge fades out without mixing in a foreign colour.
          if (outside && !noOuterEdge) expected &= 0x00FFFFFFu;
          // The counter rises only on a mismatch, thanks to the short-circuit. The first three are
          // printed and the rest are just counted, which keeps a broken tile from flooding the
          // log.
          if (At(*level, tx, ty) != expected && ++wrong < 4)
            ADD_FAILURE() << "tile " << i << " texel " << tx << ", " << ty << ": " << std::hex << At(*level, tx, ty)
                          << " expected " << expected;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(TMultiTexture6Test, TilesGoBackToTheirPoolsAndAreFilledAgain) {
  TOwned<TSysBitmap> first = Picture(300, 300), second = Picture(200, 100);
  TOwned<TMultiTexture6> texture(New<TMultiTexture6>(Manager.Get()));
  texture->SetBitmap(first.Get(), false, 1, 1, false, {0, 0, 300, 300});
  texture->Prepare();
  const int32_t created = Recorder->CallCount("CreateTexture");
  EXPECT_EQ(created, 4);
  // Setting a bitmap drops the current tiles at once, even for the same picture. The next Prepare
  // finds them in the free lists, so the CreateTexture count must not rise.
  texture->SetBitmap(first.Get(), false, 1, 1, false, {0, 0, 300, 300});
  EXPECT_EQ(texture->TileCount(), 0);
  texture->Prepare();
  EXPECT_EQ(Recorder->CallCount("CreateTexture"), created);  // the same pools' tiles again
  for (int32_t i = 0; i < texture->TileCount(); ++i) EXPECT_FALSE(texture->Tile(i)->NeedsFill);
  texture.Reset();
  TOwned<TMultiTexture6> other(New<TMultiTexture6>(Manager.Get()));
  other->SetBitmap(second.Get(), false, 1, 1, false, {0, 0, 200, 100});
  other->Prepare();
  ASSERT_EQ(other->TileCount(), 1);
  TOwned<TSysBitmap> level = Level0(other->Tile(0));
  // The tile's origin is (-1, -1), so texel (1, 1) is the picture's first pixel and texel (200,
  // 100) its last.
  EXPECT_EQ(At(*level, 1, 1), PicturePixel(0, 0));
  EXPECT_EQ(At(*level, 200, 100), PicturePixel(199, 99));
}

TEST_F(TMultiTexture6Test, DrawsEveryTileOnceAndNothingAtAlphaZero) {
  TOwned<TSysBitmap> picture = Picture(600, 200);
  TOwned<TMultiTexture6> texture(New<TMultiTexture6>(Manager.Get()));
  texture->SetBitmap(picture.Get(), false, 1, 1, false, {0, 0, 600, 200});
  texture->Alpha = 0;
  texture->Draw({10, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_TRUE(Recorder->Draws.empty());
  EXPECT_EQ(texture->TileCount(), 0);  // not even laid out
  texture->Alpha = 128;
  // Draw lays out and fills the tiles itself, since Prepare was never called here. 602 texels
  // across give three tiles and so three draws.
  texture->Draw({10, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(Recorder->Draws.size(), 3u);
  // The first tile's texels 0..255 in x (smooth edge: from the outer ring on
  // the left, the overlap kept on the right) map to screen x 9..264.
  const TFakeDraw& d = Recorder->Draws[0];
  ASSERT_EQ(d.Vertices.size(), 6u);
  float minU = 1, maxU = 0, minX = 1e9f, maxX = -1e9f;
  for (const T3DVertex& v : d.Vertices) {
    minU = std::min(minU, v.Tex[0].U);
    maxU = std::max(maxU, v.Tex[0].U);
    // Turns clip space, -1 to 1, back into pixels on the 640 wide screen. The left edge is 10 - 1
    // = 9 and the right is 9 + 255 = 264, the picture position that the second tile holds in its
    // texel 1.
    const float x = (v.X + 1) * 320;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    EXPECT_EQ(v.Diffuse >> 24, 128u);
  }
  EXPECT_FLOAT_EQ(minU, 0);
  EXPECT_FLOAT_EQ(maxU, 255.0f / 256);
  EXPECT_NEAR(minX, 9, 1e-3);
  EXPECT_NEAR(maxX, 264, 1e-3);
  // Point sampling draws only the inner texels: 1..255 -> screen 10..264.
  Recorder->Draws.clear();
  texture->PointSampling = true;
  texture->Draw({10, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  // Must be reset, because the smooth draw left it at 0 and the minimum could never rise to 1 /
  // 256.
  minU = 1;
  for (const T3DVertex& v : Recorder->Draws[0].Vertices) minU = std::min(minU, v.Tex[0].U);
  EXPECT_FLOAT_EQ(minU, 1.0f / 256);
}

TEST_F(TMultiTexture6Test, DrawRectSkipsTilesOutsideTheRectangle) {
  TOwned<TSysBitmap> picture = Picture(600, 200);
  TOwned<TMultiTexture6> texture(New<TMultiTexture6>(Manager.Get()));
  texture->SetBitmap(picture.Get(), false, 1, 1, false, {0, 0, 600, 200});
  // The rectangle spans x 300 to 400. The first tile ends at picture x 254 and the third starts at
  // 507, so only the tile at 253 meets it.
  texture->DrawRect({0, 0, 0}, {0, 0}, {300, 10, 400, 50}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(Recorder->Draws.size(), 1u);  // only the middle tile
}

TEST_F(TMultiTexture6Test, AClosedManagerLeavesItsTexturesWithoutTilesAndDrawingNothing) {
  TOwned<TSysBitmap> picture = Picture(300, 300);
  TOwned<TMultiTexture6> texture(New<TMultiTexture6>(Manager.Get()));
  texture->SetBitmap(picture.Get(), false, 1, 1, false, {0, 0, 300, 300});
  texture->Prepare();
  Manager->Close();
  // Close takes the tiles away from a texture that is still alive. A later Draw has to cope with
  // that and record nothing.
  EXPECT_EQ(texture->TileCount(), 0);
  texture->Draw({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(Recorder->Draws.size(), 0u);
  Manager.Reset();  // the texture's reference keeps it
  texture.Reset();
}

TEST_F(TMultiTexture6Test, SpriteGridsOutsideThePixelsAreOneFrame) {
  TOwned<TSysBitmap> picture = Picture(100, 40);
  TOwned<TMultiTexture6> texture(New<TMultiTexture6>(Manager.Get()));
  // The first number counts rows and the second columns. 41 rows exceed the 40 pixel height and
  // 101 columns the 100 pixel width; zero and negative counts are refused likewise. The view then
  // keeps the picture's own size, with no border added.
  for (const std::array<int32_t, 2> grid : {std::array<int32_t, 2>{0, 1}, {1, -5}, {41, 1}, {1, 101}, {-1, 0}}) {
    texture->SetBitmap(picture.Get(), false, grid[0], grid[1], false, {0, 0, 100, 40});
    EXPECT_EQ(texture->View()->Width(), 100) << grid[0] << " x " << grid[1];
    EXPECT_EQ(texture->View()->Height(), 40);
  }
  texture->SetBitmap(picture.Get(), false, 40, 100, false, {0, 0, 100, 40});  // one-pixel frames
  // Each one-pixel frame gains a border pixel on both sides and becomes three wide and high: 100 *
  // 3 = 300 and 40 * 3 = 120.
  EXPECT_EQ(texture->View()->Width(), 300);
  EXPECT_EQ(texture->View()->Height(), 120);
  texture->Prepare();
  EXPECT_GT(texture->TileCount(), 0);
}

TEST(TTileBitmap, InsertsABorderAroundEveryFrame) {
  TOwned<TSysBitmap> picture = Picture(128, 64);  // 4 x 2 frames of 32 x 32
  TOwned<TTileBitmap> view(New<TTileBitmap>(picture.Get(), false, 2, 4));
  // Every 32 pixel frame takes 34 in the view, so four columns give 136 and two rows give 68. View
  // row 0 is the top border, and row 1 holds picture row 0.
  ASSERT_EQ(view->Width(), 136);
  ASSERT_EQ(view->Height(), 68);
  std::vector<TColorARGB> row(136);
  ASSERT_EQ(view->GetPixels32(row, 0, 0, 1, 136), 4 * 136);  // bytes
  EXPECT_EQ(row[33], PicturePixel(31, 0) & 0x00FFFFFF);  // the first frame's last column, as border
  EXPECT_EQ(row[34], PicturePixel(32, 0) & 0x00FFFFFF);
  EXPECT_EQ(row[35], PicturePixel(32, 0));
  EXPECT_EQ(row[1], PicturePixel(0, 0));
  EXPECT_EQ(row[135], PicturePixel(127, 0) & 0x00FFFFFF);
  view->GetPixels32(row, 0, 0, 34, 136);  // the second frame row's top border repeats its first row
  EXPECT_EQ(row[1], PicturePixel(0, 32) & 0x00FFFFFF);
  // View row 33 is the bottom border of the first frame row and repeats picture row 31, directly
  // above the next frame's own top border at row 34.
  view->GetPixels32(row, 0, 0, 33, 136);
  EXPECT_EQ(row[2], PicturePixel(1, 31) & 0x00FFFFFF);
  // The byte getter gives the same pixels.
  std::vector<uint8_t> bytes(4 * 10);
  EXPECT_EQ(view->GetPixels(bytes, 0, 130, 35, 100), 24);  // count cut at the view's width
  uint32_t p;
  std::memcpy(&p, bytes.data(), 4);
  // View column 130 lies in the fourth frame, which starts at 3 * 34 = 102. Less one border pixel,
  // that is 27 columns into the frame, or picture x 96 + 27 = 123. View row 35 is picture row 32.
  EXPECT_EQ(p, PicturePixel(96 + 130 - 3 * 34 - 1, 32));
}

TEST(TTileBitmap, RefusesReadsOutsideTheViewAndBuffer) {
  TOwned<TSysBitmap> picture = Picture(64, 32);
  TOwned<TTileBitmap> view(New<TTileBitmap>(picture.Get(), false, 1, 2));
  std::vector<uint8_t> bytes(4 * 68);
  EXPECT_THROW(view->GetPixels(bytes, 0, 68, 0, 1), EAbort);
  EXPECT_THROW(view->GetPixels(bytes, 0, 0, 34, 1), EAbort);
  EXPECT_THROW(view->GetPixels(bytes, -1, 0, 0, 1), EAbort);
  // The view is 68 x 34, so a full row fills the 272 byte buffer exactly. Starting at byte 8 would
  // need 280, and this is refused, whereas a count beyond the view's right edge is merely
  // shortened.
  EXPECT_THROW(view->GetPixels(bytes, 8, 0, 0, 68), EAbort);
  EXPECT_EQ(view->GetPixels(bytes, 0, 67, 33, 5), 4);  // the last pixel, no flag read past the view
}

TEST(ExtendTileEdges, RepeatsTheValidPartOutwardsAndFadesFlaggedSides) {
  std::mt19937 random(7);
  for (int32_t round = 0; round < 40; ++round) {
    const int32_t w = 1 + static_cast<int32_t>(random() % 12), h = 1 + static_cast<int32_t>(random() % 12);
    TOwned<TSysBitmap> b = Picture(w, h);
    // The valid part is never empty: l is at most w - 1 and r lies between l + 1 and w, and the
    // same holds vertically. The fixed seed makes a failing round repeatable.
    const int32_t l = static_cast<int32_t>(random() % w), t = static_cast<int32_t>(random() % h);
    const int32_t r = l + 1 + static_cast<int32_t>(random() % (w - l)), btm = t + 1 + static_cast<int32_t>(random() % (h - t));
    const bool fl = random() & 1, ft = random() & 1, fr = random() & 1, fb = random() & 1;
    ExtendTileEdges(b.Get(), {l, t, r, btm}, fl, ft, fr, fb);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint32_t e = PicturePixel(std::clamp(x, l, r - 1), std::clamp(y, t, btm - 1));
        // A corner pixel lies beyond two sides and fades if either one is flagged. Pixels inside
        // the valid part must stay untouched.
        if ((x < l && fl) || (x >= r && fr) || (y < t && ft) || (y >= btm && fb)) e &= 0x00FFFFFF;
        ASSERT_EQ(At(*b, x, y), e) << w << "x" << h << " valid " << l << "," << t << "," << r << "," << btm;
      }
  }
  TOwned<TSysBitmap> grey(CreateSysBitmap(4, 4, R5G6B5));
  EXPECT_THROW(ExtendTileEdges(grey.Get(), {1, 1, 2, 2}, false, false, false, false), EAbort);
}

using TBoxAntialiaserTest = TTileRig;

TEST_F(TBoxAntialiaserTest, DrawsNinePiecesMeetingAtTheQuadsCorners) {
  TOwned<TBoxAntialiaser> box(New<TBoxAntialiaser>(Screen.Get()));
  // The box's own picture has a transparent outer column and is opaque white from texel (1, 1),
  // which produces the soft rim.
  EXPECT_EQ(At(*box->Picture(), 0, 5) >> 24, 0u);
  EXPECT_EQ(At(*box->Picture(), 1, 1), 0xFFFFFFFFu);
  TShapeFillParams fill;
  fill.AntialiasFactors[0] = 4;  // y scale
  fill.AntialiasFactors[1] = 2;  // x scale
  box->Draw({100, 50, 0}, {252, 0, 0}, {0, 126, 0}, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, fill);
  ASSERT_EQ(Recorder->Draws.size(), 9u);
  // Gives the screen bounds of one recorded piece, starting from inverted limits so that the first
  // vertex sets all four. Y is flipped because clip space points up while screen rows count down.
  auto extent = [&](size_t i) {
    TRectF r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const T3DVertex& v : Recorder->Draws[i].Vertices) {
      const float x = (v.X + 1) * 320, y = (1 - v.Y) * 240;
      r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x), std::max(r.Bottom, y)};
    }
    return r;
  };
  // Centre: exactly the quad; x steps 1 per texel, y steps 0.5.
  const TRectF c = extent(0);
  EXPECT_NEAR(c.Left, 100, 1e-3);
  EXPECT_NEAR(c.Top, 50, 1e-3);
  EXPECT_NEAR(c.Right, 352, 1e-3);
  EXPECT_NEAR(c.Bottom, 176, 1e-3);
  // Left edge: 2 texels at 1 x 2 pixels outside; top edge: 2 texels at 0.5 x 4.
  EXPECT_NEAR(extent(1).Left, 96, 1e-3);
  EXPECT_NEAR(extent(1).Right, 100, 1e-3);
  EXPECT_NEAR(extent(3).Top, 46, 1e-3);
  // Bottom-right corner piece.
  const TRectF br = extent(8);
  EXPECT_NEAR(br.Left, 352, 1e-3);
  EXPECT_NEAR(br.Right, 356, 1e-3);
  EXPECT_NEAR(br.Bottom, 180, 1e-3);
  // The piece touches a single corner of the quad, so its vertices all carry that corner's colour,
  // the fourth one passed, with no blend.
  for (const T3DVertex& v : Recorder->Draws[8].Vertices) EXPECT_EQ(v.Diffuse, 0x80FFFFFFu);
}

}  // namespace
