// Entry point of every test program: the private ODBC configuration comes first, before anything
// touches the driver manager (which fixes its configuration at first use).
#include <gtest/gtest.h>

#include "support/odbc_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  marlix::testing::privateOdbc();
  return RUN_ALL_TESTS();
}
