/*
 * Shows a picture of arbitrary size through pooled textures of at most 256 by 256 texels. A
 * multi-texture wraps its bitmap in a view, cuts that view into tiles taken from the shared
 * manager, has stale tiles filled from the view, and draws each one as two triangles. Neighbouring
 * tiles overlap by a ring of one texel, which gives filtering the right neighbours at the seams
 * and carries the fade at the picture's outer edge. The tile lists and pools are shared state
 * guarded by the manager's lock; layout happens lazily, before the first draw or preload that
 * finds no tiles.
 */
#include "Dev3DExt.h"

#include <algorithm>
#include <array>

#include "TileBitmap.h"
#include "qpLoadCallBack.h"

namespace {

// Untinted is white: with a second texture the colour stages multiply, and
// black would blacken the picture and the content alike.
TColorARGB TintVertexColor(bool tintOn, const TColorTriple& tint, uint8_t alpha) {
  // Packs the colour as alpha, red, green, blue: tint (255, 128, 0) with alpha 128 gives
  // 0x80FF8000.
  const TColorARGB rgb =
      tintOn ? static_cast<TColorARGB>(tint.R) << 16 | static_cast<TColorARGB>(tint.G) << 8 | tint.B : 0x00FFFFFFu;
  return static_cast<TColorARGB>(alpha) << 24 | rgb;
}

}  // namespace

// --- Tiles -------------------------------------------------------------------------

TTextureTile::TTextureTile(TD3DScreen* screen, TTileManager* pool) : TCustomTexture(screen), FPool(pool) {
  SetKind(tkColorAlpha);
  SetSize(pool->Width(), pool->Height());
}

void TTextureTile::Release() {
  Owner = nullptr;
  // The tile may come back to another owner with its device texture still present; this flag makes
  // PrepareForDraw upload the new pixels.
  NeedsFill = true;
  Prepared = false;
  FPool->PutBack(this);
}

void TTextureTile::FillTopLevel(TSysBitmap* bitmap) {
  if (!Owner || !Owner->View()) return;
  // A false answer here or after the copy abandons the fill with NeedsFill still set, so a later
  // prepare tries again.
  if (!CallLoadCallBack(this)) return;
  TBitmap* view = Owner->View();
  // The origin lies one pixel before the tile's inner area, so it is -1 at the picture's left or
  // top. Texels with no picture pixel behind them get their values from ExtendTileEdges below.
  bitmap->CopyRect({0, 0, UsedWidth, UsedHeight}, view, {OriginX, OriginY});
  if (!CallLoadCallBack(this)) return;
  const TRect tileRect{OriginX, OriginY, OriginX + UsedWidth, OriginY + UsedHeight};
  const TRect valid = ClipTileRect(tileRect, view->Size());
  if (!RectIsEmpty(valid)) {
    const bool fade = !Owner->NoOuterEdge();
    ExtendTileEdges(bitmap, valid, fade && AtLeft, fade && AtTop, fade && AtRight, fade && AtBottom);
  }
  NeedsFill = false;
  // Fresh pixels have not been preloaded yet, so PrepareForPreload must do its work again.
  Prepared = false;
}

void TTextureTile::PrepareForDraw() {
  // A new device texture of this kind is filled as it is made.
  const bool existed = DeviceTexture() != nullptr;
  if (GetDeviceTexture() && existed && NeedsFill) Upload();
}

bool TTextureTile::PrepareForPreload() {
  // Answers true only when it really preloaded. A tile that was drawn since its last fill also
  // counts as prepared and is skipped.
  PrepareForDraw();
  if (Prepared) return false;
  Preload();
  Prepared = true;
  return true;
}

