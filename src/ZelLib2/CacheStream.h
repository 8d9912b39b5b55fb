// A stream that reads a window of another stream lazily, in blocks of 4096
// bytes, strictly in order: a metadata reader walks the header blocks of a
// large picture without reading the whole file. Moving or reading past the
// window's end raises EAbort, which those readers take as the end of the data.
#pragma once

#include "kxStreamUtils.h"
#include "qpStreams.h"

class TCacheStream : public TMemoryStream {
public:
  static constexpr int32_t BlockSize = 4096;

  // Nothing is read yet; the position is 0. The source stays the caller's.
  explicit TCacheStream(TPartialStream* source);

  // Loads up to the position first.
  void SetPosition(int64_t position) override;
  // The source's size (the memory behind may be longer: it holds whole blocks).
  int64_t GetSize() override { return FSourceSize; }
  // Offset must be 0 (assertion); count is cut at the source's end.
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;

  // Reads blocks until upto bytes are loaded; upto beyond the source's size raises EAbort.
  void EnsureLoaded(int64_t upto);
  int64_t Loaded() const { return FLoaded; }

private:
  TPartialStream* FSource;
  int64_t FLoaded = 0;
  int64_t FSourceSize;
};
