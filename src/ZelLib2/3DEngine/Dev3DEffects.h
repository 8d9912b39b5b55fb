// The Direct3D side of the transitions: the effect factory, which turns a
// slide change's effect type, variant and options into a ready effect object,
// and the render-target effecter, which renders a slide into a grid of
// power-of-two render targets covering the screen and lets the effect's mesh
// draw them back triangle by triangle through its tile receivers.
//
// Everything runs on the engine thread inside the drawer's frame, under the
// drawer's lock; nothing here takes a lock of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "Dev3DBuffer.h"
#include "kxDrawFilter.h"
#include "kxDrawManager2.h"
#include "kxMethod.h"

// The effect of a slide change over rect, or null for type 0 and below (no
// transition). The roll diameter and broom offset of the options are scaled
// to pixels, the soft edge is Trunc(width x EffectSmoothline) pixels; values
// that are no number take the settings' defaults. first: the slide being left.
TDrawFilter* SetupDrawFilter(const TRect& rect, int32_t effectType, int32_t variant, double duration,
                             const TEffectOptions& options, TDrawItem* first);
// The effect object of the type and variant (options already scaled); types
// outside 1..17 are the cross-fade.
TDrawFilter* CreateDrawFilter(int32_t effectType, int32_t variant, const TEffectOptions& options, TDrawItem* first);

// Opaque grey of the shade's low byte (Trunc).
uint32_t GreyColor(float shade);

// A tile's render target: no alpha, nothing to upload.
class TEffectRenderTargetTexture : public TRenderTargetTexture {
public:
  TEffectRenderTargetTexture(TD3DScreen* screen, int32_t width, int32_t height)
      : TRenderTargetTexture(screen, false, width, height) {}
  void Upload() override {}
};

struct TEffectTileRecord {
  float OriginX = 0, OriginY = 0;  // the tile's top-left corner on the screen
  TEffectRenderTargetTexture* Texture = nullptr;  // the effecter's
  TRect TextureRect{};
};

class TCustomD3DEffecter;

class TD3DTriController : public TEffController {
public:
  explicit TD3DTriController(TCustomD3DEffecter* effecter) : FEffecter(effecter) {}
  TRect GetClipRect() override;

protected:
  TEffTile* CreateTile(const TRect& rect, int32_t column, int32_t row) override;

private:
  TCustomD3DEffecter* FEffecter;
};

// A cell's receiver: draws through the effecter's batches onto the screen,
// textured from the cell's render target (texture points are screen points).
class TD3DTriTile : public TEffTile {
public:
  TD3DTriTile(TD3DTriController* owner, TCustomD3DEffecter* effecter, const TRect& rect, int32_t column, int32_t row)
      : TEffTile(owner, rect, column, row), FEffecter(effecter) {}

  void BeginBatch(bool textured, bool alternativeBlend) override;
  // Vertices on the effect rectangle's left or top edge move 2 pixels out, so
  // that the screen's first column and row are covered whatever the rounding.
  void AddAlphaTriangle(const TPoint3F& a, const TPoint3F& b, const TPoint3F& c) override;
  void AddColorTriangle(const TEffTriangle& points, const TEffColors& colors) override;
  void AddShadedTriangle(const TEffTriangle& source, const TEffTriangle& destination) override;
  void AddColorTriangleEx(const TEffTriangle& destination, const TEffColors& colors) override;
  void AddShadedTriangleEx(const TEffTriangle& source, const TEffTriangle& destination) override;
  void EndBatch() override;

private:
  TVertexBuffer* OpenBatch() const;
  TCustomD3DEffecter* FEffecter;
  TVertexBuffer* FBatch = nullptr;
};

// Draws the item being rendered into the current tile; clip: the part of the
// view the tile shows (the empty rectangle when none).
using TTileRenderCallback = TMethod<void(TCustomD3DEffecter* effecter, const TRect& clip)>;

// The empty rectangle of a tile outside the clip.
inline constexpr TRect EmptyTileClip{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};

class TCustomD3DEffecter : public TCommonObject {
public:
  // Asserts a screen.
  explicit TCustomD3DEffecter(TD3DScreen* screen);

  // Builds the grid for rect (the screen rectangle) and hands it to the controller.
  virtual void Init(const TRect& rect);
  virtual void ReleaseTiles();
  void SetClipRect(const TRect& rect) { FClipRect = rect; }
  // Renders the item into every tile (cleared to transparent grey first) and
  // gives the controller for the effect's mesh. With edge copy the pixels
  // along a tile's drawn area are repeated one pixel beyond it, so filtering
  // at that border does not read the grey.
  TD3DTriController* RenderToTiles(bool edgeCopy, const TTileRenderCallback& callback);
  // Copies inside one texture through the scratch texture, at most 20 pieces
  // per pair of device copies; nothing while either has no device texture.
  void CopyStrips(TCustomTexture* texture, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                  int32_t destX, int32_t destY);
  // Asserts a cell of the grid; the tile becomes the current one.
  virtual void GetTile(int32_t column, int32_t row, TEffectTileRecord& record) = 0;

  TD3DScreen* Screen() const { return FScreen; }
  const TRect& EffectRect() const { return FEffectRect; }
  const TRect& ClipRect() const { return FClipRect; }
  bool Initialised() const { return FInitialised; }
  // Counts the initialisations, so that a user of the grid sees a new one.
  int32_t InitCount() const { return FInitCount; }
  int32_t ColumnCount() const { return FColumnCount; }
  int32_t RowCount() const { return FRowCount; }
  int32_t TileCount() const { return static_cast<int32_t>(FTiles.size()); }
  TD3DTriController* Controller() const { return FController; }
  TVertexBuffer* TexturedBatch() const { return FTexturedBatch; }
  TVertexBuffer* PlainBatch() const { return FPlainBatch; }
  TEffectRenderTargetTexture* ScratchTexture() const { return FScratch; }

  // The edges of the drawn area r (tile coordinates) repeated one pixel out.
  void CopyTileEdges(TCustomTexture* texture, const TRect& r);

protected:
  void Dispose() override;
  virtual void BuildTiles() = 0;

  TD3DScreen* FScreen;
  TRect FEffectRect{};
  bool FInitialised = false;
  TRect FClipRect{};
  int32_t FColumnCount = 0, FRowCount = 0;
  std::vector<TEffectTileRecord> FTiles;  // row-major

private:
  void RenderTile(const TEffectTileRecord& tile, bool edgeCopy, const TTileRenderCallback& callback);

  TVertexBuffer* FTexturedBatch = nullptr;
  TVertexBuffer* FPlainBatch = nullptr;
  TEffectRenderTargetTexture* FScratch = nullptr;
  TD3DTriController* FController = nullptr;
  int32_t FInitCount = 0;
};

class TRenderTargetD3DEffecter : public TCustomD3DEffecter {
public:
  using TCustomD3DEffecter::TCustomD3DEffecter;
  void GetTile(int32_t column, int32_t row, TEffectTileRecord& record) override;
  // The tile's texture; null for an index outside the grid.
  TEffectRenderTargetTexture* TileTexture(int32_t index) const;
  int32_t CurrentTile() const { return FCurrentTile; }

protected:
  void BuildTiles() override;

private:
  int32_t FCurrentTile = 0;
};