void TTextureTile::DrawPart(const TPoint3F& position, const TPointF& anchor, const TRectF& rect,
                            const TPoint3F& xAxis, const TPoint3F& yAxis) {
  if (AlphaFlag && Alpha == 0) return;
  if (!Owner) return;
  TVertexBuffer* batch = Screen() ? Screen()->Batch() : nullptr;
  if (!batch) return;
  TCustomTexture* second = Owner->SecondTexture();
  TCustomTexture* const textures[] = {this, second};
  const int32_t k = second ? 2 : 1;
  batch->BeginBatch({textures, static_cast<size_t>(k)}, {0, 0}, {1, 0}, {0, 1});
  // The guard resets the batch's blend switch on every way out, including an exception while
  // triangles are added, so the setting cannot leak into later users of the shared batch.
  struct TClearBlend {
    TVertexBuffer* Batch;
    ~TClearBlend() { Batch->AlternativeBlend = false; }
  } clearBlend{batch};
  batch->AlternativeBlend = Owner->TintOn || second;
  PointSampling = Owner->PointSampling;
  const TColorARGB color = TintVertexColor(Owner->TintOn, Owner->TintColor, AlphaFlag ? Alpha : 255);

  const std::array<TPointF, 4> texel{TPointF{rect.Left, rect.Top}, TPointF{rect.Right, rect.Top},
                                     TPointF{rect.Left, rect.Bottom}, TPointF{rect.Right, rect.Bottom}};
  std::array<TPoint3F, 4> corner;
  std::array<std::array<TPointF, 2>, 4> texels;
  const TPoint& so = Owner->SecondOrigin();
  for (size_t i = 0; i < 4; ++i) {
    const float u = texel[i].X - anchor.X, v = texel[i].Y - anchor.Y;
    // The anchor is the texel that lands on position; every other texel is offset from it along
    // the two axes.
    corner[i] = {position.X + u * xAxis.X + v * yAxis.X, position.Y + u * xAxis.Y + v * yAxis.Y,
                 position.Z + u * xAxis.Z + v * yAxis.Z};
    // The second texture is addressed by the corner's position in space, not by the tile's texels,
    // so its image runs on across tile borders and does not scale with the picture.
    texels[i] = {texel[i], TPointF{corner[i].X - so.X, corner[i].Y - so.Y}};
  }
  auto add = [&](size_t a, size_t b, size_t c) {
    batch->AddMultiTriangle({corner[a], corner[b], corner[c]},
                            {std::span<const TPointF>(texels[a]), std::span<const TPointF>(texels[b]),
                             std::span<const TPointF>(texels[c])},
                            {color, color, color}, k);
  };
  add(0, 1, 2);
  add(1, 2, 3);
  batch->Flush();
  Prepared = true;
}

// --- Pools ---------------------------------------------------------------------------

TTextureTile* TTileManager::TakeFree() {
  if (FFree.empty()) return nullptr;
  TTextureTile* tile = FFree.back();
  FFree.pop_back();
  return tile;
}

void TTileManager::Dispose() {
  FFree.clear();  // the manager frees its tiles
  TCommonObject::Dispose();
}

TTextureManager6::TTextureManager6(TD3DScreen* screen) : FScreen(screen), FLock(MakeOwned<TCriticalSection>()) {
  KX_ASSERT(screen);
  // The order matters for ties, since GetTile keeps the first pool with the least waste: a request
  // of 100 by 100 wastes 22768 texels in both 128 by 256 and 256 by 128, and takes the former.
  static constexpr std::array<TSize, 6> sizes{TSize{256, 256}, TSize{128, 256}, TSize{64, 256},
                                              TSize{256, 128}, TSize{256, 64},  TSize{64, 64}};
  for (const TSize& s : sizes) FPools.push_back(New<TTileManager>(s.Width, s.Height));
}

void TTextureManager6::Dispose() {
  Close();
  for (TTileManager* pool : FPools) Free(pool);
  FPools.clear();
  TCommonRefObject::Dispose();
}

