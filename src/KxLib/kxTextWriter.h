// Text writers: UTF-16 text written to a stream as UTF-16LE or UTF-8, with a
// byte-order mark and a chosen line break, gathered in one 32 KB buffer.
#pragma once

#include <cstdint>

#include "kxTextReader.h"
#include "qpTypes.h"

class TStream;

class TTextWriter : public TCommonObject {
public:
  // The stream is not owned; when it is not null the byte-order mark is written at once.
  explicit TTextWriter(TStream* stream) : FStream(stream) {}
  void AfterConstruction() override;

  TStream* Stream() const { return FStream; }

  virtual void WriteBOM() = 0;
  // Writes what is buffered and forgets the stream, which stays open. When the
  // last write fails the stream is forgotten all the same (and the unwritten
  // bytes with it) and the failure goes on to the caller.
  virtual void Close();
  // WriteString(text, lbCRLF).
  virtual void WriteLine(std::u16string_view text);
  // The text, then the break of kind (none for lbNone).
  virtual void WriteString(std::u16string_view text, uint8_t kind) = 0;
  // WriteBreak(lbCRLF).
  virtual void NewLine();
  virtual void WriteBreak(uint8_t kind) = 0;

protected:
  // Calls Close. A failure of its last write is dropped here: a caller that
  // must know calls Close before freeing the writer.
  void Dispose() override;

  TStream* FStream;
};

// UTF-16LE.
class TUnicodeWriter : public TTextWriter {
public:
  static constexpr int32_t BufferSize = 32768;

  using TTextWriter::TTextWriter;

  void WriteBOM() override;
  void Close() override;
  void WriteString(std::u16string_view text, uint8_t kind) override;
  void WriteBreak(uint8_t kind) override;
  // Writes the buffered bytes and empties the buffer. Without a stream, or when
  // the stream takes fewer bytes, raises EStreamWriteError and keeps the buffer.
  virtual void Flush();

protected:
  // Encodes count units into the buffer.
  virtual void Encode(const WideChar* units, size_t count);
  // Flushes when fewer than room bytes are free.
  void MakeRoom(int32_t room) {
    if (FCount > BufferSize - room) Flush();
  }

  uint8_t FBuffer[BufferSize];
  int32_t FCount = 0;
};

// UTF-8. A surrogate that is not half of a pair is written as its own
// three-byte form, so that every text read can be written (and read back).
class TUTF8Writer : public TUnicodeWriter {
public:
  using TUnicodeWriter::TUnicodeWriter;

  void WriteBOM() override;

protected:
  void Encode(const WideChar* units, size_t count) override;
};
