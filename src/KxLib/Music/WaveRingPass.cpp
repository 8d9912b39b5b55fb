#include "WaveRingPass.h"

#include <algorithm>
#include <cstring>

#include "qpExceptions.h"

TWaveRingPass::TWaveRingPass(TWaveOutBuffer& owner, TRingAccess& ring, const TWaveFormatEx& format)
    : FOwner(owner),
      FRing(ring),
      FFormat(format),
      FSize(RingSize(format)),
      FMaxRefill(RingMaxRefill(format)),
      FMargin(RingFlushMargin(format)) {}

void TWaveRingPass::Quiet(uint8_t* part, uint32_t count) const {
  std::memset(part, FFormat.wBitsPerSample == 8 ? 128 : 0, count);
}

void TWaveRingPass::Call(const TWaveOutCallback& callback, uint8_t* part, uint32_t count, uint32_t queueEnd,
                         bool silenceIfNone) {
  if (!part || count == 0) return;
  FQueueEnd.store(queueEnd);
  if (!callback) {
    if (silenceIfNone) Quiet(part, count);
    return;
  }
  try {
    callback(&FOwner, part, count);
  } catch (...) {
    Quiet(part, count);
    if (!FReported) {
      FReported = true;  // a source that fails once fails on every pass
      const std::string report = CurrentExceptionReport();
      if (!report.empty()) DebugOutput(report);
    }
  }
}

void TWaveRingPass::Prefill() {
  const uint32_t n = RingPrefillSize(FFormat);
  FWrite.store(n);
  FLastPassCursor = 0;  // playback starts at the ring's start
  TRingSpan span;
  if (FRing.Lock(0, n, span)) {
    Call(FOwner.OnPrefill, span.Part1, span.Size1, 0, true);
    FRing.Unlock(span);
  }
  FQueueEnd.store(n);
}

void TWaveRingPass::Silence(uint32_t at, uint32_t count) {
  TRingSpan span;
  if (!FRing.Lock(at, count, span)) return;
  if (span.Part1) Quiet(span.Part1, span.Size1);
  if (span.Part2) Quiet(span.Part2, span.Size2);
  FRing.Unlock(span);
}

void TWaveRingPass::Rewrite(uint32_t p, uint32_t writeCursor) {
  const TRingFlush range = RingFlushRange(p, writeCursor, FMargin, FWrite.load(), FSize);
  if (range.Count == 0) return;
  TRingSpan span;
  if (!FRing.Lock(range.Start, range.Count, span)) return;
  Call(FOwner.OnRewrite, span.Part1, span.Size1, range.Start, false);
  Call(FOwner.OnRewrite, span.Part2, span.Size2, 0, false);
  FRing.Unlock(span);
}

void TWaveRingPass::WriteNew(uint32_t p) {
  const uint32_t w = FWrite.load();
  const uint32_t n = WholeFrames(std::min(RingFreeSpace(w, p, FSize), FMaxRefill), FFormat);
  if (n == 0) return;
  TRingSpan span;
  if (!FRing.Lock(w, n, span)) return;
  Call(FOwner.OnRefill, span.Part1, span.Size1, (w + n) % FSize, true);
  Call(FOwner.OnRefill, span.Part2, span.Size2, 0, true);
  FRing.Unlock(span);
  FWrite.store(span.Part2 && span.Size2 > 0 ? span.Size2 : (w + span.Size1) % FSize);
}

void TWaveRingPass::NoteCursor(uint32_t p, uint32_t now) {
  std::lock_guard<std::mutex> guard(FPositionLock);
  FLastTick = now;
  FWrapTotal += RingWrapMs(FLastCursor, p, 2000);
  FLastCursor = p;
}

void TWaveRingPass::Refill(bool flush, uint32_t now) {
  uint32_t p = 0, writeCursor = 0;
  if (!FRing.GetCursors(p, writeCursor)) return;
  const bool underrun = RingUnderrun(FLastPassCursor, p, FWrite.load(), FSize);
  FLastPassCursor = p;
  if (underrun) {
    // The card played past the data: what lies ahead of its write cursor is old
    // sound. Silence it all and go on from the write cursor (a flush has nothing
    // left to rewrite then: the fade-out is applied to the new data).
    FUnderruns.fetch_add(1);
    const uint32_t stale = RingFreeSpace(writeCursor, p, FSize);
    Silence(writeCursor, stale ? stale : FSize);
    FWrite.store(writeCursor);
  } else if (flush) {
    // From the cursors noted when the flush was asked, while the card has not yet
    // reached where that rewrite begins.
    const uint64_t noted = FFlushCursors.exchange(NoFlush);
    const auto notedPlay = static_cast<uint32_t>(noted >> 32), notedWrite = static_cast<uint32_t>(noted);
    const bool ahead = noted != NoFlush && RingForward(writeCursor, (notedWrite + FMargin) % FSize, FSize) <= FMargin;
    if (ahead)
      Rewrite(notedPlay, notedWrite);
    else
      Rewrite(p, writeCursor);
  }
  WriteNew(p);
  FQueueEnd.store(FWrite.load());
  uint32_t after = 0, unused = 0;
  if (FRing.GetCursors(after, unused)) NoteCursor(after, now);
}

void TWaveRingPass::NoteFlush() {
  uint32_t p = 0, writeCursor = 0;
  if (!FRing.GetCursors(p, writeCursor) || p >= FSize || writeCursor >= FSize) {
    FFlushCursors.store(NoFlush);
    std::lock_guard<std::mutex> guard(FFlushPointLock);
    FFlushNoted = false;
    return;
  }
  FFlushCursors.store(uint64_t{p} << 32 | writeCursor);
  const uint32_t w = FWrite.load();
  TFlushPoint point;
  point.Start = RingFlushRange(p, writeCursor, FMargin, w, FSize).Start;
  point.Distance = RingFlushDistance(p, writeCursor, FMargin, w, FSize);
  {
    // The played time at this cursor itself, not counted on with the timer from
    // the last pass's reading: a card that moves its cursor in steps may not have
    // moved it since, and the distance is measured from where it stands.
    std::lock_guard<std::mutex> guard(FPositionLock);
    point.PlayedMs = RingPlayedTime(FWrapTotal + RingWrapMs(FLastCursor, p, 2000), p, 0, FFormat.nAvgBytesPerSec);
  }
  std::lock_guard<std::mutex> guard(FFlushPointLock);
  FFlushPoint = point;
  FFlushNoted = true;
}

bool TWaveRingPass::FlushPoint(TFlushPoint& point) const {
  std::lock_guard<std::mutex> guard(FFlushPointLock);
  if (FFlushNoted) point = FFlushPoint;
  return FFlushNoted;
}

int32_t TWaveRingPass::PlayedTime(uint32_t now) {
  std::lock_guard<std::mutex> guard(FPositionLock);
  return RingPlayedTime(FWrapTotal, FLastCursor, FLastCursor == NoCursor ? 0 : now - FLastTick,
                        FFormat.nAvgBytesPerSec);
}
