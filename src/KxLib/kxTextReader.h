// Text readers: a byte stream that holds text, decoded into UTF-16 by the kind
// its byte-order mark names, and the line reader built on them.
//
// The reader registry tries the kinds in the order they were registered: at
// start UTF-16LE (FF FE), UTF-16BE (FE FF) and UTF-8 (EF BB BF), then the ANSI
// reader of kxAnsiReader, which reads anything else.
#pragma once

#include <cstdint>

#include "kxParser.h"
#include "qpTypes.h"

class TStream;
class TTextReader;

// Malformed UTF-8 or UTF-16.
KX_COMMON_EXCEPTION(EInvalidChar, TCommonException);
// A position that does not belong to the reader it is given to.
KX_COMMON_EXCEPTION(EIncorrectPositionValue, TCommonException);

// A place in a text: the number of units delivered before it.
class TTextPosition : public TCommonObject {
public:
  explicit TTextPosition(int64_t charIndex) : FCharIndex(charIndex) {}
  int64_t CharIndex() const { return FCharIndex; }

private:
  int64_t FCharIndex;
};

// A place in a text of a UTF reader: where decoding resumes in the stream and
// how many units to skip from there (1 when the place lies between the two
// halves of a supplementary character).
class TUnicodeTextPosition : public TTextPosition {
public:
  TUnicodeTextPosition(int64_t charIndex, const TTextReader* reader, int64_t streamPosition, int32_t pending)
      : TTextPosition(charIndex), FReader(reader), FStreamPosition(streamPosition), FPending(pending) {}
  const TTextReader* Reader() const { return FReader; }
  int64_t StreamPosition() const { return FStreamPosition; }
  int32_t Pending() const { return FPending; }

private:
  const TTextReader* FReader;
  int64_t FStreamPosition;
  int32_t FPending;
};

// A kind of reader: its detector (which may read the byte-order mark) and its maker.
struct TTextReaderClass {
  const char* Name;
  // Whether the stream holds text of this kind at its position; false for null.
  bool (*CanRead)(TStream* stream);
  TTextReader* (*Create)(TStream* stream);
};

class TTextReader : public TCommonObject {
public:
  // The stream is not owned.
  explicit TTextReader(TStream* stream) : FStream(stream) {}

  TStream* Stream() const { return FStream; }
  // Units delivered so far.
  int64_t CharIndex() const { return FCharIndex; }

  // Stores decoded units into text from the 1-based index on (at most to the
  // end of text) and returns their number: fewer than count only at the end of
  // the stream. An index outside text is an assertion failure.
  virtual int32_t ReadChars(WideString& text, int32_t index, int32_t count) = 0;
  // Reads and discards up to count units; the number skipped.
  virtual int32_t Skip(int32_t count);
  // Where the reader stands now (owned by the caller).
  virtual TOwned<TTextPosition> GetPosition() = 0;
  // Moves the reader to a position it gave out.
  virtual void SetPosition(const TTextPosition& position) = 0;

protected:
  // Moves the stream to position; EStreamSeekError when it does not get there.
  void SeekStream(int64_t position);
  // The count of ReadChars cut to the room of text from index; an index
  // outside text is an assertion failure.
  static int32_t RoomFor(const WideString& text, int32_t index, int32_t count);

  TStream* FStream;
  int64_t FCharIndex = 0;
};

// UTF-16LE, and the byte buffer shared by the UTF readers.
class TUnicodeReader : public TTextReader {
public:
  static const TTextReaderClass Class;
  static constexpr int32_t BufferSize = 32768;

  // Decoding starts at the stream's position (just after the byte-order mark).
  explicit TUnicodeReader(TStream* stream);

  int32_t ReadChars(WideString& text, int32_t index, int32_t count) override;
  TOwned<TTextPosition> GetPosition() override;
  // A foreign position raises EIncorrectPositionValue; a stream that does not
  // reach the position raises EStreamSeekError.
  void SetPosition(const TTextPosition& position) override;

protected:
  // Stores up to count units decoded from the buffer into text from index; a
  // sequence the buffer does not hold whole waits for the next refill.
  virtual int32_t Decode(WideString& text, int32_t index, int32_t count);
  // The stream ended with unread bytes in the buffer that make no whole unit:
  // they are dropped (the UTF-8 reader raises for a byte that could never
  // complete its sequence).
  virtual void DecodeTail();
  // Where decoding resumes: stream position and units to skip from there.
  virtual void ResumePoint(int64_t& streamPosition, int32_t& pending) const;
  // Forgets what the buffer holds.
  virtual void EmptyBuffer();

