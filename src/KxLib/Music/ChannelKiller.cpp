/*
 * Runs one background thread that holds handed-over instances in a list and releases them as they
 * fall due. Other threads reach that list only through the message queue, so it needs no lock:
 * Execute calls ProcessMessages, which passes each message to HandleMessage, and then ReleaseDue.
 * The killer is created on first request under KillerLock, so ChannelKillerInitialize has to run
 * before either global accessor.
 */
#include "ChannelKiller.h"

#include "MusicChannel.h"
#include "MusicClasses.h"
#include "SoundThread.h"
#include "qpSystem.h"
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
    // Completed before the stop check, so the message that sets the flag is completed too.
    message->Complete();
    if (StopFlag.load()) break;
  }
}

TChannelKiller::TChannelKiller() : FQueue(New<TMusicEventList>()), FWake(New<TEvent>()) {
  FQueue->OnEvent = TThreadEventHandler::Of<&TChannelKiller::HandleMessage>(this);
  // The constructor returns only after Execute has stored its thread id, which Withdraw compares,
  // and made the waiting list.
  Start();
  while (!FReady.load()) SleepMs(0);
}

void TChannelKiller::Add(TMusicChannel* instance) {
  FQueue->PostEvent(KillerAddMessage, New<TAddChannelData>(instance));
  FWake->SetEvent();
}

void TChannelKiller::Withdraw(TMusicChannel* instance) {
  // On the killer's own thread a sent message would wait for itself, so the list is changed
  // directly.
  if (qpSystem::CurrentThreadId() == FThreadId.load()) {
    FQueue->ProcessMessages();  // an Add still queued comes first
    FWaiting->Remove(instance);
    return;
  }
  auto* data = New<TAddChannelData>(instance);
  FWake->SetEvent();
  FQueue->SendEvent(KillerWithdrawMessage, data);  // after every Add posted before it
  Free(data);
}

void TChannelKiller::HandleMessage(TCommonObject*, int32_t eventID, void* data, bool&) {
  TMusicChannel* instance = data ? static_cast<TAddChannelData*>(static_cast<TCommonObject*>(data))->Instance : nullptr;
  if (eventID == KillerQuitMessage) {
    FQuit.store(true);
    FQueue->StopFlag.store(true);
  } else if (eventID == KillerAddMessage && instance) {
    FWaiting->Add(instance);
  } else if (eventID == KillerWithdrawMessage && instance) {
    FWaiting->Remove(instance);
  }
}

void TChannelKiller::ReleaseDue() {
  // Runs backwards because Delete moves the later entries down. The entry goes before the release,
  // so the list never keeps a released instance.
  for (int32_t i = FWaiting->Count() - 1; i >= 0; --i) {
    auto* instance = static_cast<TMusicChannel*>(FWaiting->Get(i));
    if (!instance->IsReleaseDue()) continue;
    FWaiting->Delete(i);
    instance->Channel()->ReleaseInstance(instance);
  }
}

void TChannelKiller::Execute() {
  FQuit.store(false);
  FThreadId.store(qpSystem::CurrentThreadId());
  FWaiting = New<TList>();
  FReady.store(true);
  for (;;) {
    FQueue->ProcessMessages();
    if (FQuit.load()) break;
    if (FWaiting->Count() > 0) {
      ReleaseDue();
      SleepMs(10);
    } else {
      // Add posts before it signals, so a signal cleared by the reset already has its message
      // queued for the next pass. Withdraw signals before it sends; there the 100 ms limit bounds
      // the delay.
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

void WithdrawFromChannelKiller(TMusicChannel* instance) {
  TChannelKiller* killer = nullptr;
  {
    TLockGuard<TSafeCriticalSection> guard(*KillerLock);
    killer = Killer;
  }
  // Called outside the lock, since Withdraw can wait for the killer's thread and would hold up
  // GetChannelKiller meanwhile.
  if (killer) killer->Withdraw(instance);  // the killer lives until the unit ends
}

void ChannelKillerInitialize() { KillerLock = New<TSafeCriticalSection>(); }

void ChannelKillerFinalize() {
  FreeAndNil(Killer);
  FreeAndNil(KillerLock);
}
