/*
 * Keeps one 64 KB piece of a stream in memory and answers small reads and the frame header search
 * from it. Peek and the search both go through Load, which refills the piece from the position
 * asked whenever it does not cover the range. They share that one piece, so calls that jump far
 * apart cost a read each.
 */
#include "StreamWindow.h"

#include <algorithm>
#include <cstring>

#include "MpegHeader.h"
#include "StreamWrapper.h"

namespace {
constexpr int32_t WindowSize = 65536;
constexpr int32_t MaxPeek = 4096;
}  // namespace

TStreamWindow::TStreamWindow(TStream& stream) : FStream(stream), FBuffer(WindowSize) {}

void TStreamWindow::Load(int64_t position, int32_t count) {
  if (position >= FStart && position + count <= FStart + FCount) return;
  StreamWrapper->Seek(FStream, soFromBeginning, position);
  FStart = position;
  FCount = StreamWrapper->ReadFully(FStream, FBuffer.data(), WindowSize);
}

int32_t TStreamWindow::Peek(int64_t position, uint8_t* out, int32_t count) {
  count = std::clamp(count, 0, MaxPeek);
  if (position < 0 || count == 0) return 0;
  Load(position, count);
  int64_t available = FStart + FCount - position;
  int32_t n = static_cast<int32_t>(std::clamp<int64_t>(available, 0, count));
  if (n > 0) std::memcpy(out, FBuffer.data() + (position - FStart), static_cast<size_t>(n));
  return n;
}

int64_t TStreamWindow::FindFrameHeader(int64_t from, int64_t end) {
  if (from < 0) from = 0;
  while (from < end) {
    Load(from, 4);
    int64_t last = std::min(end, FStart + FCount - 3);  // positions whose 4 bytes are all in the window
    if (from >= last) return -1;                        // fewer than 4 bytes left
    const uint8_t* first = FBuffer.data() + (from - FStart);
    const uint8_t* stop = FBuffer.data() + (last - FStart);
    for (const uint8_t* b = first; b < stop; ++b) {
      b = static_cast<const uint8_t*>(std::memchr(b, 0xFF, static_cast<size_t>(stop - b)));
      if (b == nullptr) break;
      if (IsFrameHeader(b)) return FStart + (b - FBuffer.data());
    }
    // The window's last three positions have no complete header behind them, so they are searched
    // again: a full window at 0 ends its pass at 65533, and Load then reads afresh from there.
    from = last;
  }
  return -1;
}

uint32_t TStreamWindow::FrameSizeAt(int64_t position) {
  uint8_t b[4];
  return Peek(position, b, 4) == 4 ? ::FrameSizeAt(b) : 0;
}
