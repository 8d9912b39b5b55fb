// Buffered reading of a music stream for the scans that look at it byte by byte
// (the MPEG sync search, the frame walks): the stream is read through
// StreamWrapper in pieces of 64 KB, so a search costs one locked read per piece
// instead of one per byte position.
#pragma once

#include <cstdint>
#include <vector>

#include "qpStreams.h"

class TStreamWindow {
public:
  explicit TStreamWindow(TStream& stream);

  // Copies up to count bytes (at most 4096) from an absolute position into out;
  // returns how many there were (fewer at the end of the stream).
  int32_t Peek(int64_t position, uint8_t* out, int32_t count);
  // The first position from `from` on, before `end`, where 4 bytes that pass
  // IsFrameHeader start; -1 when there is none.
  int64_t FindFrameHeader(int64_t from, int64_t end);
  // The frame size of a frame header at a position, 0 when there is none.
  uint32_t FrameSizeAt(int64_t position);

private:
  // Makes the window hold [position, position + count) when the stream has it.
  void Load(int64_t position, int32_t count);

  TStream& FStream;
  std::vector<uint8_t> FBuffer;
  int64_t FStart = 0;
  int32_t FCount = 0;
};
