// The main of every test program: the units start as in the player, then the tests run.
#include <gtest/gtest.h>

#include "qpUnits.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InitializeUnits();
  int result = RUN_ALL_TESTS();
  FinalizeUnits();
  return result;
}
