/*
 * Turns a slide change's type, variant and options into an initialised effect object, and renders
 * slides into a grid of textures from which an effect's mesh is drawn. SetupDrawFilter scales the
 * options to pixels, has CreateDrawFilter pick the class and then initialises the result. On the
 * drawing side Init must come before RenderToTiles, which has a callback draw the slide into each
 * tile and returns the controller. The tile receivers made by that controller pass triangles,
 * between BeginBatch and EndBatch, to two vertex buffers they share.
 */
#include "Dev3DEffects.h"

#include <algorithm>
#include <cmath>

#include "kxDrawFilter2.h"
#include "kxNinePatchUtils.h"
#include "kxSaturate.h"

// --- The factory ---------------------------------------------------------------------

namespace {

// A stored option that is no number (or infinite) counts as the settings'
// default, which is 0 for every option scaled here.
float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

TDrawFilter* CreateDrawFilter(int32_t effectType, int32_t variant, const TEffectOptions& o, TDrawItem*) {
  switch (effectType) {
    case 1: {
      TRandomFilter* mosaic = New<TRandomFilter>(o.EffectMosaicDX, o.EffectMosaicDY, o.RandomSeed);
      // A scatter below 100 is passed on as it is; 100 and above all become 1000.
      mosaic->SetScatter(o.EffectMosaicSC < 100 ? static_cast<float>(o.EffectMosaicSC) : 1000.0f);
      return mosaic;
    }
    case 3: return New<TClockEffect>(variant == 2, 0.5f, 0.5f);
    case 4:
      // The centre is stored in percent and passed as a fraction: 50 becomes 0.5.
      return New<TCircleFilter>(variant == 1, static_cast<float>(o.EffectCenterX * 0.01),
                                static_cast<float>(o.EffectCenterY * 0.01));
    case 5: {
      TDrawFilter* f = New<TRhombFilter>(0.5f, 0.5f);
      f->SetReversed(variant == 1);
      return f;
    }
    case 6: {
      TDrawFilter* f = New<TSquareFilter>(0.5f, 0.5f);
      f->SetReversed(variant == 1);
      return f;
    }
    case 7: {
      TDrawFilter* f;
      // Variants 1 and 2 use horizontal lines, 3 and 4 vertical ones, and the odd one of each pair
      // runs reversed. Any other variant falls back to the cross-fade, not reversed.
      if (variant == 1 || variant == 2)
        f = New<THLines>(0.5f, 0.5f);
      else if (variant == 3 || variant == 4)
        f = New<TVLines>(0.5f, 0.5f);
      else
        f = New<TAlphaFilter>();
      f->SetReversed(variant == 1 || variant == 3);
      return f;
    }
    case 8:
    case 10: return TDiagLines::CreateFor(effectType, variant);
    case 9:
      switch (variant) {
        case 1: return New<THLines>(0.0f, 0.0f);
        case 2: return New<THLines>(1.0f, 0.0f);
        case 3: return New<TVLines>(0.0f, 0.0f);
        case 4: return New<TVLines>(0.0f, 1.0f);
        default: return New<TAlphaFilter>();
      }
    case 11: return New<TBroomEffect>(variant, o.EffectBroomOffset);
    case 12: return New<TPushFilter>(variant);
    case 13: return New<TSlideFilter>(variant);
    case 14:
    case 15: {
      TRollEffect2* roll = New<TRollEffect2>(effectType, variant);
      // The diameter is expected in pixels here, already multiplied by the width in
      // SetupDrawFilter; its fraction is cut off.
      roll->SetRollOptions(o.EffectRollVariants != 0, o.EffectRollUseBackColor != 0, o.EffectRollBackColor,
                           o.EffectRoll3D != 0, o.EffectRollCurving, TruncToInt32(o.EffectRollDiameter));
      return roll;
    }
    case 16: return New<TOverturnEffect>(variant, o.EffectFlipCurving, o.EffectFlipCenter != 0, o.EffectFlipSmooth != 0);
    case 17: return New<TTwoSlidesEffect>(variant, o.EffectSwapDepth, o.EffectSwapWidth, o.EffectSwapMaxAngle);
    default:
      // 2, and every type without an effect of its own: the cross-fade. Type
      // 18 is an effect this build does not have.
      return New<TAlphaFilter>();
  }
}

TDrawFilter* SetupDrawFilter(const TRect& rect, int32_t effectType, int32_t variant, double duration,
                             const TEffectOptions& options, TDrawItem* first) {
  const int32_t w = SaturatedExtent(rect.Left, rect.Right), h = SaturatedExtent(rect.Top, rect.Bottom);
  if (effectType < 1) return nullptr;
  // The scaling works on a copy, so the caller's options keep their fractions and can be used
  // again for another size. For 1920 x 1080 a roll diameter of 0.25 becomes 480 pixels and a broom
  // offset of 0.5 becomes (1920 + 1080) / 2 x 0.5 = 750.
  TEffectOptions scaled = options;
  scaled.EffectRollDiameter = static_cast<float>(w) * FiniteOrZero(options.EffectRollDiameter);
  scaled.EffectBroomOffset =
      (static_cast<float>(w) + static_cast<float>(h)) * 0.5f * FiniteOrZero(options.EffectBroomOffset);
  TDrawFilter* filter = CreateDrawFilter(effectType, variant, scaled, first);
  if (!filter) return nullptr;
  filter->SetEffect(effectType, variant, scaled);
  // Whole pixels only: a width of 1920 and a smoothline of 0.01 give 19.2, cut to 19.
  const int32_t softEdge = TruncToInt32(static_cast<double>(w) * FiniteOrZero(options.EffectSmoothline));
  filter->Init(rect, static_cast<float>(duration), static_cast<float>(softEdge));
  return filter;
}

uint32_t GreyColor(float shade) {
  // The mask wraps instead of clamping: 128.7 gives 0x80 and so 0xFF808080, while 256 would give
  // black.
  const uint32_t g = static_cast<uint32_t>(TruncToInt32(shade)) & 0xFFu;
  return 0xFF000000u | g << 16 | g << 8 | g;
}

// --- Tile receivers -----------------------------------------------------------------------

namespace {

TTriangle2D Flat(const TEffTriangle& t) {
  return {TPointF{t[0].X, t[0].Y}, TPointF{t[1].X, t[1].Y}, TPointF{t[2].X, t[2].Y}};
}
TTriangle3D Deep(const TEffTriangle& t) { return {t[0], t[1], t[2]}; }
// Z of these points is a brightness from 0 to 255, not a depth; it becomes the vertex colour.
TTriangleColors Greys(const TEffTriangle& t) { return {GreyColor(t[0].Z), GreyColor(t[1].Z), GreyColor(t[2].Z)}; }
TTriangleColors Colors(const TEffColors& c) { return {c[0], c[1], c[2]}; }

}  // namespace

TRect TD3DTriController::GetClipRect() { return FEffecter->ClipRect(); }

TEffTile* TD3DTriController::CreateTile(const TRect& rect, int32_t column, int32_t row) {
  return New<TD3DTriTile>(this, FEffecter, rect, column, row);
}

void TD3DTriTile::BeginBatch(bool textured, bool alternativeBlend) {
  KX_ASSERT(!FBatch);
  if (textured) {
    TEffectTileRecord record;
    // Besides filling the record, GetTile makes this cell the effecter's current tile.
    FEffecter->GetTile(Column(), Row(), record);
    FBatch = FEffecter->TexturedBatch();
    // The tile's screen corner is the texture's origin and the axes are unit vectors, so source
    // points can be given in screen pixels.
    FBatch->BeginTexture(record.Texture, TPointF{record.OriginX, record.OriginY}, TPointF{1, 0}, TPointF{0, 1});
  } else {
    FBatch = FEffecter->PlainBatch();
    FBatch->BeginUntextured();
  }
  // The flag stays on the shared batch, so it is set at each start; otherwise the batch would keep
  // the blend of its previous user.
  FBatch->AlternativeBlend = alternativeBlend;
}

TVertexBuffer* TD3DTriTile::OpenBatch() const {
  KX_ASSERT(FBatch);
  return FBatch;
}

void TD3DTriTile::AddAlphaTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) {
  const TRect& e = FEffecter->EffectRect();
  const float left = static_cast<float>(e.Left), top = static_cast<float>(e.Top);
  TTriangle2D p = {TPointF{a.X, a.Y}, TPointF{b.X, b.Y}, TPointF{c.X, c.Y}};
  // The comparison is exact, so only vertices lying on the edge itself move: with left = 0, X = 0
  // becomes -2 and X = 1 stays. Triangles that share a vertex move it alike, which leaves no gap
  // between them.
  for (TPointF& q : p) {
    if (q.X == left) q.X -= 2;
    if (q.Y == top) q.Y -= 2;
  }
  OpenBatch()->AddAlphaTriangle(p, {a.Z, b.Z, c.Z});
}

