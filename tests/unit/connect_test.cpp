// Connect: what a connection records in slot 0, what each failure leaves there and in the log, and
// which handles stay allocated afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/instance.h"
#include "odbcapi/runtime_failure.h"
#include "odbcapi/ansi_text.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

// The source recorded for failures that Connect itself detects; a run-time failure records the
// shorter source without the member name (see the 453 case near the end).
const String kSource = u"ZadorizadEDAZ:Connect";

// Builds one log line as Connect writes it: entry("[0]:x") gives
// "ZadorizadEDAZ:(Connect)[0]:x\r\n", so expected log texts are the banner followed by these lines
// in order.
std::string entry(const std::string& text) { return "ZadorizadEDAZ:(Connect)" + text + "\r\n"; }
// Logged with native code 0 when a failing call left no diagnostic record on the connection
// handle; the next line is the same for the environment handle.
const std::string kNoConnectionRecord = entry("[0]:ODBC接続ハンドルにエラー情報がありませんでした。");
const std::string kNoEnvironmentRecord = entry("[0]:ODBC環境ハンドルにエラー情報がありませんでした。");

// Reaches the object's internal state, for the slot flags and handles that the public members do
// not expose.
detail::Instance& stateOf(ODBC& db) { return detail::instanceOf(db); }

using ConnectTest = SqliteTest;

// Modes 4 and 5 of SeeSQL on slot 0 read the commit and rollback cursor behaviours that Connect
// asked the driver for.
TEST_F(ConnectTest, RecordsTheDriversCursorBehaviourAndLeavesTheStatusAlone) {
  struct Case {
    const char* name;
    String dsn;
    int16_t commit, rollback;
  };
  // SQLite always runs; the server cases are added only when those servers are available, and only
  // the row-by-row PostgreSQL source closes cursors on rollback.
  std::vector<Case> cases = {{"SQLite", kSqliteDsn, SQL_CB_PRESERVE, SQL_CB_PRESERVE}};
  if (privateOdbc().postgres) {
    cases.push_back({"PostgreSQL", kPostgresDsn, SQL_CB_PRESERVE, SQL_CB_PRESERVE});
    cases.push_back({"PostgreSQL with a server cursor", postgresRowByRowDsn(), SQL_CB_PRESERVE, SQL_CB_CLOSE});
  }
  if (privateOdbc().mariadb) cases.push_back({"MariaDB", kMariaDsn, SQL_CB_PRESERVE, SQL_CB_PRESERVE});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ODBC db;
    ASSERT_EQ(connectTo(db, c.dsn), 0);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 1);
    EXPECT_EQ(db.SeeSQL(0, 4), Variant(c.commit));
    EXPECT_EQ(db.SeeSQL(0, 5), Variant(c.rollback));
    // A successful connect writes nothing into slot 0's status.
    EXPECT_EQ(statusOf(db, 0), SlotStatus{});
    // Behaviours stay after the disconnection.
    EXPECT_EQ(db.Disconnect(), Variant(Empty{}));
    EXPECT_EQ(db.SeeSQL(0, 4), Variant(c.commit));
    EXPECT_EQ(db.SeeSQL(0, 5), Variant(c.rollback));
  }
}

// The counts are taken after the first connect, so any allocation or SQLConnect made by the second
// call would raise them.
TEST_F(ConnectTest, ConnectedObjectTouchesNothingOnAnotherConnect) {
  FaultTable faults;
  ODBC db;
  faults.attach(db);
  ASSERT_EQ(db.Connect(kSqliteDsn), 0);
  const int allocations = faults.calls(Fn::SQLAllocHandle);
  SQLHDBC connection = stateOf(db).ConnectionHandle;

  String user = u"someone", password = u"secret";
  // The second call still returns 0, although the data source name is one that is never defined.
  EXPECT_EQ(db.Connect(u"marlix_never_defined", user, password), 0);
  EXPECT_EQ(faults.calls(Fn::SQLAllocHandle), allocations);
  EXPECT_EQ(faults.calls(Fn::SQLConnect), 1);
  EXPECT_EQ(stateOf(db).ConnectionHandle, connection);
  // typeof(sqlite_version()) only works on SQLite, so the answer proves that the original
  // connection is still in use.
  EXPECT_EQ(scalar(db, u"SELECT typeof(sqlite_version())"), u"text") << "still the first connection";
}

