// The passes that keep a looping output ring fed: the prefill before playback,
// and each refill pass (a flush's rewrite of what is queued, then new data into
// the free space), with the played-time bookkeeping. One implementation for the
// DirectSound buffer (winWaveOutBuffer) and the tests' memory ring: each gives
// its ring through TRingAccess.
//
// Threads: Prefill and Refill run on the buffer's refill thread under the buffer
// lock (the owner's); QueueEnd, PlayedTime and QueuedBytes may be read from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "WaveOut.h"
#include "WaveRing.h"

// A span of the ring as a lock hands it out: up to two parts, the second being
// the start of the ring after the wrap.
struct TRingSpan {
  uint8_t* Part1 = nullptr;
  uint32_t Size1 = 0;
  uint8_t* Part2 = nullptr;
  uint32_t Size2 = 0;
};

// What the passes need of a ring.
class TRingAccess {
public:
  // The play cursor and the write cursor (where data may safely be written);
  // false when they cannot be read.
  virtual bool GetCursors(uint32_t& play, uint32_t& write) = 0;
  // count bytes from offset at; false when the ring cannot be reached now.
  virtual bool Lock(uint32_t at, uint32_t count, TRingSpan& span) = 0;
  virtual void Unlock(const TRingSpan& span) = 0;

protected:
  ~TRingAccess() = default;
};

class TWaveRingPass {
public:
  TWaveRingPass(TWaveOutBuffer& owner, TRingAccess& ring, const TWaveFormatEx& format);

  // Writes the first three quarters of the ring through OnPrefill; the write
  // position follows them.
  void Prefill();
  // One refill pass; flush: a flush was asked since the last pass. now is the
  // tick of the played-time reading.
  void Refill(bool flush, uint32_t now);
  // Notes the cursors of a flush asked now (the owner's Flush, any thread): its
  // rewrite begins at the margin past that write cursor, not past the one the
  // pass finds, which the card may have moved on meanwhile. So where the fade-out
  // begins, in the ring and in played time, is known when it is asked for
  // (FlushPoint), from one reading of the cursors.
  void NoteFlush();
  // Where the last noted flush begins; false before one or when its cursors
  // could not be read.
  bool FlushPoint(TFlushPoint& point) const;

  uint32_t Size() const { return FSize; }
  uint32_t WritePosition() const { return FWrite.load(std::memory_order_relaxed); }
  // The bytes queued before the play cursor p reaches the queue end: the end of
  // the data a callback is writing while it runs, the write position otherwise.
  uint32_t QueuedBytes(uint32_t p) const { return RingQueuedBytes(FQueueEnd.load(), p, FSize); }
  // The ms played since the prefill: wraps counted and the last cursor reading
  // extrapolated to now.
  int32_t PlayedTime(uint32_t now);
  // How often the play cursor was found past the write position.
  int32_t Underruns() const { return FUnderruns.load(); }

private:
  void Rewrite(uint32_t p, uint32_t writeCursor);
  void Silence(uint32_t at, uint32_t count);
  void WriteNew(uint32_t p);
  void NoteCursor(uint32_t p, uint32_t now);
  // Calls the callback on one locked part; a callback that raises leaves silence
  // there (reported once), so no exception leaves the refill thread.
  void Call(const TWaveOutCallback& callback, uint8_t* part, uint32_t count, uint32_t queueEnd, bool silenceIfNone);
  void Quiet(uint8_t* part, uint32_t count) const;

  TWaveOutBuffer& FOwner;
  TRingAccess& FRing;
  TWaveFormatEx FFormat;
  uint32_t FSize;
  uint32_t FMaxRefill;
  uint32_t FMargin;
  std::atomic<uint32_t> FWrite{0};
  std::atomic<uint32_t> FQueueEnd{0};
  uint32_t FLastPassCursor = NoCursor;  // the play cursor at the start of the last pass
  std::atomic<int32_t> FUnderruns{0};
  // The cursors of the flush not yet rewritten (play << 32 | write), NoFlush when
  // none; where the last noted one begins, NoCursor before one.
  static constexpr uint64_t NoFlush = ~uint64_t{0};
  std::atomic<uint64_t> FFlushCursors{NoFlush};
  mutable std::mutex FFlushPointLock;
  TFlushPoint FFlushPoint;
  bool FFlushNoted = false;
  bool FReported = false;
  std::mutex FPositionLock;  // the played-time fields
  int32_t FWrapTotal = 0;
  uint32_t FLastCursor = NoCursor;
  uint32_t FLastTick = 0;
};
