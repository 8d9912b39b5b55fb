#include "winWaveOutBuffer.h"

#include "qpTime.h"

std::atomic<int32_t> TwinWaveOutBuffer::FLive{0};

TwinWaveOutBuffer::TwinWaveOutBuffer(TWaveOutDevice* device, const TWaveFormatEx& format)
    : FFormat(format), FSize(RingSize(format)), FPass(*this, *this, format) {
  FDirectSound = DirectSoundOf(device);
  FLive.fetch_add(1);
  if (!IsRingFormat(format)) return;  // a format that would divide by zero, or a huge one
  FDirectSoundBuffer = CreateSoundBuffer(FDirectSound, format, FSize, BufferFlags);
  if (FDirectSoundBuffer) FBufferLock.Reset(New<TMutex>());
}

float TwinWaveOutBuffer::GetVolume() {
  const float volume = FVolume.load();
  if (volume >= 0) return volume;
  LONG attenuation = 0;
  if (!FDirectSoundBuffer || FAILED(FDirectSoundBuffer->GetVolume(&attenuation))) return 1.0f;
  return AttenuationToVolume(attenuation);
}

void TwinWaveOutBuffer::SetVolume(float volume) {
  FVolume.store(volume);
  // A refused volume leaves the buffer at its last one; nothing else depends on it.
  if (FDirectSoundBuffer) (void)FDirectSoundBuffer->SetVolume(VolumeToAttenuation(volume));
}

void TwinWaveOutBuffer::Start() {
  if (!FDirectSoundBuffer || FThread) return;
  FThread = New<TDSEventThread>(TSoundRoutine::Of<&TwinWaveOutBuffer::PrefillAndPlay>(this),
                                TSoundRoutine::Of<&TwinWaveOutBuffer::RefillPass>(this), RefillIntervalMs);
  FThread->Resume();
}

void TwinWaveOutBuffer::Flush() {
  FPass.NoteFlush();
  FFlush.store(true);
  if (FThread) FThread->Wake();
}

uint32_t TwinWaveOutBuffer::GetQueuedBytes() {
  uint32_t play = 0, write = 0;
  if (!GetCursors(play, write)) return 0;
  return FPass.QueuedBytes(play);
}

int32_t TwinWaveOutBuffer::GetPlayedTime() { return FPass.PlayedTime(GetTickMs()); }

bool TwinWaveOutBuffer::GetPlayCursor(uint32_t& offset) {
  uint32_t write = 0;
  return GetCursors(offset, write);
}

void TwinWaveOutBuffer::PrefillAndPlay() {
  {
    TPassGuard guard(*FBufferLock);
    if (!guard.Owned() || FClosed.load()) return;
    FPass.Prefill();
  }
  // A lost buffer is restored and played again until it plays or the buffer closes.
  (void)PlayLooping(FDirectSoundBuffer, &FClosed, false);
}

void TwinWaveOutBuffer::RefillPass() {
  if (FClosed.load()) return;
  TPassGuard guard(*FBufferLock);
  if (!guard.Owned() || FClosed.load()) return;
  FPass.Refill(FFlush.exchange(false), GetTickMs());
}

bool TwinWaveOutBuffer::GetCursors(uint32_t& play, uint32_t& write) {
  DWORD p = 0, w = 0;
  if (!FDirectSoundBuffer || FAILED(FDirectSoundBuffer->GetCurrentPosition(&p, &w))) return false;
  if (p >= FSize || w >= FSize) return false;
  play = p;
  write = w;
  return true;
}

bool TwinWaveOutBuffer::Lock(uint32_t at, uint32_t count, TRingSpan& span) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  if (FAILED(FDirectSoundBuffer->Lock(at, count, &part1, &size1, &part2, &size2, 0))) return false;
  span.Part1 = static_cast<uint8_t*>(part1);
  span.Size1 = size1;
  span.Part2 = static_cast<uint8_t*>(part2);
  span.Size2 = size2;
  return true;
}

void TwinWaveOutBuffer::Unlock(const TRingSpan& span) {
  // A refused Unlock leaves nothing to undo: the next Lock of the ring answers for itself.
  (void)FDirectSoundBuffer->Unlock(span.Part1, span.Size1, span.Part2, span.Size2);
}

void TwinWaveOutBuffer::StopBuffer() {
  (void)FDirectSoundBuffer->Stop();  // a buffer that will not stop is released all the same
}

void TwinWaveOutBuffer::Dispose() {
  // Only a buffer that was made has a thread.
  if (FDirectSoundBuffer)
    CloseSoundWorker(FClosed, *FBufferLock, FThread, TSoundRoutine::Of<&TwinWaveOutBuffer::StopBuffer>(this),
                     TDSEventThread::StopWaitMs);
  ReleaseInterface(FDirectSoundBuffer);
  FBufferLock.Reset();
  ReleaseInterface(FDirectSound);
  FLive.fetch_sub(1);
  TWaveOutBuffer::Dispose();
}