void TD3DTriTile::AddColorTriangle(const TEffTriangle& points, const TEffColors& colors) {
  OpenBatch()->AddMappedTriangle(Flat(points), Colors(colors));
}

void TD3DTriTile::AddShadedTriangle(const TEffTriangle& source, const TEffTriangle& destination) {
  // The destination gives the position, the source gives the texture point, and the source's Z
  // gives the shade.
  OpenBatch()->AddTriangle(Flat(destination), Flat(source), Greys(source));
}

void TD3DTriTile::AddColorTriangleEx(const TEffTriangle& destination, const TEffColors& colors) {
  OpenBatch()->AddTriangle3D(Deep(destination), {}, Colors(colors));
}

void TD3DTriTile::AddShadedTriangleEx(const TEffTriangle& source, const TEffTriangle& destination) {
  // Here the destination keeps its Z as a real depth, while the source's Z is still the shade.
  OpenBatch()->AddTriangle3D(Deep(destination), Flat(source), Greys(source));
}

void TD3DTriTile::EndBatch() {
  OpenBatch()->Flush();
  // Clearing the pointer lets the next BeginBatch pass its assertion and makes a triangle added
  // outside a batch assert.
  FBatch = nullptr;
}

// --- The effecter ---------------------------------------------------------------------------

namespace {
// Runs inside the initialiser list, so a null screen asserts before the vertex buffers are created
// with it.
TD3DScreen* CheckedScreen(TD3DScreen* screen) {
  KX_ASSERT(screen);
  return screen;
}
}  // namespace

