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
// Installs the process-wide handler of hardware faults: it writes the report of
// the fault and ends the process with exit code 1.
void InstallFaultHandler();
void RemoveFaultHandler();
[[noreturn]] void ExitProcessNow(uint32_t exitCode);
// Fills 16 bytes from the system's GUID generator; false when it fails.
bool NewGUID(uint8_t bytes[16]);
// Asks the window system to treat the process as DPI-aware where it offers that.
void MakeProcessDpiAware();
// COM for the main thread (single-threaded apartment).
void InitializeMainThreadCOM();
void UninitializeMainThreadCOM();

}  // namespace qpSystem
