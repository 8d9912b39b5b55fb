// Streams over other streams: a window onto a part of a stream with a progress
// callback, and the cipher of the show container's entries.
#pragma once

#include <functional>

#include "qpStreams.h"

inline constexpr const char* SInsufficientSourceSize = "Insufficient Source Size";
inline constexpr const char* SIncorrectPosition = "Incorrect Position";
inline constexpr const char* SStreamCannotBeResized = "Stream Cannot be resized";

// Called with the window after every piece it moves.
using TPartialStreamCallback = std::function<void(TStream& sender)>;

// Size bytes of a source from offset. The window's position is the source's
// position minus the offset, so only one window or reader may use a source at a time.
class TPartialStream : public TStream {
public:
  // Raises EStreamError "Insufficient Source Size" unless 0 <= offset, 0 <= size
  // and offset + size <= source's size; the caller then still owns the source.
  TPartialStream(TStream* source, int64_t offset, int64_t size, bool ownsSource);

  // Without a callback, pieces of 32,768 bytes; with one, pieces of at most 256
  // bytes whatever chunkSize asks (a chunk of 0 or less means 256).
  void SetCallback(int32_t chunkSize, TPartialStreamCallback callback);

  int64_t GetPosition() override;
  // Raises EStreamError "Incorrect Position" outside 0 .. size.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSize; }
  // Raises EStreamError "Stream Cannot be resized".
  void SetSize(int64_t size) override;
  // Writes other's bytes at the window's position, never past the window's end.
  int64_t CopyFrom(TStream& other, int64_t count) override;
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override;

  int32_t ChunkSize() const { return FChunkSize; }
  const TPartialStreamCallback& Callback() const { return FCallback; }

protected:
  void Dispose() override;

private:
  // Bytes the window holds from its position (0 when the source lies outside it).
  int64_t LeftInWindow();
  void Notify();
  // The piece loop of Read and Write: move(offset, piece) moves one piece.
  template <class TMove>
  int32_t Transfer(int32_t offset, int32_t wanted, TMove move);

  TStream* FSource;
  bool FOwnsSource;
  int64_t FOffset;
  int64_t FSize;
  TPartialStreamCallback FCallback;
  int32_t FChunkSize = StreamCopyChunk;
  TBytes FChunk;  // CopyFrom's piece buffer, made on first use
};

// XORs every byte with the key byte of its position in the inner stream (the
// position modulo the key's length), so the same operation enciphers and deciphers.
class TCryptStream : public TStream {
public:
  // Inner must not be null and key must not be empty (assertions).
  TCryptStream(TStream* inner, const AnsiString& key, bool ownsInner);

  int64_t GetPosition() override { return FInner->GetPosition(); }
  void SetPosition(int64_t position) override { FInner->SetPosition(position); }
  int64_t GetSize() override { return FInner->GetSize(); }
  void SetSize(int64_t size) override { FInner->SetSize(size); }
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
  // The caller's buffer stays as it was: a copy is enciphered.
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override;

  TStream* Inner() const { return FInner; }

protected:
  void Dispose() override;

private:
  // The key index of the inner stream's position.
  size_t KeyIndex();
  // XORs count bytes in place from key index k.
  void Apply(uint8_t* bytes, int32_t count, size_t k) const;

  TStream* FInner;
  bool FOwnsInner;
  AnsiString FKey;
};
