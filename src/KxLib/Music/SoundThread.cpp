#include "SoundThread.h"

#include "StreamWrapper.h"

bool EndSoundThread(TThread& thread, uint32_t waitMs) {
  if (thread.WaitFor(waitMs)) return true;
  if (StreamWrapper) {
    TLockGuard<TSafeCriticalSection> guard(StreamWrapper->Lock());
    thread.Kill();
  } else {
    thread.Kill();
  }
  return false;
}

void CloseSoundWorker(std::atomic<bool>& closed, TMutex& passLock, TDSEventThread*& thread,
                      const TSoundRoutine& stop, uint32_t waitMs) {
  closed.store(true);
  bool abandoned = false;
  const bool locked = passLock.Acquire(waitMs, abandoned);
  if (locked) {
    if (stop) stop();
    // Let go before the thread ends: a pass waiting for the lock then sees `closed`.
    passLock.Release();
  }
  FreeAndNil(thread);  // asked, waited for, forced only outside the stream lock
  if (!locked && stop) stop();
}

TDSEventThread::TDSEventThread(TSoundRoutine start, TSoundRoutine routine, uint32_t intervalMs)
    : FStart(start), FRoutine(routine), FIntervalMs(intervalMs), FWake(New<TEvent>()) {}

void TDSEventThread::Resume() { Start(); }

void TDSEventThread::Wake() { FWake->SetEvent(); }

void TDSEventThread::Terminate() {
  TThread::Terminate();
  FWake->SetEvent();
}

void TDSEventThread::Run(const TSoundRoutine& routine) {
  if (!routine) return;
  try {
    routine();
  } catch (...) {
    if (!FReported) {
      FReported = true;
      const std::string report = CurrentExceptionReport();
      if (!report.empty()) DebugOutput(report);
    }
  }
}

void TDSEventThread::Execute() {
  Run(FStart);
  while (!Terminated()) {
    FWake->WaitFor(FIntervalMs);
    // Reset before the routine runs: a wake-up asked after this point runs it again.
    FWake->ResetEvent();
    if (Terminated()) break;
    Run(FRoutine);
  }
}

void TDSEventThread::Dispose() {
  if (IsRunning()) {
    Terminate();
    EndSoundThread(*this, StopWaitMs);
  }
  FWake.Reset();
  TThread::Dispose();
}
