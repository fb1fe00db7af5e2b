// Disconnect and the release of statement cursors; destroying a connected object; a connection that
// the server ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/instance.h"
#include "odbcapi/runtime_failure.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

const String kSource = u"ZadorizadEDAZ:Disconnect";
const Variant kClosed = Empty{};
const Variant kFailed = int16_t{-1};

std::string entry(const std::string& text) { return "ZadorizadEDAZ:(Disconnect)" + text + "\r\n"; }

detail::Instance& stateOf(ODBC& db) { return detail::instanceOf(db); }

int odbcCalls(const FaultTable& faults) {
  int total = 0;
  for (int fn = 0; fn < static_cast<int>(Fn::Count); ++fn) total += faults.calls(static_cast<Fn>(fn));
  return total;
}

using DisconnectTest = SqliteTest;

TEST_F(DisconnectTest, WithoutAConnectionNothingHappens) {
  FaultTable faults;
  {
    ODBC db;
    faults.attach(db);
    EXPECT_EQ(db.Disconnect(), kClosed);
    ASSERT_EQ(db.Connect(kSqliteDsn), 0);
    EXPECT_EQ(db.Disconnect(), kClosed);
    const int calls = odbcCalls(faults);
    EXPECT_EQ(db.Disconnect(), kClosed);
    EXPECT_EQ(odbcCalls(faults), calls);
  }
  ODBC fresh;
  faults.attach(fresh);
  EXPECT_EQ(fresh.Disconnect(), kClosed);
  EXPECT_EQ(statusOf(fresh, 0), SlotStatus{});
  const int calls = odbcCalls(faults);
  { ODBC unused; }
  EXPECT_EQ(odbcCalls(faults), calls) << "an object that never connected calls nothing when destroyed";
}

TEST_F(DisconnectTest, ReleasesExactlyTheOpenCursors) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_EQ(db.Connect(kSqliteDsn), 0);
  ASSERT_EQ(db.SetSQL(2, u"SELECT 1, 2 WHERE 0"), 0);  // open, status 100
  ASSERT_EQ(db.SetSQL(4, u"SELECT 1"), 0);
  stateOf(db).Cursors[4].ValuesCached = -1;  // as after reading the row
  const std::string logged = log.text();

  EXPECT_EQ(db.Disconnect(), kClosed);
  EXPECT_EQ(faults.calls(Fn::SQLFreeHandle), 4) << "two statements, the connection, the environment";
  for (int cursor : {2, 4}) {
    const detail::CursorSlot& slot = stateOf(db).Cursors[cursor];
    EXPECT_EQ(slot.InUse, 0);
    EXPECT_EQ(slot.ValuesCached, 0);
    ASSERT_EQ(slot.Columns.size(), 1u);
    EXPECT_EQ(slot.Columns[0].Name, u"");
    EXPECT_EQ(statusOf(db, cursor), SlotStatus{});
  }
  for (int cursor : {1, 3, 5}) EXPECT_TRUE(stateOf(db).Cursors[cursor].Columns.empty()) << cursor;
  EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);
  EXPECT_EQ(log.text(), logged) << "a disconnection that succeeds writes nothing";
}

