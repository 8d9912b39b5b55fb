/*
 * Covers a picture of any size with power-of-two tiles that all share one render-target texture.
 * SetSize stores the size and has BuildTiles replace the whole grid; SelectTile then makes the
 * texture the screen's target, placed at one tile's corner. As the tiles reuse the same pixels, a
 * tile's content has to be used before the next tile is rendered.
 */
#include "Dev3DBuffer.h"

#include <algorithm>

TRenderTargetTexture::TRenderTargetTexture(TD3DScreen* screen, bool withAlpha, int32_t width, int32_t height)
    : TCustomTexture(screen) {
  SetKind(withAlpha ? tkTargetAlpha : tkTarget);
  SetSize(width, height);
}

std::vector<int32_t> RenderTargetSplit(int32_t length, int32_t maxTexture) {
  // A device below 256 still gets 256: the smallest tile the grid knows.
  const std::vector<int32_t> allowed = PowerOfTwoSizes(256, std::clamp(maxTexture, 256, 1024));
  return SplitIntoPowerOfTwo(length, allowed);
}

int32_t MaxOfInts(std::span<const int32_t> values) {
  int32_t result = -2147483647;
  for (int32_t v : values) result = std::max(result, v);
  return result;
}

TD3DBuffer::TD3DBuffer(TD3DScreen* screen, bool withAlpha) : FScreen(screen), FWithAlpha(withAlpha) {}

void TD3DBuffer::Dispose() {
  Clear();
  TCommonObject::Dispose();
}

void TD3DBuffer::Clear() {
  // The tiles hold plain pointers to the texture, so they go before it.
  for (TRenderTargetTile* tile : FTiles) Free(tile);
  FTiles.clear();
  FreeAndNil(FTexture);
  FColumnCount = FRowCount = 0;
}

void TD3DBuffer::SetSize(int32_t width, int32_t height) {
  FOriginX = FOriginY = 0;
  FWidth = width;
  FHeight = height;
  BuildTiles();
}

void TD3DBuffer::BuildTiles() {
  Clear();
  const std::vector<int32_t> columns = RenderTargetSplit(FWidth, FScreen->MaxTextureWidth());
  const std::vector<int32_t> rows = RenderTargetSplit(FHeight, FScreen->MaxTextureHeight());
  // A width or height of 0 or less ends here, with no tiles, no texture and both counts at 0.
  if (columns.empty() || rows.empty()) return;
  FColumnCount = static_cast<int32_t>(columns.size());
  FRowCount = static_cast<int32_t>(rows.size());
  // The largest column and row give the size, so each tile fits: columns of 1024 and 256 share a
  // texture 1024 wide.
  FTexture = New<TRenderTargetTexture>(FScreen, FWithAlpha, MaxOfInts(columns), MaxOfInts(rows));
  try {
    FTexture->GetDeviceTexture();
  } catch (const ED3DError& e) {
    // Out of video memory: the texture is asked for again when a tile is
    // selected, and the composition of that frame is skipped.
    if (e.Code == rcDeviceLost) throw;
  }
  int32_t y = FOriginY;
  for (int32_t h : rows) {
    int32_t x = FOriginX;
    for (int32_t w : columns) {
      FTiles.push_back(New<TRenderTargetTile>(FTexture, TPoint{x, y}, h, w));
      x += w;
    }
    y += h;
  }
}

void TD3DBuffer::SelectTile(int32_t index) {
  if (index >= 0 && index < GetTileCount()) {
    const TRect& r = GetTile(index)->Rect;
    FScreen->SetRenderTarget(FTexture, r.Left, r.Top);
  } else {
    FScreen->SetRenderTarget(nullptr, 0, 0);
  }
}