  int64_t FStreamPos;  // just after the last byte read into the buffer
  uint8_t FBuffer[BufferSize];
  int32_t FBufIndex = 0;  // next unread byte
  int32_t FBufCount = 0;  // valid bytes

private:
  // Moves the unread bytes to the front and reads more after them; false when
  // the stream gave no new byte.
  bool Refill();
};

// UTF-16BE.
class TUnicodeBEReader : public TUnicodeReader {
public:
  static const TTextReaderClass Class;
  using TUnicodeReader::TUnicodeReader;

protected:
  int32_t Decode(WideString& text, int32_t index, int32_t count) override;
};

// UTF-8, by the library's one rule (kxUTF8.h). Malformed sequences (a bad lead
// or continuation byte, an overlong 4-byte form, a value above U+10FFFF) raise
// EInvalidChar; overlong 2- and 3-byte forms and encoded surrogates decode as
// they stand. A sequence cut by the end of the stream is dropped.
class TUTF8Reader : public TUnicodeReader {
public:
  static const TTextReaderClass Class;
  using TUnicodeReader::TUnicodeReader;

protected:
  int32_t Decode(WideString& text, int32_t index, int32_t count) override;
  void DecodeTail() override;
  void ResumePoint(int64_t& streamPosition, int32_t& pending) const override;
  void EmptyBuffer() override;

private:
  // The low half of a supplementary character whose high half went out last,
  // and the stream position of that character's lead byte.
  WideChar FPendingLow = 0;
  int64_t FSplitPos = 0;
};

// The registered kinds, newest first; freeing an entry frees the older ones.
class TReaderInfo : public TCommonObject {
public:
  TReaderInfo(const TTextReaderClass& readerClass, TReaderInfo* older) : FClass(readerClass), FOlder(older) {}
  // A new reader of the first kind (oldest first) that can read the stream at
  // its position, or null; a kind that cannot leaves the position as it was.
  TTextReader* FindReader(TStream* stream) const;

protected:
  void Dispose() override;

private:
  const TTextReaderClass& FClass;
  TReaderInfo* FOlder;
};

void RegisterTextReader(const TTextReaderClass& readerClass);
// A new reader for the stream (owned by the caller), or null.
TTextReader* FindTextReader(TStream* stream);

// Line-break kinds.
enum : uint8_t { lbLF = 0, lbCR = 1, lbLFCR = 2, lbCRLF = 3, lbNone = 4 };

// The line reader: decodes 4096 units at a time and cuts lines at LF, CR, LF CR
// and CR LF. The current line is the parser's text.
class TTextParser : public TStringParser {
public:
  static constexpr int32_t BlockSize = 4096;

  TTextParser();
  // Opens the stream without owning it.
  explicit TTextParser(TStream* stream);

  virtual void Close();
  // Finds the stream's reader (none leaves the parser without lines).
  virtual void Open(TStream* stream, bool ownsStream);
  virtual void OpenReader(TTextReader* reader, bool ownsReader, bool ownsStream);
  // Give up the stream or the reader, so that Close no longer frees it.
  virtual TStream* DetachStream();
  virtual TTextReader* DetachReader();
  // Back to the start of the text, reading the first line; false when there is none.
  virtual bool Reset();
  // The next line; false at the end of the text (text empty).
  virtual bool ReadLine();

  TStream* Stream() const { return FStream; }
  TTextReader* Reader() const { return FReader; }
  bool AtEnd() const { return FEnd; }
  uint8_t LineBreak() const { return FLineBreak; }
  // 0-based number of the current line (-1 before the first).
  int32_t LineNumber() const { return FLineNumber; }
  // Units of the text before the current line.
  int64_t LineStart() const { return FLineStart; }

protected:
  void Dispose() override;

private:
  // The next block of the text; false at its end.
  bool NextBlock();
  // Moves past the current unit, reading the next block when needed.
  void Advance();
  // Counts the line that the text now holds.
  bool FinishLine();

  TStream* FStream = nullptr;
  TTextReader* FReader = nullptr;
  bool FOwnsReader = false;
  bool FOwnsStream = false;
  TOwned<TTextPosition> FStartPos;
  int64_t FBlockStart = 0;  // units before the current block
  int64_t FLineStart = 0;   // units before the current line
  WideString FBlock;
  int32_t FBlockCount = 0;
  int32_t FBlockIndex = 1;  // 1-based, next unit
  bool FEnd = true;
  uint8_t FLineBreak = lbNone;
  int32_t FLineNumber = -1;
};

// Unit start-up and shut-down: registers the UTF readers, frees the registry.
void kxTextReaderInitialize();
void kxTextReaderFinalize();