TEST_F(ConnectTest, UnknownDataSourceIsRefusedByTheDriverManager) {
  // Both a name that is never defined and an empty name reach the driver manager, which answers
  // IM002 for each.
  for (const String& name : {String(u"marlix_no_such_source"), String()}) {
    SCOPED_TRACE(u8(name));
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    EXPECT_EQ(db.Connect(name), -1);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
    const String message = u"[unixODBC][Driver Manager]Data source name not found and no default driver specified";
    EXPECT_EQ(statusOf(db, 0), (SlotStatus{0, kSource, u"IM002", message}));
    EXPECT_EQ(log.text(), LogFile::kBanner + entry("[0]:ODBC接続ハンドルのエラー詳細は「" + u8(message) + "」です。"));
    // After the refusal, no connection or environment handle is left allocated.
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);
  }
}

TEST_F(ConnectTest, RefusedLoginKeepsTheDriversReportUntilTheNextFailure) {
  struct Case {
    const char* name;
    String dsn;
    int16_t native;
    String state;
    std::string message;
  };
  std::vector<Case> cases;
  if (privateOdbc().postgres)
    cases.push_back({"PostgreSQL", kPostgresDsn, 101, u"08001",
                     "[unixODBC]connection to server on socket \"" + privateOdbc().postgresSocket + "/.s.PGSQL." +
                         privateOdbc().postgresPort + "\" failed: FATAL:  password authentication failed for user \"marlix\"\n"});
  if (privateOdbc().mariadb)
    cases.push_back({"MariaDB", kMariaDsn, 1045, u"28000",
                     "[unixODBC]" + mariaDriverPrefix() + "Access denied for user 'marlix'@'localhost' (using password: YES)"});
  // Both cases need a running server, so the test skips if neither is available.
  if (cases.empty()) GTEST_SKIP() << "no test server running";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    // The same user name is used for both servers; only the wrong password causes the refusal.
    String user = kPostgresUser, password = u"wrong";
    EXPECT_EQ(db.Connect(c.dsn, user, password), -1);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
    const SlotStatus refused{c.native, kSource, c.state, u16(c.message)};
    EXPECT_EQ(statusOf(db, 0), refused);
    EXPECT_EQ(log.text(), LogFile::kBanner + entry("[" + std::to_string(c.native) + "]:ODBC接続ハンドルのエラー詳細は「" +
                                                   c.message + "」です。"));
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);

    // The next call runs every step again with fresh handles; success leaves the old report.
    EXPECT_EQ(connectTo(db, c.dsn), 0);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 1);
    EXPECT_EQ(statusOf(db, 0), refused);
    // Two SQLConnect calls in total: the refused one and this one, made with newly allocated
    // handles.
    EXPECT_EQ(faults.calls(Fn::SQLConnect), 2);
  }
}

// The driver manager cuts a name at a NUL whatever length it is given ("lite\0junk" would connect
// to "lite"): a text holding one is refused before anything is allocated.
TEST_F(ConnectTest, TextHoldingANulIsRefused) {
  // The NUL is placed inside the text, so a length-based conversion keeps it while the driver
  // manager would stop at it.
  const String nul = String(kSqliteDsn) + u'\0' + u"junk";
  struct Case {
    const char* what;
    String name, user, password;
  } cases[] = {{"name", nul, u"", u""}, {"user", kSqliteDsn, nul, u""}, {"password", kSqliteDsn, u"", nul}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    EXPECT_EQ(db.Connect(c.name, c.user, c.password), -1);
    // Native -1 and an empty SQLSTATE mark a failure found by the component itself rather than one
    // reported by the driver.
    EXPECT_EQ(statusOf(db, 0), (SlotStatus{-1, u"ZadorizadEDAZ:Connect", u"", u"文字列にNUL文字が含まれています。"}));
    // No handle was allocated, which shows that the check runs before the environment is
    // requested.
    EXPECT_EQ(faults.calls(Fn::SQLAllocHandle), 0);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
    // The refusal leaves the object usable: the same object then connects with a clean name.
    EXPECT_EQ(db.Connect(kSqliteDsn), 0) << "the object connects with a clean name";
  }
}

