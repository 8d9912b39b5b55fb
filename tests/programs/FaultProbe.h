// The faults the probe programs make on request; the tests check how the
// program reports each one and that it ends with exit code 1.
//
// The request is "[context] fault". The fault is made in the context: on the
// main thread (the default), on a worker thread, in the handler of an event
// posted or sent to the application, in a form window's WM_CREATE or WM_PAINT
// hook, in a form's Resized (WM_SIZE of SetWindowPos), in a repeating 50 ms
// timer event, on the main thread while four other threads allocate, on the
// main thread after a line went to a memory log (kept for the program's ".log"),
// or on the main thread while it holds the system's loader lock (as code that
// the loader runs does), so that no new thread can start.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kxForms.h"
#include "kxHooks.h"
#include "kxLog.h"
#include "kxTimer2.h"
#include "qpExceptions.h"
#include "qpTime.h"
#include "qpUnits.h"
#include "winApplication.h"
#include "winForms.h"

KX_COMMON_EXCEPTION(EProbeFailure, TCommonException);

inline volatile int ProbeZero = 0;
inline volatile uintptr_t ProbeTarget = 0x10;

using TProbeFault = void (*)();

// Each frame is read again after the call, so the compiler keeps every one.
__attribute__((noinline)) inline int ProbeRecursion(volatile char* previous) {
  volatile char frame[512];
  frame[0] = static_cast<char>(previous ? previous[0] + 1 : 0);
  if (ProbeZero == 1) return frame[0];
  return ProbeRecursion(frame) + frame[0];
}

struct TProbeFaultEntry {
  const char* Name;
  TProbeFault Make;
};

inline const TProbeFaultEntry ProbeFaults[] = {
    {"read-violation", [] { (void)*reinterpret_cast<volatile int*>(ProbeTarget); }},
    {"write-violation", [] { *reinterpret_cast<volatile int*>(ProbeTarget) = 1; }},
    {"execute-violation", [] { reinterpret_cast<void (*)()>(ProbeTarget)(); }},
    {"divide-by-zero", [] { volatile int result = 7 / ProbeZero; (void)result; }},
    {"stack-overflow", [] { (void)ProbeRecursion(nullptr); }},
    {"uncaught", [] { throw EProbeFailure(); }},
    {"abort", [] { throw EAbort("quiet"); }},
    {"assertion", [] { KX_ASSERT_MSG(ProbeZero == 1, "probe check"); }},
};

// The hooks, handlers and form through which a context reaches the fault.
class TProbeForm : public TKxForm {
public:
  void Resized() override {
    if (FaultOnResize) Fault();
  }
  TProbeFault Fault = nullptr;
  bool FaultOnResize = false;
};

struct TProbeHandlers {
  TProbeFault Fault;
  void Hook(TWindowHandle, TWndMessage&, bool&) { Fault(); }
  void Event(TCommonObject*, int32_t, void*) { Fault(); }
  void Tick(TMultiTimerEvent*) { Fault(); }
};

// A fault that something swallowed lets the probe go on: the loop then ends
// after a few seconds and the probe returns 0.
inline void EndLoopLater(TKxApplication* app) {
  std::thread([app] {
    Sleep(5000);
    app->Terminate();
  }).detach();
}

inline void RunInApplication(const std::string& context, TProbeFault fault) {
  TKxApplication* app = CreateApplication();
  app->Initialize();
  InstallWinFormControllers();
  TProbeHandlers handlers{fault};
  TProbeForm* form = New<TProbeForm>();
  form->Fault = fault;
  form->SetBorderStyle(0);  // a framed window closes slowly on the test display
  form->SetBounds(100, 100, 300, 200);
  TMultiTimer* timer = nullptr;
  const auto hook = THookHandler::Of<&TProbeHandlers::Hook>(&handlers);
  const auto event = TEventHandler::Of<&TProbeHandlers::Event>(&handlers);
  if (context == "create" || context == "paint") {
    const uint32_t messages[] = {context == "create" ? static_cast<uint32_t>(WM_CREATE) : static_cast<uint32_t>(WM_PAINT)};
    HookManager->AddMessageHooks(form->Controller(), messages, hook);
    form->Show();
  } else if (context == "resized") {
    form->Show();
    form->FaultOnResize = true;
    form->SetBounds(100, 100, 320, 240);
  } else if (context == "posted") {
    app->PostEvent(app->SubscribeNew(event), nullptr);
  } else if (context == "sent") {
    const int32_t id = app->SubscribeNew(event);
    std::thread([app, id] { app->SendEvent(id, nullptr); }).detach();
  } else if (context == "timer") {
    timer = New<TMultiTimer>(CreateTimer(), &GetTickMs);
    timer->AddEvent(50, 0, TMultiTimerHandler::Of<&TProbeHandlers::Tick>(&handlers));
  }
  EndLoopLater(app);
  app->Run();
  Free(timer);
  Free(form);
}

// Takes the loader lock and keeps it.
inline void HoldLoaderLock() {
  using TLockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
  auto lock = reinterpret_cast<TLockLoaderLock>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
  ULONG_PTR cookie = 0;
  if (lock) lock(0, nullptr, &cookie);
}

// Four threads that allocate and free without pause while the fault happens.
inline void StartAllocatingThreads() {
  for (int i = 0; i < 4; ++i) {
    std::thread([i] {
      for (size_t n = 1;; n = n * 7 % 4093 + static_cast<size_t>(i)) {
        std::vector<char> block(n * 16);
        block[0] = static_cast<char>(n);
      }
    }).detach();
  }
  Sleep(20);
}

inline int RunFaultProbe(const char* request) {
  InitializeUnits();
  std::string context = "main", faultName = request;
  if (const char* blank = std::strchr(request, ' ')) {
    context.assign(request, blank);
    faultName = blank + 1;
  }
  TProbeFault fault = nullptr;
  for (const TProbeFaultEntry& entry : ProbeFaults)
    if (faultName == entry.Name) fault = entry.Make;
  if (fault) {
    if (context == "main") {
      fault();
    } else if (context == "worker") {
      std::thread(fault).join();
    } else if (context == "busy") {
      StartAllocatingThreads();
      fault();
    } else if (context == "loaderlock") {
      HoldLoaderLock();
      fault();
    } else if (context == "logged") {
      SetLog(New<TMemLog>(true, u""));
      GetLog()->Add(u"before the fault");
      fault();
    } else {
      RunInApplication(context, fault);
    }
  }
  FinalizeUnits();
  return 0;
}
