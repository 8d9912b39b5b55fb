// The text producer over the installed fonts: a line in Liberation Sans made
// through the vectorizer that CreateVectorizer gives (GDI under Windows).
#include <gtest/gtest.h>

#include <vector>

#include "kxPixelFormat.h"
#include "kxTextProducer2.h"

namespace {

TEST(TTextProducerOnGdi, LiberationSansHasInkWhereItsGlyphsAre) {
  if (TOwned<TVectorizer> probe(CreateVectorizer()); !probe) GTEST_SKIP() << "no vectorizer is installed";
  TFontParams font = DefaultFontParams;
  font.Face = u"Liberation Sans";
  font.Size = 32;
  TOwned<TSimpleVectorText> text(CreateSimpleVectorText(font, {u"Hello"}));
  ASSERT_EQ(text->GetGlyphCount(0), 5);
  ASSERT_GT(text->Font.Ascent, 20);
  std::vector<TGlyphMetrics> glyphs(5);
  for (int32_t j = 0; j < 5; ++j) text->GetGlyphMetrics(0, j, glyphs[static_cast<size_t>(j)]);
  TTextLayout layout;
  LayoutVectorText(*text, 1, 0, layout);

  TOwned<TTextProducer> producer(New<TTextProducer>());
  TSimpleVectorText* drawn = text.Release();
  producer->SetText(drawn, true);
  TOwned<TImage> image(producer->Produce(0xFF000000, 0x00000000, 1));
  const int32_t w = image->Width(), h = image->Height();
  std::vector<TColorARGB> pixels(static_cast<size_t>(w) * h);
  TBitmap* bitmap = image->Store()->GetBitmap(0, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y) bitmap->GetPixels32(std::span(pixels).subspan(static_cast<size_t>(y) * w, w), 0, 0, y, w);
  auto inked = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x) n += (pixels[static_cast<size_t>(y) * w + x] >> 24) > 0;
    return n;
  };
  const int32_t left = 1 + static_cast<int32_t>(layout.LeftOverhang);
  const int32_t baseline = 1 + static_cast<int32_t>(layout.MaxAscent);
  // Each glyph's black box holds ink above the baseline; "Hello" has no
  // descender, so nothing lies more than a pixel below it.
  for (const TGlyphMetrics& g : glyphs) {
    const int32_t x0 = left + g.X + g.A;
    EXPECT_GT(inked(x0, x0 + g.B, 1, baseline), g.B) << "glyph at " << g.X;
  }
  EXPECT_EQ(inked(0, w, baseline + 2, h), 0);
  // Nothing beyond the black boxes of the first and last glyphs (one pixel of
  // anti-aliasing aside).
  const TGlyphMetrics &first = glyphs.front(), &last = glyphs.back();
  EXPECT_EQ(inked(0, left + first.X + first.A - 1, 0, h), 0);
  EXPECT_EQ(inked(left + last.X + last.A + last.B + 1, w, 0, h), 0);
  ASSERT_EQ(producer->Rects.Count, 1);
  EXPECT_EQ(producer->Rects.Items[0].Left, left);
  EXPECT_EQ(producer->Rects.Items[0].Top, baseline - drawn->Font.Ascent);
}

}  // namespace
