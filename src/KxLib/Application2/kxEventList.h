// Numbered events: a thread-safe publish/subscribe table (TEventList) and the
// per-thread queue that delivers posted and sent events on the thread that
// drains it (TThreadEventList).
//
// Handlers run on the thread that fires, never under the list's lock, so a
// handler may subscribe, unsubscribe or fire on the same list. Once Unsubscribe
// has returned, the handler it removed is never called again: it waits for a call
// of that handler still running on another thread. So never unsubscribe while
// holding a lock that the handler takes, nor from a thread that the handler
// waits for.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "kxLists.h"
#include "kxMethod.h"
#include "qpThreads2.h"
#include "qpTypes.h"

// Called with the object that fired, the event id and the event's data (for a
// posted or sent event, the data object).
using TEventHandler = TMethod<void(TCommonObject* sender, int32_t eventID, void* data)>;
// As TEventHandler; setting handled keeps the event from the subscribers.
using TThreadEventHandler = TMethod<void(TCommonObject* sender, int32_t eventID, void* data, bool& handled)>;

class TCustomEventList : public TCommonObject {
public:
  virtual int32_t NewEventID() = 0;
  virtual void Subscribe(int32_t eventID, const TEventHandler& handler) = 0;
  virtual void Unsubscribe(int32_t eventID, const TEventHandler& handler) = 0;
  virtual void Fire(TCommonObject* sender, int32_t eventID, void* data) = 0;
};

// One subscription; while it is linked into a bucket the list holds its one reference.
class TEventListItem : public TCommonRefObject {
public:
  TEventListItem(int32_t eventID, const TEventHandler& handler) : EventID(eventID), Handler(handler) {}

  TEventListItem* Next = nullptr;  // the next subscription of the same bucket
  const int32_t EventID;
  const TEventHandler Handler;
  // Set under the list's lock when the subscription leaves its bucket: a firing
  // that still holds it does not call it.
  std::atomic<bool> Removed{false};
  // Calls of the handler in progress, on every thread.
  std::atomic<int32_t> ActiveCalls{0};
};

class TEventList : public TCustomEventList {
public:
  static constexpr uint32_t DefaultBucketCount = 16;
  static constexpr uint32_t LargeBucketCount = 4096;

  // 16 buckets, ids from 1.
  TEventList();
  // bucketCount is clamped to 1 .. 4096; the first id handed out is idBase + 1.
  TEventList(uint32_t bucketCount, int32_t idBase);
  // 4096 buckets, ids from 1.
  static TEventList* CreateLarge();

  // 1, 2, 3 and so on from the id base: unique per list, never reused.
  int32_t NewEventID() override;
  // Puts a new subscription at the head of the id's bucket. The same handler
  // subscribed twice is called twice.
  void Subscribe(int32_t eventID, const TEventHandler& handler) override;
  // Removes the first subscription, from the head, with this id and handler;
  // nothing when none matches. Waits for a call of it running on another thread.
  void Unsubscribe(int32_t eventID, const TEventHandler& handler) override;
  // Calls every handler subscribed to the id, the oldest first. A subscription
  // made during the firing is not called by it; one removed before its turn is
  // not called. An exception of a handler propagates and the newer handlers are
  // not called.
  void Fire(TCommonObject* sender, int32_t eventID, void* data) override;

  int32_t SubscribeNew(const TEventHandler& handler);
  void SubscribeIDs(std::span<const int32_t> ids, const TEventHandler& handler);
  void UnsubscribeIDs(std::span<const int32_t> ids, const TEventHandler& handler);
  // Removes every subscription.
  void Clear();

  uint32_t BucketCount() const { return FBucketCount; }
  // Entries of the bucket array: never more than the highest bucket used so far needs.
  size_t BucketArrayLength() const;

protected:
  void Dispose() override;

private:
  size_t BucketIndex(int32_t eventID) const { return static_cast<uint32_t>(eventID) % FBucketCount; }
  TEventListItem* GetBucket(int32_t eventID) const;
  void SetBucket(int32_t eventID, TEventListItem* head);
  void FireChain(TEventListItem* from, TCommonObject* sender, int32_t eventID, void* data);

  std::vector<TEventListItem*> FBuckets;
  TOwned<TCriticalSection> FLock;
  uint32_t FBucketCount;
  TOwned<TInterlockedCounter> FIDCounter;
};

// An event list that delivers events on the thread that owns it: PostEvent
// returns at once and the list owns the data object; SendEvent waits until the
// event was handled and the caller keeps the data object.
class TPostEventList : public TEventList {
public:
  using TEventList::TEventList;
  virtual void PostEvent(int32_t eventID, TCommonObject* data) = 0;
  virtual void SendEvent(int32_t eventID, TCommonObject* data) = 0;
};

// One queued event. Its Dispose frees Data and DoneEvent.
class TMessageItem : public TCommonRefObject {
public:
  // senderWaits gives the message its DoneEvent.
  TMessageItem(int32_t eventID, TCommonObject* data, bool senderWaits)
      : DoneEvent(senderWaits ? New<TEvent>() : nullptr), EventID(eventID), Data(data) {}

  // Wakes a waiting sender, then releases the queue's reference.
  void Complete();

  TEvent* DoneEvent;  // when a sender waits, else null
  const int32_t EventID;
  TCommonObject* Data;

protected:
  void Dispose() override;
};

// The queue of a worker thread: any thread posts or sends, the owning thread
// drains it (ProcessMessages) once per step of its loop, in arrival order.
class TThreadEventList : public TPostEventList {
public:
  TThreadEventList();

  // OnEvent first (its exceptions are swallowed), then, unless it set handled,
  // the subscribers; the list itself is the sender for both.
  void Fire(TCommonObject* sender, int32_t eventID, void* data) override;
  // Queues the event; on a closed queue frees data at once.
  void PostEvent(int32_t eventID, TCommonObject* data) override;
  // Queues the event and waits until the owning thread has handled it or the
  // queue is closed; returns at once on a closed queue. The caller keeps data.
  // A send from the thread that drains the queue could never be handled: it is
  // an assertion failure.
  void SendEvent(int32_t eventID, TCommonObject* data) override;
  // Called inside the queue lock right after a message was queued.
  virtual void Notify(bool waiting) {}

  // Takes the oldest message out of the queue; false (and null) when the queue
  // is empty or closed. The calling thread becomes the queue's owner.
  bool PopMessage(TMessageItem*& message);
  // Dispatches every queued message on the calling thread. An exception of a
  // subscriber propagates after its message was completed. Returns false.
  bool ProcessMessages();
  // Wakes every waiting sender (their messages are not dispatched), frees the
  // queued posted messages with their data and closes the queue for good.
  void Close();
  bool IsClosed() const;

  TThreadEventHandler OnEvent;

protected:
  void Dispose() override;

private:
  TList* FQueue;  // null once closed
  TOwned<TSafeCriticalSection> FQueueLock;
  std::atomic<uint32_t> FOwnerThread{0};  // the thread that drains the queue, 0 before its first pop
  // Written under the queue lock, read without it: the queued messages and the close.
  std::atomic<int32_t> FQueued{0};
  std::atomic<bool> FClosed{false};
};
