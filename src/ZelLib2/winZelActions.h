// The Windows side of carrying out actions: the shell's open of programs and
// addresses, and starting a child process that the main form waits for while
// its own messages keep being processed. GUI thread only.
#pragma once

#include <windows.h>

#include "kxZelActions.h"

// ShellExecuteW. An owner window that is top-most loses that state (without
// being activated) before the call, and gets it back when the call fails
// (result 32 or less).
INT_PTR ShellOpen(HWND owner, const wchar_t* verb, const WideString& file, const WideString& parameters,
                  const WideString& folder, int32_t showCommand);

// The shell of RunCommandList: ShellOpen without a verb, shown normally; a
// refused text is told in a message box owned by the owner.
class TWinCommandShell : public ICommandShell {
public:
  explicit TWinCommandShell(HWND owner) : FOwner(owner) {}
  intptr_t Open(const WideString& file, const WideString& parameters, const WideString& folder) override;
  void ReportProhibited() override;

private:
  HWND FOwner;
};

// Shows the main window as inactive, then runs the command list (or opens the
// address) with it as owner.
void RunCommand(const WideString& text, const WideString& defaultFolder, HWND mainWindow);
void OpenAddress(const WideString& address, HWND mainWindow);

// Starts a process without handle inheritance; show mode 1 hidden, 2
// maximised, 3 minimised, any other the system's choice. False when it does
// not start.
bool StartProcessW(const WideString& commandLine, PROCESS_INFORMATION& process, int32_t showMode);
// The first visible top-level window of the thread; null when none.
HWND FindVisibleThreadWindow(DWORD threadId);

// Runs the command line (with " -ownerwnd " and the window's handle added when
// there is a window, which is shown inactive meanwhile) and waits for it,
// processing the GUI thread's messages and handing the foreground to the
// child's window while the owner has it. The wait ends with the process or
// when the application terminates. exitCode is -1 unless the process ended.
bool RunAndWait(HWND window, const WideString& commandLine, int32_t& exitCode);
