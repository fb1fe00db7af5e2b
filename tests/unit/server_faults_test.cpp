// Sessions that the PostgreSQL server ends: the server stopped (cleanly or killed), restarted, or
// the session's backend terminated, while a walk reads rows from a server cursor, while a
// transaction is open, and while Disconnect runs. The calls that find the session gone answer
// their failure value with the driver's report; the object disconnects and connects again once the
// server is back; what was committed is there and what was not is not.
//
// These tests stop and start their server: they run on a cluster of their own (the CTest fixture
// postgres_faults), one at a time, and leave the server running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "core/instance.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

const Variant kClosed = Empty{};
constexpr char16_t kTable[] = u"server_fault_rows";
constexpr int kCommittedRows = 20;
// The test clusters run with asynchronous commits, which a killed server may lose: the sessions
// here wait for their commits to reach the log, so that what was committed survives the kill.
constexpr char16_t kDurableCommits[] = u"SET synchronous_commit = on";

// Runs an action of the cluster script on the test cluster.
void cluster(const std::string& action, const std::string& mode = "") {
  const std::string command = std::string("sh '" MARLIX_PG_CLUSTER_SCRIPT "' ") + action + " '" +
                              privateOdbc().postgresCluster.string() + "' " + mode;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What a server event does to the session of the object under test.
struct Event {
  const char* name;
  std::function<void(const String& backend)> happen;
  bool serverDown;  // the server stays down until the test starts it again
};

const Event kEvents[] = {
    {"server stopped", [](const String&) { cluster("server-stop", "fast"); }, true},
    {"server killed", [](const String&) { cluster("server-stop", "immediate"); }, true},
    {"server restarted",
     [](const String&) {
       cluster("server-stop", "fast");
       cluster("server-start");
     },
     false},
    {"backend terminated",
     [](const String& backend) {
       ODBC admin;
       ASSERT_EQ(connectPostgres(admin), 0);
       // Waits until the backend has ended.
       EXPECT_EQ(scalar(admin, u"SELECT pg_terminate_backend(" + backend + u", 10000)"), u"1");
     },
     false},
};

class ServerFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MARLIX_REQUIRE_POSTGRES();
    cluster("server-start");
    ODBC setup;
    ASSERT_EQ(connectPostgres(setup), 0);
    ASSERT_EQ(setup.SetSQL(1, kDurableCommits), 0);
    ASSERT_EQ(setup.SetSQL(1, u"DROP TABLE IF EXISTS " + String(kTable)), 0);
    ASSERT_EQ(setup.SetSQL(1, u"CREATE TABLE " + String(kTable) + u" (id INTEGER)"), 0);
    ASSERT_EQ(setup.SetSQL(1, u"INSERT INTO " + String(kTable) + u" SELECT generate_series(1, " +
                                  u16(std::to_string(kCommittedRows)) + u")"),
              0);
    ASSERT_EQ(setup.SetSQL(1, u"COMMIT"), 0);
  }
  // Whatever a test did, the server runs again when it ends.
  void TearDown() override {
    if (privateOdbc().postgres) cluster("server-start");
  }

  // The object under test connected through a data source whose driver fetches one row at a time
  // from a server cursor, having committed a row of its own and holding an uncommitted one; the
  // backend's process id.
  String openSession(ODBC& db) {
    EXPECT_EQ(connectPostgres(db, postgresRowByRowDsn()), 0);
    const String backend = scalar(db, u"SELECT pg_backend_pid()");
    EXPECT_EQ(db.SetSQL(2, kDurableCommits), 0);
    EXPECT_EQ(db.SetSQL(2, u"INSERT INTO " + String(kTable) + u" VALUES (500)"), 0);
    EXPECT_EQ(db.SetSQL(2, u"COMMIT"), 0);
    EXPECT_EQ(db.SetSQL(2, u"INSERT INTO " + String(kTable) + u" VALUES (1000)"), 0);
    return backend;
  }

  // With the server running: the committed rows are there (the setup's and the session's own)
  // and the uncommitted one is not, seen by the same object after it connected again.
  static void expectCommittedOnly(ODBC& db) {
    ASSERT_EQ(connectPostgres(db), 0) << statusOf(db, 0);
    EXPECT_EQ(scalar(db, u"SELECT count(*) FROM " + String(kTable) + u" WHERE id <= " +
                             u16(std::to_string(kCommittedRows))),
              u16(std::to_string(kCommittedRows)));
    EXPECT_EQ(scalar(db, u"SELECT count(*) FROM " + String(kTable) + u" WHERE id = 500"), u"1");
    EXPECT_EQ(scalar(db, u"SELECT count(*) FROM " + String(kTable) + u" WHERE id = 1000"), u"0");
    EXPECT_EQ(db.SetSQL(1, u"DELETE FROM " + String(kTable) + u" WHERE id = 500"), 0);  // for the next session
    EXPECT_EQ(db.SetSQL(1, u"COMMIT"), 0);
    EXPECT_EQ(db.Disconnect(), kClosed);
  }

  // A report of the driver: the member's source, the driver's text and an SQLSTATE of the class
  // of a lost connection (08) or of the server's operator ending it (57P01, sent to the sessions it
  // ends).
  static void expectDriverReport(ODBC& db, int32_t slot, const String& member) {
    const SlotStatus status = statusOf(db, slot);
    EXPECT_EQ(status.source, u"ZadorizadEDAZ:" + member) << status;
    EXPECT_TRUE(status.state.starts_with(u"08") || status.state == u"57P01") << status;
    EXPECT_NE(status.message, u"") << status;
  }

  // Disconnect ends the connection, leaving no handle; -1 comes with the driver's report.
  static void expectDisconnected(ODBC& db, const FaultTable& faults, const Variant& expected) {
    const Variant result = db.Disconnect();
    EXPECT_EQ(result, expected);
    if (result != kClosed) expectDriverReport(db, 0, u"Disconnect");
    const detail::Instance& state = detail::instanceOf(db);
    EXPECT_FALSE(state.connected());
    for (int cursor = 1; cursor <= 5; ++cursor) EXPECT_EQ(state.Cursors[cursor].InUse, 0) << cursor;
    for (SQLSMALLINT type : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT}) EXPECT_EQ(faults.liveHandles(type), 0);
  }

  // While the server is down a new connection is refused with the driver's report, holding no
  // handle afterwards.
  static void expectConnectRefused(const FaultTable& faults) {
    const int connections = faults.liveHandles(SQL_HANDLE_DBC), environments = faults.liveHandles(SQL_HANDLE_ENV);
    ODBC other;
    faults.attach(other);
    EXPECT_EQ(connectPostgres(other), -1);
    EXPECT_EQ(statusOf(other, 0).source, u"ZadorizadEDAZ:Connect");
    EXPECT_EQ(statusOf(other, 0).state, u"08001");
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), connections);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), environments);
  }
};

