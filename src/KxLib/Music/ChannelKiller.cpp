#include "ChannelKiller.h"

#include "MusicChannel.h"
#include "MusicClasses.h"
#include "SoundThread.h"
#include "qpTime.h"

namespace {
TChannelKiller* Killer = nullptr;
TSafeCriticalSection* KillerLock = nullptr;
}  // namespace

void TMusicEventList::ProcessMessages() {
  StopFlag.store(false);
  TMessageItem* message = nullptr;
  while (PopMessage(message)) {
    Fire(this, message->EventID, message->Data);
    message->Complete();
    if (StopFlag.load()) break;
  }
}

TChannelKiller::TChannelKiller() : FQueue(New<TMusicEventList>()), FWake(New<TEvent>()) {
  FQueue->OnEvent = TThreadEventHandler::Of<&TChannelKiller::HandleMessage>(this);
  Start();
  while (!FReady.load()) SleepMs(0);
}

void TChannelKiller::Add(TMusicChannel* instance) {
  FQueue->PostEvent(KillerAddMessage, New<TAddChannelData>(instance));
  FWake->SetEvent();
}

void TChannelKiller::HandleMessage(TCommonObject*, int32_t eventID, void* data, bool&) {
  if (eventID == KillerQuitMessage) {
    FQuit.store(true);
    FQueue->StopFlag.store(true);
  } else if (eventID == KillerAddMessage && data) {
    FWaiting->Add(static_cast<TAddChannelData*>(static_cast<TCommonObject*>(data))->Instance);
  }
}

void TChannelKiller::ReleaseDue() {
  for (int32_t i = FWaiting->Count() - 1; i >= 0; --i) {
    auto* instance = static_cast<TMusicChannel*>(FWaiting->Get(i));
    if (!instance->IsReleaseDue()) continue;
    FWaiting->Delete(i);
    instance->Channel()->ReleaseInstance(instance);
  }
}

void TChannelKiller::Execute() {
  FQuit.store(false);
  FWaiting = New<TList>();
  FReady.store(true);
  for (;;) {
    FQueue->ProcessMessages();
    if (FQuit.load()) break;
    if (FWaiting->Count() > 0) {
      ReleaseDue();
      SleepMs(10);
    } else {
      FWake->WaitFor(100);
      FWake->ResetEvent();
    }
  }
  const bool empty = FWaiting->Count() == 0;
  FreeAndNil(FWaiting);
  KX_ASSERT_MSG(empty, "Instances left in the channel killer");
}

void TChannelKiller::Dispose() {
  FQueue->PostEvent(KillerQuitMessage, nullptr);
  FWake->SetEvent();
  EndSoundThread(*this, 1000);
  FQueue.Reset();
  FWake.Reset();
  TThread::Dispose();
}

TChannelKiller* GetChannelKiller() {
  TLockGuard<TSafeCriticalSection> guard(*KillerLock);
  if (!Killer) Killer = New<TChannelKiller>();
  return Killer;
}

void ChannelKillerInitialize() { KillerLock = New<TSafeCriticalSection>(); }

void ChannelKillerFinalize() {
  FreeAndNil(Killer);
  FreeAndNil(KillerLock);
}
