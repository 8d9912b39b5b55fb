// Where the standard-library threads differ from Windows threads.
#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
