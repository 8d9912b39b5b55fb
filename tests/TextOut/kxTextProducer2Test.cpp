#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kxFakeText.h"
#include "kxPixelFormat.h"
#include "kxTextProducer2.h"

namespace {

// The picture's pixels, row by row.
struct TPixels {
  int32_t Width = 0, Height = 0;
  std::vector<TColorARGB> Data;
  TColorARGB At(int32_t x, int32_t y) const { return Data[static_cast<size_t>(y) * Width + x]; }
  // The smallest rectangle holding every pixel with alpha above 0; empty when none.
  TRect Ink() const {
    TRect r{Width, Height, 0, 0};
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        if (At(x, y) >> 24) r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
    return r.Right > r.Left ? r : TRect{};
  }
};

TPixels PixelsOf(TImage* image) {
  TPixels p;
  p.Width = image->Width();
  p.Height = image->Height();
  p.Data.resize(static_cast<size_t>(p.Width) * p.Height);
  TBitmap* bitmap = image->Store()->GetBitmap(0, A8R8G8B8);
  for (int32_t y = 0; y < p.Height; ++y)
    bitmap->GetPixels32(std::span(p.Data).subspan(static_cast<size_t>(y) * p.Width, p.Width), 0, 0, y, p.Width);
  return p;
}

struct TProduced {
  TPixels Pixels;
  std::vector<TRect> Rects;
};

constexpr TColorARGB Red = 0xFFFF0000;
constexpr TColorARGB RedClear = 0x00FF0000;

TProduced Produce(TFakeVectorText* text, uint8_t alignment, double spacing, bool underline = false,
                  bool strikeOut = false, double scale = 1) {
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(text, true);
  producer->Alignment = alignment;
  producer->LineSpacing = spacing;
  TOwned<TImage> image(producer->ProduceEx(Red, RedClear, scale, underline, strikeOut, {}, u"name"));
  TProduced result{PixelsOf(image.Get()), {}};
  for (int32_t i = 0; i < producer->Rects.Count; ++i) result.Rects.push_back(producer->Rects.Items[static_cast<size_t>(i)]);
  return result;
}

// A fake text whose first glyph's ink starts 3 pixels left of its pen (A = -3).
TFakeVectorText* OverhangingText() {
  auto* text = New<TFakeVectorText>(std::vector<int32_t>{3});
  text->Glyphs[0][0].A = -3;
  text->Glyphs[0][0].B = 13;
  return text;
}

TEST(TTextProducer, PictureSizeMarginsAlignmentAndLineBoxes) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Lines;
    uint8_t Alignment;
    double Spacing;
    int32_t Width, Height;
    TRect Ink;
    std::vector<TRect> Rects;
  } cases[] = {
      // 3 glyphs of 10 x 16 above the baseline: one pixel of margin around
      // the line's advance and descent.
      {"one line", {3}, 0, 0, 32, 22, {1, 1, 31, 17}, {{1, 1, 31, 21}}},
      // The block is 30 wide; the second line (10 wide) moves by 15 - 5.
      {"centre", {3, 1}, 1, 0, 32, 42, {1, 1, 31, 37}, {{1, 1, 31, 21}, {11, 21, 21, 41}}},
      {"right", {3, 1}, 2, 0, 32, 42, {1, 1, 31, 37}, {{1, 1, 31, 21}, {21, 21, 31, 41}}},
      // Spacing 200: the second line starts two line heights (40) below the first.
      {"spacing 200", {1, 1}, 0, 200, 12, 62, {1, 1, 11, 57}, {{1, 1, 11, 21}, {1, 41, 11, 61}}},
      {"spacing 100", {1, 1}, 0, 100, 12, 52, {1, 1, 11, 47}, {{1, 1, 11, 21}, {1, 31, 11, 51}}},
      // An empty line has no box and no ink; its height still counts.
      {"empty line", {0, 1}, 0, 0, 12, 42, {1, 21, 11, 37}, {{1, 21, 11, 41}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProduced p = Produce(New<TFakeVectorText>(c.Lines), c.Alignment, c.Spacing);
    EXPECT_EQ(p.Pixels.Width, c.Width);
    EXPECT_EQ(p.Pixels.Height, c.Height);
    EXPECT_EQ(p.Pixels.Ink(), c.Ink);
    EXPECT_EQ(p.Rects, c.Rects);
  }
}

TEST(TTextProducer, LineBoxesAreWhereTheOverhangingGlyphsAreDrawn) {
  const TProduced p = Produce(OverhangingText(), 0, 0);
  // 3 pixels of overhang widen the picture; the ink starts at the margin...
  EXPECT_EQ(p.Pixels.Width, 35);
  EXPECT_EQ(p.Pixels.Ink(), (TRect{1, 1, 34, 17}));
  // ...and the line's box starts at the pen of its first glyph, 3 pixels in.
  EXPECT_EQ(p.Rects, (std::vector<TRect>{{4, 1, 34, 21}}));
}

TEST(TTextProducer, DrawsGlyphsInTheTextColourAndScales) {
  const TProduced p = Produce(New<TFakeVectorText>(std::vector<int32_t>{1}), 0, 0, false, false, 2);
  EXPECT_EQ(p.Pixels.Width, 22);
  EXPECT_EQ(p.Pixels.Height, 42);
  EXPECT_EQ(p.Pixels.Ink(), (TRect{1, 1, 21, 33}));
  EXPECT_EQ(p.Pixels.At(10, 10), Red);
  EXPECT_EQ(p.Pixels.At(0, 0), RedClear) << "the background pass is skipped: edges keep the text's colour";
}

TEST(TTextProducer, UnderlineAndStrikeOutBars) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Lines;
    bool Underline, StrikeOut;
    TRect Ink;
  } cases[] = {
      // The baseline is row 17: underline 2 to 3 below it, strike-out 5 to 4 above.
      {"underline", {2}, true, false, {1, 1, 21, 20}},
      {"strike-out", {0, 2}, false, true, {1, 21, 21, 37}},
      {"underline on an empty line", {0}, true, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProduced p = Produce(New<TFakeVectorText>(c.Lines), 0, 0, c.Underline, c.StrikeOut);
    EXPECT_EQ(p.Pixels.Ink(), c.Ink);
  }
  // The bars alone, under glyphs without ink (their advance is all C).
  for (const bool underline : {true, false}) {
    auto* text = New<TFakeVectorText>(std::vector<int32_t>{2});
    for (TGlyphMetrics& g : text->Glyphs[0]) {
      g.B = 0;
      g.C = 10;
    }
    const TProduced bar = Produce(text, 0, 0, underline, !underline);
    const int32_t row = underline ? 19 : 12;
    EXPECT_EQ(bar.Pixels.Ink(), (TRect{1, row, 21, row + 1}));
    EXPECT_EQ(bar.Pixels.At(5, row), Red);
  }
}