// A C++ caller can give the login as values: literals or temporaries.
TEST_F(ConnectTest, LoginGivenAsValues) {
  MARLIX_REQUIRE_POSTGRES();
  ODBC db;
  // Literal user name and password are accepted directly, without caller-owned variables to write
  // back into.
  EXPECT_EQ(db.Connect(kPostgresDsn, u"marlix", u"marlix"), 0);
  EXPECT_EQ(scalar(db, u"SELECT current_user"), u"marlix");
  db.Disconnect();
  const String user = kPostgresUser;
  EXPECT_EQ(db.Connect(kPostgresDsn, user, String(kPostgresPassword)), 0);
  db.Disconnect();
  // With values, a wrong password still gives -1 rather than being ignored.
  EXPECT_EQ(db.Connect(kPostgresDsn, u"marlix", u"wrong"), -1);
}

// Given texts go with SQL_NTS; an empty user name or password goes as not given (length 0), so that
// the driver takes the data source's own.
TEST_F(ConnectTest, UserNameAndPasswordAreSentInTheCodePageAndComeBackAsTheyCrossedIt) {
  // EUC-JP cannot encode the emoji, so it crosses as '?', and the converted text is written back
  // into the caller's variable.
  detail::ScopedAnsiCharset eucJp("EUC-JP");
  FaultTable faults;
  std::vector<std::string> sent;
  std::vector<SQLSMALLINT> lengths;
  // The hook records exactly what reaches SQLConnect and then forwards it to the real API, so the
  // connection still succeeds.
  faults.hooks.SQLConnect = [&](SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                                SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
    // The arguments are read as NUL-terminated strings, matching the SQL_NTS lengths checked
    // below.
    sent = {reinterpret_cast<char*>(dsn), reinterpret_cast<char*>(user), reinterpret_cast<char*>(password)};
    lengths = {dsnLength, userLength, passwordLength};
    return detail::realOdbcApi().SQLConnect(dbc, dsn, dsnLength, user, userLength, password, passwordLength);
  };
  {
    ODBC db;
    faults.attach(db);
    String user = u"名前\U0001F600", password = u"pass";
    ASSERT_EQ(db.Connect(kSqliteDsn, user, password), 0);  // SQLite ignores both
    EXPECT_EQ(user, u"名前?");
    EXPECT_EQ(password, u"pass");
    EXPECT_EQ(sent, (std::vector<std::string>{"marlix_sqlite", detail::ansi().encode(u"名前?"), "pass"}));
    EXPECT_EQ(lengths, (std::vector<SQLSMALLINT>{SQL_NTS, SQL_NTS, SQL_NTS}));
  }
  {
    ODBC db;
    faults.attach(db);
    ASSERT_EQ(db.Connect(kSqliteDsn), 0);
    // When no login is given, both texts arrive empty with length 0.
    EXPECT_EQ(sent, (std::vector<std::string>{"marlix_sqlite", "", ""}));
    EXPECT_EQ(lengths, (std::vector<SQLSMALLINT>{SQL_NTS, 0, 0}));
  }
}

TEST_F(ConnectTest, EnvironmentThatCannotBeAllocatedIsTheComponentsOwnFailure) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  // The first SQLAllocHandle call asks for the environment, so failing it leaves no handle for
  // diagnostics to be read from.
  faults.failCall(Fn::SQLAllocHandle, SQL_ERROR);
  EXPECT_EQ(db.Connect(kSqliteDsn), -1);
  EXPECT_EQ(statusOf(db, 0), (SlotStatus{-1, kSource, u"", u"ODBC環境ハンドルの取得に失敗しました。"}));
  EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
  // Only the banner: nothing is logged, and SQLGetDiagRec is never called.
  EXPECT_EQ(log.text(), LogFile::kBanner) << "nothing is reported";
  EXPECT_EQ(faults.calls(Fn::SQLGetDiagRec), 0);
}

