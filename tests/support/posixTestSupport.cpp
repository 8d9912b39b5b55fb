#include <dirent.h>
#include <gtest/gtest.h>

#include "kxTestSupport.h"

int32_t ProcessThreadCount() {
  // A thread leaves the task folder as it ends, joined or not.
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int32_t count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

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