// Whatever step fails, the connection ends: the failure is reported in slot 0 and -1 answered, and
// the object is no longer connected. Only handles the driver manager refused to free stay.
TEST_F(DisconnectTest, FailingStepIsReportedAndTheConnectionStillEnds) {
  const std::string none = "[0]:ODBC接続ハンドルにエラー情報がありませんでした。";
  struct Case {
    const char* name;
    Fn call;
    int nth;
    std::string log;
    SlotStatus status;
    int liveConnections, liveEnvironments;
  };
  const SlotStatus empty{0, kSource, u"00000", u""};
  // When the driver never disconnects, the driver manager refuses to free the connection handle.
  const SlotStatus stillConnected{0, kSource, u"HY010", u"[unixODBC][Driver Manager]Function sequence error"};
  const Case cases[] = {
      {"rollback", Fn::SQLEndTran, 1, entry(none), empty, 0, 0},
      {"disconnection, once", Fn::SQLDisconnect, 1, entry(none), empty, 0, 0},
      {"disconnection, always", Fn::SQLDisconnect, 0,
       entry(none) + entry(none) + entry("[0]:ODBC接続ハンドルのエラー詳細は「" + u8(stillConnected.message) + "」です。"),
       stillConnected, 1, 1},
      {"connection handle release", Fn::SQLFreeHandle, 1, entry(none), empty, 1, 1},
      {"environment release", Fn::SQLFreeHandle, 2, entry("[0]:ODBC環境ハンドルにエラー情報がありませんでした。"), empty, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    ASSERT_EQ(db.Connect(kSqliteDsn), 0);
    faults.failCall(c.call, SQL_ERROR, c.nth);
    EXPECT_EQ(db.Disconnect(), kFailed);
    faults.stopFailing(c.call);
    EXPECT_EQ(statusOf(db, 0), c.status);
    EXPECT_EQ(log.text(), LogFile::kBanner + c.log);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), c.liveConnections);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), c.liveEnvironments);
    EXPECT_EQ(db.Disconnect(), kClosed) << "nothing is left to close";
    if (c.liveConnections != 0) {
      detail::realOdbcApi().SQLDisconnect(stateOf(db).ConnectionHandle);
      detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_DBC, stateOf(db).ConnectionHandle);
    }
    if (c.liveEnvironments != 0) detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_ENV, stateOf(db).EnvironmentHandle);
    EXPECT_EQ(db.Connect(kSqliteDsn), 0) << "the object connects again";
    EXPECT_EQ(db.Disconnect(), kClosed);
  }
}

// SQLite after a COMMIT failed on a full disk: its own transaction is gone while its driver still
// believes one open, so the rollback says there is none and the driver refuses to disconnect.
// Disconnect still ends the connection, and what was not committed is not there afterwards.
TEST_F(DisconnectTest, CommitThatFailedOnAFullDiskDoesNotLeaveTheObjectConnected) {
  TempFolder folder;
  const std::filesystem::path mount = folder / "disk";
  std::filesystem::create_directory(mount);
  const std::string command = "mount -t tmpfs -o size=160k tmpfs '" + mount.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no small file system can be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
  } unmount{mount.string()};

  const String dsn = sqliteDsnFor(mount / "full.db", "full_disk");
  ODBC db;
  ASSERT_EQ(db.Connect(dsn), 0);
  ASSERT_EQ(db.SetSQL(1, u"CREATE TABLE t (id INTEGER, pad TEXT)"), 0);
  ASSERT_EQ(db.SetSQL(1, u"INSERT INTO t VALUES (0, 'kept')"), 0);
  ASSERT_EQ(db.SetSQL(1, u"COMMIT"), 0);
  // Each round adds 32 KB of rows under its own id and commits, until a commit fails.
  String round;
  int16_t committed = 0;
  for (int r = 1; r <= 64 && committed == 0; ++r) {
    round = u16(std::to_string(r));
    db.SetSQL(1, u"INSERT INTO t VALUES (" + round + u", printf('%.4000c', 'x'))");
    for (int doubling = 0; doubling < 3; ++doubling)
      db.SetSQL(1, u"INSERT INTO t SELECT id, pad FROM t WHERE id = " + round);
    committed = db.SetSQL(1, u"COMMIT");
  }
  ASSERT_EQ(committed, -1) << "the disk never filled";

  EXPECT_EQ(db.Disconnect(), kFailed) << "the rollback and the first disconnection failed";
  EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
  ASSERT_EQ(db.Connect(dsn), 0);
  EXPECT_EQ(scalar(db, u"SELECT count(*) FROM t WHERE id = " + round), u"0") << "nothing uncommitted became permanent";
  EXPECT_EQ(scalar(db, u"SELECT pad FROM t WHERE id = 0"), u"kept");
  EXPECT_EQ(db.SetSQL(5, u"ROLLBACK"), 0);
  EXPECT_EQ(db.Disconnect(), kClosed);
}

