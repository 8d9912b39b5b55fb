#include <gtest/gtest.h>

#include "kxTestSupport.h"

// The native stand-in writes each debugger line to the standard error.
std::string CaptureDebuggerOutput(const std::function<void()>& action) {
  testing::internal::CaptureStderr();
  struct TEndCapture {  // ends the capture also when action raises
    ~TEndCapture() {
      if (!Taken) testing::internal::GetCapturedStderr();
    }
    bool Taken = false;
  } end;
  action();
  end.Taken = true;
  return testing::internal::GetCapturedStderr();
}