// A walk on a server cursor: the fetch after the event fails with the driver's report and the
// cursor stays open; the commit that follows fails too.
TEST_F(ServerFaultTest, WalkOnAServerCursorWhenTheSessionEnds) {
  for (const Event& event : kEvents) {
    SCOPED_TRACE(event.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    const String backend = openSession(db);
    ASSERT_EQ(db.SetSQL(1, u"SELECT id FROM " + String(kTable) + u" ORDER BY id"), 0) << statusOf(db, 1);
    ASSERT_EQ(db.FetSQL(1), 0);
    ASSERT_EQ(db.GetSQL(1, 1), Variant(int32_t{2}));

    event.happen(backend);
    EXPECT_EQ(db.FetSQL(1), -1);
    expectDriverReport(db, 1, u"FetSQL");
    EXPECT_EQ(detail::instanceOf(db).Cursors[1].InUse, 1) << "a driver error is not the end of the rows";
    EXPECT_EQ(db.SetSQL(3, u"COMMIT"), -1);
    expectDriverReport(db, 3, u"SetSQL");
    if (event.serverDown) {
      expectConnectRefused(faults);
      cluster("server-start");
    }
    expectDisconnected(db, faults, kClosed);
    expectCommittedOnly(db);
  }
}

// An open transaction with no cursor: the commit after the event fails and commits nothing.
TEST_F(ServerFaultTest, CommitWhenTheSessionEnded) {
  for (const Event& event : kEvents) {
    SCOPED_TRACE(event.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    const String backend = openSession(db);

    event.happen(backend);
    EXPECT_EQ(db.SetSQL(3, u"COMMIT"), -1);
    expectDriverReport(db, 3, u"SetSQL");
    EXPECT_EQ(db.SetSQL(3, u"SELECT 1"), -1) << "the session stays lost";
    expectDriverReport(db, 3, u"SetSQL");
    if (event.serverDown) {
      expectConnectRefused(faults);
      cluster("server-start");
    }
    expectDisconnected(db, faults, kClosed);
    expectCommittedOnly(db);
  }
}

// The server stops while Disconnect runs: before the rollback, which then fails, or between the
// rollback and the disconnection, which the driver ends quietly. Either way the connection ends and
// nothing uncommitted remains.
TEST_F(ServerFaultTest, ServerStoppedDuringDisconnect) {
  struct Case {
    const char* when;
    Fn step;
    Variant result;
  };
  const Case cases[] = {{"before the rollback", Fn::SQLEndTran, int16_t{-1}},
                        {"before the disconnection", Fn::SQLDisconnect, kClosed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    openSession(db);
    ASSERT_EQ(db.SetSQL(1, u"SELECT id FROM " + String(kTable) + u" ORDER BY id"), 0) << statusOf(db, 1);
    // The server stops when Disconnect first reaches that step.
    bool stopped = false;
    const auto stopOnce = [&stopped] {
      if (!std::exchange(stopped, true)) cluster("server-stop", "fast");
    };
    if (c.step == Fn::SQLEndTran) {
      faults.hooks.SQLEndTran = [&](SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
        stopOnce();
        return detail::realOdbcApi().SQLEndTran(type, handle, completion);
      };
    } else {
      faults.hooks.SQLDisconnect = [&](SQLHDBC connection) {
        stopOnce();
        return detail::realOdbcApi().SQLDisconnect(connection);
      };
    }
    expectDisconnected(db, faults, c.result);
    faults.hooks = {};
    ASSERT_TRUE(stopped);
    expectConnectRefused(faults);
    cluster("server-start");
    EXPECT_EQ(db.Disconnect(), kClosed) << "nothing is left to close";
    expectCommittedOnly(db);
  }
}

}  // namespace
