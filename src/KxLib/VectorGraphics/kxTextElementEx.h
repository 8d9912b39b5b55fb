// The glyph records of the text stack and the text element that gives access
// to its laid-out glyphs (what the text producer and the stored vector texts
// read of an element).
#pragma once

#include <cstdint>

#include "kxTextElement.h"

struct TGlyphID {
  WideString FontDesc;  // "face:style words" of the glyph's font
  uint16_t Glyph = 0;   // glyph index within that font
  float Size = 0;       // points
};

// Metrics in pixels.
struct TGlyphInfo {
  TGlyphID ID;
  int32_t A = 0, B = 0, C = 0;  // ABC widths: space before the black box, its width, space after
  int32_t Advance = 0;          // A + B + C
  int32_t Ascent = 0, Descent = 0;  // of the glyph's font
  int32_t Height = 0;               // Ascent + Descent
  int32_t X = 0;                    // pen position from the start of the line, in visual order
};

class TTextElementEx : public TTextElement {
public:
  using TTextElement::TTextElement;

  // Glyphs of the laid-out line.
  virtual int32_t GetGlyphCount() = 0;
  // Glyph index 0-based, in visual order.
  virtual void GetGlyph(int32_t index, TGlyphInfo& info) = 0;
};