TCustomD3DEffecter::TCustomD3DEffecter(TD3DScreen* screen) : FScreen(CheckedScreen(screen)) {
  FTexturedBatch = New<TVertexBuffer>(FScreen);
  FPlainBatch = New<TVertexBuffer>(FScreen);
  FController = New<TD3DTriController>(this);
}

void TCustomD3DEffecter::Dispose() {
  ReleaseTiles();
  FreeAndNil(FTexturedBatch);
  FreeAndNil(FPlainBatch);
  FreeAndNil(FController);
  FreeAndNil(FScratch);
  TCommonObject::Dispose();
}

void TCustomD3DEffecter::ReleaseTiles() {
  for (TEffectTileRecord& tile : FTiles) Free(tile.Texture);
  FTiles.clear();
  FColumnCount = FRowCount = 0;
  // From here until the next complete Init, RenderToTiles asserts.
  FInitialised = false;
}

void TCustomD3DEffecter::Init(const TRect& rect) {
  ReleaseTiles();
  // BuildTiles reads the rectangle from this field, so it has to be set first.
  FEffectRect = rect;
  BuildTiles();
  FreeAndNil(FScratch);
  // The side must match ScratchSide, which the strip packing takes as the space available.
  FScratch = New<TEffectRenderTargetTexture>(FScreen, 256, 256);
  std::vector<float> columns, rows;
  TEffectTileRecord record;
  for (int32_t c = 0; c < FColumnCount && FRowCount > 0; ++c) {
    GetTile(c, 0, record);
    columns.push_back(record.OriginX);
  }
  for (int32_t r = 0; r < FRowCount && FColumnCount > 0; ++r) {
    GetTile(0, r, record);
    rows.push_back(record.OriginY);
  }
  columns.push_back(static_cast<float>(rect.Right));
  rows.push_back(static_cast<float>(rect.Bottom));
  FController->SetGrid(columns, rows);
  FInitialised = true;
  ++FInitCount;
}

TD3DTriController* TCustomD3DEffecter::RenderToTiles(bool edgeCopy, const TTileRenderCallback& callback) {
  KX_ASSERT_MSG(FInitialised, "Effecter not Inited");
  TEffectTileRecord tile;
  for (int32_t row = 0; row < FRowCount; ++row)
    for (int32_t column = 0; column < FColumnCount; ++column) {
      GetTile(column, row, tile);  // the current tile, for the callback
      RenderTile(tile, edgeCopy, callback);
    }
  return FController;
}

