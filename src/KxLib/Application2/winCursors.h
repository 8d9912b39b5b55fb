// The cursors of a form's cursor index: system cursors, and the program's own
// cursor resources 106 (move), 107 (horizontal split) and 135 (vertical split).
#pragma once

#include <windows.h>

#include <cstdint>

// The program's own cursor resources.
constexpr int32_t MoveCursorResource = 106;
constexpr int32_t HSplitCursorResource = 107;
constexpr int32_t VSplitCursorResource = 135;

// The cursor of index 0 to -23; an index outside counts as 0. Null for -1 (no
// cursor shown). An own cursor the program lacks gives the arrow.
HCURSOR LoadFormCursor(int32_t index);
