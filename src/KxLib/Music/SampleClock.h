// The arithmetic of the show clock: a system-timer count in ms that is pulled by
// at most 1 ms per 10 ms poll towards the play cursor of a silent looping
// 2-second ring, read at every poll. Pure: the caller gives the timer value
// ("now") and a source of cursor readings; the timer channel (winTimerChannel)
// holds the lock and runs the polls on its thread, and the tests drive it with a
// scripted cursor.
//
// When the output stalls, the cursor stands while the timer runs on; slewed by
// 1 ms per poll, the clock would stay ahead of what is heard by the whole stall
// for ten times as long. So a cursor more than MaxOffMs behind the clock that
// stands for StandMs of polls that came on time, or stays behind for LateMixerMs
// without gaining on the timer (an output that plays slow), holds the clock
// until the cursor reaches it. A mixer that comes late stands its cursor too,
// and then catches up faster than the timer: what is heard never stopped, and a
// held clock goes back to the timer as soon as its cursor gains CatchUpMs on it.
// When this process itself did not run (a poll came late), the mixer did not
// either: its cursor fell behind with it and only a stand after that counts. A
// clock more than MaxOffMs behind its cursor (one that jumped on) is set to it.
// Between polls the clock runs with the timer, so it moves on as time does;
// the poll that slews it back takes 1 ms, and only two readings within that
// millisecond can see it go back, by that 1 ms.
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
  // How long a cursor behind the clock stands, polled on time, before the clock
  // stands with it: counted from the poll that saw it move, one whole period of
  // a mixer that moves it in 20 ms steps (waiting longer leaves the clock running
  // on past the sound for more than 20 ms; a cursor read finer is seen later).
  static constexpr uint32_t StandMs = 20;
  // A poll this long after the one before came late: the process did not run.
  static constexpr uint32_t LatePollMs = 25;
  // How long a late mixer keeps its cursor more than MaxOffMs behind the clock
  // without gaining on the timer (a mixer of 20 ms periods that comes 20-40 ms
  // late). One behind for longer lost the time: the output stalled, or plays slow.
  static constexpr uint32_t LateMixerMs = 40;
  // How far a cursor moving on after a stand must gain on the timer to be a late
  // mixer catching up: more than one 20 ms step of a cursor moving in real time.
  static constexpr int32_t CatchUpMs = 30;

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
  void Steer(uint32_t now, bool latePoll);
  void Hold(uint32_t now, int32_t clock, int32_t cursor);
  // Whether the hold ended in this poll (the clock then runs again).
  bool EndHold(uint32_t now, int32_t cursor, bool moved);
  // The clock counts on with the timer from where it stood.
  void Release(uint32_t now);
  // The clock goes on as if it had never stood: the sound went on meanwhile.
  void ReleaseToTimer();

  TCursorSource FCursor;
  uint32_t FLastReadingTick = 0;
  uint32_t FLastCursor = NoCursor;
  uint32_t FLastMoveTick = 0;  // when the cursor was last seen moving
  uint32_t FLastPollTick = 0;
  uint32_t FStoodSince = 0;    // the cursor has stood since, polled on time
  uint32_t FOnPaceTick = 0;    // the last poll that found the cursor within MaxOffMs behind the clock
  int32_t FOnPaceCursor = 0;   // (or came late), and the cursor time then
  uint32_t FHoldTick = 0;      // when the clock began to stand
  int32_t FStandCursor = 0;    // during a hold, where the cursor was last seen standing, and when
  uint32_t FStandTick = 0;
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
