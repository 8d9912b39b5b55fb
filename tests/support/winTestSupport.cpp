/*
 * Counts threads of running processes, runs a program while closing the message boxes it shows,
 * and collects a thread's debugger output. The thread counts come from one system snapshot,
 * filtered by process id or file name. The runner alternates between a short wait on the process
 * and a search for its next box, and keeps a list of boxes already handled. The debugger capture
 * shares two globals with an exception handler, so captures must not overlap or nest.
 */
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "kxTestSupport.h"

namespace {

// The threads of the running processes that `matches` picks.
template <class TMatch>
int32_t ThreadsOfProcesses(TMatch matches) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // -1 means the snapshot failed, which keeps it apart from 0, no matching process.
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  int32_t threads = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (matches(entry)) threads += static_cast<int32_t>(entry.cntThreads);
  CloseHandle(snapshot);
  return threads;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

}  // namespace

int32_t ProcessThreadCount() {
  const DWORD self = GetCurrentProcessId();
  return ThreadsOfProcesses([self](const PROCESSENTRY32W& entry) { return entry.th32ProcessID == self; });
}

int32_t ThreadsOfProgram(const std::wstring& fileName) {
  const std::wstring name = Lower(fileName);
  return ThreadsOfProcesses([&name](const PROCESSENTRY32W& entry) { return Lower(entry.szExeFile) == name; });
}

namespace {

struct TBoxSearch {
  DWORD ProcessId;
  HWND Found;
  const std::vector<HWND>* Closed;  // boxes closed already, which may still be on screen
};

BOOL CALLBACK FindBoxOfProcess(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TBoxSearch*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char className[32] = {};
  GetClassNameA(window, className, sizeof(className));
  if (pid == search->ProcessId && IsWindowVisible(window) && std::string(className) == "#32770" &&
      std::find(search->Closed->begin(), search->Closed->end(), window) == search->Closed->end()) {
    search->Found = window;
    // FALSE ends the enumeration, so the first match in window order is kept.
    return FALSE;
  }
  return TRUE;
}

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::vector<char> text(static_cast<size_t>(length) + 1);
  GetWindowTextA(window, text.data(), length + 1);
  return std::string(text.data());
}

}  // namespace

void ReadAndCloseBox(HWND box, TBoxSeen* seen) {
  if (seen) {
    seen->Found = true;
    ++seen->Count;
    seen->Caption = WindowText(box);
    HWND message = GetDlgItem(box, 0xFFFF);  // the box's static text
    seen->Text = message ? WindowText(message) : std::string();
  }
  HWND ok = GetDlgItem(box, IDOK);
  // SendMessage returns only once the click has been handled; the posted WM_CLOSE does not wait,
  // so the box may outlive this call.
  if (ok) SendMessageA(ok, BM_CLICK, 0, 0);
  else PostMessageA(box, WM_CLOSE, 0, 0);
}

HWND FindBoxOf(DWORD processId, const std::vector<HWND>& closed) {
  TBoxSearch search = {processId, nullptr, &closed};
  EnumWindows(FindBoxOfProcess, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Returns the exit code, or -1 when the pipe or the process cannot be made or the time runs out.
// With several boxes, box keeps the last one's texts and the count of all.
int32_t RunProgramClosingBoxes(const std::string& exe, const std::string& arguments, uint32_t timeoutMs,
                               TBoxSeen* box, std::string* errorOutput) {
  std::string commandLine = "\"" + exe + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (errorOutput) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return -1;
    // The child must inherit only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writeEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, errorOutput != nullptr, 0, nullptr,
                                nullptr, &startup, &process);
  // The parent's copy has to go, or the read loop at the end would never see the pipe close.
  if (writeEnd) CloseHandle(writeEnd);
  if (!started) {
    if (readEnd) CloseHandle(readEnd);
    return -1;
  }
  DWORD start = GetTickCount();
  int32_t result = -1;
  std::vector<HWND> closed;
  for (;;) {
    if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      result = static_cast<int32_t>(code);
      break;
    }
    if (HWND found = FindBoxOf(process.dwProcessId, closed)) {
      ReadAndCloseBox(found, box);
      closed.push_back(found);
    }
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    // A terminated program leaves the result at -1.
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(process.hProcess, 255);
      break;
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (readEnd) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &n, nullptr) && n > 0) errorOutput->append(buffer, n);
    CloseHandle(readEnd);
  }
  return result;
}

namespace {

// The debugger output of one thread while a capture runs: OutputDebugString
// raises DBG_PRINTEXCEPTION_C with the length and the text, which a debugger
// takes; without one, the system's own handler ends it.
DWORD CapturingThread = 0;
std::string* CapturedOutput = nullptr;

LONG CALLBACK CaptureDebugString(EXCEPTION_POINTERS* pointers) noexcept {
  const EXCEPTION_RECORD* raw = pointers->ExceptionRecord;
  if (raw->ExceptionCode == DBG_PRINTEXCEPTION_C && raw->NumberParameters >= 2 &&
      GetCurrentThreadId() == CapturingThread) {
    const char* text = reinterpret_cast<const char*>(raw->ExceptionInformation[1]);
    // The reported length is only an upper bound; strnlen stops at the terminator, so no zero byte
    // enters the output.
    CapturedOutput->append(text, strnlen(text, raw->ExceptionInformation[0]));
    *CapturedOutput += '\n';
  }
  // The exception is only observed and passed on, so the usual handling still ends it.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::string CaptureDebuggerOutput(const std::function<void()>& action) {
  std::string output;
  struct TCapture {
    explicit TCapture(std::string* output) : Handler(AddVectoredExceptionHandler(1, CaptureDebugString)) {
      CapturingThread = GetCurrentThreadId();
      CapturedOutput = output;
    }
    // Runs also when the action throws, so the handler never outlives the string it appends to.
    ~TCapture() {
      RemoveVectoredExceptionHandler(Handler);
      CapturingThread = 0;
    }
    PVOID Handler;
  } capture(&output);
  action();
  return output;
}
