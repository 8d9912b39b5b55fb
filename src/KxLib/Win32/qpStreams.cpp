/*
 * Moves bytes and typed values through the virtual Read and Write of a stream, and implements the
 * streams that live in memory. A derived stream supplies the transfers and gets the conversions
 * from TStream. TInMemoryStream keeps 0 <= FPosition <= FSize <= capacity between calls, and its
 * copies rely on that instead of checking their own side again. Writes and copies get room through
 * Grow, which follows the growth rule, while SetSize allocates the exact size; both end in
 * Reallocate.
 */
#include "qpStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

// A negative offset is refused before the cast to size_t, which would turn it into a huge index.
// With 10 bytes, offset 8 and count 5 the result is 2.
int32_t BufferRoom(size_t bufferSize, int32_t offset, int32_t count) {
  if (offset < 0 || count <= 0 || static_cast<size_t>(offset) >= bufferSize) return 0;
  return static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), bufferSize - static_cast<size_t>(offset)));
}

// --- TStream -----------------------------------------------------------------

void TStream::Clear() {
  // Rewinding first means the position never lies beyond the end while the size drops to 0.
  SetPosition(0);
  SetSize(0);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  int64_t result = 0;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[StreamCopyChunk]);
  TByteSpan piece(buffer.get(), StreamCopyChunk);
  while (count > 0) {
    // A read shorter than asked does not end the copy; only 0 or less does, so a source may
    // deliver in small portions.
    int32_t read = source.Read(piece, 0, static_cast<int32_t>(std::min<int64_t>(count, StreamCopyChunk)));
    if (read <= 0) break;
    count -= read;
    int32_t written = Write(piece, 0, read);
    result += written;
    // The piece has already left the source here, so after this error the source stands further on
    // than the bytes stored.
    if (written != read) throw EStreamWriteError();
  }
  return result;
}

