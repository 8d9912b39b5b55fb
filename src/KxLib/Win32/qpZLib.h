// Reading zlib-compressed data as a forward-only stream.
#pragma once

#include <zlib.h>

#include <array>

#include "qpStreams.h"

KX_EXCEPTION(EZLibError, Exception);
KX_EXCEPTION(EZDecompressionError, EZLibError);

inline constexpr const char* SInvalidZStreamOperation = "Invalid ZStream operation!";

// Returns a code of 0 or more; a negative code raises EZDecompressionError with
// zlib's text for it.
int32_t ZDecompressCheck(int32_t code);

enum TSeekOrigin : int32_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The state of a stream that inflates its source: the source, how far its input
// has been consumed, where the compressed data starts, and the input buffer.
class TCustomZStream : public TStream {
protected:
  explicit TCustomZStream(TStream& source);

  static constexpr int32_t InputBufferSize = 65536;

  TStream* FSource;
  int64_t FConsumed;  // the source position up to which input has been consumed
  int64_t FStart;     // the source position where the compressed data starts
  z_stream FZStream{};
  std::array<uint8_t, InputBufferSize> FInput;
};

// Inflates zlib-wrapped data from the source's position at construction. It never
// owns its source, and re-seeks the source before each refill, so another reader
// may move it in between. Forward only: moving back means starting again at 0.
class TZDecompressionStream : public TCustomZStream {
public:
  explicit TZDecompressionStream(TStream& source);

  // The number of bytes produced so far.
  int64_t GetPosition() override { return FProduced; }
  // Seek(position, soBeginning).
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return StreamSizeUnknown; }
  void SetSize(int64_t) override {}
  // Fills the room until the compressed stream ends. Damaged data, a preset
  // dictionary and data that ends before the compressed stream does raise
  // EZDecompressionError.
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
  // Raises EZDecompressionError "Invalid ZStream operation!".
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override;

  // Offset 0 from the start restarts; forward moves (from the current position,
  // or from the start past the bytes produced) inflate and drop, raising
  // EStreamReadError when the data ends first; offset 0 from the end inflates to
  // the end. Anything else raises "Invalid ZStream operation!". Returns the bytes produced.
  int64_t Seek(int64_t offset, TSeekOrigin origin);

protected:
  // windowBits as inflateInit2 takes them (-15 for raw deflate data).
  TZDecompressionStream(TStream& source, int windowBits);
  void Dispose() override;

private:
  // One inflate call into the room left, refilling the input first when it is empty.
  void InflateStep();
  void Skip(int64_t count);

  int64_t FProduced = 0;
  bool FEnded = false;
};
