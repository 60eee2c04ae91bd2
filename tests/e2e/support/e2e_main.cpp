// main() of the end-to-end test binaries: the process environment first, then GoogleTest.
#include <gtest/gtest.h>

#include "environment.h"
#include "input_probe.h"

int main(int argc, char** argv) {
  e2e::prepare_process(argc, argv);
  e2e::probe::start_watching();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
