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

bool IsConsoleProgram() {
  auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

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

LPTOP_LEVEL_EXCEPTION_FILTER SavedFilter = nullptr;
bool FilterInstalled = false;

// Hardware faults cannot become C++ exceptions here: report the fault as an
// unhandled exception would be reported, then end the process.
LONG WINAPI FaultFilter(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* raw = pointers->ExceptionRecord;
  TOSExceptionRecord record;
  record.Code = raw->ExceptionCode;
  record.Address = raw->ExceptionAddress;
  if (raw->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && raw->NumberParameters >= 2) {
    record.WriteAccess = raw->ExceptionInformation[0] != 0;
    record.TargetAddress = reinterpret_cast<const void*>(raw->ExceptionInformation[1]);
  }
  ReportErrorText(OSExceptionToText(record));
  ExitProcess(1);
}

}  // namespace

void InstallFaultHandler() {
  if (FilterInstalled) return;
  SavedFilter = SetUnhandledExceptionFilter(FaultFilter);
  FilterInstalled = true;
}

void RemoveFaultHandler() {
  if (!FilterInstalled) return;
  SetUnhandledExceptionFilter(SavedFilter);
  FilterInstalled = false;
}

void ExitProcessNow(uint32_t exitCode) {
  std::fflush(nullptr);
  ExitProcess(exitCode);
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
