#include <gtest/gtest.h>

#include "kxScreenSaver.h"

namespace {

TEST(ScreenSaverHooks, DoNothingUntilAPlatformInstallsItsOwn) {
  // No platform unit replaces them in the native build.
  ASSERT_NE(EnterScreenSaverMode, nullptr);
  EXPECT_FALSE(EnterScreenSaverMode());
  EXPECT_FALSE(DisableScreenSaver());
  EXPECT_FALSE(RestoreScreenSaver());
}

}  // namespace
