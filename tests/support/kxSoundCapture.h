// What the test environment's null sink played, as the sound tests read it:
// the raw capture (16-bit stereo at 44,100 Hz) that tools/test-env.sh records
// to KX_SOUND_CAPTURE, and the stretches of tone found in it.
#pragma once

#include <cstdint>
#include <vector>

// The left channel of the raw capture from byte offset `from`.
std::vector<int16_t> CapturedLeft(const char* path, long from);
// The size of the capture so far; -1 when it cannot be read.
long FileSize(const char* path);

// A stretch of tone in what the sink played, in 10 ms windows: where it begins
// (ms from the start of the samples), how long it is loud, and its frequency
// from the rising zero crossings.
struct TToneRun {
  double StartMs = 0;
  double LengthMs = 0;
  double Hz = 0;
};

// The loud stretches in order; a quiet window ends one.
std::vector<TToneRun> FindToneRuns(const std::vector<int16_t>& samples);
