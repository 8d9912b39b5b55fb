#include "qpZLib.h"

#include <algorithm>

int32_t ZDecompressCheck(int32_t code) {
  if (code < 0) throw EZDecompressionError(zError(code));
  return code;
}

TCustomZStream::TCustomZStream(TStream& source)
    : FSource(&source), FConsumed(source.GetPosition()), FStart(FConsumed) {}

TZDecompressionStream::TZDecompressionStream(TStream& source) : TZDecompressionStream(source, MAX_WBITS) {}

TZDecompressionStream::TZDecompressionStream(TStream& source, int windowBits) : TCustomZStream(source) {
  ZDecompressCheck(inflateInit2(&FZStream, windowBits));
}

void TZDecompressionStream::Dispose() {
  inflateEnd(&FZStream);
  TCustomZStream::Dispose();
}

int32_t TZDecompressionStream::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  int32_t room = BufferRoom(buffer.size(), offset, count);
  if (room <= 0 || FEnded) return 0;
  FZStream.next_out = buffer.data() + offset;
  FZStream.avail_out = static_cast<uInt>(room);
  while (FZStream.avail_out > 0 && !FEnded) InflateStep();
  int32_t produced = room - static_cast<int32_t>(FZStream.avail_out);
  FProduced += produced;
  return produced;
}

void TZDecompressionStream::InflateStep() {
  // An exhausted source does not mean zlib is done: it may still be copying a
  // match that the last output buffer cut, or hold the bits that end the
  // stream. So inflate runs once more without new input.
  bool sourceEnded = false;
  if (FZStream.avail_in == 0) {
    // Another reader may have moved the source since the last refill.
    if (FSource->GetPosition() != FConsumed) FSource->SetPosition(FConsumed);
    int32_t got = FSource->Read(FInput, 0, InputBufferSize);
    if (got > 0) {
      FZStream.next_in = FInput.data();
      FZStream.avail_in = static_cast<uInt>(got);
      FConsumed = FSource->GetPosition();
    } else {
      sourceEnded = true;
    }
  }
  const uInt roomBefore = FZStream.avail_out;
  // Without input and without progress zlib answers Z_BUF_ERROR, which raises.
  int32_t code = ZDecompressCheck(inflate(&FZStream, Z_NO_FLUSH));
  // Data that needs a preset dictionary cannot be read: inflate would make no progress.
  if (code == Z_NEED_DICT) throw EZDecompressionError(zError(Z_NEED_DICT));
  if (code == Z_STREAM_END) {
    FEnded = true;
    FZStream.avail_in = 0;  // what follows the compressed data is dropped
  } else if (sourceEnded && FZStream.avail_out == roomBefore) {
    // The source ended inside the compressed data: the data is truncated.
    throw EZDecompressionError(zError(Z_BUF_ERROR));
  }
}

int32_t TZDecompressionStream::Write(TConstByteSpan, int32_t, int32_t) {
  throw EZDecompressionError(SInvalidZStreamOperation);
}

void TZDecompressionStream::SetPosition(int64_t position) { Seek(position, soBeginning); }

void TZDecompressionStream::Skip(int64_t count) {
  constexpr int32_t BlockSize = 8192;
  uint8_t block[BlockSize];
  while (count > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, BlockSize));
    if (Read(TByteSpan(block, sizeof(block)), 0, n) != n) throw EStreamReadError();
    count -= n;
  }
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soBeginning) {
    ZDecompressCheck(inflateReset(&FZStream));
    FZStream.avail_in = 0;
    FConsumed = FStart;  // the next Read moves the source back there
    FProduced = 0;
    FEnded = false;
  } else if (origin == soCurrent && offset >= 0) {
    Skip(offset);
  } else if (origin == soBeginning && offset > FProduced) {
    Skip(offset - FProduced);
  } else if (origin == soEnd && offset == 0) {
    uint8_t block[8192];
    while (Read(TByteSpan(block, sizeof(block)), 0, sizeof(block)) > 0) {
    }
  } else {
    throw EZDecompressionError(SInvalidZStreamOperation);
  }
  return FProduced;
}
