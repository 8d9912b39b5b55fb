/*
 * Makes a preview of an image in two steps: pick a reduced mip level that still covers the box,
 * then scale that level's bitmap to the fitted size. The fitted size is computed from the level's
 * own dimensions, not the image's. Opaque results go through the bilinear drawer into R8G8B8;
 * results that keep alpha go through ResizeIntoRect into A8R8G8B8.
 */
#include "kxThumbnail.h"

#include <algorithm>
#include <cmath>

#include "SysBilinearDrawer.h"
#include "SysBitmapResize.h"
#include "kxSaturate.h"

// The smaller of the two scales decides, so both sides stay within the box. 200 x 100 in a 50 x 50
// box gives sx 0.25 and sy 0.5, hence 50 wide and 100 * 0.25 = 25 high.
TSize FitThumbnailSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
  const double sx = static_cast<double>(boxWidth) / width, sy = static_cast<double>(boxHeight) / height;
  // A very narrow picture keeps one pixel rather than none.
  if (sx >= sy) return {std::clamp(RoundToInt32(width * sy), 1, std::max(boxWidth, 1)), boxHeight};
  return {boxWidth, std::clamp(RoundToInt32(height * sx), 1, std::max(boxHeight, 1))};
}

int32_t ThumbnailLevel(TSize size, int32_t boxWidth, int32_t boxHeight) {
  int32_t count = 0;
  // The last halving may drop a side to the box or below it, hence the one taken off at the end.
  // 1000 x 600 in a 200 x 200 box goes to 500 x 300, then 250 x 150: count is 2, and level 1 (500
  // x 300) is read.
  while (size.Width > boxWidth && size.Height > boxHeight) {
    size = {(size.Width + 1) / 2, (size.Height + 1) / 2};
    ++count;
  }
  return std::max(count - 1, 0);
}

namespace {

// The result bitmap in the class the caller asked for (a scan-line bitmap of
// memory of its own, or a DIB view on Windows).
TSysBitmap* NewResult(TSize size, TCommonPixelFormat* format, TBitmapClass resultClass) {
  TBitmap* bitmap = DefBitmapClass(size.Width, size.Height, format, resultClass, nullptr, {});
  auto* result = dynamic_cast<TSysBitmap*>(bitmap);
  // A bitmap of another class is freed before the assertion, so it does not leak.
  if (!result) Free(bitmap);
  KX_ASSERT_MSG(result, "MakeThumbnail - Invalid Result Class");
  return result;
}

}  // namespace

TSysBitmap* MakeThumbnail(TImage* image, int32_t maxWidth, int32_t maxHeight, TColorARGB background,
                          bool noEnlarge, bool opaque, TBitmapClass resultClass) {
  KX_ASSERT(maxWidth >= 1 && maxHeight >= 1);
  if (image == nullptr || image->Store() == nullptr || image->Width() <= 0 || image->Height() <= 0) return nullptr;
  const bool alpha = image->Store()->PixelFormat() != nullptr && image->Store()->PixelFormat()->HasAlpha();
  const int32_t level = ThumbnailLevel({image->Width(), image->Height()}, maxWidth, maxHeight);
  auto* bitmap = static_cast<TSysBitmap*>(
      image->Store()->GetBitmap(level, alpha ? A8R8G8B8 : R8G8B8, &TSysBitmap::ClassInfo));
  if (bitmap == nullptr || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  TSize size = FitThumbnailSize(W, H, maxWidth, maxHeight);
  if (noEnlarge && (size.Width > W || size.Height > H)) size = {W, H};

  if (opaque || !alpha) {
    TOwned<TSysBitmap> result(NewResult(size, R8G8B8, resultClass));
    if (alpha) result->FillRect({0, 0, size.Width, size.Height}, background | 0xFF000000u);
    TOwned<TBilinearDrawer> drawer(New<TBilinearDrawer>(8, 8));
    if (drawer->SetSource(bitmap, false) &&
        drawer->Setup({0, 0, size.Width, size.Height}, {0, 0},
                      {static_cast<float>(size.Width) / static_cast<float>(W), 0},
                      {0, static_cast<float>(size.Height) / static_cast<float>(H)}))
      drawer->Draw(result.Get());
    return result.Release();
  }
  TOwned<TSysBitmap> result(NewResult(size, A8R8G8B8, resultClass));
  // The mask clears the alpha byte, so the background passes as a colour with alpha 0.
  ResizeIntoRect(result.Get(), bitmap, {0, 0, size.Width, size.Height}, background & 0x00FFFFFFu, {0, 0, W, H});
  return result.Release();
}