void TCustomD3DEffecter::RenderTile(const TEffectTileRecord& tile, bool edgeCopy, const TTileRenderCallback& callback) {
  const int32_t x = TruncToInt32(tile.OriginX), y = TruncToInt32(tile.OriginY);
  // The area spans the whole texture, including any part that overhangs the effect rectangle; the
  // clip below cuts it down.
  const TRect screenRect{x, y, SaturatedSum(x, tile.TextureRect.Right), SaturatedSum(y, tile.TextureRect.Bottom)};
  TRect clip = IntersectRects(screenRect, FClipRect);
  const bool outside = RectIsEmpty(clip);
  // The callback still runs for a tile outside the clip, and it can rely on this one fixed value
  // to recognise the case.
  if (outside) clip = EmptyTileClip;
  // The depth before the switch tells the handler whether SetRenderTarget got as far as changing
  // the target. If it failed before that, going back would remove a target that belongs to the
  // caller.
  const int32_t depth = FScreen->RenderTargetDepth();
  try {
    FScreen->SetRenderTarget(tile.Texture, x, y);
    FScreen->ClearZ(0x00808080u);
    callback(this, clip);
  } catch (...) {
    // The target goes back whatever the item raised; a failure to pop is the
    // device's, already being raised.
    try {
      if (FScreen->RenderTargetDepth() > depth) FScreen->SetRenderTarget(nullptr, 0, 0);
    } catch (const Exception&) {
    }
    throw;
  }
  FScreen->SetRenderTarget(nullptr, 0, 0);
  // A tile that shows nothing has no drawn area whose edges could be copied.
  if (edgeCopy && !outside) CopyTileEdges(tile.Texture, {clip.Left - x, clip.Top - y, clip.Right - x, clip.Bottom - y});
}

void TCustomD3DEffecter::CopyTileEdges(TCustomTexture* texture, const TRect& r) {
  int32_t width = r.Right - r.Left;
  // The right column is copied first and widens the bottom strip by one, so the corner is filled
  // too. With r from (0, 0) to (200, 100), column 199 goes to column 200, then row 99, now 201
  // wide, goes to row 100. An area that reaches the texture's border has no pixel beyond it, and
  // that copy is left out.
  if (r.Right < texture->TextureWidth()) {
    CopyStrips(texture, r.Right - 1, r.Top, 1, r.Bottom - r.Top, r.Right, r.Top);
    ++width;
  }
  if (r.Bottom < texture->TextureHeight()) CopyStrips(texture, r.Left, r.Bottom - 1, width, 1, r.Left, r.Bottom);
}

namespace {

constexpr int32_t ScratchSide = 256;
constexpr size_t MaxQueuedPieces = 20;

// The pieces of one CopyStrips, packed into the scratch texture.
class TStripQueue {
public:
  TStripQueue(T3DRenderer* renderer, T3DSurface* texture, T3DSurface* scratch)
      : FRenderer(renderer), FTexture(texture), FScratch(scratch) {}

  // The free space is the lower right rectangle of the scratch texture. Pieces taller than wide
  // are set side by side and take from its width; the others are stacked and take from its height.
  // A piece must not exceed ScratchSide either way, since even an emptied scratch texture could
  // not hold it.
  void Add(const TRect& source, int32_t destX, int32_t destY) {
    const int32_t w = source.Right - source.Left, h = source.Bottom - source.Top;
    if (w > FFreeWidth || h > FFreeHeight) Flush();
    const int32_t px = ScratchSide - FFreeWidth, py = ScratchSide - FFreeHeight;
    if (h > w)
      FFreeWidth -= w;
    else
      FFreeHeight -= h;
    FSources.push_back(source);
    FPlaces.push_back({px, py, px + w, py + h});
    FDests.push_back({destX, destY, destX + w, destY + h});
    if (FSources.size() >= MaxQueuedPieces) Flush();
  }

  void Flush() {
    if (!FSources.empty()) {
      const int32_t n = static_cast<int32_t>(FSources.size());
      // All queued sources reach the scratch texture before any destination is written, so a
      // destination overlapping another source of the same batch does no harm. The three lists run
      // in parallel, with the places serving as targets of the first copy and sources of the
      // second.
      FRenderer->StretchRect(FTexture, FScratch, FSources.data(), FPlaces.data(), n);
      FRenderer->StretchRect(FScratch, FTexture, FPlaces.data(), FDests.data(), n);
    }
    FSources.clear();
    FPlaces.clear();
    FDests.clear();
    // The scratch content is no longer needed after the second copy, so packing starts again at
    // its corner.
    FFreeWidth = FFreeHeight = ScratchSide;
  }

private:
  T3DRenderer* FRenderer;
  T3DSurface* FTexture;
  T3DSurface* FScratch;
  int32_t FFreeWidth = ScratchSide, FFreeHeight = ScratchSide;
  std::vector<TRect> FSources, FPlaces, FDests;
};

T3DSurface* LevelZero(TCustomTexture* texture) {
  T3DTexture* device = texture ? texture->GetDeviceTexture() : nullptr;
  return device ? device->GetSurface(0) : nullptr;
}

}  // namespace

