// The vectorizer: makes text elements and turns glyphs into TPath outlines for
// the rasteriser. The GDI vectorizer implements it and installs itself in the
// factory hook CreateVectorizer when its unit starts; until then the hook
// answers null. Each caller owns and frees the vectorizer it got. Vectorizers
// may be used from several threads at once (the implementation serialises its
// own work).
#pragma once

#include "kxRasterizerTypes.h"
#include "kxTextElementEx.h"
#include "qpTypes.h"

// Pixels; positions are heights above the baseline.
struct TVectorFontMetrics {
  int32_t Ascent = 0, Descent = 0;
  float UnderlinePosition = 0, UnderlineSize = 0;
  float StrikeOutPosition = 0, StrikeOutSize = 0;
};

class TVectorizer : public TCommonObject {
public:
  // A new element of count characters of text from start (1-based); the caller owns it.
  virtual TTextElementEx* CreateTextElement(const TFontParams& font, const WideString& text, int32_t start,
                                            int32_t count) = 0;
  // The outline of the glyph; false when there is none to be had.
  virtual bool GetGlyphOutline(const TGlyphID& id, TPath& path) = 0;
  virtual void GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) = 0;
  virtual bool IsTrueType(const TFontParams& font) = 0;
};

using TCreateVectorizerFunc = TVectorizer* (*)();
// The factory hook; a later unit saves the previous value and may fall back to it.
extern TCreateVectorizerFunc CreateVectorizer;

void kxTextVectorizerInitialize();
