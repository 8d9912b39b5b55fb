#include "winTimerChannel.h"

#include <cstring>

#include "qpTime.h"

// The clock lock is held for each poll step. A poll thread forced inside one (a
// step that overran the stop wait) leaves it abandoned, and the next owner takes
// it over, so Stop, SetTime and IsRunning never wait for a thread that is gone.
using TClockGuard = TLockGuard<TSafeCriticalSection>;

TwinTimerChannel::TwinTimerChannel(TWaveOutDevice* device)
    : FClockLock(New<TSafeCriticalSection>()), FClock(TCursorSource::Of<&TwinTimerChannel::ReadCursor>(this)) {
  FDirectSound = DirectSoundOf(device);
  FClock.SetTime(0, GetTickMs());
  SoundTrace(u"-> FDirectSound.CreateSoundBuffer [TimerChannel, 129]");
  FDirectSoundBuffer =
      CreateSoundBuffer(FDirectSound, DeviceWaveFormat, 2 * TSampleClock::BytesPerSecond, BufferFlags);
  SoundTrace(u"<- FDirectSound.CreateSoundBuffer [TimerChannel, 131]");
  if (!FDirectSoundBuffer) {
    SoundTrace(u"!!! SoundBuffer = nil [TimerChannel, 133]");
    ReleaseInterface(FDirectSound);
    throw Exception("SoundBuffer = nil");
  }
  FillWithSilence();
}

void TwinTimerChannel::FillWithSilence() {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  SoundTrace(u"-> FDirectSoundBuffer.Lock [TimerChannel, 137]");
  const HRESULT locked = FDirectSoundBuffer->Lock(0, 0, &part1, &size1, &part2, &size2, DSBLOCK_ENTIREBUFFER);
  SoundTrace(u"<- FDirectSoundBuffer.Lock [TimerChannel, 139]");
  if (FAILED(locked)) {
    // A buffer that cannot be made silent is no clock: it could be heard.
    ReleaseInterface(FDirectSoundBuffer);
    ReleaseInterface(FDirectSound);
    throw Exception("SoundBuffer = nil");
  }
  if (part1) std::memset(part1, 0, size1);
  if (part2) std::memset(part2, 0, size2);
  SoundTrace(u"-> FDirectSoundBuffer.Unlock [TimerChannel, 143]");
  (void)FDirectSoundBuffer->Unlock(part1, size1, part2, size2);  // the silence is written either way
  SoundTrace(u"<- FDirectSoundBuffer.Unlock [TimerChannel, 145]");
}

int32_t TwinTimerChannel::GetTime() { return FClock.GetTime(GetTickMs()); }

void TwinTimerChannel::SetTime(int32_t ms) {
  TClockGuard guard(*FClockLock);
  FClock.SetTime(ms, GetTickMs());
}

bool TwinTimerChannel::IsRunning() {
  TClockGuard guard(*FClockLock);
  return FClock.IsRunning();
}

uint32_t TwinTimerChannel::ReadCursor() {
  const bool waiting = FClock.IsWaiting();
  SoundTrace(waiting ? u"-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 230]"
                     : u"-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 262]");
  DWORD play = 0, write = 0;
  const HRESULT hr = FDirectSoundBuffer->GetCurrentPosition(&play, &write);
  SoundTrace(waiting ? u"<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 232]"
                     : u"<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 264]");
  // A failed reading counts as a cursor that stands (never as a wrap to 0): the
  // clock then runs on the system timer until readings come back.
  if (SUCCEEDED(hr) && play < 2 * TSampleClock::BytesPerSecond) FLastGoodCursor = play;
  return FLastGoodCursor;
}

void TwinTimerChannel::PollStep() {
  TClockGuard guard(*FClockLock);
  FClock.Poll(GetTickMs());
}

void TwinTimerChannel::Start() {
  {
    TClockGuard guard(*FClockLock);
    if (FClock.IsRunning()) return;
    // A buffer that does not play leaves a cursor that stands: the clock falls
    // back to the system timer.
    (void)PlayLooping(FDirectSoundBuffer, nullptr, true);
    FClock.Start(GetTickMs());
  }
  FPoller = New<TDSEventThread>(TSoundRoutine(), TSoundRoutine::Of<&TwinTimerChannel::PollStep>(this), PollMs);
  FPoller->Resume();
}

void TwinTimerChannel::StopPolling() { FreeAndNil(FPoller); }

void TwinTimerChannel::Stop() {
  StopPolling();  // the polls take the clock lock: the thread ends before it is held here
  TClockGuard guard(*FClockLock);
  if (!FClock.IsRunning()) return;
  FClock.Stop(GetTickMs());
  SoundTrace(u"-> FDirectSoundBuffer.Stop [TimerChannel, 326]");
  (void)FDirectSoundBuffer->Stop();  // the clock stands at its stored time whatever the buffer does
  SoundTrace(u"<- FDirectSoundBuffer.Stop [TimerChannel, 328]");
  SoundTrace(u"-> FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 330]");
  if (SUCCEEDED(FDirectSoundBuffer->SetCurrentPosition(0))) FLastGoodCursor = 0;
  SoundTrace(u"<- FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 332]");
}

void TwinTimerChannel::Dispose() {
  if (FDirectSoundBuffer) {
    SoundTrace(u"-> FDirectSoundBuffer.Stop [TimerChannel, 153]");
    (void)FDirectSoundBuffer->Stop();  // released below in any case
    SoundTrace(u"<- FDirectSoundBuffer.Stop [TimerChannel, 155]");
  }
  StopPolling();
  SoundTrace(u"-> FDirectSoundBuffer := nil [TimerChannel, 161]");
  ReleaseInterface(FDirectSoundBuffer);
  SoundTrace(u"<- FDirectSoundBuffer := nil [TimerChannel, 163]");
  ReleaseInterface(FDirectSound);
  FClockLock.Reset();
  TTimerChannel::Dispose();
}
