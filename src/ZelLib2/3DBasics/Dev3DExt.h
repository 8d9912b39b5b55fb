// Pictures larger than one texture, as tiles from pools of small textures.
//
// A TMultiTexture6 shows a picture (or a sprite picture's frames, through a
// TTileBitmap) as tiles of at most 256 x 256 texels taken from the pools of a
// TTextureManager6. Each tile overlaps its neighbours by one texel on every
// side, so bilinear sampling across a seam reads the neighbour's pixels; at the
// picture's outer edge the extra texels are transparent, which gives smooth
// edges. Tiles go back to their pool when the picture changes or goes, and keep
// their device textures there to be filled again.
//
// Threads: the manager's lock covers its pools and which tiles each
// multi-texture holds. A multi-texture is laid out, prepared and drawn by the
// drawer under the drawer's lock; it may be freed on any thread (with the
// picture that keeps it), which only gives its tiles back under the manager's
// lock. Multi-textures hold a reference on their manager, which the drawer
// closes when it goes: the tiles are freed then, and a multi-texture left
// behind draws nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "Dev3DApp.h"
#include "SysBitmap.h"
#include "qpThreads2.h"

class TTileManager;
class TMultiTexture6;

class TTextureTile : public TCustomTexture {
public:
  TTextureTile(TD3DScreen* screen, TTileManager* pool);

  // Returns the tile to its pool (needs fill, not prepared).
  void Release();
  // Fills and uploads level 0 when the device texture exists and needs it.
  void PrepareForDraw();
  // As PrepareForDraw, then, once per fill, preloads the device texture; true
  // when it was preloaded now.
  bool PrepareForPreload();
  // Draws rect of the tile (texels) with the owner's settings.
  void DrawPart(const TPoint3F& position, const TPointF& anchor, const TRectF& rect, const TPoint3F& xAxis,
                const TPoint3F& yAxis);

  TTileManager* Pool() const { return FPool; }
  TMultiTexture6* Owner = nullptr;
  int32_t OriginX = 0, OriginY = 0;
  int32_t UsedWidth = 0, UsedHeight = 0;
  bool AtLeft = false, AtTop = false, AtRight = false, AtBottom = false;
  bool NeedsFill = true;
  bool Prepared = false;

protected:
  void FillTopLevel(TSysBitmap* bitmap) override;

private:
  TTileManager* FPool;
};

// One pool: tiles of one size.
class TTileManager : public TCommonObject {
public:
  TTileManager(int32_t width, int32_t height) : FWidth(width), FHeight(height) {}
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t FreeCount() const { return static_cast<int32_t>(FFree.size()); }
  // The most recently freed tile, or null.
  TTextureTile* TakeFree();
  void PutBack(TTextureTile* tile) { FFree.push_back(tile); }

protected:
  void Dispose() override;

private:
  int32_t FWidth, FHeight;
  std::vector<TTextureTile*> FFree;
};

class TTextureManager6 : public TCommonRefObject {
public:
  static constexpr int32_t MaxPools = 10;

  // Asserts a screen; makes the six pools 256 x 256, 128 x 256, 64 x 256,
  // 256 x 128, 256 x 64, 64 x 64.
  explicit TTextureManager6(TD3DScreen* screen);

  // A tile covering as much of w x h as a pool can, with the least waste; null
  // when nothing is covered or the manager is closed. Caller holds Lock().
  TTextureTile* GetTile(int32_t width, int32_t height);
  // Frees every tile, the screen's children, and leaves the multi-textures
  // without tiles; GetTile answers null from then on.
  void Close();

  TD3DScreen* Screen() const { return FScreen; }
  int32_t PoolCount() const { return static_cast<int32_t>(FPools.size()); }
  TTileManager* Pool(int32_t i) const { return FPools[static_cast<size_t>(i)]; }
  TCriticalSection& Lock() { return *FLock; }

protected:
  void Dispose() override;

private:
  friend class TMultiTexture6;
  void Register(TMultiTexture6* texture);
  void Unregister(TMultiTexture6* texture);
  TTextureTile* TakeFrom(TTileManager* pool, int32_t width, int32_t height);