void TTextureManager6::Close() {
  TLockGuard<TCriticalSection> lock(*FLock);
  // The textures and pools drop their pointers before the tiles are freed, so none of them is left
  // with a dangling one. The lists are cleared without Release, as there is no pool to return to
  // any more.
  for (TMultiTexture6* texture : FTextures) texture->FTiles.clear();
  for (TTileManager* pool : FPools)
    while (pool->TakeFree()) {
    }
  std::vector<TTextureTile*> tiles;
  tiles.swap(FAllTiles);
  for (TTextureTile* tile : tiles) Free(tile);
  // From here on GetTile answers null, which ends any later layout without tiles.
  FScreen = nullptr;
}

void TTextureManager6::Register(TMultiTexture6* texture) {
  TLockGuard<TCriticalSection> lock(*FLock);
  FTextures.push_back(texture);
}

void TTextureManager6::Unregister(TMultiTexture6* texture) {
  // Takes no lock itself; TMultiTexture6::Dispose calls it with the manager's lock held.
  FTextures.erase(std::remove(FTextures.begin(), FTextures.end(), texture), FTextures.end());
}

TTextureTile* TTextureManager6::TakeFrom(TTileManager* pool, int32_t width, int32_t height) {
  TTextureTile* tile = pool->TakeFree();
  if (!tile) {
    tile = New<TTextureTile>(FScreen, pool);
    // This list records each tile that is made, whether in use or free, and Close frees the tiles
    // through it.
    FAllTiles.push_back(tile);
  }
  tile->NeedsFill = true;
  // The used size is capped by the pool, so a large request is only partly covered and the caller
  // has to ask again for the rest.
  tile->UsedWidth = std::min(width, pool->Width());
  tile->UsedHeight = std::min(height, pool->Height());
  return tile;
}

// Picks the pool that covers the largest part of the request, then the one that wastes least. For
// 302 by 102 both 256 by 256 and 256 by 128 cover 26112 texels; they waste 39424 and 6656, so the
// second wins. The caller must hold the manager's lock.
TTextureTile* TTextureManager6::GetTile(int32_t width, int32_t height) {
  if (!FScreen) return nullptr;
  // A pool whose tile cannot be made is left out of this search; it is not
  // freed, as tiles of it may be in use.
  std::vector<bool> excluded(FPools.size(), false);
  for (;;) {
    int64_t best = 0;
    for (size_t i = 0; i < FPools.size(); ++i)
      if (!excluded[i])
        best = std::max(best, static_cast<int64_t>(std::min(width, FPools[i]->Width())) *
                                  std::min(height, FPools[i]->Height()));
    // Reached when every pool has been excluded or the request is empty.
    if (best <= 0) return nullptr;
    size_t chosen = FPools.size();
    int64_t leastWaste = 0;
    for (size_t i = 0; i < FPools.size(); ++i) {
      if (excluded[i]) continue;
      const TTileManager* p = FPools[i];
      const int64_t covered = static_cast<int64_t>(std::min(width, p->Width())) * std::min(height, p->Height());
      const int64_t waste = static_cast<int64_t>(p->Width()) * p->Height() - covered;
      if (covered == best && (chosen == FPools.size() || waste < leastWaste)) {
        chosen = i;
        leastWaste = waste;
      }
    }
    try {
      return TakeFrom(FPools[chosen], width, height);
    } catch (const ED3DError&) {
      excluded[chosen] = true;
    }
  }
}

// --- Multi-textures ----------------------------------------------------------------------

TMultiTexture6::TMultiTexture6(TTextureManager6* manager) : FManager(TRef<TTextureManager6>::Share(manager)) {
  KX_ASSERT(manager);
  manager->Register(this);
}

void TMultiTexture6::Dispose() {
  {
    // The lock lives in the manager, so this scope must close before the reference to the manager
    // is dropped.
    TLockGuard<TCriticalSection> lock(FManager->Lock());
    ReleaseTiles();
    FManager->Unregister(this);
  }
  FreeAndNil(FView);
  FManager.Reset();
  TCommonObject::Dispose();
}

void TMultiTexture6::ReleaseTiles() {
  // Returns the tiles to the shared pools, so callers hold the manager's lock.
  for (TTextureTile* tile : FTiles) tile->Release();
  FTiles.clear();
}

