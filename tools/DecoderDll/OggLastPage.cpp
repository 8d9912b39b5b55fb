#include "OggLastPage.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

namespace {

// The longest Ogg page: its header, a segment table of 255 entries and 255
// segments of 255 bytes.
constexpr int64_t MaxOggPage = 27 + 255 + 255 * 255;

}  // namespace

int64_t LastOggPage(AVIOContext* io) {
  const int64_t size = avio_size(io);
  const int64_t back = avio_tell(io);
  if (size <= 0 || back < 0) return -1;
  const int64_t from = std::max<int64_t>(size - MaxOggPage, 0);
  std::vector<uint8_t> tail(static_cast<size_t>(size - from));
  int got = -1;
  if (avio_seek(io, from, SEEK_SET) >= 0) got = avio_read(io, tail.data(), static_cast<int>(tail.size()));
  avio_seek(io, back, SEEK_SET);
  for (int64_t i = int64_t{got} - 27; i >= 0; --i) {
    const uint8_t* page = tail.data() + i;
    const bool endOfStream = page[5] & 4;
    if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0 || !endOfStream) continue;
    const int segments = page[26];
    if (i + 27 + segments > got) continue;
    int64_t length = 27 + segments;
    for (int k = 0; k < segments; ++k) length += page[27 + k];
    if (i + length <= got) return from + i;  // a whole page, not bytes that look like a header
  }
  return -1;
}
