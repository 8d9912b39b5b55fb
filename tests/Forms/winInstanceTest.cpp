/*
 * Checks that a program recognises an earlier copy of itself, and that switching the screen saver
 * off and on again restores the user's setting. The instance test runs a separate probe program,
 * since the answer depends on which processes are alive, and reads it from the exit code: 10 when
 * another copy was seen, 11 when none was. Start launches a probe and RunToEnd waits for it, while
 * two named events keep one copy alive during the comparisons.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "kxScreenSaver.h"
#include "kxTestSupport.h"
#include "winInstance.h"

namespace {

std::string Probe() { return TestBinDir() + "\\winInstanceProbe.exe"; }

// Starts a program and answers its process handle (null when it did not start).
HANDLE Start(const std::string& exe, const std::string& arguments) {
  // CreateProcessA may write into the command line, so it gets this string's own buffer. The
  // quotes keep a path with spaces together as the first argument.
  std::string line = "\"" + exe + "\" " + arguments;
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  // Only the process handle goes back; the caller has to close it.
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Runs a program to its end; its exit code, or -1.
int32_t RunToEnd(const std::string& exe, const std::string& arguments = "") {
  HANDLE process = Start(exe, arguments);
  if (!process) return -1;
  DWORD code = static_cast<DWORD>(-1);
  // The limit of 20 seconds keeps a hanging probe from stalling the whole test run.
  if (WaitForSingleObject(process, 20000) != WAIT_OBJECT_0) TerminateProcess(process, 3);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int32_t>(code);
}

TEST(Instance, ThisProcessOwnsItsOwnInstance) {
  EXPECT_FALSE(IsAnotherInstanceRunning());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(InstanceMutexNameA().rfind("Instance_ID", 0), 0u);
  EXPECT_NE(InstanceMutexNameA().find("Forms_tests.exe"), std::string::npos);
}

TEST(Instance, ASecondCopyOfTheSameFileSeesTheFirstAndACopyElsewhereDoesNot) {
  // The process id keeps test runs side by side from sharing events or files.
  const std::string events = "KxInstanceProbe" + std::to_string(GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, (events + "Ready").c_str());
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, (events + "Release").c_str());
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string renamed = std::string(temp) + "kxInstanceOther" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::string folder = std::string(temp) + "kxInstanceDir" + std::to_string(GetCurrentProcessId());
  const std::string moved = folder + "\\winInstanceProbe.exe";
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(Probe().c_str(), renamed.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(Probe().c_str(), moved.c_str(), FALSE));

  EXPECT_EQ(RunToEnd(Probe()), 11) << "alone";
  HANDLE holder = Start(Probe(), "hold " + events);
  ASSERT_NE(holder, nullptr);
  // Without this wait the next probe could start before the holder has claimed its instance.
  EXPECT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(RunToEnd(Probe()), 10) << "the same file";
  EXPECT_EQ(RunToEnd(renamed), 11) << "another name";
  EXPECT_EQ(RunToEnd(moved), 11) << "another folder";
  SetEvent(release);
  // The exit code is final only once the process has ended.
  EXPECT_EQ(WaitForSingleObject(holder, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(holder, &code);
  EXPECT_EQ(code, 11u) << "the first copy saw none";
  CloseHandle(holder);
  EXPECT_EQ(RunToEnd(Probe()), 11) << "after the first copy ended";

  DeleteFileA(renamed.c_str());
  DeleteFileA(moved.c_str());
  RemoveDirectoryA(folder.c_str());
  CloseHandle(ready);
  CloseHandle(release);
}

TEST(ScreenSaverOnWindows, DisableAndRestoreLeaveTheSettingAsItWas) {
  BOOL before = FALSE;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &before, 0));
  EXPECT_TRUE(DisableScreenSaver());
  EXPECT_FALSE(DisableScreenSaver());
  // Starts as the opposite of what is expected, so a failed query cannot pass; the same goes for
  // the value read after restoring.
  BOOL during = TRUE;
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &during, 0);
  EXPECT_FALSE(during);
  EXPECT_TRUE(RestoreScreenSaver());
  BOOL after = !before;
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &after, 0);
  EXPECT_EQ(after, before);
}

}  // namespace
