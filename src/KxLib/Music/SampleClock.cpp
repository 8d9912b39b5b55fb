#include "SampleClock.h"

int32_t TSampleClock::GetTime(uint32_t now) const {
  if (FWaiting.load(std::memory_order_acquire)) return 0;
  const int32_t held = FHeld.load(std::memory_order_acquire);
  if (held != NotHeld) return held;
  return static_cast<int32_t>(now - static_cast<uint32_t>(FReference.load(std::memory_order_relaxed)));
}

void TSampleClock::SetTime(int32_t ms, uint32_t now) {
  FWrapTotal = ms;
  FStoredTime = ms;
  FReference.store(static_cast<int32_t>(now - static_cast<uint32_t>(ms)), std::memory_order_relaxed);
  FHeld.store(NotHeld, std::memory_order_release);
}

void TSampleClock::Release(uint32_t now) {
  const int32_t held = FHeld.load(std::memory_order_relaxed);
  if (held == NotHeld) return;
  // The reference first: a reader that still sees the held time sees no more than the new count.
  FReference.store(static_cast<int32_t>(now - static_cast<uint32_t>(held)), std::memory_order_relaxed);
  FHeld.store(NotHeld, std::memory_order_release);
}

void TSampleClock::ReleaseToTimer() { Release(FHoldTick); }

int32_t TSampleClock::CursorTime(uint32_t now) const {
  if (!FRunning) return FStoredTime;
  return RingPlayedTime(FWrapTotal, FLastCursor, now - FLastReadingTick, BytesPerSecond);
}

void TSampleClock::Start(uint32_t now) {
  FRunning = true;
  FWaiting.store(false, std::memory_order_release);
  SetTime(FStoredTime, now);
  FWaiting.store(true, std::memory_order_release);
  FStartTick = now;
  FLastWaitTick = now;
  FLastPollTick = now;
}

void TSampleClock::Poll(uint32_t now) {
  const bool latePoll = now - FLastPollTick > LatePollMs;
  FLastPollTick = now;
  if (FWaiting.load(std::memory_order_acquire)) {
    const uint32_t c = FCursor();
    // A device whose cursor never leaves 0 still gets a clock: after the stall
    // time it counts on the system timer.
    if (c == 0 && now - FStartTick < StallMs) {
      FLastWaitTick = now;
      return;
    }
    FLastCursor = c;
    FLastReadingTick = now;
    FLastMoveTick = now;
    FStoodSince = now;
    FOnPaceTick = now;
    FOnPaceCursor = FStoredTime;
    FStalled = c == 0;
    if (!FStalled) {
      // The cursor began moving between the last poll and this one.
      const uint32_t waited = (FLastWaitTick - FStartTick) + (now - FLastWaitTick) / 2;
      if (waited <= static_cast<uint32_t>(MaxStartLatencyMs))
        FStartLatency.store(static_cast<int32_t>(waited), std::memory_order_relaxed);
    }
    FReference.store(static_cast<int32_t>(now - static_cast<uint32_t>(FStoredTime)), std::memory_order_relaxed);
    FOffset = CursorTime(now) - FStoredTime;
    FWaiting.store(false, std::memory_order_release);
    return;  // this poll read the cursor
  }
  ReadCursor(now);
  if (!FStalled) Steer(now, latePoll);
}

void TSampleClock::Steer(uint32_t now, bool latePoll) {
  const int32_t cursor = CursorTime(now) - FOffset;
  const bool moved = FLastMoveTick == now;
  if (moved || latePoll) FStoodSince = now;
  if (FHeld.load(std::memory_order_relaxed) != NotHeld && !EndHold(now, cursor, moved)) return;
  const int32_t clock = GetTime(now);
  // Counted from the last poll on pace, or one after which this process did not
  // run (a cursor that fell behind meanwhile is late with it).
  if (clock - cursor <= MaxOffMs || latePoll) {
    FOnPaceTick = now;
    FOnPaceCursor = cursor;
  }
  if (clock - cursor > MaxOffMs) {
    // Behind: a cursor that stands while polled on time stopped with the sound,
    // and so did one that stays behind without gaining on the timer; one that
    // catches up is a late mixer, and the clock runs on.
    const uint32_t behindMs = now - FOnPaceTick;
    const bool gaining = cursor - FOnPaceCursor > static_cast<int32_t>(behindMs);
    if (!gaining && (now - FStoodSince >= StandMs || behindMs > LateMixerMs)) Hold(now, clock, cursor);
  } else if (cursor - clock > MaxOffMs) {
    FReference.fetch_sub(cursor - clock, std::memory_order_relaxed);
  } else if (cursor > clock) {
    FReference.fetch_sub(1, std::memory_order_relaxed);
  } else if (clock > cursor) {
    FReference.fetch_add(1, std::memory_order_relaxed);
  }
}

void TSampleClock::Hold(uint32_t now, int32_t clock, int32_t cursor) {
  FHoldTick = now;
  FStandCursor = cursor;
  FStandTick = now;
  FHeld.store(clock, std::memory_order_release);
}

bool TSampleClock::EndHold(uint32_t now, int32_t cursor, bool moved) {
  if (!moved) {
    FStandCursor = cursor;
    FStandTick = now;
  } else if ((cursor - FStandCursor) - static_cast<int32_t>(now - FStandTick) > CatchUpMs) {
    // Faster than the timer since it last stood: a late mixer catching up.
    ReleaseToTimer();
    return true;
  }
  // A stall ends in the poll that sees the cursor reach the held time.
  if (cursor < FHeld.load(std::memory_order_relaxed)) return false;
  Release(now);
  return true;
}

void TSampleClock::ReadCursor(uint32_t now) {
  const uint32_t c = FCursor();
  FLastReadingTick = now;
  FWrapTotal += RingWrapMs(FLastCursor, c, RingMs);
  const bool moved = c != FLastCursor;
  FLastCursor = c;
  if (moved) {
    FLastMoveTick = now;
    if (FStalled) {
      // The cursor came back: steer from where the clock stands now, without a jump.
      FStalled = false;
      FOffset = CursorTime(now) - GetTime(now);
      FOnPaceTick = now;
      FOnPaceCursor = GetTime(now);
    }
  } else if (now - FLastMoveTick >= StallMs) {
    FStalled = true;
    // A device that no longer reports: the timer runs the clock, from where it
    // would be had it never stood.
    ReleaseToTimer();
  }
}

void TSampleClock::Stop(uint32_t now) {
  Release(now);  // counting on with the timer while stopped
  FStoredTime = CursorTime(now);
  FRunning = false;
  FLastCursor = NoCursor;
}
