// The operating-system services of the portable units, on Windows.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "qpExceptions.h"
#include "qpSystem.h"

namespace qpSystem {

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }
uint32_t LastOSError() { return GetLastError(); }
void SetLastOSError(uint32_t code) { SetLastError(code); }

std::string RawErrorText(uint32_t code) {
  char buffer[257];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           nullptr, code, 0, buffer, sizeof(buffer), nullptr);
  return std::string(buffer, n < sizeof(buffer) ? n : 0);
}

void WriteDebugger(const std::string& text) { OutputDebugStringA(text.c_str()); }

void WriteStdErr(const std::string& text) {
  std::string oem(text.size(), '\0');
  if (!oem.empty()) CharToOemBuffA(text.data(), oem.data(), static_cast<DWORD>(oem.size()));
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, oem.data(), static_cast<DWORD>(oem.size()), &written, nullptr);
}

namespace {
// The headers of the program's own image.
const IMAGE_NT_HEADERS& ProgramHeaders() {
  auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  return *reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
}
}  // namespace

bool IsConsoleProgram() { return ProgramHeaders().OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI; }

void ShowErrorBox(const std::string& text, const std::string& caption) {
  MessageBoxA(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

namespace {
std::string ModuleFileName(HMODULE module) {
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, n);
}
}  // namespace

bool ModuleOfAddress(const void* address, const void** base, std::string* fileName) {
  MEMORY_BASIC_INFORMATION info;
  if (!address || VirtualQuery(address, &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT) return false;
  std::string name = ModuleFileName(static_cast<HMODULE>(info.AllocationBase));
  if (name.empty()) return false;
  *base = info.AllocationBase;
  *fileName = name;
  return true;
}

void ProgramModule(const void** base, std::string* fileName) {
  HMODULE module = GetModuleHandleW(nullptr);
  *base = module;
  *fileName = ModuleFileName(module);
}

namespace {

PVOID FirstChanceHandler = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER SavedFilter = nullptr;
bool FilterInstalled = false;
// The program's own image: the code whose faults the first-chance handler takes.
uintptr_t ImageStart = 0, ImageEnd = 0;

// The codes of the faults a processor raises for an instruction that cannot go on.
bool IsHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return true;
    default:
      return false;
  }
}

bool IsExecuteFault(const EXCEPTION_RECORD& raw) {
  return raw.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && raw.NumberParameters >= 1 &&
         raw.ExceptionInformation[0] == EXCEPTION_EXECUTE_FAULT;
}

// The code that made the fault. An execute fault stands at the target of a call
// or jump, outside any code: the return address on top of the stack names its
// caller.
uintptr_t FaultOrigin(const EXCEPTION_POINTERS& pointers) {
  if (!IsExecuteFault(*pointers.ExceptionRecord)) return reinterpret_cast<uintptr_t>(pointers.ExceptionRecord->ExceptionAddress);
#if defined(__x86_64__)
  const uintptr_t sp = pointers.ContextRecord->Rsp;
#else
  const uintptr_t sp = pointers.ContextRecord->Esp;
#endif
  MEMORY_BASIC_INFORMATION info;
  const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
  if (VirtualQuery(reinterpret_cast<const void*>(sp), &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT ||
      !(info.Protect & readable) || (info.Protect & PAGE_GUARD) ||
      sp + sizeof(void*) > reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize)
    return 0;  // a stack pointer gone astray: nothing tells the caller
  return *reinterpret_cast<const uintptr_t*>(sp);
}

TOSExceptionRecord RecordOf(const EXCEPTION_RECORD& raw) {
  TOSExceptionRecord record;
  record.Code = raw.ExceptionCode;
  record.Address = raw.ExceptionAddress;
  if (raw.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && raw.NumberParameters >= 2) {
    record.Access = static_cast<uint32_t>(raw.ExceptionInformation[0]);
    record.TargetAddress = reinterpret_cast<const void*>(raw.ExceptionInformation[1]);
  }
  return record;
}

// First in the chain: a hardware fault of the program's own code ends the
// program before a handler of the system's call-back frames (window procedures
// called from inside the system, hooks, timers) can swallow it and let the code
// run on. Faults of the system's and other modules' code go their own way: the
// system raises and handles some of them itself.
LONG CALLBACK FirstChanceFault(EXCEPTION_POINTERS* pointers) noexcept {
  if (!IsHardwareFault(pointers->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t origin = FaultOrigin(*pointers);
  if (origin < ImageStart || origin >= ImageEnd) return EXCEPTION_CONTINUE_SEARCH;
  EndProgramWithFault(RecordOf(*pointers->ExceptionRecord));
}

// Every other exception that no handler took.
LONG WINAPI UnhandledFault(EXCEPTION_POINTERS* pointers) noexcept {
  EndProgramWithFault(RecordOf(*pointers->ExceptionRecord));
}

}  // namespace

void InstallFaultHandler() {
  if (FilterInstalled) return;
  ImageStart = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  ImageEnd = ImageStart + ProgramHeaders().OptionalHeader.SizeOfImage;
  FirstChanceHandler = AddVectoredExceptionHandler(1, FirstChanceFault);
  SavedFilter = SetUnhandledExceptionFilter(UnhandledFault);
  FilterInstalled = true;
}

void RemoveFaultHandler() {
  if (!FilterInstalled) return;
  SetUnhandledExceptionFilter(SavedFilter);
  if (FirstChanceHandler) RemoveVectoredExceptionHandler(FirstChanceHandler);
  FirstChanceHandler = nullptr;
  FilterInstalled = false;
}

void ExitProcessNow(uint32_t exitCode) {
  std::fflush(nullptr);
  ExitProcess(exitCode);
}

void TerminateProcessNow(uint32_t exitCode) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), exitCode);
  ExitProcess(exitCode);  // not reached: the process is gone
}

namespace {

struct TThreadWork {
  void (*Work)(void* data);
  void* Data;
};

DWORD WINAPI RunThreadWork(void* arg) noexcept {
  const TThreadWork work = *static_cast<TThreadWork*>(arg);
  delete static_cast<TThreadWork*>(arg);
  work.Work(work.Data);
  return 0;
}

}  // namespace

bool RunOnNewThread(void (*work)(void* data), void* data, uint32_t timeoutMs) {
  // The thread owns the request: it may outlive the wait.
  auto* request = new TThreadWork{work, data};
  HANDLE thread = CreateThread(nullptr, 0, RunThreadWork, request, 0, nullptr);
  if (!thread) {
    delete request;
    return false;
  }
  // An alertable or message wait would run the program's code.
  const bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

void BlockForever() {
  for (;;) Sleep(INFINITE);
}

bool NewGUID(uint8_t bytes[16]) {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return false;
  memcpy(bytes, &guid, 16);
  return true;
}

void MakeProcessDpiAware() {
  using TSetProcessDPIAware = BOOL(WINAPI*)();
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto setAware = reinterpret_cast<TSetProcessDPIAware>(
      reinterpret_cast<void*>(user32 ? GetProcAddress(user32, "SetProcessDPIAware") : nullptr));
  if (setAware) setAware();
}

void InitializeMainThreadCOM() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
void UninitializeMainThreadCOM() { CoUninitialize(); }

}  // namespace qpSystem
