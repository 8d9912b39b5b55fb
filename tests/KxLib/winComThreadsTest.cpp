#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

#include "kxThreadTestSupport.h"
#include "qpComThreads.h"

namespace {

// A thread in the multithreaded apartment cannot enter the single-threaded one:
// that failed initialisation is neither counted nor undone.
TEST(ThreadCoInitialize, AFailedInitialisationIsNotUndone) {
  HRESULT again = E_FAIL;
  bool answered = false;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    answered = ThreadCoInitialize();
    ThreadCoUninitialize();
    again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE while the first still holds
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(again, S_FALSE);
}

TEST(ComCountDeathTest, AThreadWhoseInitialisationFailedIsNotWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread([] {
          CoInitializeEx(nullptr, COINIT_MULTITHREADED);
          ThreadCoInitialize();
          for (;;) SleepMs(10);
        }).detach();
        SleepMs(100);
        uint32_t start = GetTickMs();
        bool done = WaitForComThreads(3000);
        EndChild(done && ElapsedMs(start) < 500, "WaitForComThreads: " + std::to_string(done));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