// Each failure is SQL_INVALID_HANDLE. The second SQLAllocHandle call is the one that asks for the
// connection handle, so failing it frees only the environment.
TEST_F(ConnectTest, FailureBeforeTheConnectionReportsAndReleasesWhatWasAllocated) {
  struct Case {
    const char* name;
    Fn call;
    int nth;
    std::string report;
    int releases;  // SQLFreeHandle calls: the environment alone, or the connection handle too
  } cases[] = {
      {"version attribute", Fn::SQLSetEnvAttr, 1, kNoEnvironmentRecord, 1},
      {"connection handle", Fn::SQLAllocHandle, 2, kNoEnvironmentRecord, 1},
      {"auto-commit attribute", Fn::SQLSetConnectAttr, 1, kNoConnectionRecord, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    faults.failCall(c.call, SQL_INVALID_HANDLE, c.nth);
    EXPECT_EQ(db.Connect(kSqliteDsn), -1);
    EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
    // The driver manager holds no record for a call that never reached it: a report of nothing.
    EXPECT_EQ(statusOf(db, 0), (SlotStatus{0, kSource, u"00000", u""}));
    EXPECT_EQ(log.text(), LogFile::kBanner + c.report);
    EXPECT_EQ(faults.calls(Fn::SQLFreeHandle), c.releases);
    EXPECT_EQ(faults.calls(Fn::SQLConnect), 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);
  }
}

// The result encodes which driver-information query went unanswered and which release failed.
// Rollback gives -4, -2 or -3, and commit gives -7, -5 or -6. An unknown source gives -1 whatever
// release fails.
TEST_F(ConnectTest, ReleaseFailuresWhileUnwindingAreReportedAndNamedByTheResult) {
  struct Case {
    const char* name;
    int unansweredInfo;  // 1 rollback behaviour, 2 commit behaviour, 0 none (the connection itself fails)
    int failedRelease;   // 0 none, 1 the connection handle, 2 the environment
    int16_t result;
  } cases[] = {
      {"rollback behaviour", 1, 0, -4}, {"rollback behaviour, connection stays", 1, 1, -2},
      {"rollback behaviour, environment stays", 1, 2, -3}, {"commit behaviour", 2, 0, -7},
      {"commit behaviour, connection stays", 2, 1, -5}, {"commit behaviour, environment stays", 2, 2, -6},
      {"unknown source, connection stays", 0, 1, -1}, {"unknown source, environment stays", 0, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    // The first SQLGetInfo call asks for the rollback behaviour and the second asks for the commit
    // behaviour.
    if (c.unansweredInfo != 0) faults.failCall(Fn::SQLGetInfo, SQL_ERROR, c.unansweredInfo);
    if (c.failedRelease != 0) faults.failCall(Fn::SQLFreeHandle, SQL_ERROR, c.failedRelease);
    // Without a failed information query, the connect is made to fail itself by using an unknown
    // source.
    EXPECT_EQ(db.Connect(c.unansweredInfo != 0 ? String(kSqliteDsn) : String(u"marlix_no_such_source")), c.result);
    detail::Instance& state = stateOf(db);
    EXPECT_EQ(state.Cursors[0].InUse, 0);
    if (c.unansweredInfo == 2) {
      // The rollback behaviour was read by the first query, so it is kept even though the commit
      // query failed.
      EXPECT_EQ(state.Cursors[0].RollbackBehavior, SQL_CB_PRESERVE) << "stored before";
    }

    std::string expected = LogFile::kBanner;
    if (c.unansweredInfo != 0) {
      expected += kNoConnectionRecord;
      // The connection that was made is closed before its handle is released (the driver manager
      // refuses to release a handle that is still connected, so -4 and -7 show it as well).
      EXPECT_EQ(faults.calls(Fn::SQLDisconnect), 1);
    } else {
      expected += entry(
          "[0]:ODBC接続ハンドルのエラー詳細は「[unixODBC][Driver Manager]Data source name not found and no default "
          "driver specified」です。");
      EXPECT_EQ(faults.calls(Fn::SQLDisconnect), 0);
    }
    // A failed release, of either handle, adds the line for an environment handle without a
    // record.
    if (c.failedRelease != 0) expected += kNoEnvironmentRecord;
    EXPECT_EQ(log.text(), expected);
    EXPECT_EQ(statusOf(db, 0).source, kSource);
    // A failed connection-handle release leaves both handles live; a failed environment release
    // leaves only the environment.
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), c.failedRelease == 1 ? 1 : 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), c.failedRelease != 0 ? 1 : 0);

    // What the failed releases left behind.
    if (c.failedRelease == 1) detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_DBC, state.ConnectionHandle);
    if (c.failedRelease != 0) detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle);
  }
}