void TMultiTexture6::SetBitmap(TSysBitmap* bitmap, bool owns, int32_t rows, int32_t columns, bool noOuterEdge,
                               const TRect& rect) {
  KX_ASSERT(bitmap);
  KX_ASSERT(!RectIsEmpty(rect));
  KX_ASSERT(rect.Left >= 0 && rect.Top >= 0 && rect.Right <= bitmap->Width() && rect.Bottom <= bitmap->Height());
  {
    TLockGuard<TCriticalSection> lock(FManager->Lock());
    // Tiles read their pixels through the owner's view, so they are given back before the view is
    // freed. New ones are laid out at the next draw or preload.
    ReleaseTiles();
  }
  FreeAndNil(FView);
  FNoOuterEdge = noOuterEdge;
  const bool oneFrame = TTileBitmap::EffectiveFrames(columns, bitmap->Width()) == 1 &&
                        TTileBitmap::EffectiveFrames(rows, bitmap->Height()) == 1;
  // The rectangle crops only a picture with a single frame; with several frames the view is built
  // from the whole bitmap.
  if (oneFrame)
    FView = New<TCropBitmap>(rect, bitmap, owns);
  else
    FView = New<TTileBitmap>(bitmap, owns, rows, columns);
}

void TMultiTexture6::SetSecondTexture(TCustomTexture* texture, const TPoint& origin, const TRect& rect) {
  FSecond = texture;
  FSecondOrigin = origin;
  FSecondRect = rect;
}

void TMultiTexture6::Layout() {
  TLockGuard<TCriticalSection> lock(FManager->Lock());
  ReleaseTiles();
  if (FView) LayoutRegion(0, 0, FView->Width(), FView->Height());
}

void TMultiTexture6::EnsureLayout() {
  bool empty;
  {
    TLockGuard<TCriticalSection> lock(FManager->Lock());
    empty = FTiles.empty();
  }
  // Layout takes the lock itself, so it is called after the scope above has released it.
  if (empty) Layout();
}

void TMultiTexture6::LayoutRegion(int32_t x0, int32_t y0, int32_t w0, int32_t h0) {
  // Each band of a region takes the height of its first tile; what its first
  // tile leaves to the right is a region of that height, laid out before the
  // next band. The regions wait on a stack (a wide picture would recurse once
  // per tile).
  struct TRegion {
    int32_t X, Y, W, H;
  };
  std::vector<TRegion> pending{{x0, y0, w0, h0}};
  const int32_t viewWidth = FView->Width(), viewHeight = FView->Height();
  while (!pending.empty()) {
    const TRegion r = pending.back();
    pending.pop_back();
    if (r.W <= 0 || r.H <= 0) continue;
    // The extra 2 is the ring, one texel on each side. A region is at least 1 by 1 here, so each
    // tile covers at least one new pixel and the loop ends.
    TTextureTile* tile = FManager->GetTile(r.W + 2, r.H + 2);
    if (!tile) return;  // the manager was closed
    tile->Owner = this;
    tile->OriginX = r.X - 1;
    tile->OriginY = r.Y - 1;
    tile->AtLeft = r.X == 0;
    tile->AtTop = r.Y == 0;
    // The tile touches the right edge when its inner part, without the two ring texels, ends at
    // the view's width.
    tile->AtRight = r.X + tile->UsedWidth - 2 == viewWidth;
    tile->AtBottom = r.Y + tile->UsedHeight - 2 == viewHeight;
    FTiles.push_back(tile);
    const int32_t innerW = tile->UsedWidth - 2, innerH = tile->UsedHeight - 2;
    // The rest of the band is pushed last and so popped first. A 300 by 100 picture first gets a
    // 256 by 128 tile with an inner part of 254 by 100; the band below has height 0 and is
    // dropped, and the region at x 254, 46 wide, gets a 64 by 256 tile of which 48 columns are
    // used.
    pending.push_back({r.X, r.Y + innerH, r.W, r.H - innerH});
    if (innerW < r.W) pending.push_back({r.X + innerW, r.Y, r.W - innerW, innerH});
  }
}

