// The sound output of the engine: a device that makes streaming output buffers
// (one per playing sound instance) and timer channels (the show clock). The
// DirectSound unit (winWaveOut*) is the implementation on Windows; the tests use
// a fake device with a scripted play cursor.
//
// Threads and locks, per entry point:
// - TWaveOutDevice: made by the music player on the caller's thread
//   (WaveOutDeviceFactory); CreateBuffer runs on the thread that makes a sound
//   instance (the music loader or music player thread, under the channel's
//   instance lock); CreateTimerChannel on the first clock reader, once.
// - TWaveOutBuffer: SetVolume, Start, Flush and GetPlayedTime run on the
//   instance's caller (under the channel's instance lock); Start and Flush only
//   wake the buffer's refill thread and never wait for it. The three callbacks run
//   on the refill thread while the buffer lock is held: they must not wait for
//   anything that waits for the buffer. GetQueuedBytes is called by the
//   callbacks (measured up to the queue end of the pass) and by anyone else
//   (measured up to the write position). GetPlayCursor reads the cursors and
//   GetFlushPoint what Flush read of them on any thread (the channel killer
//   reads the play cursor). Free (on the channel killer thread, or
//   on the channel's thread for a buffer never started) stops the buffer and ends
//   its refill thread.
// - TTimerChannel: GetTime and SetTime take no lock and may be called from any
//   thread; Start and Stop are called by one thread at a time (the player starts
//   its clock once).
#pragma once

#include <cstdint>

#include "MusicTypes.h"
#include "kxMethod.h"
#include "qpTypes.h"

class TWaveOutBuffer;

// Where a flush begins to fade what is queued, from the cursors of one reading
// when it was asked: the ring offset of its rewrite, the bytes from the play
// cursor to where the fade begins (heard unfaded after a stop: up to the write
// cursor and its margin, or up to the write position when that comes first), and
// the played time (GetPlayedTime's count) at that play cursor.
struct TFlushPoint {
  uint32_t Start = 0;
  uint32_t Distance = 0;
  int32_t PlayedMs = 0;
};

// (buffer, destination, byte count): writes byte count bytes of sound there.
using TWaveOutCallback = TMethod<void(TWaveOutBuffer* buffer, uint8_t* destination, uint32_t count)>;

class TWaveOutBuffer : public TCommonObject {
public:
  // Fills the start of the ring before playback starts (refill thread).
  TWaveOutCallback OnPrefill;
  // Passes again over data already queued, after Flush (refill thread).
  TWaveOutCallback OnRewrite;
  // Writes new data into free space (refill thread).
  TWaveOutCallback OnRefill;

  // False when the buffer could not be made: it never plays, and its owner must
  // not use it for sound.
  virtual bool IsCreated() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  // Starts the refill thread: it prefills the ring and plays it in a loop.
  virtual void Start() = 0;
  // Asks the refill thread to pass the queued data (after a short margin) through
  // OnRewrite at once. The rewrite begins at the margin past the write cursor as
  // it was at this call, unless the card has passed that point by then.
  virtual void Flush() = 0;
  // The bytes OnPrefill receives.
  virtual uint32_t GetPrefillSize() = 0;
  // The bytes queued before the play cursor reaches the queue end (inside a
  // callback) or the write position.
  virtual uint32_t GetQueuedBytes() = 0;
  // The time played since Start, in ms.
  virtual int32_t GetPlayedTime() = 0;
  // The play cursor's offset in the ring; false when it cannot be read (any
  // thread, while the buffer lives).
  virtual bool GetPlayCursor(uint32_t& offset) = 0;
  // Where the last Flush begins its rewrite and fade; false before a Flush or
  // when the cursors could not be read at it (any thread).
  virtual bool GetFlushPoint(TFlushPoint& point) = 0;
};

class TTimerChannel : public TCommonObject {
public:
  // The clock in ms: 0 until the device's cursor is first seen moving.
  virtual int32_t GetTime() = 0;
  virtual void SetTime(int32_t ms) = 0;
  virtual bool IsRunning() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // How long a sound started now takes to be heard, as the last start of the
  // clock measured it (ms; 0 when unknown).
  virtual int32_t GetStartLatency() { return 0; }
};

class TWaveOutDevice : public TCommonObject {
public:
  virtual bool IsReady() = 0;
  // A new buffer for the format, not yet started (check its IsCreated).
  virtual TWaveOutBuffer* CreateBuffer(const TWaveFormatEx& format) = 0;
  // A new timer channel on this device (raises when it cannot be made).
  virtual TTimerChannel* CreateTimerChannel() = 0;
};

// Makes the output device of a new music player. Installed by the DirectSound
// unit at start-up; nil natively unless a test installs a fake.
using TWaveOutDeviceFactory = TWaveOutDevice* (*)();
extern TWaveOutDeviceFactory WaveOutDeviceFactory;
