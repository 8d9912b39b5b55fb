// The process-wide thread that frees playing instances once the sound they
// queued has played: instances hand themselves over (Add, from their refill
// thread) and the killer gives each to its channel's ReleaseInstance when its
// release delay has passed. It polls every 10 ms while instances wait and
// otherwise sleeps on its wake event.
#pragma once

#include <cstdint>

#include "kxEventList.h"
#include "kxLists.h"
#include "qpThreads2.h"

class TMusicChannel;

// The killer's message queue: a thread queue with a stop flag that its loop
// checks after each message.
class TMusicEventList : public TThreadEventList {
public:
  // Dispatches the queued messages in arrival order, stopping after one whose
  // handling set the stop flag.
  void ProcessMessages();
  std::atomic<bool> StopFlag{false};
};

inline constexpr int32_t KillerQuitMessage = 1025;
inline constexpr int32_t KillerAddMessage = 1026;
// Take an instance out of the waiting list (sent: the sender waits for it).
inline constexpr int32_t KillerWithdrawMessage = 1027;

class TAddChannelData : public TCommonObject {
public:
  explicit TAddChannelData(TMusicChannel* instance) : Instance(instance) {}
  TMusicChannel* Instance;
};

class TChannelKiller : public TThread {
public:
  TChannelKiller();
  // Queues the instance for release (any thread; only posts and signals).
  void Add(TMusicChannel* instance);
  // Takes the instance back: when this returns the killer holds it no more and
  // never will (its refill thread must have ended, so no Add of it can follow).
  void Withdraw(TMusicChannel* instance);

protected:
  void Execute() override;
  void Dispose() override;

private:
  void HandleMessage(TCommonObject* sender, int32_t eventID, void* data, bool& handled);
  void ReleaseDue();

  std::atomic<bool> FReady{false};
  std::atomic<uint32_t> FThreadId{0};
  TOwned<TMusicEventList> FQueue;
  std::atomic<bool> FQuit{false};
  TList* FWaiting = nullptr;  // the thread's own
  TOwned<TEvent> FWake;
};

// The killer, made on first use under the unit's lock.
TChannelKiller* GetChannelKiller();
// Withdraws the instance from the killer, when there is one.
void WithdrawFromChannelKiller(TMusicChannel* instance);

void ChannelKillerInitialize();
void ChannelKillerFinalize();