void TStream::LoadFromStream(TStream& source) {
  Clear();
  int64_t saved = source.GetPosition();
  // Shared by the normal and the failing way out, so both leave the two positions alike.
  auto restore = [&] {
    source.SetPosition(saved);
    SetPosition(0);
  };
  try {
    source.SetPosition(0);
    int64_t size = source.GetSize();
    if (size == StreamSizeUnknown) {
      // Without a size there is nothing to check the copy against: what arrives until the source
      // runs dry counts as the whole.
      CopyFrom(source, std::numeric_limits<int64_t>::max());
    } else {
      // Setting the size first lets an in-memory target allocate once; the copy then overwrites
      // the zeros from position 0.
      SetSize(size);
      if (CopyFrom(source, size) != size) throw EStreamError();
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// The position is not put back after a short read, so a caller that catches the error can't simply
// read the same value again.
void TStream::ReadExactly(uint8_t* bytes, int32_t count) {
  if (Read(TByteSpan(bytes, static_cast<size_t>(count)), 0, count) != count) throw EStreamReadError();
}

void TStream::WriteExactly(const uint8_t* bytes, int32_t count) {
  if (Write(TConstByteSpan(bytes, static_cast<size_t>(count)), 0, count) != count) throw EStreamWriteError();
}

int32_t TStream::ReadBytes(TByteSpan buffer, int32_t count) { return Read(buffer, 0, count); }

uint8_t TStream::ReadByte() {
  uint8_t b;
  ReadExactly(&b, 1);
  return b;
}

char TStream::ReadChar() { return static_cast<char>(ReadByte()); }

uint16_t TStream::ReadWord() {
  uint8_t b[2];
  ReadExactly(b, 2);
  // The bytes 12 34 (hex) give 0x3412 here and 0x1234 in ReadWordBE.
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint16_t TStream::ReadWordBE() {
  uint8_t b[2];
  ReadExactly(b, 2);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

int16_t TStream::ReadSmallIntBE() { return static_cast<int16_t>(ReadWordBE()); }

uint32_t TStream::ReadCardinal() { return static_cast<uint32_t>(ReadInteger()); }

uint32_t TStream::ReadCardinalBE() {
  uint8_t b[4];
  ReadExactly(b, 4);
  // Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or
  // more would be shifted into the sign bit.
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

int32_t TStream::ReadInteger() {
  uint8_t b[4];
  ReadExactly(b, 4);
  return BytesToInt32(b);
}

int64_t TStream::ReadInt64() {
  uint8_t b[8];
  ReadExactly(b, 8);
  return BytesToInt64(b);
}

float TStream::ReadSingle() {
  uint8_t b[4];
  ReadExactly(b, 4);
  return BytesToSingle(b);
}

namespace {

// The 0-based start and the count of a 1-based range of a string of length
// length, with the index below 1 taken as 1 and the count cut at the end.
int32_t RangeInString(size_t length, int32_t& index, int32_t count) {
  // The corrected index goes back to the caller, which derives its offset from it. For length 10,
  // index 8 and count 5 the result is 3; an index past the end gives 0.
  if (index < 1) index = 1;
  int64_t left = static_cast<int64_t>(length) - (index - 1);
  return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, left)));
}

constexpr int32_t AnsiReadPiece = 2048;
constexpr int32_t WidePieceBytes = 1024;

}  // namespace

// Reads straight into the string's own characters. The string is never lengthened, so the caller
// must size it beforehand.
int32_t TStream::ReadAnsiChars(AnsiString& text, int32_t index, int32_t count) {
  count = RangeInString(text.size(), index, count);
  TByteSpan target(reinterpret_cast<uint8_t*>(text.data()), text.size());
  int32_t offset = index - 1, done = 0;
  while (done < count) {
    int32_t want = std::min(count - done, AnsiReadPiece);
    int32_t got = Read(target, offset + done, want);
    if (got > 0) done += got;
    // A short piece is taken as the end of the data, unlike in CopyFrom, which asks again.
    if (got != want) break;
  }
  return done;
}

int32_t TStream::ReadWideChars(WideString& text, int32_t index, int32_t count) {
  count = RangeInString(text.size(), index, count);
  uint8_t piece[WidePieceBytes];
  int32_t done = 0;
  while (done < count) {
    int32_t want = std::min(count - done, WidePieceBytes / 2) * 2;
    int32_t got = Read(TByteSpan(piece, sizeof(piece)), 0, want);
    // Only whole code units are stored: 5 bytes read give 2 units, and the fifth byte is consumed
    // without being kept.
    int32_t units = std::max(got, 0) / 2;
    for (int32_t i = 0; i < units; ++i)
      text[static_cast<size_t>(index - 1 + done + i)] = static_cast<WideChar>(piece[2 * i] | (piece[2 * i + 1] << 8));
    done += units;
    if (got != want) break;
  }
  return done;
}

int32_t TStream::WriteBytes(TConstByteSpan buffer, int32_t count) { return Write(buffer, 0, count); }

void TStream::WriteByte(uint8_t value) { WriteExactly(&value, 1); }

void TStream::WriteWideChar(WideChar value) { WriteWord(static_cast<uint16_t>(value)); }

void TStream::WriteWord(uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  WriteExactly(b, 2);
}

void TStream::WriteInteger(int32_t value) {
  uint8_t b[4];
  Int32ToBytes(value, b);
  WriteExactly(b, 4);
}

void TStream::WriteSingle(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // Sent as the integer with the same bits, so a single gets the same byte order as WriteInteger.
  WriteInteger(static_cast<int32_t>(bits));
}

void TStream::WriteAnsiChars(const AnsiString& text, int32_t index, int32_t count) {
  // The sum is formed in 64 bits because index and count together may exceed the 32-bit range.
  KX_ASSERT_MSG(index >= 1 && count >= 0 && static_cast<int64_t>(index) - 1 + count <= static_cast<int64_t>(text.size()),
                "WriteAnsiChars: range outside the string");
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + (index - 1);
  for (int32_t done = 0; done < count; done += WidePieceBytes)
    WriteExactly(bytes + done, std::min(count - done, WidePieceBytes));
}

void TStream::WriteAnsiString(const AnsiString& text) {
  WriteAnsiChars(text, 1, static_cast<int32_t>(text.size()));
}

void TStream::WriteWideChars(const WideString& text, int32_t index, int32_t count) {
  KX_ASSERT_MSG(index >= 1 && count >= 0 && static_cast<int64_t>(index) - 1 + count <= static_cast<int64_t>(text.size()),
                "WriteWideChars: range outside the string");
  uint8_t piece[WidePieceBytes];
  // 1300 units go out as 512, 512 and 276. If a later piece fails, the earlier ones are already in
  // the stream.
  for (int32_t done = 0; done < count; done += WidePieceBytes / 2) {
    int32_t units = std::min(count - done, WidePieceBytes / 2);
    for (int32_t i = 0; i < units; ++i) {
      WideChar c = text[static_cast<size_t>(index - 1 + done + i)];
      piece[2 * i] = static_cast<uint8_t>(c);
      piece[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    WriteExactly(piece, units * 2);
  }
}

void TStream::WriteWideString(const WideString& text) {
  WriteWideChars(text, 1, static_cast<int32_t>(text.size()));
}

// --- In-memory streams ---------------------------------------------------------

int64_t GrownCapacity(int64_t capacity, int64_t needed) {
  // Refusing larger needs up front also bounds the result: doubling stops below twice the limit,
  // which still fits in 32 bits. From 0, a need of 100 goes through 16, 32 and 48 to 112.
  if (needed > MaxMemoryStreamSize) return -1;
  while (capacity < needed) {
    if (capacity <= 32)
      capacity += 16;
    else if (capacity <= 256)
      capacity += 64;
    else
      capacity *= 2;
  }
  return capacity;
}

template <class TStore>
void TInMemoryStream<TStore>::Dispose() {
  // The buffer is given back before the base class does its own part of the disposal.
  Clear();
  TStream::Dispose();
}

bool TStreamBuffer::Resize(size_t capacity) {
  if (capacity == 0) {
    // Zero is handled apart because what realloc does with a size of 0 differs between C
    // libraries.
    FData.reset();
  } else {
    // On failure realloc leaves the old block as it was.
    auto* grown = static_cast<uint8_t*>(std::realloc(FData.get(), capacity));
    if (!grown) return false;
    (void)FData.release();
    // The old pointer had to be released, not freed: after a successful realloc the old block is
    // no longer ours, and freeing it again would corrupt the heap.
    FData.reset(grown);
  }
  FSize = capacity;
  return true;
}

template <class TStore>
bool TInMemoryStream<TStore>::Reallocate(int64_t capacity) {
  // The string reports a failed allocation by exception, the byte buffer by its result; both
  // become false, so callers have one kind of failure to handle.
  if constexpr (std::is_same_v<TStore, AnsiString>) {
    try {
      FData.resize(static_cast<size_t>(capacity));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  } else {
    return FData.Resize(static_cast<size_t>(capacity));
  }
}

template <class TStore>
bool TInMemoryStream<TStore>::Grow(int64_t needed) {
  int64_t capacity = GrownCapacity(static_cast<int64_t>(FData.size()), needed);
  if (capacity < 0) return false;
  return capacity == static_cast<int64_t>(FData.size()) || Reallocate(capacity);
}

template <class TStore>
void TInMemoryStream<TStore>::SetPosition(int64_t position) {
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(position, 0, FSize));
}

template <class TStore>
void TInMemoryStream<TStore>::SetSize(int64_t size) {
  if (size <= 0) {
    Clear();
    return;
  }
  if (size > MaxMemoryStreamSize) throw EStreamError();
  if (FSize < size) {
    // The capacity becomes exactly size, even if growth had left more. As size is above FSize
    // here, no content is cut off.
    if (!Reallocate(size)) throw EStreamError();
    // Needed for either store: the buffer leaves new bytes as they are, and room beyond FSize may
    // hold remains of earlier, longer content.
    std::memset(Bytes() + FSize, 0, static_cast<size_t>(size - FSize));
  }
  FSize = static_cast<int32_t>(size);
  if (FPosition > FSize) FPosition = FSize;
}

template <class TStore>
void TInMemoryStream<TStore>::Clear() {
  // Swapping with a fresh store frees the memory when the temporary dies; merely emptying a string
  // could keep its allocation.
  TStore().swap(FData);
  FSize = 0;
  FPosition = 0;
}

// The fallback names TStream::CopyFrom explicitly, since the plain virtual call would lead back
// here for a source of unknown size. The bytes already copied are added to what it returns.
template <class TStore>
int64_t TInMemoryStream<TStore>::CopyInPieces(TStream& source, int64_t count, bool wholeRoom) {
  int64_t result = 0;
  while (count > 0) {
    int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, StreamCopyChunk));
    // Near the size limit (or out of memory) a whole piece may not fit where
    // the bytes still to come would: the chunked copy's writes decide exactly.
    if (!Grow(static_cast<int64_t>(FPosition) + piece)) return result + TStream::CopyFrom(source, count);
    // From an empty stream the first growth for 32768 bytes gives a capacity of 38912, and this
    // read then asks for all of it.
    if (wholeRoom) piece = static_cast<int32_t>(std::min<int64_t>(count, Capacity() - FPosition));
    const int32_t read = source.Read(TByteSpan(Bytes(), FData.size()), FPosition, piece);
    if (read <= 0) break;
    FPosition += read;
    FSize = std::max(FSize, FPosition);
    count -= read;
    result += read;
  }
  return result;
}

// A negative source size selects the piecewise copy, where running dry is normal; with a known
// size the same shortage is an error.
template <class TStore>
int64_t TInMemoryStream<TStore>::CopyFrom(TStream& source, int64_t count) {
  int64_t sourceSize = source.GetSize();
  if (sourceSize < 0) return CopyInPieces(source, count, false);
  count = std::min(count, sourceSize - source.GetPosition());
  if (count <= 0) return 0;
  // Grow refuses anything above the size limit, so the count fits in 32 bits from here on.
  if (!Grow(FPosition + count)) throw EStreamError();
  int32_t read = source.Read(TByteSpan(Bytes(), FData.size()), FPosition, static_cast<int32_t>(count));
  // The bytes read stay; the position moves only when the copy succeeded.
  if (read > 0) FSize = std::max(FSize, FPosition + read);
  if (read != count) throw EStreamReadError();
  FPosition += read;
  return read;
}

template <class TStore>
int64_t TInMemoryStream<TStore>::ReadToEnd(TStream& source) {
  return CopyInPieces(source, std::numeric_limits<int64_t>::max(), true);
}

template <class TStore>
int32_t TInMemoryStream<TStore>::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  // At the end of the data the remaining count is 0, BufferRoom returns 0 and nothing is touched.
  int32_t n = BufferRoom(buffer.size(), offset, std::min(count, FSize - FPosition));
  if (n <= 0) return 0;
  std::memcpy(buffer.data() + offset, Bytes() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

template <class TStore>
int32_t TInMemoryStream<TStore>::Write(TConstByteSpan buffer, int32_t offset, int32_t count) {
  int32_t n = BufferRoom(buffer.size(), offset, count);
  if (n <= 0) return 0;
  int64_t end = static_cast<int64_t>(FPosition) + n;
  // Overwriting within the present size needs no growth. Checking before the copy is what leaves
  // the stream unchanged on failure.
  if (end > FSize && !Grow(end)) return 0;
  std::memcpy(Bytes() + FPosition, buffer.data() + offset, static_cast<size_t>(n));
  FPosition = static_cast<int32_t>(end);
  if (FSize < FPosition) FSize = FPosition;
  return n;
}

// The member templates are defined only in this source, so a further store type needs its
// instantiation here and its extern declaration in the header.
template class TInMemoryStream<TStreamBuffer>;
template class TInMemoryStream<AnsiString>;

// Works on its own copy of the text, positioned at 0. Characters beyond MaxMemoryStreamSize are
// not counted in the size.
TStringStream::TStringStream(const AnsiString& text) : TInMemoryStream<AnsiString>() {
  FData = text;
  FSize = static_cast<int32_t>(std::min<size_t>(text.size(), MaxMemoryStreamSize));
}
