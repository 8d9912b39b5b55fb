// The font description of the text stack and the abstract text element: one
// line of text in one requested font, laid out into glyphs by a descendant
// (the GDI element). This unit gives what every element shares: the width
// caches behind RangeWidth, FitCount, and the drawing and cell rectangles.
//
// A text element is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "kxMethod.h"
#include "qpTypes.h"

// The style bits of TFontParams.Style.
enum : uint8_t {
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleUnderline = 4,
  FontStyleStrikeOut = 8,
};

// Only Face, Size and Style choose the font; the colours travel along, and of
// them only the alpha of Color is read (by GetDrawRect).
struct TFontParams {
  WideString Face;  // the family name; at most 31 characters reach GDI
  float Size = 0;   // points
  uint8_t Style = 0;
  TColorTriple ExtraColor;
  TColorARGB Color = 0;
};

// Fills the description; Color is the colour triple with alpha on top.
void SetFontParams(const WideString& face, uint8_t style, uint8_t alpha, float size, const TColorTriple& extraColor,
                   const TColorTriple& color, TFontParams& params);

// The style bits as the words "Bold", "Italic", "Underline", "StrikeOut" in this
// order, joined by "," without blanks; an empty style gives an empty text.
WideString StyleBitsToWords(uint8_t style);
// Splits at commas, skips blanks and tabs before each word, compares with exact
// case and ignores unknown words; at most four words are looked at.
uint8_t StyleWordsToBits(const WideString& words);
// "face:style words" (Arial:Bold,Italic; Arial: for no style): the name of a
// glyph's font in glyph ids and stored glyph caches.
WideString FontDescription(const WideString& face, uint8_t style);

struct TTextMetricsRec {
  int32_t Ascent = 0, Descent = 0, Height = 0;
};

// Pixels, from the line's origin.
struct TTextBounds {
  int32_t LeftBearing = 0;   // origin to the leftmost ink
  int32_t InkWidth = 0;
  int32_t RightBearing = 0;  // rightmost ink to the end of the advance; negative when ink sticks out
  int32_t Advance = 0;       // of the whole line
};

class TTextElement;
// Answers a smaller count of characters where the line may break.
using TShrinkCallback = TMethod<int32_t(TTextElement* element, int32_t count)>;

class TTextElement : public TCommonObject {
public:
  // Directions: natural, right-to-left forced, left-to-right forced.
  enum : uint8_t { DirectionNatural = 0, DirectionRightToLeft = 1, DirectionLeftToRight = 2 };

  explicit TTextElement(const TFontParams& font) : FFont(font) {}

  // Character positions are 1-based.
  virtual void GetTextMetrics(TTextMetricsRec& metrics) = 0;
  // x of the caret before the character.
  virtual int32_t GetCaretX(int32_t index) = 0;
  // True when the character shares its glyph with the one before it.
  virtual bool IsInsideCluster(int32_t index) = 0;
  virtual int32_t GetUnderlineSize() = 0;
  virtual int32_t GetUnderlinePosition() = 0;
  // Width in pixels of count characters from start.
  virtual int32_t MeasureRange(int32_t start, int32_t count) = 0;
  virtual void GetBounds(TTextBounds& bounds) = 0;
  // How many characters from start fit maxWidth: all of them when they do,
  // else as many as shrink allows (it decides where lines may break).
  virtual int32_t FitCount(int32_t start, int32_t maxWidth, const TShrinkCallback& shrink);
  // A new element of that part of the text; the caller owns it.
  virtual TTextElement* CreateSubElement(int32_t start, int32_t count) = 0;
  // The rectangle that drawing the line at origin touches.
  virtual void GetDrawRect(const TPoint& origin, TRect& rect);
  // (x, y, x + Advance, y + Height).
  virtual void GetCellRect(const TPoint& origin, TRect& rect);

  // Width of count characters from start, through the prefix and suffix caches.
  int32_t RangeWidth(int32_t start, int32_t count);
  int32_t GetAdvance();

  int32_t Length() const { return FLength; }
  uint8_t Direction() const { return FDirection; }
  const TFontParams& Font() const { return FFont; }

protected:
  void Dispose() override;

  int32_t FLength = 0;
  uint8_t FDirection = DirectionNatural;
  TFontParams FFont;

private:
  // The cache entry of a range of count characters (-1 marks "not measured"),
  // made on first use with one entry per character; null when count has none.
  int32_t* CacheEntry(std::vector<int32_t>& cache, int32_t count);

  std::vector<int32_t> FPrefixWidths;  // ranges that start at the first character
  std::vector<int32_t> FSuffixWidths;  // ranges that end at the last character
};