TEST(TTextProducer, BackgroundIsLaidUnderUnlessItIsTheTextColourWithoutAlpha) {
  TOwned<TTextProducer> producer(New<TTextProducer>());
  auto* text = New<TFakeVectorText>(std::vector<int32_t>{1}, 10);
  text->Glyphs[0][0].B = 5;  // 7.5 pixels wide at scale 1.5: its last column is half covered
  producer->SetText(text, true);
  TOwned<TImage> image(producer->Produce(0x80FFFFFF, 0xFF0000FF, 1.5));
  const TPixels p = PixelsOf(image.Get());
  EXPECT_EQ(p.At(0, 0), 0xFF0000FFu) << "transparent pixels become the background";
  // Ink of half-transparent white blended over opaque blue.
  const TColorARGB ink = p.At(3, 10);
  EXPECT_EQ(ink >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int32_t>(ink & 0xFF), 255, 2);
  EXPECT_NEAR(static_cast<int32_t>((ink >> 8) & 0xFF), 128, 2);
  // The edge column at x = 1 + 7.5 is half covered: a lighter blend.
  const TColorARGB edge = p.At(8, 10);
  EXPECT_EQ(edge >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int32_t>((edge >> 8) & 0xFF), 64, 3);
}

TEST(TTextProducer, TextWithoutLinesGivesOneTransparentPixel) {
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{}), true);
  TOwned<TImage> image(producer->Produce(Red, 0xFF0000FF, 1));
  const TPixels p = PixelsOf(image.Get());
  EXPECT_EQ(p.Width, 1);
  EXPECT_EQ(p.Height, 1);
  EXPECT_EQ(p.At(0, 0) >> 24, 0u);
  EXPECT_EQ(producer->Rects.Count, 0);
}

