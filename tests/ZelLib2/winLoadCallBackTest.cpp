/*
 * Checks on Windows that entering the firmly yielding mode raises the priority class of the whole
 * process, and which mode changes put it back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "qpLoadCallBack.h"

namespace {

DWORD Priority() { return GetPriorityClass(GetCurrentProcess()); }
void SetPriority(DWORD value) { SetPriorityClass(GetCurrentProcess(), value); }

TEST(LoadCallBackPriority, HighOnlyWhileYieldingFirmly) {
  // The priority is touched only when the mode changes, so the test has to start outside the firm
  // mode.
  SetLoadCallBackMode(lcmContinue);
  SetPriority(NORMAL_PRIORITY_CLASS);

  SetLoadCallBackMode(lcmYieldFirmly);
  EXPECT_EQ(Priority(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
  // Selecting the mode again does not touch the priority.
  SetPriority(NORMAL_PRIORITY_CLASS);
  SetLoadCallBackMode(lcmYieldFirmly);
  EXPECT_EQ(Priority(), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));

  // Raised by hand, since the step before left it normal and a restore would not show.
  SetPriority(HIGH_PRIORITY_CLASS);
  SetLoadCallBackMode(lcmYieldSoftly);  // leaving mode 2 restores normal priority
  EXPECT_EQ(Priority(), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));

  SetPriority(HIGH_PRIORITY_CLASS);
  SetLoadCallBackMode(lcmCancel);  // 1 to 3 leaves it alone
  EXPECT_EQ(Priority(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));

  SetLoadCallBackMode(lcmContinue);
  SetPriority(NORMAL_PRIORITY_CLASS);
}

}  // namespace