void TMultiTexture6::Prepare() {
  EnsureLayout();
  for (TTextureTile* tile : FTiles) {
    tile->SetMips(MipFlag);
    tile->LodBias = LevelBias;
    try {
      tile->PrepareForDraw();
    } catch (const ED3DError& e) {
      // A lost device concerns all tiles, so it goes to the caller.
      if (e.Code == rcDeviceLost) throw;
      break;  // drawing goes on with the tiles that are ready
    }
  }
}

// Does the work of at most one tile per call, so a caller can spread preloading over time. next is
// the caller's cursor: start it at 0 and call again while the answer is true. Tiles that are
// already prepared are passed over within the same call.
bool TMultiTexture6::PreloadTile(int32_t& next) {
  EnsureLayout();
  while (next < TileCount()) {
    TTextureTile* tile = FTiles[static_cast<size_t>(next++)];
    tile->SetMips(MipFlag);
    try {
      if (tile->PrepareForPreload()) return true;
    } catch (const ED3DError& e) {
      if (e.Code == rcDeviceLost) throw;
      break;
    }
  }
  // The cursor is put at the end after a failure too, so the remaining tiles are not tried again
  // with it.
  next = TileCount();
  return false;
}

bool TMultiTexture6::TileRect(const TTextureTile* tile, const TRect* r, TRectF& out) const {
  const int32_t innerRight = tile->UsedWidth - 1, innerBottom = tile->UsedHeight - 1;
  // The rectangle is in the tile's own texels, with right and bottom exclusive; the inner part
  // starts at 1, after the ring.
  TRect s{1, 1, innerRight, innerBottom};
  if (r) {
    // For a tile with origin 253 and 48 used columns, a request for pixels 200 to 260 becomes
    // texels 1 to 7, that is pixels 254 to 259. The pixels before them belong to the tile on the
    // left.
    s = {std::max(r->Left - tile->OriginX, 1), std::max(r->Top - tile->OriginY, 1),
         std::min(r->Right - tile->OriginX, innerRight), std::min(r->Bottom - tile->OriginY, innerBottom)};
    if (RectIsEmpty(s)) return false;
  }
  // At the picture's edge the ring of extra texels is drawn too: the picture
  // fades out over it instead of ending in a hard step.
  if (!FNoOuterEdge && !PointSampling) {
    // The ring is added only where the request reaches the picture's edge; a rectangle that ends
    // inside the picture keeps its sharp cut.
    if (tile->AtLeft && s.Left == 1) s.Left = 0;
    if (tile->AtTop && s.Top == 1) s.Top = 0;
    if (tile->AtRight && s.Right == innerRight) s.Right = tile->UsedWidth;
    if (tile->AtBottom && s.Bottom == innerBottom) s.Bottom = tile->UsedHeight;
  }
  out = {static_cast<float>(s.Left), static_cast<float>(s.Top), static_cast<float>(s.Right),
         static_cast<float>(s.Bottom)};
  return true;
}

void TMultiTexture6::DrawTiles(const TPoint3F& position, const TPointF& anchor, const TRect* rect,
                               const TPoint3F& xAxis, const TPoint3F& yAxis) {
  // A fully transparent picture returns before Prepare and costs no layout or upload.
  if (Alpha == 0) return;
  Prepare();
  for (TTextureTile* tile : FTiles) {
    tile->AlphaFlag = Alpha < 255;
    tile->Alpha = Alpha;
    TRectF r;
    if (!TileRect(tile, rect, r)) continue;
    // Moves the anchor from picture pixels into tile texels, which makes the tiles meet. With
    // anchor 0 and a step of 1, the tile with origin -1 ends at texel 255, offset 255 - 1 = 254;
    // the next, with origin 253, starts at texel 1, offset 1 + 253 = 254.
    const TPointF tileAnchor{anchor.X - tile->OriginX, anchor.Y - tile->OriginY};
    tile->DrawPart(position, tileAnchor, r, xAxis, yAxis);
  }
}

