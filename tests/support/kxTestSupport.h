// Helpers shared by the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An object the code under test leaves unreleased on purpose (a refused
// destruction): the leak checker of the native build is told not to report it.
void IgnoreLeak(const void* object);

#ifdef _WIN32
struct HWND__;  // HWND, without all of <windows.h> in every test

// What a message box showed.
struct TBoxSeen {
  bool Found = false;
  std::string Caption;
  std::string Text;
  int32_t Count = 0;  // how many boxes were shown, each counted once
};

// Runs a program (a path to an .exe, plus its command-line arguments) and waits
// for it to end. A message box that the program shows is found, read and closed
// as a user would (its OK button). What the program writes to its standard
// error goes to errorOutput when that is given. Returns the exit code, or -1
// when the program did not start or did not end within timeoutMs.
int32_t RunProgramClosingBoxes(const std::string& exe, const std::string& arguments, uint32_t timeoutMs,
                               TBoxSeen* box, std::string* errorOutput = nullptr);

// The threads of the running processes whose program file (no folder) is
// fileName, in any case. An ended process whose handles are still open has none.
int32_t ThreadsOfProgram(const std::wstring& fileName);
// A visible message box of the process that is not one of closed; null when none.
HWND__* FindBoxOf(unsigned long processId, const std::vector<HWND__*>& closed);
// Reads the box's caption and text into seen (when given) and presses its OK button.
void ReadAndCloseBox(HWND__* box, TBoxSeen* seen);
#endif

// The text's UTF-16 units cut to bytes: ASCII texts as strings, which GoogleTest prints.
std::string Narrow(const std::u16string& text);

// How many threads this process has now (every one, the calling one too).
int32_t ProcessThreadCount();

// What action sends to the debugger output on the calling thread, line by line
// ("\n" after each). Windows: the strings OutputDebugString raises; natively the
// lines of the stand-in, which writes them to the standard error.
std::string CaptureDebuggerOutput(const std::function<void()>& action);

// The folder of the helper programs (tests/programs), and that of the fixtures
// (tests/data), as paths the program under test can open.
std::string TestBinDir();
std::string TestDataDir();
