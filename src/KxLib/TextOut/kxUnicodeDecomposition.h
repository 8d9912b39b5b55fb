// Canonical decomposition with the ordering of marks, and the mapped form of
// text: the key under which fonts are found (two face names with the same
// mapped form name the same font; case and precomposed accents do not matter).
//
// Positions are 1-based (a start below 1 means 1) and counts are cut at the
// end of the text, as in the rest of the text stack. Read-only after start-up: any thread may call.
#pragma once

#include <cstdint>

#include "qpTypes.h"

// Follows the first element of the decomposition until a character without
// one is reached; that character.
WideChar DecompositionBase(WideChar c);
// The canonical decomposition of count characters from start, with every run
// of marks ordered by combining class and, within one class, by code point.
// Blocking marks (class 0, 9 or 27 to 34) are never moved and nothing moves
// across them.
WideString DecomposeString(const WideString& text, int32_t start, int32_t count);
// DecomposeString with every character replaced by its lower case.
WideString MappedForm(const WideString& text, int32_t start, int32_t count);
bool IsBlockingMark(WideChar c);

void kxUnicodeDecompositionInitialize();
