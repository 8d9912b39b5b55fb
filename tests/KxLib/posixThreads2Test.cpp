// Where the standard-library threads differ from Windows threads.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "kxMonitors.h"
#include "kxThreadTestSupport.h"
#include "kxWatchdog.h"

namespace {

// No thread can be ended by force here: freeing one that ignores Terminated
// waits for its Execute to return.
TEST(TThread, FreeWaitsForAThreadThatIgnoresTerminated) {
  std::atomic<bool> completed{false};
  TFunctionThread* thread = New<TFunctionThread>([&](TFunctionThread&) {
    SleepMs(3500);
    completed = true;
  });
  ASSERT_TRUE(thread->Start());
  TWatchdog watchdog(20000, "Free of a thread that ignores Terminated");
  uint32_t start = GetTickMs();
  Free(thread);
  EXPECT_GE(ElapsedMs(start), 3400u);
  EXPECT_TRUE(completed.load());
}

// The debugger output of the native build is the standard error.
TEST(TThread, ExceptionInExecuteWritesTheThreadLine) {
  TOwned<TFunctionThread> thread = MakeOwned<TFunctionThread>([](TFunctionThread&) { throw EAbort("quiet"); });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitFor(5000));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" Thread Exception at: "), std::string::npos) << err;
}

// Thread creation fails in this process from now on: the user's limit of
// processes and threads becomes 0 (root, whom it does not bind, becomes "nobody" first).
bool ForbidNewThreads() {
  if (geteuid() == 0 && setuid(65534) != 0) return false;
  rlimit none{0, 0};
  return setrlimit(RLIMIT_NPROC, &none) == 0;
}

// Whatever follows a Start that could not create its thread returns at once.
[[noreturn]] void CheckAfterFailedStarts() {
  TWatchdog watchdog(10000, "the calls after a failed start");  // its own thread comes first
  std::atomic<int> runs{0};
  TFunctionThread* thread = New<TFunctionThread>([&](TFunctionThread&) { ++runs; });
  TRef<TActiveMonitor> monitor = MakeRef<TActiveMonitor>();
  if (!ForbidNewThreads()) EndChild(false, "thread creation could not be forbidden");
  struct {
    const char* Name;
    std::function<bool()> Holds;
  } checks[] = {
      {"TThread.Start answers false", [&] { return !thread->Start(); }},
      {"TThread.IsRunning answers false", [&] { return !thread->IsRunning(); }},
      {"TThread.WaitFor(0) answers true", [&] { return thread->WaitFor(0); }},
      {"TThread.Wait returns", [&] {
         thread->Wait();
         return true;
       }},
      {"TThread.Kill returns", [&] {
         thread->Kill();
         return true;
       }},
      {"TActiveMonitor.Start answers false", [&] { return !monitor->Start(true, [&] { ++runs; }); }},
      {"a client's Enter returns", [&] {
         monitor->Enter();
         monitor->Leave();
         return true;
       }},
      {"RequestStop returns", [&] {
         monitor->RequestStop();
         return true;
       }},
      {"no worker is counted: the shut-down wait ends at once", [&] {
         uint32_t start = GetTickMs();
         kxMonitorsFinalize();
         return ElapsedMs(start) < 1000;
       }},
      {"the monitor goes with its last reference", [&] { return monitor->RefCount() == 1; }},
      {"nothing ran", [&] { return runs.load() == 0; }},
  };
  std::string failed;
  for (const auto& c : checks)
    if (!c.Holds()) failed += std::string(c.Name) + " failed; ";
  monitor.Reset();
  Free(thread);
  EndChild(failed.empty(), failed);
}

TEST(ThreadStartDeathTest, FailedStartLeavesNothingToWaitFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckAfterFailedStarts(), testing::ExitedWithCode(0), "");
}

}  // namespace
