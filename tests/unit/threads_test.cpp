// Objects on threads of their own: each object is used only by the thread that made it, but the
// driver manager and installer functions behind all objects are resolved once per process, by
// whichever thread needs one first.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/odbc_environment.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

// Connects to the SQLite test database, runs a query and reads its value, a few times over.
void queryRounds(const char16_t* text, const String& expected) {
  ODBC db;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(db.Connect(kSqliteDsn), 0);
    ASSERT_EQ(db.SetSQL(1, text), 0);
    EXPECT_EQ(db.GetSQL(1, 1), Variant(expected));
    EXPECT_EQ(db.Disconnect(), Variant(Empty{}));
  }
}

}  // namespace

// One thread's first call goes to the installer, the other's to the driver manager, at the same
// moment: both libraries get loaded while the other thread resolves its functions.
TEST(Threads, TwoObjectsResolveTheOdbcLibrariesAtOnce) {
  std::latch start(2);
  std::thread installerFirst([&] {
    start.arrive_and_wait();
    ODBC db;
    EXPECT_EQ(db.DelDSN(u"nowhere", u"no such driver"), 0);
    queryRounds(u"SELECT 'one'", u"one");
  });
  std::thread driverManagerFirst([&] {
    start.arrive_and_wait();
    queryRounds(u"SELECT 'two'", u"two");
  });
  installerFirst.join();
  driverManagerFirst.join();
}
