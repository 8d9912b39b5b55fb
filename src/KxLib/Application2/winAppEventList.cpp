#include "winAppEventList.h"

UINT PostedEventMessage = 0;

// --- TEventItem ------------------------------------------------------------------

void TEventItem::Complete() {
  DoneEvent->SetEvent();
  ReleaseObject(this);
}

void TEventItem::Dispose() {
  FreeAndNil(Data);
  Free(DoneEvent);
  TCommonRefObject::Dispose();
}

// --- TWinAppEventList ----------------------------------------------------------

TWinAppEventList::TWinAppEventList(TApplication* application, TEvent* wakeEvent)
    : FApplication(application), FWakeEvent(wakeEvent), FLock(MakeOwned<TCriticalSection>()),
      FQueue(MakeOwned<TList>()) {
  const uint32_t ids[] = {PostedEventMessage};
  HookManager->AddMessageHooks(FApplication, ids, THookHandler::Of<&TWinAppEventList::HandleMessage>(this));
}

void TWinAppEventList::Dispose() {
  KX_ASSERT_MSG(!FQueue || FQueue->Count() == 0, "TWinAppEventList: events are still queued");
  const uint32_t ids[] = {PostedEventMessage};
  HookManager->RemoveMessageHooks(FApplication, ids, THookHandler::Of<&TWinAppEventList::HandleMessage>(this));
  FQueue.Reset();
  FLock.Reset();
  TCommonObject::Dispose();
}

void TWinAppEventList::PostEvent(HWND window, int32_t eventID, TCommonObject* data) {
  TEventItem* item = nullptr;
  {
    TLockGuard<TCriticalSection> guard(*FLock);
    if (!FClosed) {
      item = New<TEventItem>(eventID, data);
      FQueue->Add(item);
    }
  }
  if (!item) {
    Free(data);
    return;
  }
  // A lost message leaves the item queued until a drain. Without a window (after
  // Finalize has destroyed it) the drain is the only way: a null window would
  // post to the calling thread instead.
  if (window) PostMessageW(window, PostedEventMessage, reinterpret_cast<WPARAM>(item), 0);
  FWakeEvent->SetEvent();
}

void TWinAppEventList::SendEvent(HWND window, int32_t eventID, TCommonObject* data) {
  TRef<TEventItem> item;  // the caller's reference
  {
    TLockGuard<TCriticalSection> guard(*FLock);
    if (FClosed) return;
    item = TRef<TEventItem>::Share(New<TEventItem>(eventID, data));
    FQueue->Insert(0, item.Get());  // a drain serves a send before older posts
  }
  // The caller keeps data whatever happens from here on.
  struct TGiveBack {
    TEventItem* Item;
    ~TGiveBack() { Item->Data = nullptr; }
  } giveBack{item.Get()};
  if (!SendNotifyMessageW(window, PostedEventMessage, reinterpret_cast<WPARAM>(item.Get()), 0)) {
    // Not sent: unless a drain has served the item meanwhile, nobody will.
    if (Unqueue(item.Get())) {
      ReleaseObject(item.Get());  // the queue's reference
      KX_ASSERT_MSG(false, "TWinAppEventList.SendEvent: SendNotifyMessageW failed");
    }
  }
  FWakeEvent->SetEvent();
  item->DoneEvent->Wait();
  item->DoneEvent->ResetEvent();
}

bool TWinAppEventList::Unqueue(TEventItem* item) {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FQueue->Remove(item) >= 0;
}

void TWinAppEventList::Deliver(TEventItem* item) {
  struct TCompletion {
    TEventItem* Item;
    ~TCompletion() {
      try {
        Item->Complete();
      } catch (...) {
        // A data object whose disposal fails: the assertion has reported it.
      }
    }
  } completion{item};
  FApplication->Fire(FApplication, item->EventID, item->Data);
}

void TWinAppEventList::HandleMessage(TWindowHandle window, TWndMessage& message, bool& handled) {
  handled = true;
  // Only an item found in the queue is touched: the parameter may come from anyone.
  auto* item = reinterpret_cast<TEventItem*>(message.WParam);
  const bool queued = Unqueue(item);
  KX_ASSERT_MSG(queued, "TWinAppEventList: a posted event that is not queued");
  message.Result = static_cast<intptr_t>(message.WParam);
  Deliver(item);
}

void TWinAppEventList::ProcessQueue() {
  for (;;) {
    TEventItem* item;
    {
      TLockGuard<TCriticalSection> guard(*FLock);
      item = static_cast<TEventItem*>(FQueue->Extract(0));
    }
    if (!item) return;
    Deliver(item);
  }
}

void TWinAppEventList::Close() {
  TLockGuard<TCriticalSection> guard(*FLock);
  FClosed = true;
}

void winAppEventListInitialize() { PostedEventMessage = static_cast<UINT>(HookManager->NewMessageID()); }
