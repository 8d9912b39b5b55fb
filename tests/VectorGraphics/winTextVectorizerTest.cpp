/*
 * Exercises the Windows text vectorizer against real GDI fonts rather than fakes. Glyph ids come
 * from a font selected into a screen device context, either through a local helper or through a
 * text element that the vectorizer lays out, and go back to the vectorizer to get outlines. The
 * numeric bounds are loose pixel ranges for 96 dpi, so they depend on Liberation Sans being
 * installed but not on exact rasterizer output. The last test runs the same work on several
 * threads and compares it with a result computed beforehand on one.
 */
#include "winTextVectorizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "winFontUtils.h"

namespace {

TFontParams Font(const char16_t* face, float size) {
  TFontParams params;
  params.Face = face;
  params.Size = size;
  return params;
}

// Glyph ids belong to one font, so the font has to be selected into the context before the lookup.
// Locals are destroyed in reverse order, so the font goes before the context it was selected into.
// Only one UTF-16 unit is looked up, so a character that needs a surrogate pair does not fit here.
uint16_t GlyphOf(const TFontParams& params, WideChar c) {
  TScreenDC dc;
  TSelectedFont font(dc.Get(), CreateFontFromParams(params.Face, 96, params.Style, params.Size));
  WORD glyph = 0;
  GetGlyphIndicesW(dc.Get(), reinterpret_cast<LPCWSTR>(&c), 1, &glyph, 0);
  return glyph;
}

TOwned<TVectorizer> Vectorizer() { return TOwned<TVectorizer>(CreateVectorizer()); }

TEST(TWinVectorizer, IsWhatTheFactoryMakes) {
  TOwned<TVectorizer> vectorizer = Vectorizer();
  ASSERT_NE(vectorizer.Get(), nullptr);
  EXPECT_NE(dynamic_cast<TWinVectorizer*>(vectorizer.Get()), nullptr);
}

TEST(TWinVectorizer, ASpaceHasAnEmptyOutline) {
  TOwned<TVectorizer> vectorizer = Vectorizer();
  TPath path;
  // A stale point and count go in first, so the zero checked below can only come from the call and
  // not from a fresh path.
  path.Points.push_back({1, 2, PathMove});
  path.Count = 1;
  const TGlyphID id{u"Liberation Sans:", GlyphOf(Font(u"Liberation Sans", 20), u' '), 20};
  EXPECT_TRUE(vectorizer->GetGlyphOutline(id, path));
  EXPECT_EQ(path.Count, 0);
}

TEST(TWinVectorizer, ALetterHasClosedFiguresInsideItsCell) {
  TOwned<TVectorizer> vectorizer = Vectorizer();
  TPath path;
  // "O" has two contours; 20 points at 96 dpi are about 27 pixels.
  const TGlyphID id{u"Liberation Sans:Bold", GlyphOf(Font(u"Liberation Sans", 20), u'O'), 20};
  ASSERT_TRUE(vectorizer->GetGlyphOutline(id, path));
  ASSERT_GT(path.Count, 4);
  EXPECT_EQ(path.Points[0].Command, PathMove);
  int32_t moves = 0;
  // The start of -100 lies far above any point expected of the letter, so the maximum is taken
  // from a real point; the top starts at the baseline, 0.
  float top = 0, bottom = -100;
  for (int32_t i = 0; i < path.Count; ++i) {
    const TPathPoint& p = path.Points[static_cast<size_t>(i)];
    ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    EXPECT_GE(p.X, -2);
    EXPECT_LE(p.X, 30);
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
    if (p.Command == PathMove) ++moves;
    // A figure is closed without an end command of its own, so counting the moves counts the
    // contours.
    EXPECT_NE(p.Command, PathEndFigure);
  }
  EXPECT_EQ(moves, 2);
  // y grows downwards: the letter stands above the baseline.
  EXPECT_LT(top, -15);
  EXPECT_GT(bottom, -2);
  EXPECT_LT(bottom, 2);
}

TEST(GetGlyphPath, AGlyphTheFontLacksFailsWithAnEmptyPath) {
  TScreenDC dc;
  TSelectedFont font(dc.Get(), CreateFontFromParams(u"Liberation Sans", 96, 0, 20));
  GLYPHMETRICS metrics;
  TPath path;
  path.Points.push_back({1, 2, PathMove});
  path.Count = 1;
  // Index 65000 is meant to lie beyond the font's glyphs. On failure both the count and the point
  // vector must be cleared, or a caller could draw the previous glyph.
  EXPECT_FALSE(GetGlyphPath(dc.Get(), 65000, metrics, path));
  EXPECT_EQ(path.Count, 0);
  EXPECT_TRUE(path.Points.empty());
}

TEST(TWinVectorizer, TrueTypeAndBitmapFonts) {
  TOwned<TVectorizer> vectorizer = Vectorizer();
  EXPECT_TRUE(vectorizer->IsTrueType(Font(u"Liberation Sans", 12)));
  // System is a bitmap font, which has no outlines to vectorize.
  EXPECT_FALSE(vectorizer->IsTrueType(Font(u"System", 12)));
}

TEST(TWinVectorizer, FontMetricsComeFromTheOutlineMetrics) {
  TOwned<TVectorizer> vectorizer = Vectorizer();
  TVectorFontMetrics metrics;
  vectorizer->GetFontMetrics(Font(u"Liberation Sans", 20), metrics);
  EXPECT_GT(metrics.Ascent, 15);
  EXPECT_GT(metrics.Descent, 2);
  EXPECT_GT(metrics.UnderlineSize, 0);
  EXPECT_LT(metrics.UnderlinePosition, 0);  // below the baseline
  EXPECT_GT(metrics.StrikeOutPosition, 0);
  // The same record is used again on purpose: for a font without outline metrics the call must
  // write zeros over the Liberation Sans values, not leave them standing.
  vectorizer->GetFontMetrics(Font(u"System", 20), metrics);
  EXPECT_EQ(metrics.Ascent, 0);
  EXPECT_EQ(metrics.UnderlineSize, 0);
}

TEST(TWinVectorizer, ElementsAcceptOnlyTrueTypeSubstitutes) {
  TOwned<TVectorizer> vectorizer = Vectorizer();
  // Five UTF-16 units: a, b, a space, then Arabic lam and alef, a pair that shaping commonly joins
  // into one ligature. Five glyph entries are expected all the same.
  const WideString text = u"ab \u0627\u0644";
  TOwned<TTextElementEx> element(vectorizer->CreateTextElement(Font(u"Liberation Sans", 16), text, 3, 1));
  ASSERT_EQ(element->Length(), 5);  // the whole text, whatever start and count say
  ASSERT_EQ(element->GetGlyphCount(), 5);
  for (int32_t i = 0; i < element->GetGlyphCount(); ++i) {
    TGlyphInfo info;
    element->GetGlyph(i, info);
    // A glyph may come from a substitute font, so the face is read from the glyph's own
    // description, up to the colon, and not from the font asked for.
    const WideString face = info.ID.FontDesc.substr(0, info.ID.FontDesc.find(u':'));
    EXPECT_TRUE(vectorizer->IsTrueType(Font(face.c_str(), info.ID.Size))) << i;
    TPath path;
    EXPECT_TRUE(vectorizer->GetGlyphOutline(info.ID, path)) << i;
  }
}

// Glyph ids, pens and outline sizes of a mixed line: what a vectorizer answers.
std::vector<int64_t> Fingerprint(TVectorizer& vectorizer) {
  std::vector<int64_t> values;
  TOwned<TTextElementEx> element(
      vectorizer.CreateTextElement(Font(u"Liberation Sans", 18), u"Wine \u03B1\u03B2 \u0627\u0644\u0639 end", 1, 0));
  for (int32_t i = 0; i < element->GetGlyphCount(); ++i) {
    TGlyphInfo info;
    element->GetGlyph(i, info);
    TPath path;
    vectorizer.GetGlyphOutline(info.ID, path);
    // Four numbers go in for each glyph, so a change in the choice of glyph, its placing or its
    // outline makes two fingerprints unequal.
    values.insert(values.end(), {info.ID.Glyph, info.X, info.Advance, path.Count});
  }
  return values;
}

TEST(TWinVectorizer, ThreadsShareTheScreenContext) {
  TOwned<TVectorizer> reference = Vectorizer();
  const std::vector<int64_t> expected = Fingerprint(*reference);
  ASSERT_FALSE(expected.empty());
  // Each thread writes only its own counter, and the vector does not grow after this, so the
  // references stay valid and no lock is needed. The counters are read after the joins.
  std::vector<int32_t> differing(4, 0);
  std::vector<std::thread> threads;
  for (int32_t& count : differing)
    threads.emplace_back([&count, &expected] {
      TOwned<TVectorizer> vectorizer = Vectorizer();
      for (int round = 0; round < 5; ++round)
        if (Fingerprint(*vectorizer) != expected) ++count;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(differing, (std::vector<int32_t>{0, 0, 0, 0}));
}

}  // namespace
