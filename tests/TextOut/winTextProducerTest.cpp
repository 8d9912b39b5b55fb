// The text producer over the installed fonts: a line in Liberation Sans made
// through the vectorizer that CreateVectorizer gives (GDI under Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kxPixelFormat.h"
#include "kxTextElementEx.h"
#include "kxTextProducer2.h"
#include "kxZelImageCache.h"

namespace {

TEST(TTextProducerOnGdi, LiberationSansHasInkWhereItsGlyphsAre) {
  // The GDI vectorizer is installed at start-up; the test environment has
  // Liberation Sans (fonts-liberation), so the line is in that font itself.
  TOwned<TVectorizer> vectorizer(CreateVectorizer());
  ASSERT_TRUE(vectorizer);
  TFontParams font = DefaultFontParams;
  font.Face = u"Liberation Sans";
  font.Size = 32;
  TOwned<TTextElementEx> element(vectorizer->CreateTextElement(font, u"Hello", 1, 5));
  ASSERT_EQ(element->GetGlyphCount(), 5);
  for (int32_t j = 0; j < 5; ++j) {
    TGlyphInfo info;
    element->GetGlyph(j, info);
    EXPECT_EQ(info.ID.FontDesc, u"Liberation Sans:") << "no substitute font";
  }
  TOwned<TSimpleVectorText> text(CreateSimpleVectorText(font, {u"Hello"}));
  ASSERT_EQ(text->GetGlyphCount(0), 5);
  // 32 points are 42.7 pixels; the font's ascent is 0.905 em, its descent 0.212.
  EXPECT_NEAR(text->Font.Ascent, 39, 1);
  EXPECT_NEAR(text->Font.Descent, 9, 1);
  std::vector<TGlyphMetrics> glyphs(5);
  for (int32_t j = 0; j < 5; ++j) text->GetGlyphMetrics(0, j, glyphs[static_cast<size_t>(j)]);
  // Advances of H, e, l, l, o: 0.722, 0.556, 0.222, 0.222 and 0.556 em.
  const int32_t expected[] = {31, 24, 9, 9, 24};
  for (int32_t j = 0; j < 5; ++j) {
    const TGlyphMetrics& g = glyphs[static_cast<size_t>(j)];
    EXPECT_NEAR(g.A + g.B + g.C, expected[j], 1) << "glyph " << j;
    if (j > 0) {
      const TGlyphMetrics& before = glyphs[static_cast<size_t>(j) - 1];
      EXPECT_EQ(g.X, before.X + before.A + before.B + before.C);
    }
  }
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
  // The capital H stands on the baseline as tall as its cap height, 0.69 em
  // (29 px): a glyph squeezed or stretched upright would not.
  const int32_t hLeft = left + glyphs.front().X + glyphs.front().A, hRight = hLeft + glyphs.front().B;
  int32_t top = baseline;
  while (top > 0 && inked(hLeft, hRight, top - 1, top) > 0) --top;
  EXPECT_NEAR(baseline - top, 29, 2);
  EXPECT_GT(inked(hLeft, hRight, baseline - 1, baseline), 0);
  // Nothing beyond the black boxes of the first and last glyphs (one pixel of
  // anti-aliasing aside).
  const TGlyphMetrics &first = glyphs.front(), &last = glyphs.back();
  EXPECT_EQ(inked(0, left + first.X + first.A - 1, 0, h), 0);
  EXPECT_EQ(inked(left + last.X + last.A + last.B + 1, w, 0, h), 0);
  ASSERT_EQ(producer->Rects.Count, 1);
  EXPECT_EQ(producer->Rects.Items[0].Left, left);
  EXPECT_EQ(producer->Rects.Items[0].Top, baseline - drawn->Font.Ascent);
}

TEST(TTextProducerOnGdi, APlaceholderOfAHugeNameIsCutToItsWidth) {
  // 100,000 characters: lines are cut to 4096 characters, and the line of the
  // file name (an "a" is wider than 4 pixels at the placeholder's size) then
  // in proportion to its width, so the picture ends just within 16384 pixels.
  const WideString name = u"C:\\show\\" + WideString(100000, u'a') + u".bmp";
  TOwned<TImage> image(MakePlaceholderImage(name, false, false));
  ASSERT_TRUE(image);
  EXPECT_LE(image->Width(), 16384);
  EXPECT_GT(image->Width(), 16000);
  EXPECT_LT(image->Height(), 150);  // four lines
  // Drawn by the text producer: yellow ink on blue, not the plain picture.
  const int32_t w = image->Width(), h = image->Height();
  std::vector<TColorARGB> pixels(static_cast<size_t>(w) * h);
  TBitmap* bitmap = image->Store()->GetBitmap(0, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y) bitmap->GetPixels32(std::span(pixels).subspan(static_cast<size_t>(y) * w, w), 0, 0, y, w);
  EXPECT_EQ(pixels[0], 0xFF0000FFu);
  EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0xFFFFFF00u), 1000);
}

}  // namespace
