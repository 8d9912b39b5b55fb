/*
 * Opens files and addresses through the shell and runs child processes for the main form.
 * RunCommand and OpenAddress wrap the main window in a TWinCommandShell, whose Open ends in
 * ShellOpen. RunAndWait starts its process through StartProcessW and then polls it while pumping
 * messages, with ChildProcessRunning set from before the start until the wait is over.
 */
#include "winZelActions.h"

#include <shellapi.h>

#include <vector>

#include "kxApplication.h"
#include "qpStringUtils.h"
#include "winApplication.h"
#include "winWndAPI.h"

namespace {

// ShellExecuteW takes null, not an empty text, as "not given".
const wchar_t* WideOrNull(const WideString& text) {
  return text.empty() ? nullptr : reinterpret_cast<const wchar_t*>(text.c_str());
}

bool IsTopMost(HWND window) {
  return window && (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void SetTopMost(HWND window, bool on) {
  SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace

INT_PTR ShellOpen(HWND owner, const wchar_t* verb, const WideString& file, const WideString& parameters,
                  const WideString& folder, int32_t showCommand) {
  // A top-most window would cover what the shell opens.
  const bool topMost = IsTopMost(owner);
  if (topMost) SetTopMost(owner, false);
  const INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, verb, WideOrNull(file), WideOrNull(parameters),
                                                                 WideOrNull(folder), showCommand));
  // After a success the state stays off, or the window would jump back over what was just opened.
  if (topMost && result <= 32) SetTopMost(owner, true);
  return result;
}

intptr_t TWinCommandShell::Open(const WideString& file, const WideString& parameters, const WideString& folder) {
  return ShellOpen(FOwner, nullptr, file, parameters, folder, SW_SHOWNORMAL);
}

void TWinCommandShell::ReportProhibited() { WndAPI->MessageBox(FOwner, SProhibitedCommand, u"", MB_OK); }

void RunCommand(const WideString& text, const WideString& defaultFolder, HWND mainWindow) {
  if (mainWindow) ShowWindow(mainWindow, SW_SHOWNA);
  TWinCommandShell shell(mainWindow);
  RunCommandList(text, defaultFolder, shell);
}

void OpenAddress(const WideString& address, HWND mainWindow) {
  if (mainWindow) ShowWindow(mainWindow, SW_SHOWNA);
  TWinCommandShell shell(mainWindow);
  RunAddress(address, shell);
}

bool StartProcessW(const WideString& commandLine, PROCESS_INFORMATION& process, int32_t showMode) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  const WORD shows[] = {SW_HIDE, SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED};
  // Mode 3 picks shows[2], minimised. Outside 1..3 the flag stays unset and the system ignores
  // wShowWindow.
  if (showMode >= 1 && showMode <= 3) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = shows[showMode - 1];
  }
  // CreateProcessW may write into the command line.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  // The copied characters carry no terminator; adding it also gives an empty command line a valid
  // buffer.
  line.push_back(0);
  process = {};
  // Without an application name the system takes the program from the start of the command line.
  // After true the caller must close both handles in process.
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0;
}

namespace {

// A callback of the system's own calling convention (a lambda has the
// compiler's, which differs on 32-bit Windows).
BOOL CALLBACK TakeVisibleWindow(HWND window, LPARAM data) {
  // TRUE goes on to the next window; FALSE ends the enumeration, so the first visible one is kept.
  if (!IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(data) = window;
  return FALSE;
}

}  // namespace

HWND FindVisibleThreadWindow(DWORD threadId) {
  HWND found = nullptr;
  EnumThreadWindows(threadId, TakeVisibleWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool RunAndWait(HWND window, const WideString& commandLine, int32_t& exitCode) {
  exitCode = -1;
  ChildProcessRunning = true;
  WideString line = commandLine;
  if (window) {
    line += u" -ownerwnd " + IntToStrW(static_cast<int64_t>(reinterpret_cast<intptr_t>(window)));
    ShowWindow(window, SW_SHOWNA);
  }
  PROCESS_INFORMATION process{};
  if (!StartProcessW(line, process, 0)) {
    ChildProcessRunning = false;
    return false;
  }
  bool ended = false;
  for (;;) {
    // The foreground is passed on only while the owner has it, so a user who switched to another
    // program is not disturbed. The search covers the child's first thread; until that shows a
    // window, the loop sleeps.
    if (window && GetForegroundWindow() == window) {
      if (HWND child = FindVisibleThreadWindow(process.dwThreadId))
        SetForegroundWindow(child);
      else
        Sleep(100);
    }
    if (WinApplication) WinApplication->ProcessMessages();
    // Leaves ended false: the child keeps running, and the caller gets false with exitCode -1, the
    // same as for a process that did not start.
    if (Application && Application->Terminated()) break;
    // The short wait paces the loop: messages are pumped again after at most 10 ms when the child
    // is still running.
    const DWORD wait = WaitForSingleObject(process.hProcess, 10);
    if (wait == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (wait != WAIT_TIMEOUT) break;
  }
  if (ended) {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) exitCode = static_cast<int32_t>(code);
  }
  // Closing the handles does not end the process, but skipping it would leak both.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ChildProcessRunning = false;
  if (window) ShowWindow(window, SW_SHOW);
  return ended;
}
