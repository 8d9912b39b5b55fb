#include "MusicClasses.h"

#include <exception>
#include <vector>

#include "ChannelKiller.h"
#include "MediaInfoExtractor.h"
#include "MusicChannel.h"
#include "qpFileUtils.h"
#include "qpTime.h"

TCompositeMediaInfoHook CompositeMediaInfoHook = nullptr;
TCompositeConverterHook CompositeConverterHook = nullptr;
TMusicPlayerFactory MusicPlayerFactory = nullptr;

using TPlayerGuard = TLockGuard<TSafeCriticalSection>;

void TChannel::SetPlayerGain(float gain) {
  FPlayerGain.store(gain);
  SetVolume(GetVolume());
}

// --- TMusicPlayerClass -------------------------------------------------------

TMusicPlayerClass::TMusicPlayerClass() : FChannels(New<TList>()), FLock(New<TSafeCriticalSection>()) {
  if (WaveOutDeviceFactory) FDevice = WaveOutDeviceFactory();
}

bool TMusicPlayerClass::IsDeviceReady() { return FDevice && FDevice->IsReady(); }

void TMusicPlayerClass::SetVolume(float volume) {
  FMasterVolume.store(volume);
  TPlayerGuard guard(*FLock);
  for (int32_t i = 0; i < FChannels->Count(); ++i) static_cast<TChannel*>(FChannels->Get(i))->SetPlayerGain(volume);
}

TTimerChannel* TMusicPlayerClass::GetTimerChannel() {
  if (TTimerChannel* timer = FTimer.load(std::memory_order_acquire)) return timer;
  std::lock_guard<std::mutex> once(FTimerOnce);
  TTimerChannel* timer = FTimer.load(std::memory_order_relaxed);
  if (!timer && !FTimerTried && IsDeviceReady()) {
    FTimerTried = true;  // a device that cannot make one is not asked on every clock reading
    try {
      timer = FDevice->CreateTimerChannel();
      if (timer && !timer->IsRunning()) timer->Start();
    } catch (const std::exception&) {
      FreeAndNil(timer);
    }
    FTimer.store(timer, std::memory_order_release);
  }
  return timer;
}

double TMusicPlayerClass::GetClockTime() {
  TTimerChannel* timer = GetTimerChannel();
  return timer ? timer->GetTime() : 0.0;
}

int32_t TMusicPlayerClass::GetStartLatency() {
  TTimerChannel* timer = FTimer.load();
  return timer ? timer->GetStartLatency() : 0;
}

int32_t TMusicPlayerClass::ChannelCount() {
  TPlayerGuard guard(*FLock);
  return FChannels->Count();
}

TChannel* TMusicPlayerClass::CreateChannel(const WideString& fileName, int32_t startMs) {
  if (!IsDeviceReady()) return nullptr;
  auto* channel = New<TChannelMusic>(this, GetReleaseStreamHook(), GetOpenStreamHook(), fileName);
  // A channel not in the list leaves none when it is freed.
  const auto drop = [channel] {
    channel->ClearPlayer();
    Free(channel);
  };
  if (!channel->Opened()) {
    drop();
    return nullptr;
  }
  TPlayerGuard guard(*FLock);
  const float master = FMasterVolume.load();
  if (master != 1.0f) channel->SetPlayerGain(master);
  try {
    if (startMs != -1) channel->SetPosition(startMs);
  } catch (const std::exception&) {
    // Positioning decodes the first block: a sound that cannot be read there is
    // one that cannot be played, and its channel, which no one else holds, goes.
    drop();
    return nullptr;
  }
  FChannels->Add(channel);
  return channel;
}

void TMusicPlayerClass::RemoveChannel(TChannel* channel) {
  if (!channel || !IsDeviceReady()) return;
  TPlayerGuard guard(*FLock);
  const int32_t index = FChannels->IndexOf(channel);
  KX_ASSERT_MSG(index >= 0, "Channel not in the player's list");
  FChannels->Delete(index);
}

