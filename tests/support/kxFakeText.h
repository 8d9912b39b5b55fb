// The fake text element and vectorizer of the tests: a monospaced line whose
// every character advances by a fixed width, with counters of the measuring
// calls, and a vectorizer whose glyphs are boxes; and a vector text of square
// glyphs. Complete enough for every test of the text stack (and the text
// benchmark) that needs an element, a vectorizer or a vector text natively.
#pragma once

#include <cstdint>

#include <string>

#include <vector>

#include "kxFontRuns.h"
#include "kxTextProducer2.h"
#include "kxTextVectorizer.h"

class TFakeTextElement : public TTextElementEx {
public:
  // A line of length characters, charWidth pixels each. Bounds and metrics are
  // fields a test may set; by default the ink spans the whole advance.
  TFakeTextElement(const TFontParams& font, int32_t length, int32_t charWidth);
  // A line whose characters have the widths given, one per character.
  TFakeTextElement(const TFontParams& font, std::vector<int32_t> widths);

  void GetTextMetrics(TTextMetricsRec& metrics) override { metrics = Metrics; }
  int32_t GetCaretX(int32_t index) override;
  bool IsInsideCluster(int32_t index) override { return false; }
  int32_t GetUnderlineSize() override { return UnderlineSize; }
  int32_t GetUnderlinePosition() override { return UnderlinePosition; }
  int32_t MeasureRange(int32_t start, int32_t count) override;
  void GetBounds(TTextBounds& bounds) override;
  TTextElement* CreateSubElement(int32_t start, int32_t count) override;
  int32_t GetGlyphCount() override { return FLength; }
  void GetGlyph(int32_t index, TGlyphInfo& info) override;

  int32_t CharWidth;
  TTextMetricsRec Metrics{16, 4, 20};
  TTextBounds Bounds;  // Advance is set from the length and the width
  int32_t UnderlinePosition = -2, UnderlineSize = 1;
  int32_t MeasureCalls = 0;
  int32_t BoundsCalls = 0;

private:
  int32_t X(int32_t index) const;  // pen position before the character

  std::vector<int32_t> FWidths;  // empty: every character is CharWidth wide
};

class TFakeVectorizer : public TVectorizer {
public:
  // Elements of 10 pixels per character, but WideChars, WideWidth each.
  TTextElementEx* CreateTextElement(const TFontParams& font, const WideString& text, int32_t start,
                                    int32_t count) override;
  // A box of 10 pixels (a narrow character's advance) and the font's ascent
  // above the baseline.
  bool GetGlyphOutline(const TGlyphID& id, TPath& path) override;
  void GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) override;
  bool IsTrueType(const TFontParams& font) override { return true; }

  // The factory installed by InstallFakeVectorizer.
  static TVectorizer* Create();

  static inline WideString WideChars;
  static inline int32_t WideWidth = 10;
};

// Puts the fake into CreateVectorizer for the scope's duration, with the wide
// characters given.
class TFakeVectorizerScope {
public:
  explicit TFakeVectorizerScope(const WideString& wideChars = u"", int32_t wideWidth = 10);
  ~TFakeVectorizerScope();
  TFakeVectorizerScope(const TFakeVectorizerScope&) = delete;
  TFakeVectorizerScope& operator=(const TFakeVectorizerScope&) = delete;

private:
  TCreateVectorizerFunc FPrevious;
  WideString FPreviousWideChars;
  int32_t FPreviousWideWidth;
};

// Lines of square glyphs: each glyph's ink is the box from A to A + B across
// and from its ascent above the baseline down to the baseline. The main font
// has ascent 16, descent 4, underline 2 to 3 and strike-out -5 to -4 pixels
// below the baseline (positions are heights above it).
class TFakeVectorText : public TVectorText {
public:
  // glyphsPerLine[i] glyphs on line i, each glyphWidth wide (A = 0, C = 0,
  // ascent 16, descent 4) and placed one after the other.
  explicit TFakeVectorText(const std::vector<int32_t>& glyphsPerLine, int32_t glyphWidth = 10);

  int32_t GetGlyphCount(int32_t line) override;
  void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) override;
  void GetGlyphMetrics(int32_t line, int32_t glyph, TGlyphMetrics& metrics) override;

  std::vector<std::vector<TGlyphMetrics>> Glyphs;  // per line; a test may change them
};

// Lines of curved glyphs, of the metrics of TFakeVectorText (10 wide, ascent
// 16, descent 4): the glyphs take turns at an "o" of two rings of quadratic
// pieces (as a TrueType outline), an "e" of cubic pieces (a ring open at its
// lower right, with an eye above its bar) and a "g" whose cubic bowl sits on a
// stem that ends in a hook below the baseline. A font's "o", "e" and "g" have
// about as many curves, of about this size.
class TFakeCurvedVectorText : public TFakeVectorText {
public:
  explicit TFakeCurvedVectorText(const std::vector<int32_t>& glyphsPerLine);

  void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) override;

  TPath Outlines[3];  // "o", "e", "g", at the glyph's pen position
};

// A font of the run splitter whose coverage per style index is a list of
// characters; CoveredCount counts the leading characters in it, as the
// placement of GDI does.
class TFakeRunFont : public TRunFont {
public:
  TFakeRunFont(const char* face, const std::u16string& covered, uint8_t pitchClass = 0, double matchSize = 0);

  bool Prepare() override;
  int32_t CoveredCount(int32_t style, const WideString& text, int32_t count, int32_t pos) override;
  double MatchSize(const TFontParams& requested) override { return FMatchSize; }

  std::u16string Covered[4];  // per style index
  int32_t PrepareCalls = 0;

private:
  double FMatchSize;
};
