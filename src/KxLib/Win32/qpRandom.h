// The program's random generator: one 32-bit linear congruential state for the
// whole program. It is not locked: only the engine thread draws from it (the
// mosaic transition's order, when the transition starts).
#pragma once

#include <cstdint>

void RandomSetSeed(int32_t seed);
// state := state x 1664525 + 1013904223 (mod 2^32); the new state.
uint32_t RandomNext();
// The low 23 bits of the next state as a fraction: 0 <= value < 1.
float RandomFloat();
// Trunc(RandomFloat x limit).
int32_t RandomBelow(int32_t limit);
