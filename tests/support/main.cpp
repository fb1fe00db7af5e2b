// Entry point of every test program: the private ODBC configuration comes first, before anything
// touches the driver manager (which fixes its configuration at first use).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/odbc_environment.h"

int main(int argc, char** argv) {
  // First of all: loading a driver already reads odbcinst.ini (psqlODBC does when it is mapped), and
  // the installer library keeps the folder it found then for the rest of the process.
  marlix::testing::privateOdbc();
  // The drivers stay mapped for the life of the process, although the driver manager unloads them at
  // disconnect: what a driver keeps in its own globals then stays reachable, and the leak checker
  // of a sanitizer build reports only memory that really is lost.
  for (const char* driver : {MARLIX_SQLITE_DRIVER, MARLIX_PG_DRIVER, MARLIX_MARIADB_DRIVER}) dlopen(driver, RTLD_NOW | RTLD_NODELETE);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
