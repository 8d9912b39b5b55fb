// The byte-stream abstraction of the library and its two in-memory streams.
//
// A stream has a signed 64-bit position and size (-1 when the size cannot be
// told). Read and Write move up to Count bytes between the stream and a caller's
// buffer from Offset and return the number moved; no stream ever touches a byte
// outside the buffer it is given, whatever Offset and Count say. The typed
// readers and writers raise EStreamReadError / EStreamWriteError on a short
// transfer; strings are written without a length or a terminator.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "qpTypes.h"

KX_COMMON_EXCEPTION(EStreamError, TCommonException);
KX_COMMON_EXCEPTION(EStreamReadError, EStreamError);
KX_COMMON_EXCEPTION(EStreamWriteError, EStreamError);
KX_COMMON_EXCEPTION(EStreamSeekError, EStreamError);

// A caller's buffer: its size() - 1 is the highest valid index.
using TByteSpan = std::span<uint8_t>;
using TConstByteSpan = std::span<const uint8_t>;

// The size a stream reports when it cannot tell its size.
inline constexpr int64_t StreamSizeUnknown = -1;
// The piece size of the chunked copy.
inline constexpr int32_t StreamCopyChunk = 32768;

// How many of count bytes fit into a buffer of bufferSize bytes from offset: 0
// when offset lies outside the buffer or count is 0 or less.
int32_t BufferRoom(size_t bufferSize, int32_t offset, int32_t count);

class TStream : public TCommonObject {
public:
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t size) = 0;
  // Empties this stream and copies the whole of source into it from source's
  // start; source's position is restored and this stream rewound, also on failure.
  virtual void LoadFromStream(TStream& source);
  virtual void Clear();
  // Copies up to count bytes from source's position in pieces of 32 KB; returns
  // the number written. A short write raises EStreamWriteError.
  virtual int64_t CopyFrom(TStream& source, int64_t count);
  virtual int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) = 0;
  virtual int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) = 0;

  // Typed readers: little-endian unless named BE; a short read raises EStreamReadError.
  int32_t ReadBytes(TByteSpan buffer, int32_t count);  // no error on a short read
  uint8_t ReadByte();
  char ReadChar();
  uint16_t ReadWord();
  uint16_t ReadWordBE();
  int16_t ReadSmallIntBE();
  uint32_t ReadCardinal();
  uint32_t ReadCardinalBE();
  int32_t ReadInteger();
  int64_t ReadInt64();
  float ReadSingle();
  // Fill an existing string in place from the 1-based index (below 1 means 1),
  // count cut at the string's end; return the bytes / whole code units read,
  // without an error on a short read.
  int32_t ReadAnsiChars(AnsiString& text, int32_t index, int32_t count);
  int32_t ReadWideChars(WideString& text, int32_t index, int32_t count);

  // Typed writers: a short write raises EStreamWriteError.
  int32_t WriteBytes(TConstByteSpan buffer, int32_t count);  // no error on a short write
  void WriteByte(uint8_t value);
  void WriteWideChar(WideChar value);
  void WriteWord(uint16_t value);
  void WriteInteger(int32_t value);
  void WriteSingle(float value);
  // Count characters from the 1-based index, which must lie within the string.
  void WriteAnsiChars(const AnsiString& text, int32_t index, int32_t count);
  void WriteAnsiString(const AnsiString& text);
  void WriteWideChars(const WideString& text, int32_t index, int32_t count);
  void WriteWideString(const WideString& text);

private:
  void ReadExactly(uint8_t* bytes, int32_t count);
  void WriteExactly(const uint8_t* bytes, int32_t count);
};

// Largest buffer an in-memory stream can hold.
inline constexpr int32_t MaxMemoryStreamSize = 0x1FFFFFFE;

// The capacity the growth rule gives for a needed size: from capacity, 16 more
// up to 32, 64 more up to 256, else doubled, until it holds needed. -1 when
// needed exceeds MaxMemoryStreamSize.
int64_t GrownCapacity(int64_t capacity, int64_t needed);

// Size, position and growth of a stream held in a byte store (a byte array or an
// 8-bit string, whose length is the capacity).
template <class TStore>
class TInMemoryStream : public TStream {
public:
  int64_t GetPosition() override { return FPosition; }
  // Clamped to 0 .. size.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSize; }
  // 0 or less clears; growing sets the buffer to exactly the new size, the new
  // bytes 0. A size
  // beyond MaxMemoryStreamSize, or one that cannot be allocated, raises EStreamError.
  void SetSize(int64_t size) override;
  void Clear() override;
  // From a source of known size: cut to what the source holds from its
  // position, then read once straight into the buffer. A failed growth raises
  // EStreamError, a short read EStreamReadError (the bytes read stay, the
  // position is left where it was). From a source of unknown size: as the
  // chunked copy, reading each 32 KB piece straight into the buffer.
  int64_t CopyFrom(TStream& source, int64_t count) override;
  // Everything source gives from its position until its Read gives 0, read
  // straight into the buffer from this stream's position, each read filling
  // the room the growth rule gave: a producer such as an inflater then works
  // in large pieces. Returns the bytes read; the position ends after them. A
  // buffer that cannot grow raises EStreamWriteError.
  int64_t ReadToEnd(TStream& source);
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
  // Returns 0 and leaves the stream unchanged when the buffer cannot grow.
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override;

  int32_t Capacity() const { return static_cast<int32_t>(FData.size()); }
  const uint8_t* Memory() const { return reinterpret_cast<const uint8_t*>(FData.data()); }

protected:
  void Dispose() override;
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(FData.data()); }
  // Applies the growth rule for the needed size; false when it cannot grow.
  bool Grow(int64_t needed);
  // Sets the capacity, keeping the bytes that fit; false when allocation fails.
  bool Reallocate(int64_t capacity);
  // The chunked copy without its buffer, in 32 KB pieces or (wholeRoom) in
  // pieces of the room left after each growth: a short write raises
  // EStreamWriteError.
  int64_t CopyInPieces(TStream& source, int64_t count, bool wholeRoom);

  int32_t FSize = 0;
  int32_t FPosition = 0;
  TStore FData;
};

// The byte store of TMemoryStream: its size is the capacity. New bytes are left
// as they are: growth fills the buffer by writing, so zeroing it first would be
// a wasted pass over the memory. The bytes live in a C heap block, so growth is
// a realloc: the heap extends the block in place (or remaps it) where it can,
// instead of copying it and touching fresh memory at every doubling.
class TStreamBuffer {
public:
  uint8_t* data() const { return FData.get(); }
  size_t size() const { return FSize; }
  void swap(TStreamBuffer& other) noexcept {
    FData.swap(other.FData);
    std::swap(FSize, other.FSize);
  }
  // Sets the capacity, keeping the bytes that fit; false when allocation fails.
  bool Resize(size_t capacity);

private:
  struct TFree {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, TFree> FData;
  size_t FSize = 0;
};

class TMemoryStream : public TInMemoryStream<TStreamBuffer> {};

class TStringStream : public TInMemoryStream<AnsiString> {
public:
  explicit TStringStream(const AnsiString& text);
};

extern template class TInMemoryStream<TStreamBuffer>;
extern template class TInMemoryStream<AnsiString>;
