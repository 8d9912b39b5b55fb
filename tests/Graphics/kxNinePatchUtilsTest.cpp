/*
 * Checks nine-patch drawing, colour interpolation and blended fills pixel by pixel on small 32-bit
 * bitmaps made in memory. A patch test builds a source with Picture or Filled, describes its
 * borders with SetupNinePatch, draws over a background of known colour and reads the result back
 * through Px. Expected values come from the source pixels, from stretch_reference::Pixel or from
 * numbers worked by hand. Setup has to precede the draw, because the patch carries picture, insets
 * and flags from one call to the other.
 */
#include <gtest/gtest.h>

#include <random>

#include "kxNinePatchUtils.h"
#include "kxStretchReference.h"

namespace {

// Returns a reference, so tests both read and write through it. There is no bounds check, and the
// cast needs a format of 4 bytes per pixel.
TColorARGB& Px(TDirectBitmap* b, int32_t x, int32_t y) { return reinterpret_cast<TColorARGB*>(b->Row(y))[x]; }

// The same seed gives the same pixels on every run, so a failure can be repeated. With opaque
// false the alpha is random too.
TOwned<TDirectBitmap> Picture(int32_t w, int32_t h, uint32_t seed, bool opaque = true) {
  TOwned<TDirectBitmap> b(New<TDirectBitmap>(w, h, A8R8G8B8));
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) Px(b.Get(), x, y) = static_cast<TColorARGB>(random()) | (opaque ? 0xFF000000u : 0);
  return b;
}

TOwned<TDirectBitmap> Filled(int32_t w, int32_t h, TColorARGB c) {
  TOwned<TDirectBitmap> b(New<TDirectBitmap>(w, h, A8R8G8B8));
  b->FillRect({0, 0, w, h}, c);
  return b;
}

TEST(NinePatch, SameSizeDrawIsOneToOne) {
  auto pic = Picture(12, 10, 1);
  TNinePatch patch;
  // Insets of 3 + 4 columns and 2 + 3 rows leave a 5 x 5 centre. The target is 12 x 10 like the
  // picture, so no cell is stretched.
  SetupNinePatch(patch, pic.Get(), 3, 2, 4, 3);
  auto dst = Filled(20, 20, 0xFF000000);
  DrawNinePatch(dst.Get(), {5, 6, 17, 16}, patch);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 5 && x < 17 && y >= 6 && y < 16;
      ASSERT_EQ(Px(dst.Get(), x, y), inside ? Px(pic.Get(), x - 5, y - 6) : 0xFF000000u) << x << "," << y;
    }
}

TEST(NinePatch, ZeroInsetsDrawOnlyTheCentreStretched) {
  auto pic = Filled(2, 2, 0xFF000000);
  Px(pic.Get(), 1, 0) = Px(pic.Get(), 1, 1) = 0xFF0000FF;  // black left column, blue right
  TNinePatch patch;
  SetupNinePatch(patch, pic.Get(), 0, 0, 0, 0);
  // With no insets the centre is the whole picture, and its two colours rule out the uniform fill.
  EXPECT_EQ(patch.Flags & NinePatchUniformCentre, 0u);
  auto dst = Filled(5, 3, 0xFFFFFFFF);
  DrawNinePatch(dst.Get(), {0, 0, 5, 3}, patch);
  // The first and last columns land exactly on the source's; between them the blue ramps up.
  EXPECT_EQ(Px(dst.Get(), 0, 1), 0xFF000000u);
  // Five columns span two source pixels, so column x samples at x / 4: column 4 gives 1, and
  // column 2 gives 0.5, where 255 * 32767 / 65536 = 127.49 is cut to 0x7F.
  EXPECT_EQ(Px(dst.Get(), 4, 1), 0xFF0000FFu);
  EXPECT_EQ(Px(dst.Get(), 2, 2), 0xFF00007Fu);  // u = 0.5: fx = 32767
}

