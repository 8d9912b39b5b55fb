// The event channel to the GUI thread: events posted or sent from any thread
// travel as the private message PostedEventMessage to the application window,
// whose hook fires them on the application. A drain (ProcessQueue) delivers
// what is queued once the window is gone.
#pragma once

#include <windows.h>

#include "kxApplication.h"
#include "kxHooks.h"
#include "kxLists.h"
#include "qpThreads2.h"

// The private message id of posted events (5121: the first private id).
extern UINT PostedEventMessage;

// One queued event. Its Dispose frees Data when it is not null.
class TEventItem : public TCommonRefObject {
public:
  TEventItem(int32_t eventID, TCommonObject* data) : EventID(eventID), Data(data), DoneEvent(New<TEvent>()) {}

  // Wakes the sender, then releases the queue's reference (which frees a posted
  // event's item and data).
  void Complete();

  const int32_t EventID;
  TCommonObject* Data;
  TEvent* const DoneEvent;

protected:
  void Dispose() override;
};

class TWinAppEventList : public TCommonObject {
public:
  // Hooks PostedEventMessage of the application's window.
  TWinAppEventList(TApplication* application, TEvent* wakeEvent);

  // Queues the event for the window; the list owns data from here on (a closed
  // list frees it at once).
  void PostEvent(HWND window, int32_t eventID, TCommonObject* data);
  // Queues the event in front and returns once it was handled; the caller keeps
  // data. Returns at once on a closed list. Asserts when the message cannot be
  // sent (no window); data stays the caller's then too.
  void SendEvent(HWND window, int32_t eventID, TCommonObject* data);
  // Fires and completes every queued event, the front first.
  void ProcessQueue();
  // From here on posts free their data at once and sends return at once.
  void Close();

protected:
  void Dispose() override;

private:
  void HandleMessage(TWindowHandle window, TWndMessage& message, bool& handled);
  // Fires the event on the application; completes the item also when a
  // subscriber raises.
  void Deliver(TEventItem* item);
  // Takes the item out of the queue; false when it is not there.
  bool Unqueue(TEventItem* item);

  TApplication* const FApplication;
  TEvent* const FWakeEvent;  // the application's
  TOwned<TCriticalSection> FLock;
  TOwned<TList> FQueue;
  bool FClosed = false;
};

// Unit start-up: takes PostedEventMessage from the hook manager.
void winAppEventListInitialize();
