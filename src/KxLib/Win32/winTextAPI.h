// The GDI calls of the text stack that are bound at run time: the character
// coverage of a font and the ABC widths of glyph indexes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "kxBitUtils.h"
#include "kxTextElement.h"

// Sizes the set to 65,536 bits and adds every character the font has; false
// (the set untouched) when the call is not available or fails.
bool GetFontCoverage(const TFontParams& params, TBitSet& coverage);
// The ABC widths of count glyphs from first; false when the call is not
// available, fails, or the range does not lie within the glyphs.
bool CheckedGetCharABCWidthsI(HDC dc, const std::vector<uint16_t>& glyphs, int32_t first, int32_t count, ABC* widths);

void winTextAPIInitialize();
void winTextAPIFinalize();