TEST(TTextProducer, ScalesAndSizesOutOfRangeAreRefused) {
  struct TCase {
    const char* Name;
    double Scale, Spacing;
  } cases[] = {
      {"NaN scale", std::numeric_limits<double>::quiet_NaN(), 0},
      {"negative scale", -1, 0},
      {"infinite scale", std::numeric_limits<double>::infinity(), 0},
      {"scale beyond the bound", 1e6, 0},
      {"spacing beyond the bitmap bound", 1, 1e12},
      {"picture beyond the bitmap bound", 900, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TTextProducer> producer(New<TTextProducer>());
    producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{200, 1}), true);
    producer->LineSpacing = c.Spacing;
    EXPECT_THROW(TOwned<TImage>(producer->Produce(Red, RedClear, c.Scale)), ETextProducerError);
    // The producer stays usable.
    producer->LineSpacing = 0;
    TOwned<TImage> image(producer->Produce(Red, RedClear, 0.5));
    EXPECT_EQ(image->Width(), 1002);
  }
}

TEST(TTextProducer, GlyphsThatCoverThePictureOverAndOverFailTheText) {
  // Stored glyphs can overhang their pen position on both sides as far as
  // they like: each of these spans the whole picture, at one pen position.
  const auto spanning = [](int32_t count) {
    auto* text = New<TFakeVectorText>(std::vector<int32_t>{count});
    for (TGlyphMetrics& g : text->Glyphs[0]) g = {-500, 1000, -500, 0, 16, 4, 20, 0};
    return text;
  };
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(spanning(12), true);
  TOwned<TImage> few(producer->Produce(Red, RedClear, 1));
  EXPECT_EQ(PixelsOf(few.Get()).Ink(), (TRect{1, 1, 1001, 17})) << "a dozen overlaps are drawn";

  producer->SetText(spanning(1000), true);
  EXPECT_THROW(TOwned<TImage>(producer->Produce(Red, RedClear, 1)), ETextProducerError);

  // Glyphs whose points are beyond numbers draw nothing and give nothing back:
  // between spanning glyphs they do not let more of them through.
  struct TBeyondNumbers : TFakeVectorText {
    using TFakeVectorText::TFakeVectorText;
    void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) override {
      TFakeVectorText::GetGlyphPath(line, glyph, path);
      if (glyph % 2 == 0) return;
      for (int32_t i = 0; i < path.Count; ++i)
        path.Points[static_cast<size_t>(i)] = {std::numeric_limits<float>::quiet_NaN(),
                                               (i % 2 ? 1 : -1) * std::numeric_limits<float>::infinity(),
                                               i ? PathLine : PathMove};
    }
  };
  auto* alternating = New<TBeyondNumbers>(std::vector<int32_t>{1000});
  for (TGlyphMetrics& g : alternating->Glyphs[0]) g = {-500, 1000, -500, 0, 16, 4, 20, 0};
  producer->SetText(alternating, true);
  EXPECT_THROW(TOwned<TImage>(producer->Produce(Red, RedClear, 1)), ETextProducerError);

  // Empty lines of a font without height all lie at the same place: they
  // give the spanning glyphs of the last line little more room than one line.
  std::vector<int32_t> piled(2000, 0);
  piled.push_back(1000);
  auto* stacked = New<TFakeVectorText>(piled);
  stacked->Font.Ascent = stacked->Font.Descent = 0;
  for (TGlyphMetrics& g : stacked->Glyphs.back()) g = {-500, 1000, -500, 0, 16, 4, 20, 0};
  producer->SetText(stacked, true);
  EXPECT_THROW(TOwned<TImage>(producer->Produce(Red, RedClear, 1)), ETextProducerError);

  // A glyph in its own cell that zigzags 1,000 times from the top of a tall
  // picture to the bottom: the rasteriser steps 2,000 edges down every row.
  struct TZigzag : TFakeVectorText {
    using TFakeVectorText::TFakeVectorText;
    void GetGlyphPath(int32_t, int32_t, TPath& path) override {
      path.Points.resize(2000);
      for (int32_t i = 0; i < 2000; ++i)
        path.Points[static_cast<size_t>(i)] = {static_cast<float>(i % 10), i % 2 ? 0.0f : -1000.0f, i ? PathLine : PathMove};
      path.Count = 2000;
    }
  };
  auto* zigzag = New<TZigzag>(std::vector<int32_t>{10});
  for (TGlyphMetrics& g : zigzag->Glyphs[0]) g.Ascent = 1000;
  producer->SetText(zigzag, true);
  EXPECT_THROW(TOwned<TImage>(producer->Produce(Red, RedClear, 1)), ETextProducerError);

  producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{3}), true);
  TOwned<TImage> after(producer->Produce(Red, RedClear, 1));
  EXPECT_EQ(PixelsOf(after.Get()).Ink(), (TRect{1, 1, 31, 17})) << "the producer stays usable";
}

