// The show clock on DirectSound: a silent 2-second buffer of the device format
// played in a loop, whose play cursor a polling thread reads every 10 ms to
// steer a system-timer count (TSampleClock says how). The arithmetic is
// TSampleClock's; this unit gives it the cursor, the lock and the thread.
//
// Threads: GetTime may be called from any thread without a lock; Start and Stop
// by one thread at a time; the poll steps run on the polling thread under the
// clock lock.
#pragma once

#include "SampleClock.h"
#include "SoundThread.h"
#include "qpThreads2.h"
#include "winWaveOutDevice.h"

class TwinTimerChannel : public TTimerChannel {
public:
  // Raises Exception "SoundBuffer = nil" when the silent buffer cannot be made.
  explicit TwinTimerChannel(TWaveOutDevice* device);

  int32_t GetTime() override;
  void SetTime(int32_t ms) override;
  bool IsRunning() override;
  void Start() override;
  void Stop() override;
  int32_t GetStartLatency() override { return FClock.StartLatency(); }

  static constexpr DWORD BufferFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
  static constexpr uint32_t PollMs = 10;

protected:
  void Dispose() override;

private:
  // The cursor source of the clock (on the polling thread, under the clock lock).
  uint32_t ReadCursor();
  void PollStep();
  void StopPolling();
  void FillWithSilence();

  IDirectSound* FDirectSound = nullptr;
  IDirectSoundBuffer* FDirectSoundBuffer = nullptr;
  TOwned<TSafeCriticalSection> FClockLock;
  TSampleClock FClock;
  uint32_t FLastGoodCursor = 0;  // what a failed cursor reading answers: a cursor that stands
  TDSEventThread* FPoller = nullptr;
};
