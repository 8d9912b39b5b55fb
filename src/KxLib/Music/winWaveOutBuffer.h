// The streaming output buffer of a sound instance: a 2-second DirectSound
// secondary buffer in the instance's format, played in a loop and kept fed by
// its own refill thread (TDSEventThread): a pass every 100 ms and at once after
// Flush. The passes themselves are TWaveRingPass's.
//
// Threads and locks: the buffer lock is held for a whole pass, callbacks
// included, and by Dispose while it stops the buffer, for a bounded time only
// (CloseSoundWorker): a pass stuck in a callback never holds Dispose up. The
// other operations run on the instance's caller (WaveOut.h).
#pragma once

#include <atomic>

#include "SoundThread.h"
#include "WaveRingPass.h"
#include "qpThreads2.h"
#include "winWaveOutDevice.h"

class TwinWaveOutBuffer : public TWaveOutBuffer, private TRingAccess {
public:
  // A buffer of two seconds of the format (not created for a format no ring can
  // play, or when DirectSound refuses it: IsCreated is false then).
  TwinWaveOutBuffer(TWaveOutDevice* device, const TWaveFormatEx& format);

  bool IsCreated() override { return FDirectSoundBuffer != nullptr; }
  float GetVolume() override;
  void SetVolume(float volume) override;
  void Start() override;
  void Flush() override;
  uint32_t GetPrefillSize() override { return RingPrefillSize(FFormat); }
  uint32_t GetQueuedBytes() override;
  int32_t GetPlayedTime() override;
  bool GetPlayCursor(uint32_t& offset) override;
  bool GetFlushPoint(TFlushPoint& point) override { return FPass.FlushPoint(point); }

  // How often the refill found the card past the data (the stale ring was silenced).
  int32_t Underruns() const { return FPass.Underruns(); }
  // The buffers of the process not yet freed (what the tests check is left behind).
  static int32_t LiveCount() { return FLive.load(); }

  static constexpr DWORD BufferFlags =
      DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
  static constexpr uint32_t RefillIntervalMs = 100;

protected:
  void Dispose() override;

private:
  void PrefillAndPlay();
  void RefillPass();
  bool GetCursors(uint32_t& play, uint32_t& write) override;
  bool Lock(uint32_t at, uint32_t count, TRingSpan& span) override;
  void Unlock(const TRingSpan& span) override;

  std::atomic<float> FVolume{-1.0f};  // below 0: never set
  IDirectSound* FDirectSound = nullptr;
  IDirectSoundBuffer* FDirectSoundBuffer = nullptr;
  TWaveFormatEx FFormat;
  uint32_t FSize;
  void StopBuffer();

  TOwned<TMutex> FBufferLock;
  std::atomic<bool> FClosed{false};
  TDSEventThread* FThread = nullptr;
  std::atomic<bool> FFlush{false};
  TWaveRingPass FPass;
  static std::atomic<int32_t> FLive;
};