TEST_F(ConnectTest, RunTimeFailureIsRecordedAndLeavesTheHandlesAllocated) {
  FaultTable faults;
  ODBC db;
  faults.attach(db);
  // The hook throws instead of returning, as a missing driver entry point would.
  faults.hooks.SQLConnect = [](SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) -> SQLRETURN {
    throw detail::RuntimeFailure(detail::kEntryPointNotFound, u"Specified DLL function not found: SQLConnect");
  };
  EXPECT_EQ(db.Connect(kSqliteDsn), -1);
  // A run-time failure records native code 453, the short source and no SQLSTATE, and it skips the
  // unwinding of handles.
  EXPECT_EQ(statusOf(db, 0), (SlotStatus{453, u"ZadorizadEDAZ", u"", u"Specified DLL function not found: SQLConnect"}));
  EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 1);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 1);
  // The test frees the two handles itself, through the real API.
  detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_DBC, stateOf(db).ConnectionHandle);
  detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_ENV, stateOf(db).EnvironmentHandle);
}

TEST_F(ConnectTest, StatementSlotThatCannotBeReleasedStopsTheCallWithAnEmptyStatus) {
  MARLIX_REQUIRE_POSTGRES();
  FaultTable faults;
  ODBC db;
  faults.attach(db);
  ASSERT_EQ(db.Connect(u"marlix_no_such_source"), -1);
  ASSERT_EQ(connectPostgres(db), 0);
  ASSERT_EQ(db.SetSQL(3, u"SELECT 1"), 0);
  // A cursor still open on an object that is not connected, its handle freed with the connection.
  // Disconnect now closes such a cursor itself, so the state is set here directly.
  const SQLHSTMT dead = stateOf(db).Cursors[3].Handle;
  // The first release during Disconnect is made to fail; afterwards slot 3 is marked in use again
  // with its old, now-freed handle.
  faults.failCall(Fn::SQLFreeHandle, SQL_ERROR, 1);
  ASSERT_EQ(db.Disconnect(), Variant(Empty{}));
  stateOf(db).Cursors[3].InUse = 1;
  stateOf(db).Cursors[3].Handle = dead;

  const int allocations = faults.calls(Fn::SQLAllocHandle);
  // The statement slot that cannot be released stops Connect before any allocation happens.
  EXPECT_EQ(db.Connect(kSqliteDsn), -1);
  EXPECT_EQ(faults.calls(Fn::SQLAllocHandle), allocations) << "nothing allocated";
  EXPECT_EQ(stateOf(db).Cursors[0].InUse, 0);
  // Slot 0 keeps only the IM002 from the unknown-source attempt at the start of the test, with
  // native 0, no source and no message.
  EXPECT_EQ(statusOf(db, 0), (SlotStatus{0, u"", u"IM002", u""})) << "the SQLSTATE of the earlier failure stays";
  // The failed release is reported in slot 3, under Connect's source, and that slot stays marked
  // in use.
  EXPECT_EQ(statusOf(db, 3).source, kSource) << "the release reported into its own slot";
  EXPECT_EQ(stateOf(db).Cursors[3].InUse, 1);
}

}  // namespace
