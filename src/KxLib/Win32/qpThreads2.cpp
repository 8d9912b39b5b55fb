#include "qpThreads2.h"

#include <cinttypes>

#include "qpComThreads.h"
#include "qpTime.h"

using qpThreadsOS::TWaitResult;

// --- Locks and events ----------------------------------------------------------

TCriticalSection::TCriticalSection() : FHandle(qpThreadsOS::NewCriticalSection()) {}
void TCriticalSection::Enter() { qpThreadsOS::EnterCriticalSection(FHandle); }

bool TCriticalSection::TryEnter(uint32_t timeoutMs) {
  const uint32_t start = GetTickMs();
  while (!qpThreadsOS::TryEnterCriticalSection(FHandle)) {
    if (GetTickMs() - start >= timeoutMs) return false;
    SleepMs(1);
  }
  return true;
}

void TCriticalSection::Leave() { qpThreadsOS::LeaveCriticalSection(FHandle); }

void TCriticalSection::Dispose() {
  TCommonObject::Dispose();
  qpThreadsOS::FreeCriticalSection(FHandle);
  FHandle = nullptr;
}

TSafeCriticalSection::TSafeCriticalSection() : FHandle(qpThreadsOS::NewMutex()) {}

bool TSafeCriticalSection::Enter() {
  switch (qpThreadsOS::WaitMutex(FHandle, WaitInfinite)) {
    case TWaitResult::Signalled:
      return false;
    case TWaitResult::Abandoned:  // its owner died holding it: the lock is ours all the same
      FAbandoned.store(true);
      return true;
    default:
      KX_ASSERT_MSG(false, "Error: TSafeCriticalSection.Enter");
      return false;
  }
}

void TSafeCriticalSection::Leave() { qpThreadsOS::ReleaseMutex(FHandle); }

void TSafeCriticalSection::Dispose() {
  qpThreadsOS::FreeMutex(FHandle);
  FHandle = nullptr;
  TCommonObject::Dispose();
}

TEvent::TEvent() : FHandle(qpThreadsOS::NewEvent()) {}
bool TEvent::SetEvent() { return qpThreadsOS::SetEvent(FHandle); }
bool TEvent::ResetEvent() { return qpThreadsOS::ResetEvent(FHandle); }
void TEvent::Wait() { qpThreadsOS::WaitEvent(FHandle, WaitInfinite); }
bool TEvent::WaitFor(uint32_t timeoutMs) { return qpThreadsOS::WaitEvent(FHandle, timeoutMs); }

void TEvent::Dispose() {
  qpThreadsOS::FreeEvent(FHandle);
  FHandle = nullptr;
  TCommonObject::Dispose();
}

TMutex::TMutex() : FHandle(qpThreadsOS::NewMutex()) {}

bool TMutex::Acquire(uint32_t timeoutMs, bool& abandoned) {
  bool owned = false;
  if (!FAbandoned.load()) {
    switch (qpThreadsOS::WaitMutex(FHandle, timeoutMs)) {
      case TWaitResult::Signalled:
        owned = true;
        break;
      case TWaitResult::Abandoned:
        FAbandoned.store(true);
        qpThreadsOS::ReleaseMutex(FHandle);
        break;
      default:
        break;
    }
  }
  abandoned = FAbandoned.load();
  return owned;
}

bool TMutex::Acquire() {
  bool abandoned = false;
  return Acquire(WaitInfinite, abandoned);
}

bool TMutex::Release() { return qpThreadsOS::ReleaseMutex(FHandle); }

void TMutex::Dispose() {
  qpThreadsOS::FreeMutex(FHandle);
  FHandle = nullptr;
  TCommonObject::Dispose();
}

// --- Threads ---------------------------------------------------------------------

namespace {

// An exception that reached the top of a thread: beep, trace, report (nothing
// is shown for EAbort, so neither for an assertion failure).
void ReportThreadException() {
  const void* address = GetExceptionAddress();
  qpThreadsOS::Beep();
  DebugOutput(Exception::Fmt("Thread Exception at: %0*" PRIXPTR, static_cast<int>(sizeof(void*) * 2),
                             reinterpret_cast<uintptr_t>(address)));
  ShowCurrentException();
}

}  // namespace

uint32_t TThread::ThreadProc(void* arg) noexcept {
  TThread* self = static_cast<TThread*>(arg);
  // The start phase always ends with StartEvent signalled, so that a waiter
  // learns of a thread that ended before it ran (the run mutex then stays free
  // and the ended OS thread tells the rest).
  if (!ThreadCoInitialize()) {
    self->FStartEvent->SetEvent();
    return 0;
  }
  uint32_t exitCode = 0;
  bool started = false;
  try {
    if (!self->FRunMutex->Acquire()) throw EMutexTakeOwnershipError();
    self->FStartEvent->SetEvent();
    started = true;
    // From here on the object may be freed by its own Execute: not touched again.
    self->Execute();
  } catch (...) {
    if (!started) self->FStartEvent->SetEvent();
    ReportThreadException();
    exitCode = 1;
  }
  ThreadCoUninitialize();
  return exitCode;
}

bool TThread::IsRunning() {
  if (!FRunMutex) return false;
  bool abandoned = false;
  if (FRunMutex->Acquire(0, abandoned)) {
    // Nobody holds it: the thread has not taken it yet, or ended without taking it.
    FRunMutex->Release();
    return !qpThreadsOS::ThreadEnded(FHandle);
  }
  return !abandoned;
}

bool TThread::Start() {
  if (IsRunning()) return false;
  FreeAndNil(FRunMutex);
  FRunMutex = New<TMutex>();
  qpThreadsOS::CloseThread(FHandle);
  FHandle = nullptr;
  FTerminated.store(false);
  FreeAndNil(FStartEvent);
  FStartEvent = New<TEvent>();
  if (qpThreadsOS::StartThread(&TThread::ThreadProc, this, FHandle)) return true;
  // No thread will signal it: a later WaitFor must not wait for a start that never comes.
  FStartEvent->SetEvent();
  return false;
}

void TThread::Terminate() { FTerminated.store(true); }

bool TThread::WaitFor(uint32_t timeoutMs) {
  if (FStartEvent && !FStartEvent->WaitFor(timeoutMs)) return false;
  if (!FRunMutex) return true;
  bool abandoned = false;
  if (FRunMutex->Acquire(timeoutMs, abandoned)) {
    FRunMutex->Release();  // the thread ended without taking it, or this is the thread itself
    return true;
  }
  return abandoned;
}

void TThread::Wait() { WaitFor(WaitInfinite); }

void TThread::Kill() {
  if (!IsRunning()) return;
  qpThreadsOS::TerminateThread(FHandle);
  qpThreadsOS::Beep();
  // A thread killed before its start phase ended never signalled it.
  FStartEvent->SetEvent();
  Wait();
}

int32_t TThread::GetPriority() { return qpThreadsOS::GetThreadPriority(FHandle); }

bool TThread::SetPriority(int32_t priority) { return qpThreadsOS::SetThreadPriority(FHandle, priority); }

void TThread::StopThread() {
  // A thread that is over is not told again: a descendant's Terminate may use
  // fields that its Dispose has freed by then.
  if (!IsRunning()) return;
  Terminate();
  if (!WaitFor(3000)) Kill();
}

void TThread::Dispose() {
  StopThread();
  qpThreadsOS::CloseThread(FHandle);
  FHandle = nullptr;
  FreeAndNil(FRunMutex);
  FreeAndNil(FStartEvent);
  TCommonObject::Dispose();
}
