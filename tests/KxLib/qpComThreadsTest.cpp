// WaitForComThreads marks COM as shutting down for good, so each case runs in a
// child process of its own (a death test).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kxThreadTestSupport.h"
#include "kxWatchdog.h"
#include "qpComThreads.h"

namespace {

class ComShutdownDeathTest : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ComShutdownDeathTest, WaitReturnsAtOnceWhenNoThreadInitialisedCom) {
  EXPECT_EXIT(
      {
        uint32_t start = GetTickMs();
        bool done = WaitForComThreads(5000);
        uint32_t took = ElapsedMs(start);
        EndChild(done && took < 500, "WaitForComThreads: " + std::to_string(done) + " after " + std::to_string(took));
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ComShutdownDeathTest, WaitGivesUpAfterItsTimeOutWhenAWorkerNeverEnds) {
  EXPECT_EXIT(
      {
        TFunctionThread* thread = New<TFunctionThread>([](TFunctionThread&) {
          for (;;) SleepMs(10);
        });
        thread->Start();
        SleepMs(100);  // it has initialised COM by now
        uint32_t start = GetTickMs();
        bool done = WaitForComThreads(5000);
        uint32_t took = ElapsedMs(start);
        EndChild(!done && took >= 4900 && took < 8000,
                 "WaitForComThreads: " + std::to_string(done) + " after " + std::to_string(took));
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ComShutdownDeathTest, WaitEndsWhenTheLastWorkerEnds) {
  EXPECT_EXIT(
      {
        // The worker runs its function after it has entered COM: wait for that
        // instead of guessing how long a busy machine takes to start a thread.
        std::atomic<bool> entered{false};
        TFunctionThread* thread = New<TFunctionThread>([&](TFunctionThread&) {
          entered = true;
          SleepMs(300);
        });
        thread->Start();
        WaitUntil([&] { return entered.load(); }, 5000);
        uint32_t start = GetTickMs();
        bool done = WaitForComThreads(5000);
        uint32_t took = ElapsedMs(start);
        Free(thread);
        EndChild(done && took >= 150 && took < 3000,
                 "WaitForComThreads: " + std::to_string(done) + " after " + std::to_string(took));
      },
      testing::ExitedWithCode(0), "");
}

// A thread started while COM shuts down returns at once: it must neither look
// running for ever nor make a wait or Free hang.
TEST_F(ComShutdownDeathTest, ThreadStartedWhileComShutsDownEndsAtOnce) {
  EXPECT_EXIT(
      {
        TWatchdog watchdog(15000, "a thread started while COM shuts down");
        WaitForComThreads(0);
        std::string failures;
        if (ThreadCoInitialize()) failures += "ThreadCoInitialize answered true; ";
        std::atomic<bool> executed{false};
        TFunctionThread* thread = New<TFunctionThread>([&](TFunctionThread&) { executed = true; });
        if (!thread->Start()) failures += "Start failed; ";
        if (!WaitUntil([&] { return !thread->IsRunning(); }, 2000)) failures += "IsRunning stayed true; ";
        uint32_t start = GetTickMs();
        if (!thread->WaitFor(2000)) failures += "WaitFor failed; ";
        thread->Wait();
        if (!thread->Start()) failures += "second Start failed; ";
        Free(thread);
        if (ElapsedMs(start) > 1000) failures += "waits took " + std::to_string(ElapsedMs(start)) + " ms; ";
        if (executed.load()) failures += "Execute ran; ";
        EndChild(failures.empty(), failures);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