TEST(NinePatch, StretchedPixelsAreExactlyTheWrittenOutStretch) {
  // Opaque channels of 0 and 255, so that a weight one step off shows; every
  // width from 2 to 300 across, and every height down.
  std::mt19937 random(5);
  // Only the size matters here, as the loop below overwrites each pixel.
  auto pic = Picture(8, 6, 0);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
      Px(pic.Get(), x, y) = 0xFF000000u | (random() % 2 ? 0xFF0000u : 0) | (random() % 2 ? 0xFF00u : 0) | (random() % 2 ? 0xFFu : 0);
  TNinePatch patch;
  SetupNinePatch(patch, pic.Get(), 3, 2, 3, 2);  // a centre of 2 x 2 pixels
  auto source = [&](int32_t x, int32_t y) { return Px(pic.Get(), x, y); };
  // Counts each mismatch, but only the first five are reported one by one, so a broken stretch
  // does not flood the log.
  int32_t wrong = 0;
  for (int32_t size = 2; size <= 300; ++size)
    for (bool across : {true, false}) {
      const int32_t cw = across ? size : 3, ch = across ? 3 : size;  // the centre cell's size
      // The borders add 3 + 3 columns and 2 + 2 rows, hence the offset of 3, 2 when the centre is
      // read back.
      auto dst = Filled(cw + 6, ch + 4, 0xFF808080);
      DrawNinePatch(dst.Get(), {0, 0, cw + 6, ch + 4}, patch);
      for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x)
          if (Px(dst.Get(), x + 3, y + 2) != stretch_reference::Pixel(source, 3, 2, 5, 4, cw, ch, x, y) && ++wrong <= 5)
            ADD_FAILURE() << "centre " << cw << " x " << ch << " at " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(NinePatch, UniformCentreIsFilledAndAlphaZeroDrawsNothing) {
  auto pic = Filled(9, 9, 0x00123456);  // transparent everywhere: the centre is uniform
  // This pixel lies in the top left corner cell, so the 3 x 3 centre stays uniform.
  Px(pic.Get(), 0, 0) = 0xFFFF0000;
  TNinePatch patch;
  SetupNinePatch(patch, pic.Get(), 3, 3, 3, 3);
  EXPECT_EQ(patch.Flags & NinePatchUniformCentre, NinePatchUniformCentre);
  auto dst = Filled(30, 30, 0xFF00FF00);
  DrawNinePatch(dst.Get(), {0, 0, 30, 30}, patch);
  // Still the green background: a uniform centre of alpha 0 must not be copied over it.
  EXPECT_EQ(Px(dst.Get(), 15, 15), 0xFF00FF00u);
  EXPECT_EQ(Px(dst.Get(), 0, 0), 0xFFFF0000u);

  auto solid = Filled(9, 9, 0xFF0000FF);
  // Reuses the patch without clearing it, so setup has to replace the old picture and centre
  // colour.
  SetupNinePatch(patch, solid.Get(), 3, 3, 3, 3);
  DrawNinePatch(dst.Get(), {0, 0, 30, 30}, patch);
  EXPECT_EQ(Px(dst.Get(), 15, 15), 0xFF0000FFu);
}

TEST(NinePatch, NarrowDestinationSkipsTheMiddleColumn) {
  auto pic = Picture(10, 10, 2);
  TNinePatch patch;
  SetupNinePatch(patch, pic.Get(), 4, 4, 4, 4);
  auto dst = Filled(6, 10, 0xFF000000);
  DrawNinePatch(dst.Get(), {0, 0, 6, 10}, patch);
  // Left corners at columns 0-3, right corners at 2-5 drawn after them.
  EXPECT_EQ(Px(dst.Get(), 0, 0), Px(pic.Get(), 0, 0));
  EXPECT_EQ(Px(dst.Get(), 5, 9), Px(pic.Get(), 9, 9));
  // The right corners start at 6 - 4 = 2 and show the source from 10 - 4 = 6. Drawing the left
  // corners last would leave source column 2 here.
  EXPECT_EQ(Px(dst.Get(), 2, 0), Px(pic.Get(), 6, 0));
}

TEST(NinePatch, HostileInsetsAndRectanglesStayInsideBothBitmaps) {
  auto pic = Picture(7, 5, 3, false);
  auto dst = Filled(16, 12, 0xFF101010);
  const int32_t insets[] = {-5, 0, 3, 7, 100, INT32_MAX, INT32_MIN};
  const TRect rects[] = {{0, 0, 16, 12}, {-20, -20, 40, 40}, {10, 8, 11, 9}, {-1000000, 3, 1000000, 4},
                         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {5, 5, 5, 5}};
  TNinePatch patch;
  for (int32_t a : insets)
    for (int32_t b : insets) {
      SetupNinePatch(patch, pic.Get(), a, b, b, a);
      // Oversized and negative insets must be limited so that opposite borders never overlap in
      // the 7 x 5 picture.
      EXPECT_TRUE(patch.Left >= 0 && patch.Right >= 0 && patch.Left + patch.Right <= 7);
      EXPECT_TRUE(patch.Top >= 0 && patch.Bottom >= 0 && patch.Top + patch.Bottom <= 5);
      for (const TRect& r : rects) {
        DrawNinePatch(dst.Get(), r, patch);
        DrawNinePatchClipped(dst.Get(), r, {-50, 2, 9, 60}, patch);
      }
    }
  SetupNinePatchRect(patch, pic.Get(), {-3, -3, 100, 2}, 1, 1, 1, 1);
  // The source rectangle is cut to the picture: -3 becomes 0 and 100 becomes 7, while the bottom
  // of 2 already fits.
  EXPECT_EQ(patch.Rect, (TRect{0, 0, 7, 2}));
  SetupNinePatchRect(patch, pic.Get(), {50, 50, 60, 60}, 1, 1, 1, 1);
  // A rectangle wholly outside the picture leaves the patch with no picture, and the draw below
  // has to cope with that.
  EXPECT_EQ(patch.Picture.Get(), nullptr);
  DrawNinePatch(dst.Get(), {0, 0, 16, 12}, patch);
}

TEST(NinePatch, ClippedDrawWritesOnlyInsideTheClip) {
  auto pic = Picture(8, 8, 4);
  TNinePatch patch;
  SetupNinePatch(patch, pic.Get(), 2, 2, 2, 2);
  auto full = Filled(20, 20, 0xFF000000), clipped = Filled(20, 20, 0xFF000000);
  DrawNinePatch(full.Get(), {1, 1, 19, 17}, patch);
  // The centre covers columns 3 to 16 and the clip starts at column 4, so stretch weights counted
  // from the clip's edge instead of the cell's would differ from the full draw.
  const TRect clip{4, 3, 15, 9};
  DrawNinePatchClipped(clipped.Get(), {1, 1, 19, 17}, clip, patch);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool in = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
      ASSERT_EQ(Px(clipped.Get(), x, y), in ? Px(full.Get(), x, y) : 0xFF000000u) << x << "," << y;
    }
  ClearNinePatch(patch);
  EXPECT_EQ(patch.Picture.Get(), nullptr);
  EXPECT_EQ(patch.Rect, (TRect{}));
}

