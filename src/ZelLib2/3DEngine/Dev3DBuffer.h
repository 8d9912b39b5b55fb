// Off-screen render targets of the Direct3D drawer.
#pragma once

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
