// The few operating-system services that portable units need. winSystem.cpp
// implements them on Windows; posixSystem.cpp gives the native build stand-ins
// (used by the native tests only).
#pragma once

#include <cstdint>
#include <string>

namespace qpSystem {

uint32_t CurrentThreadId();
uint32_t LastOSError();
void SetLastOSError(uint32_t code);
// The system's message text for an OS error code (raw, as the system gives it).
std::string RawErrorText(uint32_t code);
// Sends a byte string to the debugger output.
void WriteDebugger(const std::string& text);
// Writes a byte string to the standard error handle (converted to the OEM code page on Windows).
void WriteStdErr(const std::string& text);
// True when the program is a console program (its standard error is the place for reports).
bool IsConsoleProgram();
// Shows a task-modal box with the error icon. An empty caption shows none.
void ShowErrorBox(const std::string& text, const std::string& caption);
// The module whose committed memory holds the address: its base and file name.
// False when no loaded module holds it.
bool ModuleOfAddress(const void* address, const void** base, std::string* fileName);
// The program's own module (its base and file name).
void ProgramModule(const void** base, std::string* fileName);
// Installs the process-wide handlers of hardware faults, which hand each fault
// to EndProgramWithFault (qpExceptions): one that sees the faults of the
// program's own code first, before any handler of the system's call-back
// frames can swallow them, and the filter of exceptions nobody handled.
void InstallFaultHandler();
void RemoveFaultHandler();
// Flushes the C run time's streams and ends the process the ordinary way
// (the system's exit work runs).
[[noreturn]] void ExitProcessNow(uint32_t exitCode);
// Flushes the C run time's streams and ends the process at once: no other
// thread and no exit work of a library runs any more.
[[noreturn]] void TerminateProcessNow(uint32_t exitCode);
// Runs work(data) on a new thread and waits at most timeoutMs for it to end,
// without dispatching any message of the calling thread. False when no thread
// could be made or the thread had not ended in time (it goes on then; a thread
// may not even start, for instance while the caller holds the loader lock).
bool RunOnNewThread(void (*work)(void* data), void* data, uint32_t timeoutMs);
// Blocks the calling thread for good, dispatching nothing.
[[noreturn]] void BlockForever();
// Fills 16 bytes from the system's GUID generator; false when it fails.
bool NewGUID(uint8_t bytes[16]);
// Asks the window system to treat the process as DPI-aware where it offers that.
void MakeProcessDpiAware();
// COM for the main thread (single-threaded apartment).
void InitializeMainThreadCOM();
void UninitializeMainThreadCOM();

}  // namespace qpSystem