TEST_F(DisconnectTest, CursorThatCannotBeReleasedKeepsItsReportAndTheRestGoesOn) {
  // PostgreSQL and MariaDB disconnect with the statement still open; SQLite refuses to ("unfinished
  // statements"), which is reported, and then disconnects once the statement is freed again.
  struct Case {
    const char* name;
    String dsn;
    Variant result;
    SlotStatus connectionStatus;
  };
  std::vector<Case> cases = {{"SQLite", kSqliteDsn, kFailed, {-1, kSource, u"25000", u"[SQLite]unfinished statements"}}};
  if (privateOdbc().postgres) cases.push_back({"PostgreSQL", kPostgresDsn, kClosed, {}});
  if (privateOdbc().mariadb) cases.push_back({"MariaDB", kMariaDsn, kClosed, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultTable faults;
    ODBC db;
    faults.attach(db);
    ASSERT_EQ(connectTo(db, c.dsn), 0);
    ASSERT_EQ(db.SetSQL(1, u"SELECT 1"), 0);
    ASSERT_EQ(db.SetSQL(5, u"SELECT 2"), 0);
    faults.failCall(Fn::SQLFreeHandle, SQL_ERROR, 1);
    EXPECT_EQ(db.Disconnect(), c.result);
    // Its statement went with the connection and the cursor is closed, keeping its report.
    EXPECT_EQ(stateOf(db).Cursors[1].InUse, 0);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
    EXPECT_EQ(statusOf(db, 1), (SlotStatus{0, kSource, u"00000", u""}));
    EXPECT_EQ(stateOf(db).Cursors[5].InUse, 0) << "the next cursor was still released";
    EXPECT_EQ(statusOf(db, 0), c.connectionStatus);
    if (c.dsn == kSqliteDsn) {  // (the driver manager frees the servers' statements itself, uncounted)
      EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
      EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 0);
    }
    // The object can connect again: no dead statement handle stands in the way.
    EXPECT_EQ(connectTo(db, c.dsn), 0);
    EXPECT_EQ(db.SetSQL(1, u"SELECT 3"), 0);
    EXPECT_EQ(db.Disconnect(), kClosed);
  }
}

TEST_F(DisconnectTest, RunTimeFailureReturnsItsNumber) {
  FaultTable faults;
  ODBC db;
  faults.attach(db);
  ASSERT_EQ(db.Connect(kSqliteDsn), 0);
  faults.hooks.SQLEndTran = [](SQLSMALLINT, SQLHANDLE, SQLSMALLINT) -> SQLRETURN {
    throw detail::RuntimeFailure(70000, u"Something failed");
  };
  EXPECT_EQ(db.Disconnect(), Variant(int16_t{4464}));
  EXPECT_EQ(statusOf(db, 0), (SlotStatus{4464, u"ZadorizadEDAZ", u"", u"Something failed"}));
  EXPECT_EQ(stateOf(db).Cursors[0].InUse, 1);
  faults.hooks.SQLEndTran = nullptr;
  EXPECT_EQ(db.Disconnect(), kClosed);
}

TEST_F(DisconnectTest, RunTimeFailureInACursorReleaseIsRecordedInThatCursor) {
  MARLIX_REQUIRE_POSTGRES();  // disconnects with a statement still open
  FaultTable faults;
  ODBC db;
  faults.attach(db);
  ASSERT_EQ(connectPostgres(db), 0);
  ASSERT_EQ(db.SetSQL(2, u"SELECT 1"), 0);
  faults.hooks.SQLFreeHandle = [](SQLSMALLINT type, SQLHANDLE handle) -> SQLRETURN {
    if (type == SQL_HANDLE_STMT) throw detail::RuntimeFailure(detail::kOutOfMemory, u"Out of memory");
    return detail::realOdbcApi().SQLFreeHandle(type, handle);
  };
  EXPECT_EQ(db.Disconnect(), kClosed);
  EXPECT_EQ(statusOf(db, 2), (SlotStatus{7, u"ZadorizadEDAZ", u"", u"Out of memory"}));
  EXPECT_EQ(stateOf(db).Cursors[2].InUse, 0) << "its statement went with the connection";
  EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
}

