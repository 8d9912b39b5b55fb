// Vector texts and the text producer: lines of positioned glyph outlines, and
// the producer that lays them out (line spacing, alignment, scale, offset),
// fills every glyph in the text colour, adds underline and strike-out bars,
// lays a background under the result and hands it out as an image.
//
// TSimpleVectorText takes its glyphs from the installed fonts through the
// vectorizer (CreateVectorizer); the stored vector text of the glyph cache
// (kxGlyphCache) takes them from outlines kept in the show.
//
// Threads: a vector text and a producer are used by one thread at a time;
// different producers run on different threads at once (the vectorizer
// serialises its own work, the font cache locks itself).
#pragma once

#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "kxGeometry.h"
#include "kxImage.h"
#include "kxMethod.h"
#include "kxRasterizerTypes.h"
#include "kxRasterizerUtils.h"
#include "kxRectUtils.h"
#include "kxTextVectorizer.h"
#include "qpTypes.h"


// A vector text that cannot be made, or a text picture that cannot be drawn
// (no vectorizer installed, a scale that is not a finite number in range, a
// picture beyond the bitmap bound). Callers give their placeholder.
KX_COMMON_EXCEPTION(ETextProducerError, TCommonException);

// The eight metrics of a glyph (as TGlyphInfo), pixels at the font's size.
struct TGlyphMetrics {
  int32_t A = 0, B = 0, C = 0;
  int32_t Advance = 0;
  int32_t Ascent = 0, Descent = 0;
  int32_t Height = 0;
  int32_t X = 0;  // pen position from the start of the line
};

// Pixels at scale 1. A line without glyphs has MinX = MaxInt, MaxX = 0,
// AdvanceEnd = 0, RightGap = 0 and the text's own ascent and descent.
struct TLineMetrics {
  int32_t MinX = 0;        // smallest of X, X + A, X + A + B, X + A + B + C
  int32_t MaxX = 0;        // largest of the same
  int32_t RightGap = 0;    // AdvanceEnd - MaxX
  int32_t AdvanceEnd = 0;  // largest X + A + B + C
  int32_t MaxAscent = 0, MaxDescent = 0;  // of the line's glyphs
};

// Lines of positioned glyphs. Line and glyph indexes count from 0.
class TVectorText : public TCommonObject {
public:
  // Runs over the line's glyphs (GetGlyphMetrics).
  virtual void GetLineMetrics(int32_t line, TLineMetrics& metrics);
  virtual int32_t GetGlyphCount(int32_t line) = 0;
  // The outline in pixels of the glyph font's size, origin at the glyph's pen
  // position; Count = 0 for a glyph without outline.
  virtual void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) = 0;
  virtual void GetGlyphMetrics(int32_t line, int32_t glyph, TGlyphMetrics& metrics) = 0;

  int32_t LineCount = 0;
  TVectorFontMetrics Font;  // of the main font
};

// A vector text of the installed fonts: one text element per line.
class TSimpleVectorText : public TVectorText {
public:
  // Takes the vectorizer over.
  explicit TSimpleVectorText(TVectorizer* vectorizer);

  int32_t GetGlyphCount(int32_t line) override;
  // Asks the vectorizer for the glyph's outline.
  void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) override;
  void GetGlyphMetrics(int32_t line, int32_t glyph, TGlyphMetrics& metrics) override;

  // Takes the element over as the next line.
  void AddLine(TTextElementEx* element);

protected:
  void Dispose() override;

private:
  TTextElementEx* Element(int32_t line) const;

  TOwned<TVectorizer> FVectorizer;
  std::vector<TOwned<TTextElementEx>> FElements;
};

// The lines in the font, laid out by the vectorizer's text elements (font
// substitution and bidirectional order included). The caller owns the result.
// Raises ETextProducerError when CreateVectorizer gives no vectorizer.
TSimpleVectorText* CreateSimpleVectorText(const TFontParams& font, const std::vector<WideString>& lines);

// The layout of a vector text at a scale and line spacing (pixels).
struct TLineLayout {
  TRect Box;       // (0, floor(-Ascent x S), ceil(AdvanceEnd x S), ceil(Descent x S))
  TPointF Origin;  // the line's top left before alignment
  TLineMetrics Metrics;
};
struct TTextLayout {
  std::vector<TLineLayout> Lines;
  double Width = 0, Height = 0;  // of the block
  double LeftOverhang = 0, RightOverhang = 0;
  double MaxAscent = 0, MaxDescent = 0;  // of all glyphs, scaled
};
// Line tops lie (Ascent + Descent) x S x (1 + spacing / 200) apart: spacing 0
// stacks the lines on the main font's height, 200 adds one line more.
void LayoutVectorText(TVectorText& text, double scale, double spacing, TTextLayout& layout);

