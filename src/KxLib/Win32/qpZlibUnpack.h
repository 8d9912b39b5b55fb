// Inflating raw deflate data (no zlib header or checksum): as a stream, and all
// at once into another stream.
#pragma once

#include <exception>

#include "qpZLib.h"

class TInflateStream : public TZDecompressionStream {
public:
  // size: the inflated size when the caller knows it, else StreamSizeUnknown.
  TInflateStream(TStream& source, int64_t size);

  int64_t GetSize() override { return FSize; }
  // Nothing when the position is the current one; otherwise as Seek from the start.
  void SetPosition(int64_t position) override;
  // Raises EZDecompressionError "Invalid ZStream operation!".
  void SetSize(int64_t size) override;

private:
  int64_t FSize;
};

// Inflates a whole raw deflate stream in one call through zlib's inflateBack, so
// the output goes from the 32 KB window straight to the destination.
class TInflator : public TCommonObject {
public:
  // From source's position to the end of the compressed data. Damaged or
  // truncated data raises EZDecompressionError; a destination that takes fewer
  // bytes than it is given raises EStreamWriteError; a failure of either stream
  // reaches the caller as it was raised.
  void Inflate(TStream& source, TStream& dest);

private:
  static unsigned Input(void* self, unsigned char** buffer);
  static int Output(void* self, unsigned char* buffer, unsigned length);

  z_stream FZStream{};
  TStream* FSource = nullptr;
  TStream* FDest = nullptr;
  TBytes FInput;
  TBytes FWindow;
  std::exception_ptr FFailure;  // raised in a callback, raised again outside zlib
  bool FDestRefused = false;
};
