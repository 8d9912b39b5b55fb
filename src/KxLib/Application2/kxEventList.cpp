#include "kxEventList.h"

#include <algorithm>

#include "qpSystem.h"
#include "qpTime.h"

namespace {

// The handler calls in progress on this thread, innermost first, so that an
// Unsubscribe made from inside a handler does not wait for its own caller.
struct TCallFrame {
  const TEventListItem* Item;
  const TCallFrame* Outer;
};
thread_local const TCallFrame* CallsOfThisThread = nullptr;

int32_t CallsOnThisThread(const TEventListItem* item) {
  int32_t count = 0;
  for (const TCallFrame* frame = CallsOfThisThread; frame; frame = frame->Outer)
    if (frame->Item == item) ++count;
  return count;
}

// Calls the handler unless the subscription was removed. The call is counted
// before Removed is read, and Unsubscribe sets Removed before it reads the
// count, so either the call sees the removal or Unsubscribe sees the call.
void CallSubscription(TEventListItem& item, TCommonObject* sender, int32_t eventID, void* data) {
  struct TCallScope {
    TEventListItem& Item;
    TCallFrame Frame;
    explicit TCallScope(TEventListItem& item) : Item(item), Frame{&item, CallsOfThisThread} {
      Item.ActiveCalls.fetch_add(1);
      CallsOfThisThread = &Frame;
    }
    ~TCallScope() {
      CallsOfThisThread = Frame.Outer;
      Item.ActiveCalls.fetch_sub(1);
    }
  } scope(item);
  if (!item.Removed.load()) item.Handler(sender, eventID, data);
}

// Waits until no other thread is inside the handler of a removed subscription.
void WaitForOtherCalls(const TEventListItem& item) {
  const int32_t own = CallsOnThisThread(&item);
  while (item.ActiveCalls.load() > own) SleepMs(1);
}

// The id of the calling thread, asked of the system once per thread (a pop
// takes it every time).
uint32_t ThisThreadID() {
  thread_local const uint32_t id = qpSystem::CurrentThreadId();
  return id;
}

}  // namespace

// --- TEventList -------------------------------------------------------------------

TEventList::TEventList() : TEventList(DefaultBucketCount, 0) {}

TEventList::TEventList(uint32_t bucketCount, int32_t idBase)
    : FLock(New<TCriticalSection>()),
      FBucketCount(std::clamp<uint32_t>(bucketCount, 1, LargeBucketCount)),
      FIDCounter(New<TInterlockedCounter>(idBase)) {}

TEventList* TEventList::CreateLarge() { return New<TEventList>(LargeBucketCount, 0); }

void TEventList::Dispose() {
  Clear();
  FLock.Reset();
  FIDCounter.Reset();
  TCustomEventList::Dispose();
}

int32_t TEventList::NewEventID() { return FIDCounter->Increment(); }

TEventListItem* TEventList::GetBucket(int32_t eventID) const {
  size_t index = BucketIndex(eventID);
  return index < FBuckets.size() ? FBuckets[index] : nullptr;
}

void TEventList::SetBucket(int32_t eventID, TEventListItem* head) {
  size_t index = BucketIndex(eventID);
  if (index >= FBuckets.size()) FBuckets.resize(index + 1, nullptr);
  FBuckets[index] = head;
}

size_t TEventList::BucketArrayLength() const {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FBuckets.size();
}

void TEventList::Subscribe(int32_t eventID, const TEventHandler& handler) {
  TEventListItem* item = New<TEventListItem>(eventID, handler);
  TLockGuard<TCriticalSection> guard(*FLock);
  item->Next = GetBucket(eventID);
  SetBucket(eventID, item);
}

int32_t TEventList::SubscribeNew(const TEventHandler& handler) {
  int32_t id = NewEventID();
  Subscribe(id, handler);
  return id;
}

void TEventList::SubscribeIDs(std::span<const int32_t> ids, const TEventHandler& handler) {
  for (int32_t id : ids) Subscribe(id, handler);
}

void TEventList::UnsubscribeIDs(std::span<const int32_t> ids, const TEventHandler& handler) {
  for (int32_t id : ids) Unsubscribe(id, handler);
}

void TEventList::Unsubscribe(int32_t eventID, const TEventHandler& handler) {
  TEventListItem* item;
  {
    TLockGuard<TCriticalSection> guard(*FLock);
    TEventListItem* previous = nullptr;
    item = GetBucket(eventID);
    while (item && !(item->EventID == eventID && item->Handler == handler)) {
      previous = item;
      item = item->Next;
    }
    if (!item) return;
    if (previous) {
      previous->Next = item->Next;
    } else if (!item->Next && BucketIndex(eventID) + 1 == FBuckets.size()) {
      FBuckets.pop_back();
    } else {
      SetBucket(eventID, item->Next);
    }
    item->Removed.store(true);
  }
  WaitForOtherCalls(*item);
  item->_Release();
}

void TEventList::Clear() {
  TLockGuard<TCriticalSection> guard(*FLock);
  for (TEventListItem* head : FBuckets) {
    while (head) {
      TEventListItem* next = head->Next;
      head->Removed.store(true);
      head->_Release();
      head = next;
    }
  }
  FBuckets.clear();
}

void TEventList::Fire(TCommonObject* sender, int32_t eventID, void* data) {
  FLock->Enter();
  FireChain(GetBucket(eventID), sender, eventID, data);
}

