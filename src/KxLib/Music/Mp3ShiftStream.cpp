/*
 * Translates positions and sizes by FOffset while sharing the inner stream's position: with offset
 * 58, inner position 100 is 42 here.
 */
#include "Mp3ShiftStream.h"

#include "qpExceptions.h"

TMp3ShiftStream::TMp3ShiftStream(TStream* inner, uint32_t offset) : FInner(inner), FOffset(offset) {
  KX_ASSERT_MSG(inner != nullptr, "Mp3ShiftStream: no inner stream");
  FInner->SetPosition(offset);
}

int64_t TMp3ShiftStream::GetPosition() { return FInner->GetPosition() - FOffset; }

void TMp3ShiftStream::SetPosition(int64_t position) { FInner->SetPosition(position + FOffset); }

int64_t TMp3ShiftStream::GetSize() {
  int64_t size = FInner->GetSize();
  // A negative size is passed on unshifted.
  return size < 0 ? size : size - FOffset;
}

void TMp3ShiftStream::SetSize(int64_t) { KX_ASSERT_MSG(false, "Mp3ShiftStream: SetSize"); }

int32_t TMp3ShiftStream::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  // The inner position already includes the offset, so reading needs no shift.
  return FInner->Read(buffer, offset, count);
}

int32_t TMp3ShiftStream::Write(TConstByteSpan buffer, int32_t offset, int32_t count) {
  return FInner->Write(buffer, offset, count);
}
