// The ANSI text reader: bytes in the system's ANSI code page, converted through
// the global code-page table. Registered last, it reads any stream that no
// byte-order mark claims.
#pragma once

#include <cstdint>

#include "kxTextReader.h"
#include "qpCharConvert.h"

// A place in an ANSI text: where conversion resumes in the stream.
class TAnsiPosition : public TTextPosition {
public:
  TAnsiPosition(int64_t charIndex, const TTextReader* reader, int64_t streamPosition)
      : TTextPosition(charIndex), FReader(reader), FStreamPosition(streamPosition) {}
  const TTextReader* Reader() const { return FReader; }
  int64_t StreamPosition() const { return FStreamPosition; }

private:
  const TTextReader* FReader;
  int64_t FStreamPosition;
};

class TAnsiReader : public TTextReader {
public:
  static const TTextReaderClass Class;
  static constexpr int32_t BlockSize = 4096;

  // Reads through the global ANSI code page.
  explicit TAnsiReader(TStream* stream);
  // Reads through codePage, which must outlive the reader.
  TAnsiReader(TStream* stream, TCodePage& codePage);

  int32_t ReadChars(WideString& text, int32_t index, int32_t count) override;
  TOwned<TTextPosition> GetPosition() override;
  // Seeks the stream back to the position (EStreamSeekError when it cannot);
  // a foreign position raises EIncorrectPositionValue.
  void SetPosition(const TTextPosition& position) override;

protected:
  void Dispose() override;

private:
  // Moves the unconverted bytes to the front and reads more after them; false
  // when the stream gave no new byte.
  bool NextBlock();
  // One unit from the lead byte at the converter's position and its trail byte.
  int32_t ConvertPair(WideString& text, int32_t index);

  TOwned<TCharConverter> FConverter;  // holds the current block
  TBytes FBlock;
  int32_t FBlockBytes = 0;  // valid bytes of the block
  int64_t FStreamPos;       // just after the last byte read
};

// Unit start-up: registers the ANSI reader after the UTF readers.
void kxAnsiReaderInitialize();