// Entered with the lock held. Takes a reference to each matching subscription
// on the way down the chain, leaves the lock at its end, and calls the handlers
// on the way back, so the oldest subscription (nearest the tail) runs first.
void TEventList::FireChain(TEventListItem* from, TCommonObject* sender, int32_t eventID, void* data) {
  TEventListItem* match = from;
  while (match && match->EventID != eventID) match = match->Next;
  if (!match) {
    FLock->Leave();
    return;
  }
  TRef<TEventListItem> held = TRef<TEventListItem>::Share(match);
  FireChain(match->Next, sender, eventID, data);
  CallSubscription(*match, sender, eventID, data);
}

// --- TMessageItem -----------------------------------------------------------------

void TMessageItem::Complete() {
  if (DoneEvent) DoneEvent->SetEvent();
  _Release();
}

void TMessageItem::Dispose() {
  FreeAndNil(Data);
  FreeAndNil(DoneEvent);
  TCommonRefObject::Dispose();
}

// --- TThreadEventList -------------------------------------------------------------

TThreadEventList::TThreadEventList()
    : TPostEventList(LargeBucketCount, 0), FQueue(New<TList>()), FQueueLock(New<TSafeCriticalSection>()) {}

void TThreadEventList::Dispose() {
  Close();
  FQueueLock.Reset();
  TPostEventList::Dispose();
}

void TThreadEventList::Fire(TCommonObject* sender, int32_t eventID, void* data) {
  bool handled = false;
  if (OnEvent) {
    try {
      OnEvent(this, eventID, data, handled);
    } catch (...) {
      // The owner's handler must not keep the event from the subscribers.
    }
  }
  if (!handled) TPostEventList::Fire(this, eventID, data);
}

void TThreadEventList::PostEvent(int32_t eventID, TCommonObject* data) {
  TMessageItem* message;
  try {
    message = New<TMessageItem>(eventID, data, false);
  } catch (...) {
    Free(data);  // the list owns data from the call on
    throw;
  }
  bool queued = false;
  {
    TLockGuard<TSafeCriticalSection> guard(*FQueueLock);
    if (FQueue && FQueue->Add(message) >= 0) {
      queued = true;
      FQueued.fetch_add(1, std::memory_order_release);
      Notify(false);
    }
  }
  if (!queued) message->_Release();  // frees data
}

void TThreadEventList::SendEvent(int32_t eventID, TCommonObject* data) {
  // The sender's reference. Data goes back to the caller on every path, so the
  // message never frees it.
  TMessageItem* message = New<TMessageItem>(eventID, data, true);
  enum { Closed, Queued, OwnThread } outcome = Closed;
  {
    TLockGuard<TSafeCriticalSection> guard(*FQueueLock);
    if (!FQueue) {
      outcome = Closed;
    } else if (FOwnerThread.load() == ThisThreadID()) {
      outcome = OwnThread;
    } else {
      message->_AddRef();  // the queue's reference
      if (FQueue->Add(message) >= 0) {
        outcome = Queued;
        FQueued.fetch_add(1, std::memory_order_release);
        Notify(true);
      } else {
        message->_Release();
      }
    }
  }
  if (outcome == Queued) message->DoneEvent->Wait();
  message->Data = nullptr;
  message->_Release();
  KX_ASSERT_MSG(outcome != OwnThread, "TThreadEventList.SendEvent from the thread that drains the queue");
}

bool TThreadEventList::PopMessage(TMessageItem*& message) {
  FOwnerThread.store(ThisThreadID());
  TLockGuard<TSafeCriticalSection> guard(*FQueueLock);
  message = FQueue && FQueue->Count() > 0 ? static_cast<TMessageItem*>(FQueue->Extract(0)) : nullptr;
  if (message) FQueued.fetch_sub(1, std::memory_order_relaxed);
  return message != nullptr;
}

bool TThreadEventList::ProcessMessages() {
  // An empty queue is the common case of every step: it costs no lock, and
  // the owner, the same thread step after step, is written only when it changes.
  const uint32_t self = ThisThreadID();
  if (FOwnerThread.load(std::memory_order_relaxed) != self) FOwnerThread.store(self);
  if (FQueued.load(std::memory_order_acquire) == 0) return false;
  TMessageItem* message;
  while (PopMessage(message)) {
    try {
      Fire(this, message->EventID, message->Data);
    } catch (...) {
      message->Complete();  // the sender waits for it; a posted message goes with its data
      throw;
    }
    message->Complete();
  }
  return false;
}

void TThreadEventList::Close() {
  TList* queue;
  {
    TLockGuard<TSafeCriticalSection> guard(*FQueueLock);
    queue = std::exchange(FQueue, nullptr);
    if (!queue) return;
    FClosed.store(true, std::memory_order_release);
    FQueued.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < queue->Count(); ++i) {
      auto* message = static_cast<TMessageItem*>(queue->Get(i));
      if (message->DoneEvent) message->DoneEvent->SetEvent();
    }
  }
  // Released outside the lock: freeing a posted message's data runs its owner's code.
  for (int32_t i = 0; i < queue->Count(); ++i) static_cast<TMessageItem*>(queue->Get(i))->_Release();
  Free(queue);
}

bool TThreadEventList::IsClosed() const { return FClosed.load(std::memory_order_acquire); }