void TCustomD3DEffecter::CopyStrips(TCustomTexture* texture, int32_t sourceX, int32_t sourceY, int32_t width,
                                    int32_t height, int32_t destX, int32_t destY) {
  T3DRenderer* renderer = FScreen->GetRenderer();
  T3DSurface* scratch = LevelZero(FScratch);
  T3DSurface* surface = LevelZero(texture);
  // The edge copy is skipped without an error while a device texture is lacking; the tile keeps
  // what was rendered.
  if (!renderer || !scratch || !surface) return;
  TStripQueue queue(renderer, surface, scratch);
  // Cuts the strip into pieces the queue can hold: a strip 1 wide and 600 high becomes heights of
  // 256, 256 and 88, placed at x = 0, 1 and 2 of the scratch texture. A width or height of 0
  // queues nothing.
  for (int32_t y = 0; y < height; y += ScratchSide) {
    const int32_t h = std::min(ScratchSide, height - y);
    for (int32_t x = 0; x < width; x += ScratchSide) {
      const int32_t w = std::min(ScratchSide, width - x);
      queue.Add({sourceX + x, sourceY + y, sourceX + x + w, sourceY + y + h}, destX + x, destY + y);
    }
  }
  // The queue flushes itself only when it is full, so the remaining pieces would be lost without
  // this call.
  queue.Flush();
}

void TRenderTargetD3DEffecter::BuildTiles() {
  const TRect& r = FEffectRect;
  const std::vector<int32_t> columns = RenderTargetSplit(SaturatedExtent(r.Left, r.Right), FScreen->MaxTextureWidth());
  const std::vector<int32_t> rows = RenderTargetSplit(SaturatedExtent(r.Top, r.Bottom), FScreen->MaxTextureHeight());
  if (columns.empty() || rows.empty()) return;
  FColumnCount = static_cast<int32_t>(columns.size());
  FRowCount = static_cast<int32_t>(rows.size());
  FTiles.reserve(columns.size() * rows.size());
  // The positions are 64 bits wide because an overhanging last tile can end beyond the 32-bit
  // range.
  int64_t y = r.Top;
  for (int32_t h : rows) {
    int64_t x = r.Left;
    for (int32_t w : columns) {
      TEffectTileRecord tile;
      tile.OriginX = static_cast<float>(x);
      tile.OriginY = static_cast<float>(y);
      tile.Texture = New<TEffectRenderTargetTexture>(FScreen, w, h);
      tile.TextureRect = {0, 0, tile.Texture->TextureWidth(), tile.Texture->TextureHeight()};
      // The record is stored before the device texture is requested, so if that throws,
      // ReleaseTiles still finds the texture and frees it.
      FTiles.push_back(tile);
      try {
        tile.Texture->GetDeviceTexture();
      } catch (const ED3DError& e) {
        // Out of video memory: asked for again when the tile is rendered.
        if (e.Code == rcDeviceLost) throw;
      }
      x += w;
    }
    y += h;
  }
}

void TRenderTargetD3DEffecter::GetTile(int32_t column, int32_t row, TEffectTileRecord& record) {
  KX_ASSERT(column >= 0 && column < FColumnCount && row >= 0 && row < FRowCount);
  // Row-major, matching the order in which BuildTiles appends: column 1 of row 2 in a grid of 3
  // columns is 1 + 2 x 3 = 7.
  FCurrentTile = column + row * FColumnCount;
  // The caller gets a copy of the record, but the texture in it still belongs to the effecter and
  // is gone after ReleaseTiles.
  record = FTiles[static_cast<size_t>(FCurrentTile)];
}

TEffectRenderTargetTexture* TRenderTargetD3DEffecter::TileTexture(int32_t index) const {
  if (index < 0 || index >= TileCount()) return nullptr;
  return FTiles[static_cast<size_t>(index)].Texture;
}