class TTextProducer;
// Asked between the glyphs of a line, after every line and after every row of
// the background pass; true stops.
using TTextCancelEvent = TMethod<void(TTextProducer* sender, bool& cancel)>;

class TTextProducer : public TCommonObject {
public:
  // Frees the previous text when it was owned and takes the new one; answers
  // whether it now owns it (owns and text not null).
  bool SetText(TVectorText* text, bool owns);
  TVectorText* Text() const { return FText; }

  // ProduceEx without bars, offset or name.
  TImage* Produce(TColorARGB textColor, TColorARGB background, double scale);
  // Draws the text into a new A8R8G8B8 picture (1 pixel of margin on every
  // side) and answers it as an image of that name, owned by the caller. The
  // bitmap starts as the text colour with alpha 0; unless background equals
  // that, the background is laid under afterwards. A text without lines gives
  // a 1 x 1 transparent picture. Raises ETextProducerError for a scale that is
  // not finite, negative or above MaxTextScale, for a picture beyond the
  // bitmap bound, and for glyphs that cover the picture over and over (a
  // stored text can make each one as large as the picture). A cancel keeps
  // what was drawn so far.
  TImage* ProduceEx(TColorARGB textColor, TColorARGB background, double scale, bool underline, bool strikeOut,
                    const TPointF& offset, const WideString& imageName);

  // The boxes of the lines of the last picture, where their glyphs were drawn.
  TRectList Rects;
  double LineSpacing = 0;  // 0 stacks lines on the main font's height; 200 adds a line
  uint8_t Alignment = 0;   // 0 left, 1 centre, 2 right
  TTextCancelEvent OnCancel;

protected:
  void Dispose() override;

private:
  bool Cancelled();
  void Transform(TRasterHelper* sender, const TPointF& source, TPointF& destination);
  // False when OnCancel stopped it between two glyphs (the line has no bars then).
  bool DrawLine(int32_t index, const TPointF& origin, double scale, bool underline, bool strikeOut);
  // A bar from x = 0 to the line's advance end, between the heights position
  // and position - size above the baseline.
  void DrawBar(const TLineMetrics& metrics, float position, float size);
  // Fills FPath, after taking what filling it costs from FCoverLeft; raises
  // ETextProducerError when that is spent.
  void FillCounted();
  void SpendCover(double pixels);
  void LayBackground(TDirectBitmap* bitmap, TColorARGB background);

  TVectorText* FText = nullptr;
  bool FOwnsText = false;
  TOwned<TRasterHelper> FRaster;  // kept between pictures
  float FOffsetX = 0, FOffsetY = 0, FScale = 0;
  double FLeftOverhang = 0, FMaxAscent = 0;
  double FPictureWidth = 0, FPictureHeight = 0;
  double FCoverLeft = 0;  // what filling the glyphs and bars of this picture may still cost, in pixels
  TTextLayout FLayout;  // its arrays kept between pictures
  TPath FPath;          // likewise
};

// The largest scale a text picture is drawn at.
inline constexpr double MaxTextScale = 1000.0;

// Width and height of the text block, each at least 1.
void GetVectorTextSize(TVectorText& text, TSizeF& size, double scale, double spacing);
// The block's rectangle from the layout origin, overhangs and taller
// substitute fonts included.
void GetVectorTextBounds(TVectorText& text, TRectF& bounds, double scale, double spacing);
// The sides of the picture ProduceEx draws for a layout of the text at the
// scale, before they are checked against the bitmap bound.
struct TTextPictureSize {
  double Width = 0, Height = 0;
};
TTextPictureSize TextPictureSize(const TVectorText& text, const TTextLayout& layout, double scale);
// (Ascent + Descent) x scale.
double GetVectorTextLineHeight(const TVectorText& text, double scale);

// The settings of a text picture, kept by the show model's text objects and
// carried by "Text: " names (kxTextParams).
struct TTextParams {
  WideString FontName;
  uint8_t Style = 0;      // bits as TFontParams.Style
  uint8_t Alignment = 0;  // 0 left, 1 centre, 2 right
  int32_t LineSpacing = 0;
  TColorARGB Color = 0;   // text colour
  double Scale = 0;
  float OffsetX = 0, OffsetY = 0;
};

// Set when the unit starts: "Arial" 72 pt, no style, black extra colour, white
// with alpha 0; "Arial", no style, centred, spacing 0, opaque white, scale 1,
// no offset; and "Text", the text a new text object starts with.
extern TFontParams DefaultFontParams;
extern TTextParams DefaultTextParams;
extern WideString DefaultText;

// Sets the defaults and installs the image cache's placeholder text renderer.
void kxTextProducer2Initialize();
void kxTextProducer2Finalize();