TEST_F(DisconnectTest, DestroyingAConnectedSqliteObjectRollsBackAndLeavesNoLockOrHandle) {
  FaultTable faults;
  LogFile log;
  {
    ODBC setup;
    ASSERT_TRUE(connectSqlite(setup, {u"CREATE TABLE dropped_items(id INTEGER)", u"COMMIT"}));
  }
  std::string logged;
  {
    ODBC db;
    faults.attach(db);
    log.attach(db);
    ASSERT_EQ(db.Connect(kSqliteDsn), 0);
    ASSERT_EQ(db.SetSQL(1, u"INSERT INTO dropped_items VALUES(1)"), 0);  // holds the write lock
    ASSERT_EQ(db.SetSQL(2, u"SELECT id FROM dropped_items"), 0);
    logged = log.text();
  }
  EXPECT_EQ(log.text(), logged) << "destruction is silent";
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);

  ODBC other;
  ASSERT_EQ(other.Connect(sqliteNoWaitDsn()), 0);
  ASSERT_EQ(other.SetSQL(1, u"INSERT INTO dropped_items VALUES(2)"), 0) << statusOf(other, 1);
  EXPECT_EQ(other.SetSQL(1, u"COMMIT"), 0) << "no lock outlived the destroyed object";
  EXPECT_EQ(scalar(other, u"SELECT group_concat(id) FROM dropped_items"), u"2");
}