  TD3DScreen* FScreen;
  std::vector<TTileManager*> FPools;
  std::vector<TTextureTile*> FAllTiles;
  std::vector<TMultiTexture6*> FTextures;
  // Process-local: every picture takes it each frame to find its tiles, and
  // nothing needs a mutex's recovery from an owner that ended holding it.
  TOwned<TCriticalSection> FLock;
};

class TMultiTexture6 : public TCommonObject {
public:
  explicit TMultiTexture6(TTextureManager6* manager);

  // Asserts a bitmap and a non-empty rectangle inside it; gives the tiles back
  // and makes the view: the rectangle for one frame, else a TTileBitmap of the
  // whole bitmap.
  void SetBitmap(TSysBitmap* bitmap, bool owns, int32_t rows, int32_t columns, bool noOuterEdge, const TRect& rect);
  // Gives the tiles back and covers the view with new ones.
  void Layout();
  // Before drawing: lays out when needed, passes the mip settings on and
  // uploads the tiles that need it. A device error stops at that tile.
  void Prepare();
  // Uploads and preloads the tiles from index next on until one was preloaded,
  // and moves next past it; false once no tile is left. Preloading goes tile by
  // tile so that the drawer can let frames through between tiles, when this
  // multi-texture may be re-laid out or freed: the caller finds it again and
  // keeps only next. A device error other than a lost device ends the preload.
  bool PreloadTile(int32_t& next);
  void Draw(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis, const TPoint3F& yAxis);
  void DrawRect(const TPoint3F& position, const TPointF& anchor, const TRect& rect, const TPoint3F& xAxis,
                const TPoint3F& yAxis);
  void SetSecondTexture(TCustomTexture* texture, const TPoint& origin, const TRect& rect);

  TBitmap* View() const { return FView; }
  int32_t TileCount() const { return static_cast<int32_t>(FTiles.size()); }
  TTextureTile* Tile(int32_t i) const { return FTiles[static_cast<size_t>(i)]; }
  bool NoOuterEdge() const { return FNoOuterEdge; }
  TTextureManager6* Manager() const { return FManager.Get(); }
  TCustomTexture* SecondTexture() const { return FSecond; }
  const TPoint& SecondOrigin() const { return FSecondOrigin; }

  uint8_t Alpha = 255;
  bool PointSampling = false;
  bool MipFlag = false;
  float LevelBias = 0;
  bool TintOn = false;
  TColorTriple TintColor{255, 255, 255};

protected:
  void Dispose() override;

private:
  friend class TTextureManager6;
  void ReleaseTiles();
  void LayoutRegion(int32_t x, int32_t y, int32_t w, int32_t h);
  void EnsureLayout();
  // The tile's drawing rectangle for source rect r (tile texels); false when empty.
  bool TileRect(const TTextureTile* tile, const TRect* r, TRectF& out) const;
  void DrawTiles(const TPoint3F& position, const TPointF& anchor, const TRect* rect, const TPoint3F& xAxis,
                 const TPoint3F& yAxis);

  TRef<TTextureManager6> FManager;
  std::vector<TTextureTile*> FTiles;
  TBitmap* FView = nullptr;
  bool FNoOuterEdge = false;
  TCustomTexture* FSecond = nullptr;
  TPoint FSecondOrigin{};
  TRect FSecondRect{};
};

// The part of a tile that lies on the picture, in tile coordinates: tileRect
// is the tile's area in picture pixels, clipped to (0, 0, picture size).
TRect ClipTileRect(const TRect& tileRect, const TSize& pictureSize);
// Fills the 32-bit bitmap outside valid from the valid part's edge pixels; a
// flag clears the alpha of what it fills on that side. Reports progress per
// row or column and stops when the callback answers false.
void ExtendTileEdges(TSysBitmap* bitmap, const TRect& valid, bool fadeLeft, bool fadeTop, bool fadeRight,
                     bool fadeBottom);
