// TApplication: the one object that owns the GUI thread. It is an event list
// whose events any thread can post or send to the GUI thread; event 0 fires
// once when the message loop has ended.
#pragma once

#include "kxEventList.h"
#include "qpTypes.h"

class TApplication : public TPostEventList {
public:
  // 4096 buckets, event ids from 1. Asserts when an application exists.
  TApplication();

  // Ends the application's work after the loop: waits for busy objects and
  // closes the event channel. Must run before the application is freed.
  virtual void Finalize() = 0;
  virtual bool Terminated() = 0;
  virtual WideString GetTitle() = 0;
  virtual void SetTitle(const WideString& title) = 0;
  // Makes the application's window.
  virtual void Initialize() = 0;
  // The message loop until Terminate; then event 0, then Finalize.
  virtual void Run() = 0;
  // Ends the loop; any thread may call it.
  virtual void Terminate() = 0;
  // Objects that Finalize waits for (at most 30 s) until they are removed.
  virtual void AddBusyObject(TCommonObject* object) = 0;
  virtual void RemoveBusyObject(TCommonObject* object) = 0;

  // The event fired when the message loop has ended.
  static constexpr int32_t LoopEndedEvent = 0;

protected:
  void Dispose() override;
};

// The application, null while none exists.
extern TApplication* Application;
