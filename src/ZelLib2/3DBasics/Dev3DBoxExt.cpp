/*
 * Builds a white picture with a transparent rim, wraps it in a texture and draws quads with it,
 * blending from corner to corner in the given colours. The drawer owns the picture, while the
 * texture holds a plain pointer to it and copies from it when a device bitmap has to be filled. A
 * draw derives one step vector per texel from the quad's sides, then issues nine texture draws
 * that differ in texel rectangle, step and colours.
 */
#include "Dev3DBoxExt.h"

#include <algorithm>

namespace {

constexpr float M = TBoxAntialiaser::Margin;
constexpr float Far = TBoxAntialiaser::TextureSize - TBoxAntialiaser::Margin;
constexpr float Size = TBoxAntialiaser::TextureSize;

TOwned<TSysBitmap> RingPicture() {
  TOwned<TSysBitmap> picture(CreateSysBitmap(TBoxAntialiaser::TextureSize, TBoxAntialiaser::TextureSize, A8R8G8B8));
  const int32_t last = TBoxAntialiaser::TextureSize - 1;
  for (int32_t y = 0; y <= last; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(picture->ScanLine(y));
    // The rim keeps white in its colour bits and clears only alpha, so mixing rim and inner texels
    // lowers the opacity without darkening the colour.
    for (int32_t x = 0; x <= last; ++x)
      row[x] = x == 0 || y == 0 || x == last || y == last ? 0x00FFFFFFu : 0xFFFFFFFFu;
  }
  return picture;
}

}  // namespace

TBoxAntiTexture::TBoxAntiTexture(TD3DScreen* screen, TSysBitmap* picture) : TCustomTexture(screen), FPicture(picture) {
  SetKind(tkColorAlpha);
  SetSize(picture->Width(), picture->Height());
}

void TBoxAntiTexture::FillTopLevel(TSysBitmap* bitmap) {
  bitmap->CopyRect({0, 0, FPicture->Width(), FPicture->Height()}, FPicture, {0, 0});
}

TBoxAntialiaser::TBoxAntialiaser(TD3DScreen* screen) : FPicture(RingPicture()) {
  FTexture = New<TBoxAntiTexture>(screen, FPicture.Get());
}

void TBoxAntialiaser::Dispose() {
  // The texture goes first because it reads the picture through a plain pointer.
  FreeAndNil(FTexture);
  TCommonObject::Dispose();
}

void TBoxAntialiaser::Draw(const TPoint3F& position, const TPoint3F& xExtent, const TPoint3F& yExtent,
                           TColorARGB topLeft, TColorARGB topRight, TColorARGB bottomLeft, TColorARGB bottomRight,
                           const TShapeFillParams& fill) {
  TD3DScreen* screen = FTexture->Screen();
  if (!screen) return;
  const float inner = Size - 2 * M;
  // The centre spans 256 - 2 * 2 = 252 texels, so a side of 504 gives a step of 2 per texel.
  const TPoint3F ox = ScaleVector3F(xExtent, 1 / inner), oy = ScaleVector3F(yExtent, 1 / inner);
  // With a factor of 0.5 that step becomes 1, and the two margin texels reach 2 units outward.
  const TPoint3F sox = ScaleVector3F(ox, fill.AntialiasFactors[1]), soy = ScaleVector3F(oy, fill.AntialiasFactors[0]);
  const TPoint3F right = MovePoint3F(position, xExtent), bottom = MovePoint3F(position, yExtent);
  const TPoint3F corner = MovePoint3F(right, yExtent);
  TCustomTexture* const textures[] = {FTexture};
  // Every piece is anchored at the texel that lies on one of the quad's
  // corners, so the pieces meet whatever their scale. Colours are given
  // left-bottom, left-top, right-bottom, right-top.
  auto piece = [&](const TPoint3F& origin, TPointF anchor, const TPoint3F& a, const TPoint3F& b, TRectF rect,
                   TColorARGB lb, TColorARGB lt, TColorARGB rb, TColorARGB rt) {
    const TRectF rects[] = {rect};
    screen->DrawTextures(textures, origin, anchor, a, b, rects, lb, lt, rb, rt);
  };
  piece(position, {M, M}, ox, oy, {M, M, Far, Far}, bottomLeft, topLeft, bottomRight, topRight);
  // Margin pieces repeat the colours of the side they touch, so only alpha changes on the way out.
  piece(position, {M, M}, sox, oy, {0, M, M, Far}, bottomLeft, topLeft, bottomLeft, topLeft);
  piece(right, {Far, M}, sox, oy, {Far, M, Size, Far}, bottomRight, topRight, bottomRight, topRight);
  piece(position, {M, M}, ox, soy, {M, 0, Far, M}, topLeft, topLeft, topRight, topRight);
  piece(bottom, {M, Far}, ox, soy, {M, Far, Far, Size}, bottomLeft, bottomLeft, bottomRight, bottomRight);
  piece(position, {M, M}, sox, soy, {0, 0, M, M}, topLeft, topLeft, topLeft, topLeft);
  piece(right, {Far, M}, sox, soy, {Far, 0, Size, M}, topRight, topRight, topRight, topRight);
  piece(bottom, {M, Far}, sox, soy, {0, Far, M, Size}, bottomLeft, bottomLeft, bottomLeft, bottomLeft);
  piece(corner, {Far, Far}, sox, soy, {Far, Far, Size, Size}, bottomRight, bottomRight, bottomRight, bottomRight);
}
