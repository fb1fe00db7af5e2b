// Objects on threads of their own: each object is used only by the thread that made it, but the
// driver manager and installer functions behind all objects are resolved once per process, by
// whichever thread needs one first, and the drivers serve every object's connection at once.
// Under -DMARLIX_SANITIZE=thread these tests are where a race between objects would show.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/sessions.h"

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

constexpr int kThreads = 8;
constexpr int kRows = 20;

using Connector = std::function<int16_t(ODBC&, int thread)>;

// What one thread does with its own object, a few connections over: a table of its own filled and
// committed, its rows read back on one cursor while a second cursor holds a count, a failing
// statement with its report, and the debug log on throughout. `rounds` counts the rounds that got
// to their end.
void workload(int thread, const Connector& connect, int& rounds) {
  const std::string tag = "thread " + std::to_string(thread);
  const std::string missing = "missing_" + std::to_string(thread);  // a table nobody makes
  ODBC db;
  LogFile log;
  log.attach(db);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(connect(db, thread), 0) << tag << ": " << statusOf(db, 0);
    ASSERT_EQ(db.SetSQL(1, u"CREATE TEMPORARY TABLE mine (id INTEGER, name VARCHAR(40), amount DOUBLE PRECISION)"), 0)
        << tag << ": " << statusOf(db, 1);
    for (int id = 1; id <= kRows; ++id)
      ASSERT_EQ(db.SetSQL(2, u16("INSERT INTO mine VALUES (" + std::to_string(id) + ", '" + tag + " row " +
                                  std::to_string(id) + "', " + std::to_string(id) + " * 0.5)")),
                0);
    ASSERT_EQ(db.SetSQL(1, u"COMMIT"), 0);

    const int32_t cursor = round % 4 + 2;
    ASSERT_EQ(db.SetSQL(1, u"SELECT COUNT(*) FROM mine"), 0);
    ASSERT_EQ(db.SetSQL(cursor, u"SELECT id, name, amount FROM mine ORDER BY id"), 0);
    for (int id = 1;; ++id) {
      EXPECT_EQ(db.GetSQL(cursor, 1), Variant(int32_t{id})) << tag;
      EXPECT_EQ(db.GetSQL(cursor, 2), Variant(u16(tag + " row " + std::to_string(id)))) << tag;
      EXPECT_EQ(db.GetSQL(cursor, 3), Variant(id * 0.5)) << tag;
      if (db.FetSQL(cursor) != 0) {
        EXPECT_EQ(id, kRows) << tag;
        break;
      }
    }
    EXPECT_EQ(db.GetSQL(1, 1), Variant(u16(std::to_string(kRows)))) << tag;

    EXPECT_EQ(db.SetSQL(cursor, u16("SELECT id FROM " + missing)), -1) << tag;
    const SlotStatus failed = statusOf(db, cursor);
    EXPECT_NE(failed.code, 0) << tag;
    EXPECT_FALSE(failed.message.empty()) << tag;
    EXPECT_EQ(db.SetSQL(1, u"ROLLBACK"), 0) << tag << ": " << statusOf(db, 1);
    EXPECT_EQ(db.Disconnect(), Variant(Empty{})) << tag << ": " << statusOf(db, 0);
    ++rounds;
  }
  // The driver's message about this thread's missing table reached this object's log.
  EXPECT_NE(log.text().find(missing), std::string::npos) << tag;
}

// Runs the workload on kThreads threads at once, each with its own object; every thread got through
// all its rounds (a thread that stopped at a failed assertion shows here too).
void onEightThreads(const Connector& connect) {
  std::latch start(kThreads);
  std::vector<int> rounds(kThreads, 0);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([&, thread] {
      start.arrive_and_wait();
      workload(thread, connect, rounds[static_cast<size_t>(thread)]);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(rounds, std::vector<int>(kThreads, 3));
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

// Eight objects on SQLite, each on a database file of its own (SQLite locks a file for its writer).
TEST(Threads, EightObjectsWorkOnSqliteAtOnce) {
  TempFolder folder;
  std::vector<String> dataSources;
  for (int thread = 0; thread < kThreads; ++thread)
    dataSources.push_back(sqliteDsnFor(folder / ("thread" + std::to_string(thread) + ".db"),
                                       "thread" + std::to_string(thread)));
  onEightThreads([&](ODBC& db, int thread) { return db.Connect(dataSources[static_cast<size_t>(thread)]); });
}

// Eight objects on the PostgreSQL test database, eight sessions at once.
TEST(Threads, EightObjectsWorkOnPostgresAtOnce) {
  MARLIX_REQUIRE_POSTGRES();
  onEightThreads([](ODBC& db, int) { return connectPostgres(db); });
}