void TMultiTexture6::Draw(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                          const TPoint3F& yAxis) {
  DrawTiles(position, anchor, nullptr, xAxis, yAxis);
}

void TMultiTexture6::DrawRect(const TPoint3F& position, const TPointF& anchor, const TRect& rect,
                              const TPoint3F& xAxis, const TPoint3F& yAxis) {
  DrawTiles(position, anchor, &rect, xAxis, yAxis);
}

// --- Edges ----------------------------------------------------------------------------------

TRect ClipTileRect(const TRect& tileRect, const TSize& pictureSize) {
  const TRect r{std::max(tileRect.Left, 0), std::max(tileRect.Top, 0), std::min(tileRect.Right, pictureSize.Width),
                std::min(tileRect.Bottom, pictureSize.Height)};
  if (RectIsEmpty(r)) return {};
  // The result is relative to the tile. For a 300 by 100 picture, the tile from (-1, -1) to (255,
  // 101) yields (1, 1) to (256, 101), so column 0 and row 0 lie outside the picture.
  return {r.Left - tileRect.Left, r.Top - tileRect.Top, r.Right - tileRect.Left, r.Bottom - tileRect.Top};
}

namespace {

uint32_t* Row32(TSysBitmap* bitmap, int32_t y) { return reinterpret_cast<uint32_t*>(bitmap->ScanLine(y)); }

}  // namespace

// Fills everything outside the valid part with the nearest valid pixel, including the unused
// remainder of the device texture, so filtering near the border never meets leftover texels. The
// bitmap must have 4 bytes per pixel.
void ExtendTileEdges(TSysBitmap* bitmap, const TRect& valid, bool fadeLeft, bool fadeTop, bool fadeRight,
                     bool fadeBottom) {
  KX_ASSERT(bitmap->BytesPerPixel() == 4);
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  const TRect r{std::max(valid.Left, 0), std::max(valid.Top, 0), std::min(valid.Right, width),
                std::min(valid.Bottom, height)};
  if (RectIsEmpty(r)) return;
  const float step = 1.0f / static_cast<float>(height);
  auto rowDone = [&](int32_t y) { return bitmap->Progress(static_cast<float>(y) * step); };
  // A fading side clears alpha but keeps the neighbour's colour, so the fade does not drift
  // towards black.
  const uint32_t leftMask = fadeLeft ? 0x00FFFFFFu : 0xFFFFFFFFu, rightMask = fadeRight ? 0x00FFFFFFu : 0xFFFFFFFFu;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    // A false answer from the progress call stops the work and leaves the remaining texels as they
    // were.
    if (!rowDone(y)) return;
    uint32_t* row = Row32(bitmap, y);
    std::fill(row, row + r.Left, row[r.Left] & leftMask);
    // With 47 valid columns in a 64 wide tile, columns 47 to 63 take the pixel of column 46.
    std::fill(row + r.Right, row + width, row[r.Right - 1] & rightMask);
  }
  auto copyRow = [&](int32_t from, int32_t to, bool fade) {
    const uint32_t* src = Row32(bitmap, from);
    uint32_t* dst = Row32(bitmap, to);
    if (fade)
      for (int32_t x = 0; x < width; ++x) dst[x] = src[x] & 0x00FFFFFFu;
    else
      std::copy(src, src + width, dst);
  };
  for (int32_t y = 0; y < r.Top; ++y) {
    if (!rowDone(y)) return;
    // Runs after the loop over the valid rows, whose sides are complete by then; copying whole
    // rows therefore fills the corners too, and they are transparent if either adjoining side
    // fades.
    copyRow(r.Top, y, fadeTop);
  }
  for (int32_t y = r.Bottom; y < height; ++y) {
    if (!rowDone(y)) return;
    copyRow(r.Bottom - 1, y, fadeBottom);
  }
}