TEST(LerpColor16, PerChannelTruncatedTowardZero) {
  EXPECT_EQ(LerpColor16(0x00000000, 0xFFFFFFFF, 32768), 0x7F7F7F7Fu);
  EXPECT_EQ(LerpColor16(0xFFFFFFFF, 0x00000000, 32768), 0x80808080u);  // 255 - 127.5 -> 255 - 127
  EXPECT_EQ(LerpColor16(0x10203040, 0x90A0B0C0, 0), 0x10203040u);
  // The weight is out of 65536, so 65535 stops just short of the second colour: 0x10 + 128 * 65535
  // / 65536 is cut to 0x8F, not 0x90.
  EXPECT_EQ(LerpColor16(0x10203040, 0x90A0B0C0, 65535), 0x8F9FAFBFu);
}

TEST(FillRectBlend, AlphaZeroNothingFullReplacesHalfBlends) {
  auto dst = Filled(4, 1, 0xFF000000);
  FillRectBlend(dst.Get(), {0, 0, 1, 1}, 0x00FFFFFF);
  FillRectBlend(dst.Get(), {1, 0, 2, 1}, 0xFFFFFFFF);
  // The right edge of 100 is cut to the bitmap's width of 4. Half of white over black is 255 * 128
  // / 256 = 127.5, giving 0x7F, and the target's alpha stays 0xFF.
  FillRectBlend(dst.Get(), {2, 0, 100, 1}, 0x80FFFFFF);
  EXPECT_EQ(Px(dst.Get(), 0, 0), 0xFF000000u);
  EXPECT_EQ(Px(dst.Get(), 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(dst.Get(), 3, 0), 0xFF7F7F7Fu);
}

}  // namespace
