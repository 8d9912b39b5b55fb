/*
 * Moves bytes through a stream that wraps another, either confined to a window of it or XORed with
 * a repeating key. Neither wrapper stores a position: both derive it from the wrapped stream at
 * each call, so moving that stream directly moves them too. Window reads and writes share one loop
 * that measures the room left, moves a piece and reports it, while the bulk copy loops through a
 * buffer of its own.
 */
#include "kxStreamUtils.h"

#include <algorithm>

namespace {
constexpr int32_t CallbackChunk = 256;
}

// --- TPartialStream ------------------------------------------------------------

TPartialStream::TPartialStream(TStream* source, int64_t offset, int64_t size, bool ownsSource)
    : FSource(source), FOwnsSource(false), FOffset(offset), FSize(size) {
  KX_ASSERT_MSG(source != nullptr, "TPartialStream: no source");
  int64_t sourceSize = source->GetSize();
  // Subtracting avoids an overflow of offset + size: with a source of 100 bytes and size 30,
  // offsets up to 70 pass.
  if (offset < 0 || size < 0 || sourceSize < 0 || offset > sourceSize - size)
    throw EStreamError(SInsufficientSourceSize);
  SetCallback(0, nullptr);
  SetPosition(0);
  // Taken last, so a throw above leaves the source with the caller.
  FOwnsSource = ownsSource;
}

void TPartialStream::Dispose() {
  if (FOwnsSource) FreeAndNil(FSource);
  FSource = nullptr;
  TStream::Dispose();
}

void TPartialStream::SetCallback(int32_t chunkSize, TPartialStreamCallback callback) {
  FCallback = std::move(callback);
  if (!FCallback)
    FChunkSize = StreamCopyChunk;
  else
    FChunkSize = chunkSize <= 0 ? CallbackChunk : std::min(chunkSize, CallbackChunk);
  // Emptying the buffer makes CopyFrom size it anew for the new piece length.
  FChunk.clear();
}

void TPartialStream::Notify() {
  if (FCallback) FCallback(*this);
}

int64_t TPartialStream::GetPosition() { return FSource->GetPosition() - FOffset; }

void TPartialStream::SetPosition(int64_t position) {
  if (position < 0 || position > FSize) throw EStreamError(SIncorrectPosition);
  FSource->SetPosition(FOffset + position);
}

void TPartialStream::SetSize(int64_t) { throw EStreamError(SStreamCannotBeResized); }

int64_t TPartialStream::LeftInWindow() {
  int64_t position = GetPosition();
  // Another user of the source may have left it outside the window; the position is then negative
  // or past the end, and nothing may move.
  return position >= 0 && position < FSize ? FSize - position : 0;
}

template <class TMove>
int32_t TPartialStream::Transfer(int32_t offset, int32_t wanted, TMove move) {
  int32_t remaining = wanted;
  while (remaining > 0) {
    // Measured anew for each piece, since the move and the callback can both shift the source.
    int64_t left = LeftInWindow();
    if (left <= 0) break;
    int32_t piece = static_cast<int32_t>(std::min<int64_t>({left, remaining, FChunkSize}));
    int32_t moved = move(offset, piece);
    // Reported before the result is tested, so a piece that moved nothing also reaches the
    // callback.
    Notify();
    if (moved <= 0) break;
    offset += moved;
    remaining -= moved;
  }
  return wanted - remaining;
}

int32_t TPartialStream::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  return Transfer(offset, BufferRoom(buffer.size(), offset, count),
                  [&](int32_t at, int32_t piece) { return FSource->Read(buffer, at, piece); });
}

int32_t TPartialStream::Write(TConstByteSpan buffer, int32_t offset, int32_t count) {
  return Transfer(offset, BufferRoom(buffer.size(), offset, count),
                  [&](int32_t at, int32_t piece) { return FSource->Write(buffer, at, piece); });
}

int64_t TPartialStream::CopyFrom(TStream& other, int64_t count) {
  count = std::min(count, LeftInWindow());
  if (count > 0 && FChunk.size() != static_cast<size_t>(FChunkSize)) FChunk.resize(static_cast<size_t>(FChunkSize));
  int64_t result = 0;
  while (count > 0) {
    int32_t got = other.Read(FChunk, 0, static_cast<int32_t>(std::min<int64_t>(count, FChunkSize)));
    if (got <= 0) break;
    // Each piece is reported twice, after the read and after the write: 600 bytes in full pieces
    // of 256 go as 256, 256 and 88 with six calls.
    Notify();
    int32_t put = FSource->Write(FChunk, 0, got);
    if (put != got) throw EStreamWriteError();
    Notify();
    result += put;
    count -= got;
  }
  return result;
}

// --- TCryptStream ----------------------------------------------------------------

TCryptStream::TCryptStream(TStream* inner, const AnsiString& key, bool ownsInner)
    : FInner(inner), FOwnsInner(ownsInner), FKey(key) {
  KX_ASSERT_MSG(inner != nullptr, "TCryptStream: no inner stream");
  KX_ASSERT_MSG(!key.empty(), "TCryptStream: empty key");
}

void TCryptStream::Dispose() {
  if (FOwnsInner) FreeAndNil(FInner);
  FInner = nullptr;
  TStream::Dispose();
}

size_t TCryptStream::KeyIndex() {
  int64_t length = static_cast<int64_t>(FKey.size());
  // The second modulo brings a negative position into range: with a key of 5 bytes, position -2
  // gives index 3.
  return static_cast<size_t>(((FInner->GetPosition() % length) + length) % length);
}

void TCryptStream::Apply(uint8_t* bytes, int32_t count, size_t k) const {
  const auto* key = reinterpret_cast<const uint8_t*>(FKey.data());
  const size_t length = FKey.size();
  for (int32_t i = 0; i < count; ++i) {
    bytes[i] ^= key[k];
    if (++k == length) k = 0;
  }
}

int32_t TCryptStream::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  KX_ASSERT_MSG(offset >= 0 && static_cast<size_t>(offset) < buffer.size(), "TCryptStream.Read: offset outside the buffer");
  // Taken before the read advances the position, because the first byte read belongs to the old
  // one.
  size_t k = KeyIndex();
  int32_t read = FInner->Read(buffer, offset, BufferRoom(buffer.size(), offset, count));
  if (read <= 0) return read;
  Apply(buffer.data() + offset, read, k);
  return read;
}

int32_t TCryptStream::Write(TConstByteSpan buffer, int32_t offset, int32_t count) {
  KX_ASSERT_MSG(offset >= 0 && static_cast<size_t>(offset) < buffer.size(), "TCryptStream.Write: offset outside the buffer");
  int32_t n = BufferRoom(buffer.size(), offset, count);
  if (n <= 0) return 0;
  TBytes copy(buffer.begin() + offset, buffer.begin() + offset + n);
  Apply(copy.data(), n, KeyIndex());
  return FInner->Write(copy, 0, n);
}
