/*
 * Keeps sound bytes packed at the start of one heap block, with FCount dividing them from the free
 * space. A writer makes room with EnsureFree, fills from Tail and then calls Commit; Consume takes
 * bytes from the front and moves the rest down. Growing may move the block, so a pointer from Data
 * or Tail must be fetched again afterwards.
 */
#include "LocalBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "StreamWrapper.h"
#include "qpExceptions.h"

namespace {
// No converter needs more than a few seconds of sound at once.
constexpr uint64_t MaxBufferCapacity = 256u << 20;
}  // namespace

void TLocalBuffer::Dispose() {
  std::free(FMemory);
  FMemory = nullptr;
  FCapacity = FCount = 0;
  TCommonObject::Dispose();
}

void TLocalBuffer::Grow(uint32_t n) {
  // Added in 64 bits so that a huge n cannot wrap round and pass the limit check.
  uint64_t capacity = static_cast<uint64_t>(FCapacity) + n;
  if (capacity > MaxBufferCapacity) throw EOutOfMemory("Sound buffer too large");
  auto* memory = static_cast<uint8_t*>(std::realloc(FMemory, static_cast<size_t>(std::max<uint64_t>(capacity, 1))));
  if (memory == nullptr) throw EOutOfMemory("Out of memory");
  // Stored only after the null check: a failed realloc leaves the old block and its contents
  // valid.
  FMemory = memory;
  FCapacity = static_cast<uint32_t>(capacity);
}

void TLocalBuffer::EnsureFree(uint32_t n) {
  if (FreeSpace() < n) Grow(n - FreeSpace());
}

bool TLocalBuffer::ReadFrom(TStream& stream, int64_t limit) {
  // limit is a stream position, not a length: at position 900 with limit 1,000, at most 100 bytes
  // are read.
  int64_t room = limit - StreamWrapper->GetPosition(stream);
  if (room < 0) return false;
  int32_t want = static_cast<int32_t>(std::min<int64_t>({room, FreeSpace(), INT32_MAX}));
  int32_t got = want > 0 ? StreamWrapper->Read(stream, Tail(), want) : 0;
  if (got <= 0) return false;
  FCount += static_cast<uint32_t>(got);
  return true;
}

bool TLocalBuffer::AppendFrom(TLocalBuffer& other) {
  KX_ASSERT_MSG(other.FCount <= FreeSpace(), "Buffer overrun");
  uint32_t n = other.FCount;
  if (n > 0) std::memcpy(Tail(), other.FMemory, n);
  FCount += n;
  other.FCount = 0;
  return n > 0;
}

void TLocalBuffer::Consume(uint32_t n) {
  n = std::min(n, FCount);
  if (n == 0) return;
  FCount -= n;
  if (FCount > 0) std::memmove(FMemory, FMemory + n, FCount);
}

void TLocalBuffer::Commit(uint32_t n) {
  KX_ASSERT_MSG(n <= FreeSpace(), "Buffer overrun");
  FCount += n;
}

void TLocalBuffer::PadTo(uint32_t n) {
  if (FCount >= n) return;
  EnsureFree(n - FCount);
  std::memset(Tail(), Format.wBitsPerSample == 8 ? 128 : 0, n - FCount);
  FCount = n;
}