TEST_F(DisconnectTest, DestroyingAConnectedPostgresObjectEndsItsSessionAndItsLocks) {
  MARLIX_REQUIRE_POSTGRES();
  ODBC observer;
  ASSERT_EQ(connectPostgres(observer), 0);
  ASSERT_EQ(observer.SetSQL(1, u"DROP TABLE IF EXISTS dropped_rows"), 0);
  ASSERT_EQ(observer.SetSQL(1, u"CREATE TABLE dropped_rows(id INTEGER)"), 0);
  ASSERT_EQ(observer.SetSQL(1, u"COMMIT"), 0);
  String backend;
  {
    ODBC db;
    ASSERT_EQ(connectPostgres(db), 0);
    backend = scalar(db, u"SELECT pg_backend_pid()");
    ASSERT_EQ(db.SetSQL(1, u"INSERT INTO dropped_rows VALUES(1)"), 0);
    ASSERT_EQ(db.SetSQL(1, u"LOCK TABLE dropped_rows IN ACCESS EXCLUSIVE MODE"), 0);
  }
  // The rollback ran before the destructor returned, so the lock is free at once.
  ASSERT_EQ(observer.SetSQL(1, u"LOCK TABLE dropped_rows IN ACCESS EXCLUSIVE MODE NOWAIT"), 0) << statusOf(observer, 1);
  EXPECT_EQ(scalar(observer, u"SELECT count(*) FROM dropped_rows"), u"0");
  // The server ends the session on its own time after the client has gone.
  const String sessions = u"SELECT count(*) FROM pg_stat_activity WHERE pid = " + backend;
  String left = u"1";
  for (int attempt = 0; attempt < 200 && left != u"0"; ++attempt) {
    ASSERT_EQ(observer.SetSQL(1, u"ROLLBACK"), 0);  // a fresh view of the server's sessions
    left = scalar(observer, sessions);
    if (left != u"0") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(left, u"0");
}

TEST_F(DisconnectTest, DestroyingAConnectedMariaDbObjectRollsBackAndFreesItsLocks) {
  MARLIX_REQUIRE_MARIADB();
  ODBC observer;
  ASSERT_EQ(connectMaria(observer), 0);
  ASSERT_EQ(observer.SetSQL(1, u"DROP TABLE IF EXISTS dropped_rows"), 0);
  ASSERT_EQ(observer.SetSQL(1, u"CREATE TABLE dropped_rows(id INTEGER) ENGINE=InnoDB"), 0);
  ASSERT_EQ(observer.SetSQL(1, u"INSERT INTO dropped_rows VALUES(1)"), 0);
  ASSERT_EQ(observer.SetSQL(1, u"COMMIT"), 0);
  String session;
  {
    ODBC db;
    ASSERT_EQ(connectMaria(db), 0);
    session = serverSession(db, kMariaDsn);
    ASSERT_EQ(db.SetSQL(1, u"UPDATE dropped_rows SET id = 2"), 0);  // holds the row's lock
  }
  // The rollback ran before the destructor returned, so the row is free at once and unchanged.
  ASSERT_EQ(observer.SetSQL(1, u"SELECT id FROM dropped_rows FOR UPDATE NOWAIT"), 0) << statusOf(observer, 1);
  EXPECT_EQ(observer.GetSQL(1, 1), Variant(int32_t{1}));
  ASSERT_EQ(observer.SetSQL(1, u"ROLLBACK"), 0);
  // The server ends the session when the client has gone.
  const String sessions = u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session;
  String left = u"1";
  for (int attempt = 0; attempt < 200 && left != u"0"; ++attempt) {
    left = scalar(observer, sessions);
    if (left != u"0") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(left, u"0");
  ASSERT_EQ(observer.SetSQL(1, u"DROP TABLE dropped_rows"), 0);
}

// After the server ended the session, psqlODBC fails every call on it and still rolls back without
// a word. MariaDB's driver, which holds a query's whole result, hands out its rows to the end, fails
// the first statement that reaches the server, from then on refuses every statement as an invalid
// handle (with a record saying the connection is not open), and fails the rollback of Disconnect,
// which still ends the connection.
TEST_F(DisconnectTest, SessionEndedByTheServerIsReportedAndCanStillBeClosed) {
  struct Case {
    const char* name;
    String dsn;
    int16_t fetchResult;
    SlotStatus fetchStatus, queryStatus;
    Variant disconnectResult;
    SlotStatus disconnectStatus;
  };
  std::vector<Case> cases;
  if (privateOdbc().postgres)
    cases.push_back({"PostgreSQL", kPostgresDsn, -1,
                     {35, u"ZadorizadEDAZ:FetSQL", u"08S01", u"SQLFetch unable due to the connection lost"},
                     {35, u"ZadorizadEDAZ:SetSQL", u"08S01", u"SQLPrepare unable due to the connection lost"},
                     kClosed,
                     {}});
  if (privateOdbc().mariadb)
    cases.push_back({"MariaDB", kMariaDsn, -1,
                     {100, u"ZadorizadEDAZ", u"", u"指定したカーソルにレコードがありません。"},
                     {0, u"ZadorizadEDAZ:SetSQL", u"08003", u16(mariaDriverPrefix() + "Connection not open")},
                     kFailed,
                     {2006, kSource, u"08S01", u16(mariaDriverPrefix() + "Server has gone away")}});
  if (cases.empty()) GTEST_SKIP() << "no test server running";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ODBC db;
    ASSERT_EQ(connectTo(db, c.dsn), 0);
    endServerSession(c.dsn, serverSession(db, c.dsn, 2));
    // The first statement after the loss finds it; the driver's own words differ with the moment.
    EXPECT_EQ(db.SetSQL(1, u"INSERT INTO nowhere VALUES(1)"), -1);
    EXPECT_EQ(statusOf(db, 1).source, u"ZadorizadEDAZ:SetSQL");
    EXPECT_NE(statusOf(db, 1).message, u"");
    // A fetch is not taken for the end of the rows where the driver says the connection is lost.
    EXPECT_EQ(db.FetSQL(2), c.fetchResult);
    EXPECT_EQ(statusOf(db, 2), c.fetchStatus);
    EXPECT_EQ(stateOf(db).Cursors[2].InUse, 1);
    EXPECT_EQ(db.SetSQL(3, u"SELECT 1"), -1);
    EXPECT_EQ(statusOf(db, 3), c.queryStatus);
    EXPECT_EQ(db.Disconnect(), c.disconnectResult);
    EXPECT_EQ(statusOf(db, 0), c.disconnectStatus);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
    EXPECT_EQ(connectTo(db, c.dsn), 0);
    EXPECT_EQ(scalar(db, u"SELECT 1"), u"1");
  }
}

}  // namespace
