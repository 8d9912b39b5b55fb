// The arithmetic of a looping output ring: sizes, free space, the flush
// distance, queued bytes, wrap counting, played time and the volume scale. Pure
// functions, shared by the DirectSound buffer and the tests' fake device.
//
// Positions are byte offsets in a ring of `size` bytes (0 <= position < size).
#pragma once

#include <cstdint>

#include "MusicTypes.h"

// Whether a format can drive a ring: PCM-sized frames, a rate, channels and at
// least 100 bytes per second (the played-time division), and at most
// MaxRingBytesPerSecond. Anything else never reaches a buffer.
bool IsRingFormat(const TWaveFormatEx& format);
inline constexpr uint32_t MaxRingBytesPerSecond = 384000u * 8u * 4u;

// n rounded down to whole frames of the format.
uint32_t WholeFrames(uint32_t n, const TWaveFormatEx& format);
// The ring holds two seconds of the format.
uint32_t RingSize(const TWaveFormatEx& format);
// Three quarters of the ring, whole frames.
uint32_t RingPrefillSize(const TWaveFormatEx& format);
// The most one refill pass writes: half a second, whole frames.
uint32_t RingMaxRefill(const TWaveFormatEx& format);

// Free bytes from the write position w up to the play cursor p (0 when equal:
// the pass writes nothing then).
uint32_t RingFreeSpace(uint32_t w, uint32_t p, uint32_t size);
// Queued bytes from the play cursor p to the queue end e; equal positions count
// as the whole ring.
uint32_t RingQueuedBytes(uint32_t e, uint32_t p, uint32_t size);

// The flush: where the rewrite starts (margin bytes past the write cursor) and
// how many bytes lie from there to the write position w. A write position from
// the play cursor up to the end of the margin gives 0 (nothing can be
// rewritten), never nearly the whole ring; a write position at the play cursor
// is a full ring.
struct TRingFlush {
  uint32_t Start = 0;
  uint32_t Count = 0;
};
TRingFlush RingFlushRange(uint32_t playCursor, uint32_t writeCursor, uint32_t margin, uint32_t w, uint32_t size);
// 25 ms of whole frames: the margin after the write cursor that a flush keeps.
uint32_t RingFlushMargin(const TWaveFormatEx& format);
// The bytes from the play cursor to where a flush now begins to fade: the write
// cursor and the margin past it, or the write position w when that comes first
// (nothing queued is rewritten then: the fade begins with the new data). What a
// listener still hears unfaded after a stop.
uint32_t RingFlushDistance(uint32_t playCursor, uint32_t writeCursor, uint32_t margin, uint32_t w, uint32_t size);

// Bytes the play cursor went forward from `last` to `cursor` (a ring of `size`).
uint32_t RingForward(uint32_t last, uint32_t cursor, uint32_t size);

// True when the play cursor, moving from `last` to `cursor` since the previous
// pass, went past the write position w: the data it played there was stale. A
// write position at `last` is a full ring.
bool RingUnderrun(uint32_t last, uint32_t cursor, uint32_t w, uint32_t size);

// A cursor reading of "none yet".
inline constexpr uint32_t NoCursor = 0xFFFFFFFFu;
// The ms a new cursor reading adds to a wrap total: one ring (ringMs) when the
// cursor went back since the last reading, else 0.
int32_t RingWrapMs(uint32_t lastCursor, uint32_t cursor, int32_t ringMs);
// The played time: the wrap total, plus, once a cursor was read, the ms since
// that reading and the cursor's own ms (cursor x 10 div (bytes per second div 100)).
int32_t RingPlayedTime(int32_t wrapTotal, uint32_t lastCursor, uint32_t msSinceReading, uint32_t bytesPerSecond);

// Volume 0..1 to DirectSound attenuation in hundredths of a dB (-10000..0),
// 600 per halving; and back.
int32_t VolumeToAttenuation(float volume);
float AttenuationToVolume(int32_t attenuation);
