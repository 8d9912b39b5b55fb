#include "WaveRing.h"

#include <cmath>

#include "kxSaturate.h"

bool IsRingFormat(const TWaveFormatEx& format) {
  return format.nChannels > 0 && format.nSamplesPerSec > 0 && format.nBlockAlign > 0 &&
         format.nAvgBytesPerSec >= 100 && format.nAvgBytesPerSec <= MaxRingBytesPerSecond;
}

uint32_t WholeFrames(uint32_t n, const TWaveFormatEx& format) {
  const uint32_t align = format.nBlockAlign ? format.nBlockAlign : 1;
  return n - n % align;
}

uint32_t RingSize(const TWaveFormatEx& format) { return WholeFrames(2 * format.nAvgBytesPerSec, format); }

uint32_t RingPrefillSize(const TWaveFormatEx& format) {
  return WholeFrames(static_cast<uint32_t>(uint64_t{RingSize(format)} * 3 / 4), format);
}

uint32_t RingMaxRefill(const TWaveFormatEx& format) { return WholeFrames(format.nAvgBytesPerSec / 2, format); }

uint32_t RingFreeSpace(uint32_t w, uint32_t p, uint32_t size) {
  if (w == p) return 0;
  return w < p ? p - w : size - (w - p);
}

uint32_t RingQueuedBytes(uint32_t e, uint32_t p, uint32_t size) { return e > p ? e - p : size + e - p; }

uint32_t RingFlushMargin(const TWaveFormatEx& format) {
  return (format.nSamplesPerSec / 40) * (format.wBitsPerSample / 8u) * format.nChannels;
}

uint32_t RingForward(uint32_t last, uint32_t cursor, uint32_t size) {
  return cursor >= last ? cursor - last : size - (last - cursor);
}

namespace {
// What is queued from the play cursor to the write position (a write position at
// the play cursor is a full ring: refills stop there), and what of it is already
// on its way to the card: up to the write cursor and the margin past it.
struct TRingQueue {
  uint32_t Queued;
  uint32_t Kept;
};
TRingQueue QueueOf(uint32_t playCursor, uint32_t writeCursor, uint32_t margin, uint32_t w, uint32_t size) {
  return {w == playCursor ? size : RingForward(playCursor, w, size), RingForward(playCursor, writeCursor, size) + margin % size};
}
}  // namespace

TRingFlush RingFlushRange(uint32_t playCursor, uint32_t writeCursor, uint32_t margin, uint32_t w, uint32_t size) {
  TRingFlush r;
  if (size == 0) return r;
  r.Start = writeCursor + margin % size;
  if (r.Start >= size) r.Start -= size;
  // A write position inside the part on its way to the card leaves nothing to rewrite.
  const TRingQueue q = QueueOf(playCursor, writeCursor, margin, w, size);
  r.Count = q.Queued > q.Kept ? q.Queued - q.Kept : 0;
  return r;
}

uint32_t RingFlushDistance(uint32_t playCursor, uint32_t writeCursor, uint32_t margin, uint32_t w, uint32_t size) {
  if (size == 0) return 0;
  const TRingQueue q = QueueOf(playCursor, writeCursor, margin, w, size);
  return q.Queued < q.Kept ? q.Queued : q.Kept;
}

bool RingUnderrun(uint32_t last, uint32_t cursor, uint32_t w, uint32_t size) {
  if (last == NoCursor || last == cursor) return false;
  const uint32_t moved = RingForward(last, cursor, size);
  // A write position at the last cursor is a full ring (refills stop there).
  const uint32_t toWrite = w > last ? w - last : size - (last - w);
  return toWrite < moved;
}

int32_t RingWrapMs(uint32_t lastCursor, uint32_t cursor, int32_t ringMs) {
  return lastCursor != NoCursor && lastCursor > cursor ? ringMs : 0;
}

int32_t RingPlayedTime(int32_t wrapTotal, uint32_t lastCursor, uint32_t msSinceReading, uint32_t bytesPerSecond) {
  if (lastCursor == NoCursor) return wrapTotal;
  const uint32_t perTen = bytesPerSecond / 100;
  const uint64_t cursorMs = perTen ? uint64_t{lastCursor} * 10 / perTen : 0;
  return SaturateToInt32(int64_t{wrapTotal} + msSinceReading + static_cast<int64_t>(cursorMs));
}

int32_t VolumeToAttenuation(float volume) {
  if (!(volume > 0)) return -10000;
  const double a = std::round(-600.0 * std::log2(1.0 / volume));
  if (a < -10000) return -10000;
  if (a > 0) return 0;
  return static_cast<int32_t>(a);
}

float AttenuationToVolume(int32_t attenuation) {
  if (attenuation == 0) return 1.0f;
  if (attenuation <= -10000) return 0.0f;
  return static_cast<float>(std::exp2(attenuation / 600.0));
}