void TMusicPlayerClass::Dispose() {
  // Every channel is freed even when one fails; the first failure is raised once
  // everything is freed.
  std::exception_ptr failure;
  {
    TPlayerGuard guard(*FLock);
    while (FChannels->Count() > 0) {
      auto* channel = static_cast<TChannelMusic*>(FChannels->Extract(FChannels->Count() - 1));
      channel->ClearPlayer();
      try {
        Free(channel);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  TTimerChannel* timer = FTimer.exchange(nullptr);
  FreeAndNil(timer);
  FreeAndNil(FChannels);
  FLock.Reset();
  FreeAndNil(FDevice);
  TMusicPlayer::Dispose();
  if (failure) std::rethrow_exception(failure);
}

TMusicPlayer* CreateMusicPlayer() {
  TMusicPlayerClass* player = New<TMusicPlayerClass>();
  try {
    if (player->Device()) {
      TTimerChannel* probe = player->Device()->CreateTimerChannel();
      Free(probe);
    }
  } catch (const std::exception&) {
    Free(player);
    return nullptr;
  }
  return player;
}

void MusicClassesInitialize() { MusicPlayerFactory = CreateMusicPlayer; }
void MusicClassesFinalize() { MusicPlayerFactory = nullptr; }

// --- TCustomChannel ----------------------------------------------------------

TCustomChannel::TCustomChannel(TMusicPlayerClass* player, const TReleaseStreamHook& releaseHook,
                               const TOpenStreamHook& openHook, const WideString& fileName)
    : FInstanceLock(New<TSafeCriticalSection>()), FPlayer(player), FFileName(fileName) {
  FInfo.Kind = mkNone;
  if (CompositeMediaInfoHook && CompositeMediaInfoHook(fileName, FInfo)) return;
  TStream* stream = nullptr;
  try {
    stream = StreamWrapper->Open(this, StripStreamOffset(fileName), openHook);
  } catch (const std::exception&) {
    stream = nullptr;
  }
  if (!stream) return;
  try {
    TMediaInfoExtractor::Extract(*stream, ExtractFileExtW(fileName), FInfo);
  } catch (const std::exception&) {
    FInfo = TMediaInfo();  // a file that cannot be read is not recognised
  }
  StreamWrapper->Release(this, stream, releaseHook);
}

void TCustomChannel::LeavePlayer() {
  if (FPlayer && !FLeftPlayer) FPlayer->RemoveChannel(this);
  FLeftPlayer = true;
}

void TCustomChannel::Dispose() {
  LeavePlayer();
  FInstanceLock.Reset();
  TChannel::Dispose();
}

// --- TChannelMusic -----------------------------------------------------------

using TInstanceGuard = TLockGuard<TSafeCriticalSection>;

TChannelMusic::TChannelMusic(TMusicPlayerClass* player, const TReleaseStreamHook& releaseHook,
                             const TOpenStreamHook& openHook, const WideString& fileName)
    : TCustomChannel(player, releaseHook, openHook, fileName), FInstances(New<TList>()) {
  if (FInfo.Kind != mkNone) FOpened = CreateInstance() && FInstances->Count() == 1;
}

// The killer thread takes stopped instances out of the list, so the list is read
// under its lock.
TMusicChannel* TChannelMusic::Current() const {
  TInstanceGuard guard(*FInstanceLock);
  return static_cast<TMusicChannel*>(FInstances->Last());
}

int32_t TChannelMusic::InstanceCount() {
  TInstanceGuard guard(*FInstanceLock);
  return FInstances->Count();
}

bool TChannelMusic::CreateInstance() {
  TInstanceGuard guard(*FInstanceLock);
  auto* instance = New<TMusicChannel>(this, FInfo, FPlayer ? FPlayer->Device() : nullptr);
  bool ok = false;
  try {
    ok = instance->IsCreated() && instance->Open(FFileName);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    Free(instance);
    return false;
  }
  instance->SetVolume(FVolume.load() * FPlayerGain.load());
  FInstances->Add(instance);
  return true;
}

bool TChannelMusic::NewPreparedInstance(int32_t ms) {
  if (!CreateInstance()) return false;
  Current()->Prepare(ms);
  return true;
}

void TChannelMusic::SetVolume(float volume) {
  FVolume.store(volume);
  TInstanceGuard guard(*FInstanceLock);
  if (TMusicChannel* current = Current()) current->SetVolume(volume * FPlayerGain.load());
}

int32_t TChannelMusic::GetPosition() {
  TInstanceGuard guard(*FInstanceLock);
  TMusicChannel* current = Current();
  // A stopping instance stands where Stop was asked; its played time runs on
  // while it fades out.
  if (current && current->State() != TMusicChannelState::Stopping) FLastPosition.store(current->GetPosition());
  return FLastPosition.load();
}

void TChannelMusic::SetPosition(int32_t ms) {
  TInstanceGuard guard(*FInstanceLock);
  TMusicChannel* current = Current();
  if (!current) {
    NewPreparedInstance(ms);
    return;
  }
  switch (current->State()) {
    case TMusicChannelState::Prepared:
      current->Prepare(ms);
      break;
    case TMusicChannelState::Playing:
      // The new sound is opened and decoded while the old one still plays, and
      // heard from where the old one's fade-out ends: the old one plays on unfaded
      // for what is already on its way to the card.
      {
        const bool prepared = NewPreparedInstance(ms);
        current->Stop(10);
        if (prepared) Current()->PlayFrom(10, current->FadeOutEnd());
      }
      break;
    case TMusicChannelState::Stopping:
      NewPreparedInstance(ms);
      break;
  }
}

bool TChannelMusic::Play(int32_t fadeInMs) {
  TInstanceGuard guard(*FInstanceLock);
  TMusicChannel* current = Current();
  if (current && current->State() == TMusicChannelState::Playing) return false;
  if (!current || current->State() != TMusicChannelState::Prepared) {
    // A sound that cannot be opened again leaves the channel usable and silent.
    if (!NewPreparedInstance(FLastPosition.load())) return false;
  }
  Current()->Play(fadeInMs);
  return true;
}

bool TChannelMusic::Stop(int32_t fadeOutMs) {
  TInstanceGuard guard(*FInstanceLock);
  TMusicChannel* current = Current();
  if (!current || current->State() != TMusicChannelState::Playing) return false;
  // Play goes on where the fade-out ends: what was heard before it is not heard again.
  current->Stop(fadeOutMs);
  FLastPosition.store(current->ResumePosition());
  return true;
}

bool TChannelMusic::IsPlaying() {
  TInstanceGuard guard(*FInstanceLock);
  TMusicChannel* current = Current();
  return current && current->State() == TMusicChannelState::Playing;
}

void TChannelMusic::ReleaseInstance(TMusicChannel* instance) {
  // All under the lock: the channel's Dispose waits for an empty list and must
  // not return while an instance of it is still being freed.
  TInstanceGuard guard(*FInstanceLock);
  const int32_t index = FInstances->IndexOf(instance);
  if (index < 0 && FReclaiming) return;  // the channel's Dispose frees it
  KX_ASSERT_MSG(index >= 0, "Instance not in the channel's list");
  FInstances->Delete(index);
  if (instance->State() != TMusicChannelState::Stopping) FLastPosition.store(instance->GetPosition());
  const bool ranOut = instance->Ended() && instance->State() == TMusicChannelState::Playing;
  if (ranOut && OnEnd) OnEnd(this);
  Free(instance);
}

void TChannelMusic::Dispose() {
  // Before anything the channel owns is freed; the player's lock is taken here
  // while the instance lock is not held.
  LeavePlayer();
  {
    TInstanceGuard guard(*FInstanceLock);
    for (int32_t i = 0; i < FInstances->Count();) {
      auto* instance = static_cast<TMusicChannel*>(FInstances->Get(i));
      if (instance->State() == TMusicChannelState::Prepared) {
        FInstances->Delete(i);
        Free(instance);
      } else {
        instance->Stop(10);
        ++i;
      }
    }
  }
  // The killer releases the stopping instances; the wait takes no lock so that it can.
  bool released = false;
  for (int32_t round = 0; round < DisposeWaitMs / 10; ++round) {
    if (InstanceCount() == 0) {
      released = true;
      break;
    }
    SleepMs(10);
  }
  if (!released) ReclaimInstances();
  {
    TInstanceGuard guard(*FInstanceLock);
    FreeAndNil(FInstances);
  }
  TCustomChannel::Dispose();
  // Reported once everything is freed; raised, it would leave the channel behind.
  if (!released) DebugOutput(AssertionText("Instances of a channel were not released in time", __FILE__, __LINE__));
}

void TChannelMusic::ReclaimInstances() {
  std::vector<TMusicChannel*> left;
  {
    TInstanceGuard guard(*FInstanceLock);
    FReclaiming = true;
    while (FInstances->Count() > 0) left.push_back(static_cast<TMusicChannel*>(FInstances->Extract(0)));
  }
  for (TMusicChannel* instance : left) {
    instance->EndOutput();  // no refill thread can hand it to the killer any more
    WithdrawFromChannelKiller(instance);
    Free(instance);
  }
}
