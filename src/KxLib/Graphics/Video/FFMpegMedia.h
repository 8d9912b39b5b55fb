// What the binding works out of a freshly opened media handle: the container
// kind from the DLL's short name, the repaired frame rate, the frame count,
// and the display aspect. Pure functions over the handle record.
#pragma once

#include <cstdint>

#include "FFMpegDll.h"

// The kind of a container short name, compared exactly; ckOther for any other.
uint8_t ContainerKindOf(const AnsiString& formatName);

// Prepares a handle the DLL has just opened (its Extra made): the container
// kind, the step-by-position choice, the frame-rate repair, the frame count
// and a start time of at least 0.
void PrepareMediaHandle(TMediaHandle& h, uint8_t containerKind);

// The continued-fraction reduction of num / den to the nearest fraction whose
// terms do not exceed max (the common divisor taken out first). True when the
// reduction is exact.
bool ReduceFraction(int64_t num, int64_t den, int64_t max, int64_t& outNum, int64_t& outDen);

// 1 for 16:9, 2 for 4:3, 0 otherwise, from the frame size and the sample aspect.
int32_t AspectKindOf(const TMediaHandle& h);
