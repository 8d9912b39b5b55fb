/*
 * Checks how thumbnails are sized, which reduced level they are read from, how transparency meets
 * the background, and the exact pixels of the stretch into a rectangle. The thumbnail tests wrap a
 * bitmap in an image, call MakeThumbnail and inspect the size, format and bytes of the result.
 * TLevelStore sits under one such image to reveal which levels were requested. The ResizeIntoRect
 * tests work on bitmaps directly and compare with hand-worked values or with
 * stretch_reference::Pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstring>
#include <vector>

#include "SysBitmapResize.h"
#include "SysImage.h"
#include "kxStretchReference.h"
#include "kxThumbnail.h"

namespace {

// A wrapper store that records the levels it is asked to make.
class TLevelStore : public TWrapperBitmapStore {
public:
  using TWrapperBitmapStore::TWrapperBitmapStore;
  // Levels in the order they were requested, repeats included.
  std::vector<int32_t> Made;

protected:
  // Records the level before passing the call on, so a request is listed even if the base class
  // throws.
  void GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass,
                   TMipLevelResult& result) override {
    Made.push_back(level);
    TWrapperBitmapStore::GetMipLevel(level, format, wantedClass, result);
  }
};

// Copies 4 bytes out of the row, so it fits 32-bit bitmaps only; the 24-bit checks index bytes by
// x * 3 instead.
TColorARGB Px(TSysBitmap* b, int32_t x, int32_t y) {
  TColorARGB p;
  std::memcpy(&p, b->ScanLine(y) + x * 4, 4);
  return p;
}

// The tighter side sets the scale, and small pictures grow. 1000 x 1 scales to 100 x 0.1, but a
// side never falls below 1; 10 x 5 in a width of 3 gives 1.5 lines, rounded to 2.
TEST(FitThumbnailSize, KeepsProportions) {
  struct {
    int32_t W, H, BoxW, BoxH;
    TSize Size;
  } cases[] = {{250, 200, 100, 100, {100, 80}}, {200, 250, 100, 100, {80, 100}}, {50, 40, 100, 100, {100, 80}},
               {1000, 1, 100, 100, {100, 1}},   {3, 3, 5, 7, {5, 5}},            {10, 5, 3, 100, {3, 2}}};
  for (const auto& c : cases) EXPECT_EQ(FitThumbnailSize(c.W, c.H, c.BoxW, c.BoxH), c.Size) << c.W << "x" << c.H;
}

TEST(MakeThumbnail, LargePictureReadsAReducedLevel) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(1000, 800, R8G8B8));
  auto store = MakeRef<TLevelStore>(u"p.bmp", picture.Get(), false, TDecoderHookFactory());
  TOwned<TImage> image(New<TImage>(store.Get()));
  // Level 2 is 250 x 200, more than twice the 100 x 80 result, while level 3 would be only 125 x
  // 100.
  EXPECT_EQ(ThumbnailLevel({1000, 800}, 100, 100), 2);
  TOwned<TSysBitmap> thumb(MakeThumbnail(image.Get(), 100, 100, 0, false, false));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->Size(), (TSize{100, 80}));
  EXPECT_EQ(thumb->Format(), R8G8B8);
  // A maximum of 2 means that level 2 was requested and nothing smaller; larger levels may appear
  // in the list as well.
  EXPECT_EQ(*std::max_element(store->Made.begin(), store->Made.end()), 2);
}

TEST(MakeThumbnail, NoEnlargeKeepsASmallPictureItsSize) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(50, 40, R8G8B8));
  picture->FillRect({0, 0, 50, 40}, 0xFF336699);
  // Passing false leaves the bitmap with picture, which is declared before image and so outlives
  // it.
  TOwned<TImage> image(ImageFromBitmap(picture.Get(), false, u"small"));
  TOwned<TSysBitmap> kept(MakeThumbnail(image.Get(), 100, 100, 0, true, false));
  TOwned<TSysBitmap> grown(MakeThumbnail(image.Get(), 100, 100, 0, false, false));
  EXPECT_EQ(kept->Size(), (TSize{50, 40}));
  EXPECT_EQ(grown->Size(), (TSize{100, 80}));
  for (TSysBitmap* b : {kept.Get(), grown.Get()})
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        // Bytes lie in the order blue, green, red. A picture of one colour must keep it exactly,
        // enlarged or not.
        const uint8_t* p = b->ScanLine(y) + x * 3;
        ASSERT_TRUE(p[0] == 0x99 && p[1] == 0x66 && p[2] == 0x33) << x << "," << y;
      }
}

TEST(MakeThumbnail, TransparentPictureGivesTheBackgroundAtAlphaZero) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(30, 20, A8R8G8B8));
  // Red under alpha 0, so any trace of red in a thumbnail means that hidden colour leaked in.
  picture->FillRect({0, 0, 30, 20}, 0x00FF0000);
  TOwned<TImage> image(ImageFromBitmap(picture.Get(), false, u"clear"));
  TOwned<TSysBitmap> thumb(MakeThumbnail(image.Get(), 15, 15, 0xFF20A040, false, false));
  ASSERT_EQ(thumb->Format(), A8R8G8B8);
  EXPECT_EQ(thumb->Size(), (TSize{15, 10}));
  // The background gives the colour, but its alpha of 0xFF is not taken over: 0xFF20A040 ends as
  // 0x0020A040.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 15; ++x) ASSERT_EQ(Px(thumb.Get(), x, y), 0x0020A040u);
  // Opaque: the background made opaque, the transparent picture drawn over it.
  TOwned<TSysBitmap> opaque(MakeThumbnail(image.Get(), 15, 15, 0x0020A040, false, true));
  ASSERT_EQ(opaque->Format(), R8G8B8);
  const uint8_t* p = opaque->ScanLine(4) + 7 * 3;
  EXPECT_TRUE(p[0] == 0x40 && p[1] == 0xA0 && p[2] == 0x20);
  EXPECT_EQ(MakeThumbnail(nullptr, 10, 10, 0, false, false), nullptr);
}

TEST(ResizeIntoRect, EndsMapOntoEndsAndEmptySourceDrawsNothing) {
  TOwned<TSysBitmap> src(CreateSysBitmap(2, 1, A8R8G8B8));
  // The explicit length of 8 matters, as the data contains zero bytes that would end a string
  // copy.
  std::memcpy(src->ScanLine(0), "\x00\x00\x00\xFF\xFF\x00\x00\xFF", 8);  // opaque black, opaque blue
  TOwned<TSysBitmap> dst(CreateSysBitmap(7, 3, A8R8G8B8));
  dst->FillRect({0, 0, 7, 3}, 0x11111111);
  // Fills columns 1 to 5 and rows 0 to 1. Column x samples at (x - 1) / 4, so column 3 lies
  // halfway and its blue is cut from 127.5 to 0x7F.
  ResizeIntoRect(dst.Get(), src.Get(), {1, 0, 6, 2}, 0, {0, 0, 2, 1});
  EXPECT_EQ(Px(dst.Get(), 1, 0), 0xFF000000u);
  EXPECT_EQ(Px(dst.Get(), 5, 1), 0xFF0000FFu);
  EXPECT_EQ(Px(dst.Get(), 3, 1), 0xFF00007Fu);
  // This pixel and the next one checked lie just outside the target rectangle and must keep the
  // fill colour.
  EXPECT_EQ(Px(dst.Get(), 0, 0), 0x11111111u);
  EXPECT_EQ(Px(dst.Get(), 6, 2), 0x11111111u);
  // The source rectangle has left equal to right, so it is empty and the target must stay as it
  // was.
  ResizeIntoRect(dst.Get(), src.Get(), {0, 0, 7, 3}, 0, {1, 0, 1, 1});
  EXPECT_EQ(Px(dst.Get(), 0, 0), 0x11111111u);
  // Rectangles far outside either bitmap read and write nothing outside (ASan).
  ResizeIntoRect(dst.Get(), src.Get(), {-5, -5, 100000, 3}, 0, {-9, -9, 50, 50});
  ResizeIntoRect(dst.Get(), src.Get(), {INT32_MIN, 0, INT32_MAX, 3}, 0, {0, 0, 2, 1});
}

TEST(ResizeIntoRect, PixelsAreExactlyTheWrittenOutStretch) {
  // Opaque channels of 0 and 255 from a 3 x 2 part of a larger picture, into
  // every width from 2 to 300 and every height.
  std::mt19937 random(11);
  TOwned<TSysBitmap> src(CreateSysBitmap(6, 5, A8R8G8B8));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const TColorARGB p = 0xFF000000u | (random() % 2 ? 0xFF0000u : 0) | (random() % 2 ? 0xFF00u : 0) | (random() % 2 ? 0xFFu : 0);
      std::memcpy(src->ScanLine(y) + x * 4, &p, 4);
    }
  // The reference gets coordinates in the whole picture, not in the part, which is why the part's
  // corners 2, 1 and 5, 3 are passed to it below.
  auto source = [&](int32_t x, int32_t y) { return Px(src.Get(), x, y); };
  // Goes on counting after the fifth mismatch, though only five are reported singly.
  int32_t wrong = 0;
  for (int32_t size = 2; size <= 300; ++size)
    for (bool across : {true, false}) {
      const int32_t w = across ? size : 3, h = across ? 3 : size;
      TOwned<TSysBitmap> dst(CreateSysBitmap(w, h, A8R8G8B8));
      // Pixels around the 3 x 2 part are random too, so sampling beyond its edges can show up as a
      // mismatch.
      ResizeIntoRect(dst.Get(), src.Get(), {0, 0, w, h}, 0, {2, 1, 5, 3});
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (Px(dst.Get(), x, y) != stretch_reference::Pixel(source, 2, 1, 5, 3, w, h, x, y) && ++wrong <= 5)
            ADD_FAILURE() << w << " x " << h << " at " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
