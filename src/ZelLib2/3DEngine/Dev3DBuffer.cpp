#include "Dev3DBuffer.h"

TRenderTargetTexture::TRenderTargetTexture(TD3DScreen* screen, bool withAlpha, int32_t width, int32_t height)
    : TCustomTexture(screen) {
  SetKind(withAlpha ? tkTargetAlpha : tkTarget);
  SetSize(width, height);
}
