// The host's "Text: " pictures with the installed fonts (GDI under Wine).
#include <gtest/gtest.h>

#include <cstring>

#include "kxRectUtils.h"
#include "kxTestHost.h"
#include "kxTextParams.h"

namespace {

// An A8R8G8B8 pixel lies in memory as blue, green, red and alpha, so alpha is the fourth byte.
uint8_t AlphaAt(TImage* image, int32_t x, int32_t y) {
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  return b->ScanLine(y)[x * 4 + 3];
}

}  // namespace

TEST(TZelSlideHost, TextFromArialWithoutAStoredTextHasInkAtItsGlyphs) {
  TTestHost t;
  TTextParams params = DefaultTextParams;
  params.Scale = 0.5;  // 36 points
  TOwned<TImage> picture(t.Load(FormatTextName({u"Hi", u"there"}, params)));
  ASSERT_TRUE(picture);
  EXPECT_GT(t.Source()->Opens.load(), 0) << "the show is asked for its stored vector text first";
  const TRectListWrapper* boxes = nullptr;
  TList* tags = picture->Store()->GetTags();
  // The first rectangle list among the picture's tags holds one box for each line of text; finding
  // none means that no text was laid out.
  for (int32_t i = 0; i < tags->Count() && !boxes; ++i) boxes = dynamic_cast<TRectListWrapper*>(tags->Get(i));
  ASSERT_TRUE(boxes) << "a placeholder, not a text";
  ASSERT_EQ(boxes->List().Count, 2);
  for (int32_t line = 0; line < 2; ++line) {
    const TRect& r = boxes->List().Items[static_cast<size_t>(line)];
    int64_t ink = 0, opaque = 0;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        ink += AlphaAt(picture.Get(), x, y);
        opaque += AlphaAt(picture.Get(), x, y) == 255;
      }
    const int64_t area = static_cast<int64_t>(r.Right - r.Left) * (r.Bottom - r.Top);
    // For a box of 1,000 pixels, more than 50 must be fully opaque.
    EXPECT_GT(opaque, area / 20) << line;     // solid strokes
    // The alphas of the same box must add up to less than 191,250, three quarters of a solid box.
    EXPECT_LT(ink, area * 255 * 3 / 4) << line;  // letters, not a filled box
  }
  EXPECT_EQ(AlphaAt(picture.Get(), 0, 0), 0) << "the margin stays clear";
}
