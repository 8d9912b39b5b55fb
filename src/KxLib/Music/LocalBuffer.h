// A growable byte buffer of sound data with the wave format of its contents:
// the input and output buffers of the converters. It grows and never shrinks
// during its life; the valid bytes are at its start.
#pragma once

#include <cstdint>

#include "MusicTypes.h"
#include "qpStreams.h"

class TLocalBuffer : public TCommonObject {
public:
  // Capacity 0: allocate n bytes; otherwise grow by n, keeping the contents.
  // EOutOfMemory when the memory cannot be had or would pass 256 MB.
  void Grow(uint32_t n);
  // Grows by the shortfall when fewer than n bytes are free.
  void EnsureFree(uint32_t n);
  uint32_t FreeSpace() const { return FCapacity - FCount; }
  // Reads up to the free space, but not past limit, from the stream's position
  // (through StreamWrapper). False when the position is past limit or nothing was read.
  bool ReadFrom(TStream& stream, int64_t limit);
  // Moves all of other's bytes to the tail; there must be room for them.
  // Whether any byte moved.
  bool AppendFrom(TLocalBuffer& other);
  // Removes min(n, count) bytes from the front.
  void Consume(uint32_t n);
  // Counts n more bytes written at the tail.
  void Commit(uint32_t n);
  // Empties the buffer (the memory stays).
  void Clear() { FCount = 0; }
  // Writes silence of the contents' format (128 for 8 bits, else 0) from the
  // tail until the buffer holds n bytes, growing it as needed.
  void PadTo(uint32_t n);

  uint8_t* Data() { return FMemory; }
  uint8_t* Tail() { return FMemory + FCount; }
  uint32_t Capacity() const { return FCapacity; }
  uint32_t Count() const { return FCount; }
  TWaveFormatEx Format = {};

protected:
  void Dispose() override;

private:
  uint8_t* FMemory = nullptr;
  uint32_t FCapacity = 0;
  uint32_t FCount = 0;
};
