// The Windows application: a hidden application window that owns the top-level
// windows, the GetMessage loop, the routing of its messages through the hook
// manager, the event channel to the GUI thread and the registry of busy objects.
#pragma once

#include <windows.h>

#include <atomic>
#include <span>

#include "kxApplication.h"
#include "kxHooks.h"
#include "kxLists.h"
#include "qpThreads2.h"
#include "winAppEventList.h"

class TWinApplication : public TApplication {
public:
  TWinApplication();

  // Any thread: the events go to the application window's thread.
  void PostEvent(int32_t eventID, TCommonObject* data) override;
  void SendEvent(int32_t eventID, TCommonObject* data) override;
  // Drains the event queue until no busy object remains (at most 30 s), then
  // closes the channel. When the wait times out the process ends (exit code 1).
  void Finalize() override;
  void Initialize() override;
  void AddBusyObject(TCommonObject* object) override;
  void RemoveBusyObject(TCommonObject* object) override;

  virtual void CreateHandle() = 0;
  virtual HWND GetHandle() = 0;
  // Dispatches every waiting message of the thread.
  virtual void ProcessMessages() = 0;

  // Where an exception escapes a message handler: cancels the mouse capture and
  // reports the exception (nothing for EAbort).
  void HandleException(const std::exception& e);
  // Message hooks of the application window.
  void AddHooks(std::span<const uint32_t> messages, const THookHandler& handler);
  void RemoveHooks(std::span<const uint32_t> messages, const THookHandler& handler);

  bool IsFinalized() const { return FFinalized; }
  // The milliseconds Finalize waits for busy objects.
  static constexpr int32_t BusyWaitMs = 29999;

protected:
  void BeforeDestruction() override;
  void Dispose() override;
  // Runs every handler that an exception may escape from, reporting it.
  template <class F>
  void Guarded(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }

private:
  bool HasBusyObjects();
  void DrainQueue();

  TOwned<TWinAppEventList> FEventList;
  TOwned<TCriticalSection> FBusyLock;
  TOwned<TEvent> FWakeEvent;
  TList* FBusy = nullptr;  // made on first use, freed when it empties
  bool FFinalized = false;
};

class TKxApplication : public TWinApplication {
public:
  TKxApplication();

  void Finalize() override;
  bool Terminated() override { return FTerminated; }
  WideString GetTitle() override { return FTitle; }
  void SetTitle(const WideString& title) override;
  void Run() override;
  // PostQuitMessage on the main thread, else WM_QUIT posted to it.
  void Terminate() override;
  void CreateHandle() override;
  HWND GetHandle() override { return FHandle; }
  void ProcessMessages() override;

protected:
  void Dispose() override;

private:
  friend LRESULT CALLBACK AppWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  void DispatchOne(const MSG& msg);
  // A failed GetMessageW, to the debugger output and the log.
  void ReportLoopFailure(uint32_t error);

  // Read by posting threads while Finalize destroys the window.
  std::atomic<HWND> FHandle{nullptr};
  WideString FTitle;
  bool FTerminated = false;
};

extern TWinApplication* WinApplication;
extern TKxApplication* KxApplication;

// Creates the application object (TKxApplication).
TKxApplication* CreateApplication();

// Unit start-up: the timer factory (TTimer); shut-down frees an application left over.
void winApplicationInitialize();
void winApplicationFinalize();
