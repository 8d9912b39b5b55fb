// Off-screen render targets of the Direct3D drawer: the render-target texture,
// the split of the screen into power-of-two tiles that the effecter and the
// composition buffers share, and the composition buffer, whose tiles take
// turns on one texture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Dev3DApp.h"

// A texture the screen renders into (SetRenderTarget); its level is never
// filled from a picture.
class TRenderTargetTexture : public TCustomTexture {
public:
  // Kind 2 (with alpha) or 1 (without) of that size.
  TRenderTargetTexture(TD3DScreen* screen, bool withAlpha, int32_t width, int32_t height);

protected:
  void FillTopLevel(TSysBitmap* bitmap) override {}
};

// The tile sizes that cover length: 256, 512, ... up to min(maxTexture, 1024),
// largest first, the last piece overhanging, equal last pieces merged while
// their double is allowed (1280 gives 1024 + 256). Nothing for a length of 0
// or less.
std::vector<int32_t> RenderTargetSplit(int32_t length, int32_t maxTexture);

// The largest value; -2147483647 for none.
int32_t MaxOfInts(std::span<const int32_t> values);

// One tile of a buffer: its screen rectangle over the buffer's shared texture.
class TRenderTargetTile : public TCommonObject {
public:
  TRenderTargetTile(TRenderTargetTexture* texture, const TPoint& origin, int32_t rowHeight, int32_t columnWidth)
      : Rect{origin.X, origin.Y, origin.X + columnWidth, origin.Y + rowHeight}, Texture(texture) {}
  const TRect Rect;
  TRenderTargetTexture* const Texture;  // the buffer's
};

// A screen-sized off-screen picture, rendered one tile at a time.
class TD3DBuffer : public TCommonObject {
public:
  TD3DBuffer(TD3DScreen* screen, bool withAlpha);

  // Frees the tiles and the tile texture.
  void Clear();
  void SetSize(int32_t width, int32_t height);
  void BuildTiles();
  int32_t GetTileCount() const { return static_cast<int32_t>(FTiles.size()); }
  TRenderTargetTile* GetTile(int32_t index) const { return FTiles[static_cast<size_t>(index)]; }
  // A tile's index makes the shared texture the render target showing that
  // tile's area; any other index goes back to the previous target.
  void SelectTile(int32_t index);

  TRenderTargetTexture* TileTexture() const { return FTexture; }
  int32_t ColumnCount() const { return FColumnCount; }
  int32_t RowCount() const { return FRowCount; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool WithAlpha() const { return FWithAlpha; }

protected:
  void Dispose() override;

private:
  std::vector<TRenderTargetTile*> FTiles;  // row-major
  TRenderTargetTexture* FTexture = nullptr;
  int32_t FOriginX = 0, FOriginY = 0;
  int32_t FWidth = 0, FHeight = 0;
  TD3DScreen* FScreen;
  int32_t FColumnCount = 0, FRowCount = 0;
  bool FWithAlpha;
};
