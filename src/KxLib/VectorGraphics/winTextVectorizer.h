// The GDI vectorizer: makes GDI text elements and turns glyphs into outlines
// through GetGlyphOutlineW. All its GDI work, and that of the elements it
// made, runs on one screen context under one lock, from any thread. The unit
// installs it in CreateVectorizer when it starts.
#pragma once

#include <windows.h>

// The vectorizer names its operation after the interface, not after the GDI call.
#undef GetGlyphOutline

#include "kxTextVectorizer.h"

class TWinVectorizer : public TVectorizer {
public:
  // Lays the whole text out (start and count are not used): substitute fonts
  // are accepted only when they are TrueType, since every glyph needs an outline.
  TTextElementEx* CreateTextElement(const TFontParams& font, const WideString& text, int32_t start,
                                    int32_t count) override;
  // The font is read from the glyph's description ("face:style words").
  bool GetGlyphOutline(const TGlyphID& id, TPath& path) override;
  // All 0 for a font without outline metrics.
  void GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) override;
  bool IsTrueType(const TFontParams& font) override;

private:
  void CheckRunFont(const WideString& text, int32_t start, bool& accept, bool covered, const TFontParams& font,
                    int32_t count);
};

// The outline of a glyph index of the font selected into dc, in pixels, y
// downwards, origin at the pen on the baseline. False, with an empty path, when
// GDI fails or its buffer is damaged; a glyph without contours is true and empty.
bool GetGlyphPath(HDC dc, uint16_t glyph, GLYPHMETRICS& metrics, TPath& path);

void winTextVectorizerInitialize();
void winTextVectorizerFinalize();
