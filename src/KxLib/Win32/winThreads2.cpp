// The synchronisation objects and threads of qpThreads2 on Windows kernel objects.
#include <windows.h>
#include <process.h>

#include "qpThreads2.h"

namespace qpThreadsOS {

namespace {

HANDLE H(void* object) { return static_cast<HANDLE>(object); }

template <class T>
T* CheckedHandle(HANDLE handle) {
  // Runs right after the creating call, while the thread's last error is still that call's.
  if (!handle) RaiseOSError();
  return reinterpret_cast<T*>(handle);
}

TWaitResult WaitResult(DWORD result) {
  switch (result) {
    case WAIT_OBJECT_0: return TWaitResult::Signalled;
    // The former owner ended without releasing the mutex; the waiting thread owns it now and must
    // release it.
    case WAIT_ABANDONED: return TWaitResult::Abandoned;
    case WAIT_TIMEOUT: return TWaitResult::TimedOut;
    default: return TWaitResult::Failed;
  }
}

struct TThreadStart {
  uint32_t (*Proc)(void*);
  void* Arg;
};

unsigned __stdcall ThreadEntry(void* arg) {
  // Copied and freed before the procedure runs, so a thread that is terminated during its work
  // leaves no request behind.
  TThreadStart start = *static_cast<TThreadStart*>(arg);
  delete static_cast<TThreadStart*>(arg);
  return start.Proc(start.Arg);  // the procedure catches everything
}

}  // namespace

TOSCriticalSection* NewCriticalSection() {
  // On the heap, because an initialized CRITICAL_SECTION must not be moved or copied.
  auto* cs = new CRITICAL_SECTION;
  InitializeCriticalSection(cs);
  return reinterpret_cast<TOSCriticalSection*>(cs);
}

void FreeCriticalSection(TOSCriticalSection* cs) {
  if (!cs) return;
  auto* raw = reinterpret_cast<CRITICAL_SECTION*>(cs);
  DeleteCriticalSection(raw);
  delete raw;
}

// The thread that holds the section may enter it again and must leave it as many times.
void EnterCriticalSection(TOSCriticalSection* cs) { ::EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(cs)); }
bool TryEnterCriticalSection(TOSCriticalSection* cs) {
  return ::TryEnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(cs)) != FALSE;
}
void LeaveCriticalSection(TOSCriticalSection* cs) { ::LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(cs)); }

// Not owned at first, so the creating thread has to wait for it like the others.
TOSMutex* NewMutex() { return CheckedHandle<TOSMutex>(CreateMutexW(nullptr, FALSE, nullptr)); }

void FreeMutex(TOSMutex* mutex) {
  if (mutex) CloseHandle(H(mutex));
}

TWaitResult WaitMutex(TOSMutex* mutex, uint32_t timeoutMs) { return WaitResult(WaitForSingleObject(H(mutex), timeoutMs)); }

bool ReleaseMutex(TOSMutex* mutex) { return ::ReleaseMutex(H(mutex)) != FALSE; }

// Manual-reset and unsignalled at first: once set, it lets waiters through until ResetEvent.
TOSEvent* NewEvent() { return CheckedHandle<TOSEvent>(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

void FreeEvent(TOSEvent* event) {
  if (event) CloseHandle(H(event));
}

bool SetEvent(TOSEvent* event) { return ::SetEvent(H(event)) != FALSE; }
bool ResetEvent(TOSEvent* event) { return ::ResetEvent(H(event)) != FALSE; }

// A time-out and a failed wait both give false.
bool WaitEvent(TOSEvent* event, uint32_t timeoutMs) { return WaitForSingleObject(H(event), timeoutMs) == WAIT_OBJECT_0; }

bool StartThread(uint32_t (*proc)(void*), void* arg, TOSThread*& handle) {
  auto* start = new TThreadStart{proc, arg};
  // Created suspended, so that the handle is stored before the thread runs.
  uintptr_t created = _beginthreadex(nullptr, 0, &ThreadEntry, start, CREATE_SUSPENDED, nullptr);
  if (!created) {
    // ThreadEntry will not run, so the request is still this function's to free.
    delete start;
    handle = nullptr;
    return false;
  }
  handle = reinterpret_cast<TOSThread*>(created);
  ResumeThread(H(handle));
  return true;
}

// A wait of 0 ms only polls; a null thread counts as ended.
bool ThreadEnded(TOSThread* thread) { return !thread || WaitForSingleObject(H(thread), 0) == WAIT_OBJECT_0; }

// The thread stops wherever it is: its destructors do not run, and critical sections it holds stay
// locked.
void TerminateThread(TOSThread* thread) {
  if (!thread) return;
  ::TerminateThread(H(thread), 0);
  WaitForSingleObject(H(thread), INFINITE);  // termination completes asynchronously
}

// Closes the handle only; a thread that is still running goes on.
void CloseThread(TOSThread* thread) {
  if (thread) CloseHandle(H(thread));
}

int32_t GetThreadPriority(TOSThread* thread) { return ::GetThreadPriority(H(thread)); }

bool SetThreadPriority(TOSThread* thread, int32_t priority) { return ::SetThreadPriority(H(thread), priority) != FALSE; }

void Beep() { MessageBeep(MB_OK); }

}  // namespace qpThreadsOS
