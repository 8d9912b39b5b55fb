/*
 * Copies a source stream into memory block by block, as far as callers have moved or read, and
 * serves the bytes from there. SetPosition and Read both go through EnsureLoaded before they touch
 * the memory.
 */
#include "CacheStream.h"

#include <algorithm>

TCacheStream::TCacheStream(TPartialStream* source) : FSource(source), FSourceSize(source->GetSize()) {}

void TCacheStream::EnsureLoaded(int64_t upto) {
  if (upto > FSourceSize) throw EAbort("TCacheStream - Out of Source");
  while (FLoaded < upto) {
    const int64_t block = FLoaded;
    TMemoryStream::SetSize(block + BlockSize);
    FSource->SetPosition(block);
    // A source of 5000 bytes loaded up to 4097 reads 4096 and then 904 bytes; FLoaded becomes
    // 8192, past the source's size.
    const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(BlockSize, FSourceSize - block));
    if (FSource->Read(TByteSpan(Bytes() + block, BlockSize), 0, wanted) != wanted) throw EStreamReadError();
    FLoaded = block + BlockSize;
  }
}

void TCacheStream::SetPosition(int64_t position) {
  EnsureLoaded(position);
  TMemoryStream::SetPosition(position);
}

int32_t TCacheStream::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  KX_ASSERT_MSG(offset == 0, "TCacheStream.Read - Offset<>0");
  const int64_t position = GetPosition();
  // At position 4990 of 5000 a count of 100 becomes 10, so EnsureLoaded does not raise.
  count = static_cast<int32_t>(std::clamp<int64_t>(FSourceSize - position, 0, count));
  EnsureLoaded(position + count);
  TMemoryStream::SetPosition(position);  // growing the memory may have moved it
  return TMemoryStream::Read(buffer, 0, count);
}
