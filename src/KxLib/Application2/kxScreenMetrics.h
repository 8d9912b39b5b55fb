// The screen's pixels per inch, taken once at start, and dialog scaling by them.
#pragma once

#include <cstdint>

// value times the vertical pixels per inch / 96, rounded to the nearest
// integer (halves to the even neighbour).
int32_t ScaleByDpi(int32_t value);
uint16_t ScaleByDpiWord(uint16_t value);
// The horizontal pixels per inch taken at start.
int32_t GetScreenDpiX();

// The same scaling for a given vertical pixels per inch.
int32_t ScaleByPixelsPerInch(int32_t value, int32_t pixelsPerInchY);

// Takes the metrics from the installed screen system (96 pixels per inch when
// there is none).
void kxScreenMetricsInitialize();
