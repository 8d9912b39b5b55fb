/*
 * Reads the left channel of a raw 16-bit stereo capture and splits samples into 10 ms windows to
 * find tone stretches and their pitch.
 */
#include "kxSoundCapture.h"

#include <cmath>
#include <cstdio>

std::vector<int16_t> CapturedLeft(const char* path, long from) {
  std::vector<int16_t> left;
  FILE* f = std::fopen(path, "rb");
  if (!f) return left;
  // Rounding down to a whole 4-byte frame (4099 becomes 4096) keeps left and right from being
  // mixed up.
  std::fseek(f, from - from % 4, SEEK_SET);
  int16_t frame[2];
  while (std::fread(frame, sizeof(frame), 1, f) == 1) left.push_back(frame[0]);
  std::fclose(f);
  return left;
}

long FileSize(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

std::vector<TToneRun> FindToneRuns(const std::vector<int16_t>& samples) {
  // 10 ms at 44100 Hz, which the times below rely on; a shorter tail is ignored.
  const size_t window = 441;
  std::vector<bool> loud;
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    // The limit is on the RMS, so a sine needs a peak above about 4243.
    loud.push_back(std::sqrt(sum / window) > 3000);
  }
  std::vector<TToneRun> runs;
  for (size_t first = 0; first < loud.size();) {
    if (!loud[first]) {
      ++first;
      continue;
    }
    size_t end = first;
    while (end < loud.size() && loud[end]) ++end;
    TToneRun run;
    run.StartMs = double(first) * 10;
    run.LengthMs = double(end - first) * 10;
    // One upward zero crossing per cycle: 44 in 100 ms give 440 Hz.
    int32_t rising = 0;
    for (size_t i = first * window + 1; i < end * window; ++i)
      if (samples[i - 1] < 0 && samples[i] >= 0) ++rising;
    run.Hz = rising / (run.LengthMs / 1000);
    runs.push_back(run);
    first = end;
  }
  return runs;
}
