// Native stand-ins of the operating-system services (the native test build).
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qpSystem.h"

namespace qpSystem {

namespace {
// Each thread keeps its own code, 0 until SetLastOSError stores one there. It is separate from
// errno, so failing library calls leave it unchanged.
thread_local uint32_t LastError = 0;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }
uint32_t LastOSError() { return LastError; }
void SetLastOSError(uint32_t code) { LastError = code; }
std::string RawErrorText(uint32_t code) { return std::strerror(static_cast<int>(code)); }
void WriteDebugger(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void WriteStdErr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }
bool IsConsoleProgram() { return true; }
void ShowErrorBox(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

// Asks the dynamic loader which loaded object covers the address. On a false return, for null or
// an address in no object, both outputs keep their old values.
bool ModuleOfAddress(const void* address, const void** base, std::string* fileName) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
  *base = info.dli_fbase;
  *fileName = info.dli_fname;
  return true;
}

void ProgramModule(const void** base, std::string* fileName) {
  *base = nullptr;
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. On failure
  // the name is empty.
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  *fileName = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The sanitizers own the fault signals of the native build.
void InstallFaultHandler() {}
void RemoveFaultHandler() {}
void TerminateProcessNow(uint32_t exitCode) {
  // _exit skips atexit handlers and static destructors, and with them the flushing of stdio, so
  // buffered output is written out first.
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}
// Natively no exit work of the system is wanted either.
void ExitProcessNow(uint32_t exitCode) { TerminateProcessNow(exitCode); }

namespace {
struct TThreadWork {
  void (*Work)(void* data);
  void* Data;
};
void* RunThreadWork(void* arg) {
  // Copying the request and freeing it before the call means that it is released even if the work
  // never returns.
  const TThreadWork work = *static_cast<TThreadWork*>(arg);
  delete static_cast<TThreadWork*>(arg);
  work.Work(work.Data);
  return nullptr;
}
}  // namespace

// Returns true only when the work finished in time. After a timeout the work goes on running, so
// whatever data points to must stay valid beyond this call.
bool RunOnNewThread(void (*work)(void* data), void* data, uint32_t timeoutMs) {
  // The thread owns the request: it may outlive the wait.
  auto* request = new TThreadWork{work, data};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThreadWork, request) != 0) {
    delete request;
    return false;
  }
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  // The timed join takes an absolute time with nanoseconds below one second. With 600000000 on the
  // clock and timeoutMs 2750, the sum is 1350000000, which becomes 350000000 and one more second.
  // Both parts are under a second, so one carry is enough.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  if (pthread_timedjoin_np(thread, nullptr, &deadline) == 0) return true;
  // Once detached, the thread gives back its own resources when it ends, as nobody will join it.
  pthread_detach(thread);
  return false;
}

void BlockForever() {
  // pause returns after each handled signal, hence the loop.
  for (;;) pause();
}

bool NewGUID(uint8_t bytes[16]) {
  FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) return false;
  bool ok = std::fread(bytes, 1, 16, f) == 16;
  std::fclose(f);
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4, as the system's generator makes
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return ok;
}

void MakeProcessDpiAware() {}
void InitializeMainThreadCOM() {}
void UninitializeMainThreadCOM() {}

}  // namespace qpSystem
