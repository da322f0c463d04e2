// The main of every test program of the core: the core is started as every
// program starts it (zyn_core_start) before the tests are listed or run, so
// that each test finds the hooks of the layers installed.
#include <gtest/gtest.h>

#include "core/corestart.h"

int main(int argc, char **argv) {
  (void)zyn_core_start();  // always 0
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
