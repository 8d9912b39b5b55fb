// GetCharacterPlacementW with the results made consistent: the entries of a
// direction mark put in front of the text are dropped, the visual order is
// repaired where GDI numbered right-to-left runs from 0, and a glyph array that
// GDI left in logical order (the characters' own glyphs) is put into visual
// order together with the advances, so that glyph order[i] is character i's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "qpTypes.h"

// The flags of the placements of the text stack.
enum : DWORD {
  PlaceLineFlags = 0x80132,   // GCP_CLASSIN, GCP_DIACRITIC, GCP_LIGATE, GCP_GLYPHSHAPE, GCP_REORDER
  PlaceRunFlags = 0x1B2,      // GCP_REORDER, GCP_GLYPHSHAPE, GCP_LIGATE, 0x80, GCP_DIACRITIC
  PlaceAloneFlags = 0x132,    // GCP_REORDER, GCP_GLYPHSHAPE, GCP_LIGATE, GCP_DIACRITIC
  PlaceCoverageFlags = 0x8112 // GCP_REORDER, GCP_GLYPHSHAPE, GCP_DIACRITIC, 0x8000
};

struct TPlacement {
  std::vector<int32_t> Order;     // per character: its glyph's position, in 0 .. GlyphCount-1
  std::vector<int32_t> Advances;  // per glyph, in visual order
  std::vector<uint8_t> Classes;   // per character (GCPCLASS_*; 2 is right-to-left)
  std::vector<uint16_t> Glyphs;   // visual order
  int32_t GlyphCount = 0;
};

// Places text (with mark in front when mark is not 0) in the font selected into
// dc; false when GDI fails. The arrays have room for twice the characters.
bool PlaceText(HDC dc, const WideString& text, WideChar mark, DWORD flags, TPlacement& placement);
