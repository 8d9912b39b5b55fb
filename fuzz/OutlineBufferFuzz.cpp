// Arbitrary bytes as a glyph-outline buffer. Besides no crash or overrun, the
// result is checked against a second reading: an independent walk over the
// same records (with bounds kept in 64 bits) predicts whether the buffer is
// accepted and how many points of each command the path must hold; a refused
// buffer leaves an empty path, and the points of an accepted one are finite.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kxGlyphOutlineBuffer.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

uint64_t Read(const uint8_t* data, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | data[at + i];
  return v;
}

struct TPrediction {
  bool Accepted = true;
  uint64_t Counts[4] = {};  // moves, lines, quadratics, cubics
};

TPrediction Predict(const uint8_t* data, uint64_t size) {
  TPrediction p;
  uint64_t at = 0;
  while (at + 16 <= size) {
    const uint64_t cb = Read(data, at, 4);
    if (Read(data, at + 4, 4) != 24 || cb < 16 || at + cb > size) return {false, {}};
    ++p.Counts[0];
    for (uint64_t r = at + 16; r + 12 <= at + cb;) {
      const uint64_t type = Read(data, r, 2), n = Read(data, r + 2, 2);
      if (r + 4 + 8 * n > at + cb) return {false, {}};
      if (type == 1) p.Counts[1] += n;
      if (type == 2 && n >= 2) p.Counts[2] += 2 * (n - 1);
      if (type == 3) p.Counts[3] += n / 3 * 3;
      r += 4 + 8 * n;
    }
    at += cb;
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPath path;
  const bool accepted = ConvertOutlineBuffer({data, size}, path);
  const TPrediction expected = Predict(data, size);
  Check(accepted == expected.Accepted);
  Check(path.Count == static_cast<int32_t>(path.Points.size()));
  if (!accepted) {
    Check(path.Count == 0);
    return 0;
  }
  uint64_t counts[4] = {};
  for (const TPathPoint& point : path.Points) {
    Check(point.Command >= 0 && point.Command <= 3);
    Check(std::isfinite(point.X) && std::isfinite(point.Y));
    ++counts[point.Command];
  }
  Check(std::memcmp(counts, expected.Counts, sizeof counts) == 0);
  Check(path.Count == 0 || path.Points[0].Command == PathMove);
  return 0;
}
