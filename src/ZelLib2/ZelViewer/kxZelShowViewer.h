// The window-mode choice's portable part: which monitor the show uses and
// where its window goes on it.
#pragma once

#include <cstdint>

#include "kxBitmap.h"
#include "kxScreen.h"

// The monitor for the "display" switch (1-based; 0 or less when absent): that
// monitor when it exists, else the primary one, searched from the last
// monitor down to the second, else the first.
int32_t MonitorIndex(const TScreen& screen, int32_t display);

// The bounds of a show window of the requested client size on area: with a
// border the overhead is added; a window larger than the area is scaled down
// (proportions kept, the overhead counted only with a border, to nearest with
// ties to even) and the result centred (halves cut toward zero). Requested
// sides below 1 count as 1.
TRect ShowWindowBounds(TSize requested, bool bordered, TSize overhead, const TRect& area);
