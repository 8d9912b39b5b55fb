/*
 * Inflates raw deflate data, either pulled on demand through the inherited stream or pushed whole
 * into a destination. For the push, zlib calls back into Input and Output with the TInflator as
 * their argument, and they reach both streams through pointers that are set only while Inflate
 * runs. The callbacks store exceptions instead of letting them unwind through zlib's C code, and
 * Inflate raises them afterwards.
 */
#include "qpZlibUnpack.h"

// --- TInflateStream ----------------------------------------------------------------

TInflateStream::TInflateStream(TStream& source, int64_t size) : TZDecompressionStream(source, -MAX_WBITS), FSize(size) {}

void TInflateStream::SetPosition(int64_t position) {
  // Seek refuses an offset equal to a non-zero position: with 500 bytes produced, Seek(500,
  // soBeginning) would raise. At 0 it would restart the stream for nothing.
  if (position != GetPosition()) Seek(position, soBeginning);
}

void TInflateStream::SetSize(int64_t) { throw EZDecompressionError(SInvalidZStreamOperation); }

// --- TInflator -------------------------------------------------------------------------

namespace {
constexpr int32_t InflatorBufferSize = 32768;
}

unsigned TInflator::Input(void* self, unsigned char** buffer) {
  auto* inflator = static_cast<TInflator*>(self);
  *buffer = inflator->FInput.data();
  try {
    int32_t got = inflator->FSource->Read(inflator->FInput, 0, InflatorBufferSize);
    // A count of 0 makes inflateBack stop with Z_BUF_ERROR, which Inflate raises for truncated
    // data.
    return got > 0 ? static_cast<unsigned>(got) : 0;
  } catch (...) {
    inflator->FFailure = std::current_exception();
    return 0;
  }
}

int TInflator::Output(void* self, unsigned char* buffer, unsigned length) {
  auto* inflator = static_cast<TInflator*>(self);
  try {
    int32_t count = static_cast<int32_t>(length);
    if (inflator->FDest->Write(TConstByteSpan(buffer, length), 0, count) == count) return 0;
    inflator->FDestRefused = true;
  } catch (...) {
    inflator->FFailure = std::current_exception();
  }
  return 1;  // stops the inflation
}

void TInflator::Inflate(TStream& source, TStream& dest) {
  FSource = &source;
  FDest = &dest;
  FFailure = nullptr;
  FDestRefused = false;
  FInput.assign(InflatorBufferSize, 0);
  FWindow.assign(InflatorBufferSize, 0);
  FZStream = z_stream{};
  int32_t code = inflateBackInit(&FZStream, MAX_WBITS, FWindow.data());
  if (code == Z_OK) {
    code = inflateBack(&FZStream, Input, this, Output, this);
    inflateBackEnd(&FZStream);
  }
  // Buffers and pointers are released before the throws below, so a failed call leaves the object
  // ready for the next one.
  TBytes().swap(FInput);
  TBytes().swap(FWindow);
  FSource = nullptr;
  FDest = nullptr;
  if (FFailure) std::rethrow_exception(std::exchange(FFailure, nullptr));
  if (FDestRefused) throw EStreamWriteError();
  if (code != Z_STREAM_END) ZDecompressCheck(code);
}
