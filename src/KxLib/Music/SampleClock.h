// The arithmetic of the show clock: a system-timer count in ms that is pulled by
// at most 1 ms per 10 ms poll towards the play cursor of a silent looping
// 2-second ring, read at every poll. Pure: the caller gives the timer value
// ("now") and a source of cursor readings; the timer channel (winTimerChannel)
// holds the lock and runs the polls on its thread, and the tests drive it with a
// scripted cursor.
//
// When the output stalls, the cursor stands while the timer runs on; slewed by
// 1 ms per poll, the clock would stay ahead of what is heard by the whole stall
// for ten times as long. A cursor that stands may also be a mixer that comes
// late and then catches up, so while it stands the clock only slews. A late
// mixer is back within MaxOffMs of the clock inside LateMixerMs; a cursor that
// moves on after being further behind for longer lost the time, and the clock
// stands until the cursor reaches it. A clock more than MaxOffMs behind its
// cursor (one that jumped on) is set to it. The clock never goes back.
//
// GetTime and SetTime need no lock (the reference and the held time are single
// 32-bit values); every other operation runs under the owner's clock lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "WaveRing.h"
#include "kxMethod.h"

using TCursorSource = TMethod<uint32_t()>;

class TSampleClock {
public:
  // The ring: its bytes per second (176,400 for the device format) and length.
  static constexpr uint32_t BytesPerSecond = 176400;
  static constexpr int32_t RingMs = 2000;
  // A cursor that has not moved for this long no longer steers the clock: the
  // clock runs on the system timer until the cursor moves again.
  static constexpr uint32_t StallMs = 500;
  // The longest wait for the cursor taken as the output's latency; a longer one
  // is a device starting slowly, not sound on its way, and is not taken.
  static constexpr int32_t MaxStartLatencyMs = 200;
  // How far the clock may be off its cursor before it stands or is set to it.
  static constexpr int32_t MaxOffMs = 10;
  // How long a late mixer keeps its cursor more than MaxOffMs behind the clock
  // before it catches up (a mixer running 20 ms periods that comes 20-40 ms
  // late). A cursor behind for longer lost the time: the output stalled.
  static constexpr uint32_t LateMixerMs = 40;

  explicit TSampleClock(TCursorSource cursor) : FCursor(cursor) {}

  // 0 while waiting for the cursor to move, else now - reference.
  int32_t GetTime(uint32_t now) const;
  void SetTime(int32_t ms, uint32_t now);
  // The cursor's own time: the stored time when not running, else the wrap total
  // plus the last reading extrapolated with the timer.
  int32_t CursorTime(uint32_t now) const;

  // Running from the stored time; the clock reads 0 until the cursor moves.
  void Start(uint32_t now);
  // One 10 ms poll step: reads the cursor and steers the clock towards it.
  void Poll(uint32_t now);
  // The stored time becomes the cursor time; GetTime keeps counting with the
  // timer while stopped.
  void Stop(uint32_t now);

  // How long the last start waited for the cursor to move: the time from
  // starting a sound to hearing it, which the clock's reading 0 until then
  // keeps out of its count. 0 until a start has measured it.
  int32_t StartLatency() const { return FStartLatency.load(std::memory_order_relaxed); }

  bool IsRunning() const { return FRunning; }
  bool IsWaiting() const { return FWaiting.load(std::memory_order_acquire); }
  int32_t WrapTotal() const { return FWrapTotal; }

private:
  static constexpr int32_t NotHeld = INT32_MIN;

  void ReadCursor(uint32_t now);
  void Steer(uint32_t now);
  // The clock counts on with the timer from where it stood.
  void Release(uint32_t now);

  TCursorSource FCursor;
  uint32_t FLastReadingTick = 0;
  uint32_t FLastCursor = NoCursor;
  uint32_t FLastMoveTick = 0;  // when the cursor was last seen moving
  uint32_t FOnPaceTick = 0;    // the last poll that found the cursor within MaxOffMs behind the clock
  bool FStalled = false;
  int32_t FWrapTotal = 0;
  bool FRunning = false;
  int32_t FStoredTime = 0;
  std::atomic<int32_t> FReference{0};
  std::atomic<int32_t> FHeld{NotHeld};  // the time the clock stands at, or NotHeld
  int32_t FOffset = 0;
  std::atomic<bool> FWaiting{true};
  uint32_t FStartTick = 0;
  uint32_t FLastWaitTick = 0;  // the last poll that still saw the cursor at 0
  std::atomic<int32_t> FStartLatency{0};
};
