// What one input costs the picture readers: the peak resident memory the
// run of an input adds to the process (Linux: the peak is started over from
// the memory resident before the input), checked against what the readers'
// rule lets a file of that size cost (kxBitmap.h's PictureCostAllowed): at
// most about LargePictureBytes for a header alone, and beyond it no more than
// the file's data can fill. Memory handed back meanwhile (the address
// sanitizer's quarantine gives tens of megabytes back at a time) never counts.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "kxBitmap.h"

class TFuzzCost {
public:
  TFuzzCost() {
    std::ofstream("/proc/self/clear_refs") << "5";
    // The new peak, not the resident memory read after it: what is handed back
    // between the two would count as added.
    FBefore = StatusKiB("VmHWM");
  }

  // The bytes the input has added to the peak so far.
  int64_t Added() const { return (StatusKiB("VmHWM") - FBefore) * 1024; }

  // True when the input cost at most `pictures` decodes' worth of the
  // readers' budget, each also given perByte bytes for every byte of input,
  // and the allocator's and the sanitizer's slack.
  bool Within(int32_t pictures, int64_t perByte, size_t inputSize) const {
    constexpr int64_t Slack = int64_t{16} << 20;
    return Added() <= pictures * (LargePictureBytes + perByte * static_cast<int64_t>(inputSize)) + Slack;
  }

private:
  static int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
      if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    return 0;
  }

  int64_t FBefore = 0;
};
