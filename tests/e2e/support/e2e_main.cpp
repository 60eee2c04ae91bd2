// main() of the end-to-end test binaries: the process environment first, then GoogleTest.
#include <gtest/gtest.h>

#include "environment.h"

int main(int argc, char** argv) {
  e2e::prepare_process(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
