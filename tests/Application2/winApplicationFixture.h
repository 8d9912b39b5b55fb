// A test with a running application: made and initialised before the test,
// finalized (when the loop did not) and freed after it.
#pragma once

#include <gtest/gtest.h>

#include "kxWatchdog.h"
#include "winApplication.h"

class TApplicationFixture : public testing::Test {
protected:
  void SetUp() override {
    App = CreateApplication();
    App->Initialize();
  }
  void TearDown() override {
    if (!App->IsFinalized()) App->Finalize();
    Free(App);
    EXPECT_EQ(Application, nullptr);
  }
  // The message loop, which a test ends with Terminate; a hang fails the run.
  void RunLoop() {
    TWatchdog watchdog(10000, "the message loop");
    App->Run();
  }

  TKxApplication* App = nullptr;
};
