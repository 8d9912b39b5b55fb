// Coloured quads with a soft edge: the quad is drawn from a white texture whose
// outermost ring of texels is transparent, in nine pieces. The centre covers
// the quad; the edges and corners carry the transparent ring outside it,
// stretched (by the fill record's scales, which the drawer sets) to about two
// pixels on screen, so the quad keeps its size and fades out around it.
#pragma once

#include <cstdint>

#include "Dev3DApp.h"
#include "SysBitmap.h"
#include "kxDrawManager2.h"

class TBoxAntiTexture : public TCustomTexture {
public:
  TBoxAntiTexture(TD3DScreen* screen, TSysBitmap* picture);

protected:
  void FillTopLevel(TSysBitmap* bitmap) override;

private:
  TSysBitmap* FPicture;
};

class TBoxAntialiaser : public TCommonObject {
public:
  static constexpr int32_t TextureSize = 256;
  static constexpr int32_t Margin = 2;

  explicit TBoxAntialiaser(TD3DScreen* screen);

  // position: the quad's top-left corner; xExtent, yExtent: its two sides;
  // colours of its corners; the fill's scales stretch the margin pieces
  // (AntialiasFactors[1] across x, [0] across y).
  void Draw(const TPoint3F& position, const TPoint3F& xExtent, const TPoint3F& yExtent, TColorARGB topLeft,
            TColorARGB topRight, TColorARGB bottomLeft, TColorARGB bottomRight, const TShapeFillParams& fill);

  TSysBitmap* Picture() const { return FPicture.Get(); }
  TBoxAntiTexture* Texture() const { return FTexture; }

protected:
  void Dispose() override;

private:
  TOwned<TSysBitmap> FPicture;
  TBoxAntiTexture* FTexture = nullptr;
};
