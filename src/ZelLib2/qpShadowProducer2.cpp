/*
 * Makes a one-colour shadow picture from an image: the drop shadow blurs the image into a byte
 * mask, and each mask byte becomes the alpha of a pixel in Color. The result has the mask's size,
 * not the source's. Settings are read during Produce, so they must be set before it.
 */
#include "qpShadowProducer2.h"

#include "SysBitmap.h"

namespace {

TColorARGB WithAlpha(TColorTriple color, uint32_t alpha) {
  return alpha << 24 | static_cast<uint32_t>(color.R) << 16 | static_cast<uint32_t>(color.G) << 8 | color.B;
}

}  // namespace

TShadowProducer::TShadowProducer() : FDropShadow(New<TDropShadow>()) {}

void TShadowProducer::Dispose() {
  FDropShadow.Reset();
  TCommonObject::Dispose();
}

TImage* TShadowProducer::Produce(TImage* image) {
  KX_ASSERT_MSG(image, "TShadowProducer.Produce - Image not Assigned");
  auto* source = dynamic_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  KX_ASSERT_MSG(source && source->BytesPerPixel() == 4, "TShadowProducer.Produce - No 32-bit Picture");
  FDropShadow->SetRadius(Blur);
  FDropShadow->Execute(source);

  TSysBitmap* mask = FDropShadow->ResultMask();
  TOwned<TSysBitmap> result(CreateSysBitmap(mask->Width(), mask->Height(), A8R8G8B8));
  for (int32_t y = 0; y < mask->Height(); ++y) {
    const uint8_t* m = mask->ScanLine(y);
    auto* out = reinterpret_cast<TColorARGB*>(result->ScanLine(y));
    // Alpha scales the mask and cannot raise it: m 128 with Alpha 128 gives 16384 / 255 = 64, and
    // 255 with 255 stays 255, so the sum fits the top byte.
    for (int32_t x = 0; x < mask->Width(); ++x) out[x] = WithAlpha(Color, m[x] * uint32_t{Alpha} / 255);
    bool stop = false;
    if (OnProgress) OnProgress(this, stop);
    if (stop) break;
  }
  return ImageFromBitmap(result.Release(), true, image->Params().FileName);
}