TEST(TTextProducer, CancelKeepsTheLinesAndGlyphsDrawnSoFar) {
  struct TCounter {
    int32_t Asked = 0, StopAt = 0;
    void OnCancel(TTextProducer*, bool& cancel) { cancel = ++Asked >= StopAt; }
  };
  // Stopped after the first line: the second has no ink and no box.
  TCounter afterLine{0, 1};
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{1, 1}), true);
  producer->OnCancel = TTextCancelEvent::Of<&TCounter::OnCancel>(&afterLine);
  TOwned<TImage> image(producer->Produce(Red, RedClear, 1));
  EXPECT_EQ(PixelsOf(image.Get()).Ink(), (TRect{1, 1, 11, 17}));
  EXPECT_EQ(producer->Rects.Count, 1);

  // One line is stopped between its glyphs: asked before the second (go on)
  // and before the third (stop), two glyphs have ink.
  TCounter inLine{0, 2};
  producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{3}), true);
  producer->OnCancel = TTextCancelEvent::Of<&TCounter::OnCancel>(&inLine);
  image.Reset(producer->Produce(Red, RedClear, 1));
  EXPECT_EQ(PixelsOf(image.Get()).Ink(), (TRect{1, 1, 21, 17}));
  EXPECT_EQ(inLine.Asked, 2);

  // Stopped in the background pass after its first row.
  producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{1, 1}), true);
  TCounter inBackground{0, 3};
  producer->OnCancel = TTextCancelEvent::Of<&TCounter::OnCancel>(&inBackground);
  image.Reset(producer->Produce(Red, 0xFF0000FF, 1));
  const TPixels p = PixelsOf(image.Get());
  EXPECT_EQ(p.At(0, 0), 0xFF0000FFu);
  EXPECT_EQ(p.At(0, 1), RedClear) << "rows after the cancel keep their transparent start";
}

TEST(TTextProducer, SetTextFreesOnlyAnOwnedText) {
  TOwned<TTextProducer> producer(New<TTextProducer>());
  TOwned<TFakeVectorText> kept(New<TFakeVectorText>(std::vector<int32_t>{1}));
  EXPECT_FALSE(producer->SetText(kept.Get(), false));
  EXPECT_TRUE(producer->SetText(New<TFakeVectorText>(std::vector<int32_t>{1}), true));
  EXPECT_FALSE(producer->SetText(nullptr, true)) << "no text is never owned";
  EXPECT_EQ(kept->LineCount, 1);  // still alive; the owned one was freed (the leak checker sees it)
}

