// A read-only window onto an inner stream from a byte offset to its end: the
// MPEG audio found inside a RIFF WAVE file is opened through it, so the decoder
// sees a plain MPEG stream. It does not own the inner stream.
#pragma once

#include "qpStreams.h"

class TMp3ShiftStream : public TStream {
public:
  // Positions the inner stream at the offset.
  TMp3ShiftStream(TStream* inner, uint32_t offset);

  int64_t GetPosition() override;
  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  // The window cannot be resized: a programming error.
  void SetSize(int64_t size) override;
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override;

  TStream* Inner() const { return FInner; }

private:
  TStream* FInner;
  uint32_t FOffset;
};