TEST(VectorTextSizes, SizeBoundsAndLineHeight) {
  TOwned<TFakeVectorText> empty(New<TFakeVectorText>(std::vector<int32_t>{0, 0}));
  TSizeF size;
  GetVectorTextSize(*empty, size, 1, 0);
  EXPECT_EQ(size.Width, 1.0f);
  EXPECT_EQ(size.Height, 40.0f);
  GetVectorTextSize(*empty, size, 1, 200);
  EXPECT_EQ(size.Height, 60.0f);

  TOwned<TFakeVectorText> text(OverhangingText());
  text->Glyphs[0][1].Ascent = 24;  // a taller substitute font
  GetVectorTextSize(*text, size, 1, 0);
  EXPECT_EQ(size.Width, 30.0f);
  EXPECT_EQ(size.Height, 28.0f);
  TRectF bounds;
  GetVectorTextBounds(*text, bounds, 2, 0);
  EXPECT_EQ(bounds.Left, 6.0f);
  EXPECT_EQ(bounds.Top, 16.0f);
  EXPECT_EQ(bounds.Right, 66.0f);
  EXPECT_EQ(bounds.Bottom, 56.0f);
  EXPECT_EQ(GetVectorTextLineHeight(*text, 1.5), 30.0);
}

TEST(TVectorText, LineMetricsOverTheGlyphs) {
  TOwned<TFakeVectorText> text(New<TFakeVectorText>(std::vector<int32_t>{2, 0}));
  text->Glyphs[0][0].A = -3;
  text->Glyphs[0][1].C = -4;  // the last glyph's advance ends before its ink
  text->Glyphs[0][1].Descent = 7;
  TLineMetrics m;
  text->GetLineMetrics(0, m);
  EXPECT_EQ(m.MinX, -3);
  EXPECT_EQ(m.MaxX, 20);
  EXPECT_EQ(m.AdvanceEnd, 16);
  EXPECT_EQ(m.RightGap, -4);
  EXPECT_EQ(m.MaxAscent, 16);
  EXPECT_EQ(m.MaxDescent, 7);
  text->GetLineMetrics(1, m);
  EXPECT_EQ(m.MinX, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(m.MaxX, 0);
  EXPECT_EQ(m.AdvanceEnd, 0);
  EXPECT_EQ(m.MaxAscent, 16);
  EXPECT_EQ(m.MaxDescent, 4);
}

TEST(TSimpleVectorText, LinesFromTheVectorizer) {
  TFakeVectorizerScope fake;
  TFontParams font = DefaultFontParams;
  TOwned<TSimpleVectorText> text(CreateSimpleVectorText(font, {u"abc", u""}));
  EXPECT_EQ(text->LineCount, 2);
  EXPECT_EQ(text->Font.Ascent, 16);
  EXPECT_EQ(text->GetGlyphCount(0), 3);
  EXPECT_EQ(text->GetGlyphCount(1), 0);
  TGlyphMetrics g;
  text->GetGlyphMetrics(0, 2, g);
  EXPECT_EQ(g.X, 20);
  EXPECT_EQ(g.B, 10);
  TPath path;
  text->GetGlyphPath(0, 2, path);
  EXPECT_EQ(path.Count, 4);
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(text.Release(), true);
  TOwned<TImage> image(producer->Produce(Red, RedClear, 1));
  EXPECT_EQ(PixelsOf(image.Get()).Ink(), (TRect{1, 1, 31, 17}));
}

TEST(TSimpleVectorText, NoVectorizerIsAnError) {
  const TCreateVectorizerFunc previous = CreateVectorizer;
  CreateVectorizer = [] { return static_cast<TVectorizer*>(nullptr); };
  EXPECT_THROW(CreateSimpleVectorText(DefaultFontParams, {u"a"}), ETextProducerError);
  CreateVectorizer = previous;
}

TEST(TextProducerDefaults, AreSetWhenTheUnitStarts) {
  EXPECT_EQ(DefaultFontParams.Face, u"Arial");
  EXPECT_EQ(DefaultFontParams.Size, 72.0f);
  EXPECT_EQ(DefaultFontParams.Style, 0);
  EXPECT_EQ(DefaultFontParams.Color, 0x00FFFFFFu);
  EXPECT_EQ(DefaultTextParams.FontName, u"Arial");
  EXPECT_EQ(DefaultTextParams.Alignment, 1);
  EXPECT_EQ(DefaultTextParams.Color, 0xFFFFFFFFu);
  EXPECT_EQ(DefaultTextParams.Scale, 1.0);
  EXPECT_EQ(DefaultText, u"Text");
}

}  // namespace
