// SetSQL: the kind of a text, what a query leaves in its cursor, and what every failing step
// reports, logs and frees.
#include <gtest/gtest.h>

#include <array>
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

// Source name that every SetSQL failure writes into its slot; a FetSQL failure writes its own
// source instead, which a later refused SetSQL keeps (see the no-connection test).
const String kSource = u"ZadorizadEDAZ:SetSQL";
// Status a failure leaves when the statement handle carries no diagnostic record: code 0, SQLSTATE
// "00000" and an empty message. The no-data, describe-failure and similar tests compare against
// it.
const SlotStatus kNoStatementRecord{0, kSource, u"00000", u""};

// Reaches into the object's internal cursor table, indexed directly by the cursor number, so tests
// can check InUse, Handle and Columns without going through the public calls.
const detail::CursorSlot& slotOf(ODBC& db, int cursor) { return detail::instanceOf(db).Cursors[cursor]; }

// Builds one log line as SetSQL writes it: the prefix, the text, then CRLF. For example,
// reportEntry("[0]:x") gives "ZadorizadEDAZ:(SetSQL)[0]:x\r\n".
std::string reportEntry(const std::string& text) { return "ZadorizadEDAZ:(SetSQL)" + text + "\r\n"; }
// Entry that ends the log when a failing statement handle had no diagnostic record to report; the
// code in brackets is 0.
const std::string kNoStatementRecordEntry = reportEntry("[0]:ODBCステートメントハンドルにエラー情報がありませんでした。");
// Connection-handle counterpart of the entry above. It is expected where the failing step was an
// allocation, a free or a transaction end, none of which leaves a statement record.
const std::string kNoConnectionRecordEntry = reportEntry("[0]:ODBC接続ハンドルにエラー情報がありませんでした。");

// Plain byte search. The log holds bytes in the current code page, so the expected part must be
// encoded the same way.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A statement slot left free: no handle, not in use.
void expectFree(ODBC& db, int cursor) {
  // Both fields are checked because a slot can be out of use and still hold a handle, as the test
  // whose free fails after the statement ran shows.
  EXPECT_EQ(slotOf(db, cursor).InUse, 0);
  EXPECT_EQ(slotOf(db, cursor).Handle, nullptr);
}

// WatchedObject is inherited so that db, faults and log are fixture members: one connection
// watched for fault counts and log text in every test.
class SetSqlTest : public SqliteTest, protected WatchedObject {
 protected:
  // Connected to the SQLite test database, on a committed table items holding one row.
  void connectWithItems() {
    // The COMMIT makes the table and its row outlive any rollback a test issues.
    ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE items(id INTEGER, name TEXT)", u"INSERT INTO items VALUES(1, 'one')",
                                   u"COMMIT"}));
  }
  // The log written since the last call.
  std::string newLog() {
    // newLog is often called with its result discarded. That moves the mark to the end, so the
    // next call returns only what the action under test wrote.
    std::string all = log.text();
    std::string added = all.substr(seen_);
    seen_ = all.size();
    return added;
  }

 private:
  // Byte offset into the log text already returned; it only grows, so it assumes the log is only
  // ever appended to.
  size_t seen_ = 0;
};

// Out-of-range cursor numbers are refused with -1, touch no slot status and write nothing to the
// log, both before and after a connection exists.
TEST_F(SetSqlTest, CursorNumberOutOfRangeChangesNothing) {
  for (bool connected : {false, true}) {
    if (connected) connectWithItems();
    newLog();
    // 0, 6 and -1 each lie outside the accepted cursor numbers 1 to 5.
    for (int32_t cursor : {0, 6, -1}) EXPECT_EQ(db.SetSQL(cursor, u"SELECT 1"), -1) << cursor;
    // Slot 0 is included so that a write to the refused number 0 would also be caught.
    for (int cursor = 0; cursor <= 5; ++cursor) EXPECT_EQ(statusOf(db, cursor), SlotStatus{}) << cursor;
    EXPECT_EQ(newLog(), "");
  }
}

TEST_F(SetSqlTest, WithoutAConnectionTheSlotSaysSoAndKeepsItsSource) {
  connectWithItems();
  // FetSQL on a cursor with no query open fails, leaving FetSQL's source in slot 2.
  ASSERT_EQ(db.FetSQL(2), -1);  // leaves a source in slot 2
  ASSERT_EQ(db.Disconnect(), Variant(Empty{}));
  newLog();
  EXPECT_EQ(db.SetSQL(2, u"SELECT * FROM items"), -1);
  // The not-connected refusal replaces the code and message, but the source stays FetSQL's and the
  // SQLSTATE is empty.
  EXPECT_EQ(statusOf(db, 2), (SlotStatus{-1, u"ZadorizadEDAZ:FetSQL", u"", u"接続していません。"}));
  EXPECT_EQ(newLog(), "");
}

// A driver runs a text only up to its first NUL, whatever length it is given: "SELECT 1;\0DELETE
// FROM items" would run the query and report success. Such a text is refused before ODBC sees it.
TEST_F(SetSqlTest, TextHoldingANulIsRefused) {
  connectWithItems();
  newLog();
  // Prepare calls are counted before the call; an unchanged count shows the text never reached the
  // driver.
  const int prepares = faults.calls(Fn::SQLPrepare);
  EXPECT_EQ(db.SetSQL(2, String(u"SELECT 1;") + u'\0' + u"DELETE FROM items"), -1);
  EXPECT_EQ(statusOf(db, 2), (SlotStatus{-1, kSource, u"", u"文字列にNUL文字が含まれています。"}));
  EXPECT_EQ(faults.calls(Fn::SQLPrepare), prepares);
  EXPECT_EQ(newLog(), "");
  expectFree(db, 2);
  // The table still holds its one row, so the DELETE after the NUL never ran.
  EXPECT_EQ(scalar(db, u"SELECT count(*) FROM items"), u"1");
}

TEST_F(SetSqlTest, KindIsReadFromTheLeadingKeyword) {
  // Query leaves a statement handle open; Commit and Rollback end the transaction without
  // preparing; Other is prepared and run but not kept.
  enum Kind { Query, Commit, Rollback, Other };
  struct Case {
    String text;
    Kind kind;
    int16_t result;
  } cases[] = {
      {u"   select id from items   ", Query, 0},
      {u"SELECTX", Query, -1},  // a query to the component; the driver refuses it
      {u"\tSELECT id FROM items", Query, 0},
      {u"\r\n  select id\r\nfrom items", Query, 0},
      {u"COMMIT WORK", Commit, 0},
      {u"\ncommit", Commit, 0},
      // Never sent: the savepoint does not exist, and the whole transaction is rolled back.
      {u"ROLLBACK TO SAVEPOINT a", Rollback, 0},
      {u"COMMI", Other, -1},
      {u"ROLLBAC", Other, -1},
      {u"DELETE FROM items WHERE id = 1", Other, 0},
  };
  connectWithItems();
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.text));
    newLog();
    // Counters are read before each case, so the differences below measure only that case's call.
    const int prepares = faults.calls(Fn::SQLPrepare), transactions = faults.calls(Fn::SQLEndTran);
    EXPECT_EQ(db.SetSQL(3, c.text), c.result);
    const std::string logged = newLog();
    // Each of the three log entries appears exactly for its own kind, so a text that only looks
    // like a keyword ("COMMI", "ROLLBAC") falls to Other.
    EXPECT_EQ(contains(logged, "ステートメントハンドルを取得しました。"), c.kind == Query);
    EXPECT_EQ(contains(logged, "コミットを発行しました。"), c.kind == Commit);
    EXPECT_EQ(contains(logged, "ロールバックを発行しました。"), c.kind == Rollback);
    // A transaction end goes through SQLEndTran alone. Every other text is prepared once,
    // including "SELECTX", which the driver then refuses.
    EXPECT_EQ(faults.calls(Fn::SQLPrepare) - prepares, c.kind == Commit || c.kind == Rollback ? 0 : 1);
    EXPECT_EQ(faults.calls(Fn::SQLEndTran) - transactions, c.kind == Commit || c.kind == Rollback ? 1 : 0);
    // Only a successful query leaves the slot in use. A failed query such as "SELECTX" and every
    // non-query leave it free.
    EXPECT_EQ(slotOf(db, 3).InUse, c.kind == Query && c.result == 0 ? 1 : 0);
  }
}

TEST_F(SetSqlTest, StatementTextIsTrimmedOfSpacesOnlyAndLoggedAsItCrossedTheCodePage) {
  // Switches the code page to EUC-JP for the rest of the test, so both the text sent and the log
  // go through it.
  detail::ScopedAnsiCharset eucJp("EUC-JP");
  connectWithItems();
  newLog();
  // Only U+0020 spaces are trimmed from the ends: the leading tab and the CRLF before the trailing
  // spaces stay. The emoji has no EUC-JP form and becomes '?'.
  ASSERT_EQ(db.SetSQL(1, u"  \tSELECT '名前\U0001F600' \r\n  "), 0);
  // The expected entry is encoded with the same code page, because the log holds the bytes that
  // crossed it.
  const std::string expected = detail::ansi().encode(u"ステートメント「\tSELECT '名前?' \r\n」を解析しました。");
  EXPECT_TRUE(contains(newLog(), expected));
}

TEST_F(SetSqlTest, QueryDescribesItsColumnsAtIndexOneOnward) {
  connectWithItems();
  ASSERT_EQ(db.SetSQL(1, u"CREATE TABLE described(i INTEGER, t TEXT, v VARCHAR(10), r REAL, d TIMESTAMP)"), 0);
  // Six result columns, one an expression with an alias, over a table whose columns cover integer,
  // text, varchar, real and timestamp.
  ASSERT_EQ(db.SetSQL(2, u"SELECT i, t, v, r, d, 1 + 1 AS expression FROM described"), 0);
  const std::vector<detail::ColumnInfo>& columns = slotOf(db, 2).Columns;
  // Seven entries: index 0 is a zeroed placeholder so that result column k sits at index k.
  ASSERT_EQ(columns.size(), 7u);
  struct Expected {
    int16_t dataType, nameLength;
    String name;
    int32_t columnSize;
    int16_t decimalDigits, nullable;
  } expected[] = {
      {0, 0, u"", 0, 0, 0},
      {SQL_INTEGER, 1, u"i", 10, 0, SQL_NULLABLE},
      {SQL_LONGVARCHAR, 1, u"t", 65536, 0, SQL_NULLABLE},
      {SQL_VARCHAR, 1, u"v", 10, 0, SQL_NULLABLE},
      {SQL_DOUBLE, 1, u"r", 54, 0, SQL_NULLABLE},
      {SQL_TYPE_TIMESTAMP, 1, u"d", 32, 0, SQL_NULLABLE},
      {SQL_VARCHAR, 10, u"expression", 255, 0, SQL_NULLABLE},
  };
  // These expectations pin what the SQLite driver reports. For example, TEXT is SQL_LONGVARCHAR of
  // size 65536, REAL is SQL_DOUBLE of size 54, and the expression is a VARCHAR of 255.
  for (size_t k = 0; k < columns.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(columns[k].DataType, expected[k].dataType);
    EXPECT_EQ(columns[k].NameLength, expected[k].nameLength);
    EXPECT_EQ(columns[k].Name, expected[k].name);
    EXPECT_EQ(columns[k].ColumnSize, expected[k].columnSize);
    EXPECT_EQ(columns[k].DecimalDigits, expected[k].decimalDigits);
    EXPECT_EQ(columns[k].Nullable, expected[k].nullable);
    // SetSQL only describes the columns, so every Value is still Empty.
    EXPECT_EQ(columns[k].Value, Variant(Empty{}));
  }
  // No row has been fetched into the cache after SetSQL alone.
  EXPECT_EQ(slotOf(db, 2).ValuesCached, 0);
}

// The same table as each server's driver describes it: an INTEGER NOT NULL, a TEXT, a
// NUMERIC(10,2) and a CHAR(3).
TEST_F(SetSqlTest, ServerColumnsAreDescribedAsEachDriverReportsThem) {
  struct Expected {
    int16_t dataType;
    int32_t columnSize;
    int16_t decimalDigits, nullable;
  };
  struct Case {
    const char* name;
    String dsn;
    std::vector<Expected> columns;  // from 1 on
  };
  std::vector<Case> cases;
  // A server case is added only when privateOdbc() reports that server available; the test skips
  // when neither is.
  if (privateOdbc().postgres)
    cases.push_back({"PostgreSQL", kPostgresDsn,
                     {{SQL_INTEGER, 10, 0, SQL_NO_NULLS},
                      {SQL_LONGVARCHAR, 8190, 0, SQL_NULLABLE},
                      {SQL_NUMERIC, 10, 2, SQL_NULLABLE},
                      {SQL_CHAR, 3, 0, SQL_NULLABLE}}});
  // MariaDB's driver: TEXT by its 65535 bytes, NUMERIC as DECIMAL.
  if (privateOdbc().mariadb)
    cases.push_back({"MariaDB", kMariaDsn,
                     {{SQL_INTEGER, 10, 0, SQL_NO_NULLS},
                      {SQL_LONGVARCHAR, 65535, 0, SQL_NULLABLE},
                      {SQL_DECIMAL, 10, 2, SQL_NULLABLE},
                      {SQL_CHAR, 3, 0, SQL_NULLABLE}}});
  if (cases.empty()) GTEST_SKIP() << "no test server running";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate object connects to the server, so the fixture's SQLite connection stays
    // untouched.
    ODBC other;
    ASSERT_EQ(connectTo(other, c.dsn), 0);
    ASSERT_EQ(other.SetSQL(1, u"DROP TABLE IF EXISTS described"), 0);
    ASSERT_EQ(other.SetSQL(1, u"CREATE TABLE described(i INTEGER NOT NULL, t TEXT, n NUMERIC(10,2), c CHAR(3))"), 0);
    ASSERT_EQ(other.SetSQL(2, u"SELECT i, t, n, c FROM described"), 0);
    const std::vector<detail::ColumnInfo>& columns = slotOf(other, 2).Columns;
    // The +1 is the placeholder at index 0, and the loop below starts at 1 for the same reason.
    ASSERT_EQ(columns.size(), c.columns.size() + 1);
    for (size_t k = 1; k < columns.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(columns[k].DataType, c.columns[k - 1].dataType);
      EXPECT_EQ(columns[k].ColumnSize, c.columns[k - 1].columnSize);
      EXPECT_EQ(columns[k].DecimalDigits, c.columns[k - 1].decimalDigits);
      EXPECT_EQ(columns[k].Nullable, c.columns[k - 1].nullable);
    }
    // The table is dropped again so a later run can create it fresh.
    ASSERT_EQ(other.SetSQL(1, u"DROP TABLE described"), 0);
  }
}

TEST_F(SetSqlTest, ColumnNamesAreCutInBytesOfTheCodePage) {
  connectWithItems();
  String longName;
  // Each あ takes 3 bytes in UTF-8, so 100 of them give 300 bytes, more than the 255-byte name
  // buffer holds.
  for (int i = 0; i < 100; ++i) longName += u"あ";  // 300 bytes in UTF-8
  ASSERT_EQ(db.SetSQL(1, u"SELECT 1 AS 名前, 2 AS " + longName), 0);
  const std::vector<detail::ColumnInfo>& columns = slotOf(db, 1).Columns;
  ASSERT_EQ(columns.size(), 3u);
  // NameLength counts code-page bytes, not characters: 名前 is 2 characters of 3 bytes each, so 6.
  EXPECT_EQ(columns[1].NameLength, 6);
  EXPECT_EQ(columns[1].Name, u"名前");
  // The driver reports what its 255-byte buffer held: 254 bytes, the last character cut in two
  // and dropped.
  EXPECT_EQ(columns[2].NameLength, 254);
  // 254 bytes hold 84 whole characters (252 bytes); the 2 bytes left of the 85th are dropped, so
  // the name is exactly the first 84 characters.
  EXPECT_EQ(columns[2].Name, longName.substr(0, 84));
  EXPECT_TRUE(columns[2].Name.starts_with(longName.substr(0, 84)));

  // Under EUC-JP each of these two kanji takes 2 bytes, so the same name measures 4.
  detail::ScopedAnsiCharset eucJp("EUC-JP");
  ASSERT_EQ(db.SetSQL(2, u"SELECT 1 AS 名前"), 0);
  EXPECT_EQ(slotOf(db, 2).Columns[1].NameLength, 4);
  EXPECT_EQ(slotOf(db, 2).Columns[1].Name, u"名前");
}

TEST_F(SetSqlTest, TransactionEndReleasesEveryOpenCursorAndLeavesItsOwnSlotAlone) {
  connectWithItems();
  // The failed FetSQL leaves a status in slot 2. The commit issued through slot 2 must keep it,
  // since slot 2 holds no cursor.
  ASSERT_EQ(db.FetSQL(2), -1);  // a status in slot 2, which the commit keeps
  const SlotStatus notOpen = statusOf(db, 2);
  ASSERT_EQ(db.SetSQL(1, u"SELECT id FROM items"), 0);
  ASSERT_EQ(db.SetSQL(4, u"SELECT name FROM items"), 0);
  // Handles are read before the commit frees them, because the log names each by its value.
  const SQLHSTMT first = slotOf(db, 1).Handle, fourth = slotOf(db, 4).Handle;
  newLog();
  EXPECT_EQ(db.SetSQL(2, u"commit"), 0);
  const std::string plain = "ZadorizadEDAZ:(SetSQL):";
  std::string expected;
  // Cursors are released in slot order, 1 then 4. Each gives two entries, each followed by a blank
  // line, and a single commit entry ends the log.
  for (SQLHSTMT handle : {first, fourth})
    expected += plain + "カーソル(" + decimal(handle) + ")を使用しているので解放します。\r\n\r\n" + plain + "カーソル(" +
                decimal(handle) + ")を初期化します。\r\n\r\n";
  EXPECT_EQ(newLog(), expected + plain + "コミットを発行しました。\r\n");
  expectFree(db, 1);
  expectFree(db, 4);
  EXPECT_EQ(statusOf(db, 2), notOpen);
}

// SQLite's and PostgreSQL's drivers answer an UPDATE or DELETE that touches no row with SQL_NO_DATA
// and no diagnostic record: the statement fails with an empty report. MariaDB's answers success.
TEST_F(SetSqlTest, StatementThatTouchesNoRowFailsWhereTheDriverSaysNoData) {
  struct Case {
    const char* name;
    String dsn;
    bool noData;
  };
  // SQLite always runs; the server cases are added only when available.
  std::vector<Case> cases = {{"SQLite", kSqliteDsn, true}};
  if (privateOdbc().postgres) cases.push_back({"PostgreSQL", kPostgresDsn, true});
  if (privateOdbc().mariadb) cases.push_back({"MariaDB", kMariaDsn, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ODBC other;
    // The watchers are attached to the new object, so the handle counts and log come from its
    // calls.
    faults.attach(other);
    log.attach(other);
    ASSERT_EQ(connectTo(other, c.dsn), 0);
    ASSERT_EQ(other.SetSQL(1, u"DROP TABLE IF EXISTS untouched"), 0);
    ASSERT_EQ(other.SetSQL(1, u"CREATE TABLE untouched(id INTEGER)"), 0);
    for (const char16_t* text : {u"UPDATE untouched SET id = 2 WHERE id = 1", u"DELETE FROM untouched"}) {
      newLog();
      EXPECT_EQ(other.SetSQL(2, text), c.noData ? -1 : 0);
      EXPECT_EQ(statusOf(other, 2), c.noData ? kNoStatementRecord : SlotStatus{});
      EXPECT_EQ(newLog(), c.noData ? kNoStatementRecordEntry : "");
      expectFree(other, 2);
      // The statement handle is freed whether the call failed on no data or succeeded.
      EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
    }
    ASSERT_EQ(other.SetSQL(1, u"DROP TABLE untouched"), 0);  // MariaDB commits its DDL at once
  }
}

TEST_F(SetSqlTest, FailingStatementLeavesTheDriversDiagnosticsAndFreesItsHandle) {
  struct Case {
    const char* name;
    String dsn, text;
    Fn failingCall;  // the last call made; the one that failed
    SlotStatus status;
  } all[] = {
      {"SQLite query, syntax", kSqliteDsn, u"SELECT FROM WHERE", Fn::SQLPrepare,
       {1, kSource, u"HY000", u"[SQLite]near \"FROM\": syntax error (1)"}},
      {"SQLite statement, syntax", kSqliteDsn, u"CREAT TABLE x(a)", Fn::SQLExecute,
       {1, kSource, u"HY000", u"[SQLite]near \"CREAT\": syntax error (1)"}},
      {"SQLite, empty text", kSqliteDsn, u"   ", Fn::SQLPrepare, {-1, kSource, u"HY000", u"[SQLite]out of memory"}},
      {"SQLite query, overflow", kSqliteDsn, u"SELECT abs(-9223372036854775808)", Fn::SQLExecute,
       {1, kSource, u"HY000", u"[SQLite]integer overflow (1)"}},
      {"PostgreSQL query, syntax", kPostgresDsn, u"SELECT FROM WHERE", Fn::SQLNumResultCols,
       {1, kSource, u"42601", u"ERROR: syntax error at or near \"WHERE\";\nNo query has been executed with that handle"}},
      {"PostgreSQL statement, syntax", kPostgresDsn, u"SELEC 1", Fn::SQLExecute,
       {1, kSource, u"42601", u"ERROR: syntax error at or near \"SELEC\";\nError while preparing parameters"}},
      {"PostgreSQL query, division", kPostgresDsn, u"SELECT 1/0", Fn::SQLExecute,
       {1, kSource, u"22012", u"ERROR: division by zero;\nError while executing the query"}},
  };
  // The fixed cases are copied into a vector so the MariaDB cases can be appended only when that
  // server runs.
  std::vector<Case> cases(std::begin(all), std::end(all));
  if (privateOdbc().mariadb) {
    // MariaDB's driver has the server prepare a query (its errors come from SQLPrepare, its run-time
    // errors from SQLExecute) and prepares other statements itself.
    const String server = u16(mariaPrefix());
    const String syntax = u"You have an error in your SQL syntax; check the manual that corresponds to your MariaDB "
                          u"server version for the right syntax to use near ";
    cases.insert(cases.end(), {
        {"MariaDB query, syntax", kMariaDsn, u"SELECT FROM WHERE", Fn::SQLPrepare,
         {1064, kSource, u"42000", server + syntax + u"'FROM WHERE' at line 1"}},
        {"MariaDB query, missing table", kMariaDsn, u"SELECT * FROM missing", Fn::SQLPrepare,
         {1146, kSource, u"42S02", server + u"Table 'marlix.missing' doesn't exist"}},
        {"MariaDB statement, syntax", kMariaDsn, u"SELEC 1", Fn::SQLExecute,
         {1064, kSource, u"42000", server + syntax + u"'SELEC 1' at line 1"}},
        {"MariaDB, empty text", kMariaDsn, u"   ", Fn::SQLPrepare,
         {0, kSource, u"42000", server + u"Syntax error or access violation"}},
        {"MariaDB query, overflow", kMariaDsn, u"SELECT CAST(9223372036854775807 AS SIGNED) + 1", Fn::SQLExecute,
         {1690, kSource, u"22003", server + u"BIGINT value is out of range in 'cast(9223372036854775807 as signed) + 1'"}},
    });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PostgreSQL cases in the fixed table are skipped at run time when no server is available.
    if (c.dsn == kPostgresDsn && !privateOdbc().postgres) continue;
    ODBC other;
    faults.attach(other);
    ASSERT_EQ(connectTo(other, c.dsn), 0);
    // Snapshot of every counted function's call count, indexed by the Fn value.
    std::array<int, static_cast<size_t>(Fn::Count)> before;
    for (int fn = 0; fn < static_cast<int>(Fn::Count); ++fn) before[fn] = faults.calls(static_cast<Fn>(fn));
    EXPECT_EQ(other.SetSQL(1, c.text), -1);
    EXPECT_EQ(statusOf(other, 1), c.status);
    for (Fn later : {Fn::SQLPrepare, Fn::SQLNumResultCols, Fn::SQLExecute, Fn::SQLFetch}) {
      // Comparing Fn values treats the enum's order as the order of calls. No call after the
      // failing one may have been made.
      if (later > c.failingCall) {
        EXPECT_EQ(faults.calls(later), before[static_cast<size_t>(later)]) << static_cast<int>(later);
      }
    }
    // The failing call was made exactly once, so no retry follows a failure.
    EXPECT_EQ(faults.calls(c.failingCall), before[static_cast<size_t>(c.failingCall)] + 1);
    expectFree(other, 1);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
  }
}

TEST_F(SetSqlTest, LiveStatementHandlesStayFlatOverManyFailingStatements) {
  connectWithItems();
  // Five kinds of failure, including an UPDATE that touches no row, which fails on SQL_NO_DATA,
  // and an empty text.
  const String failing[] = {u"SELECT FROM WHERE", u"SELECT abs(-9223372036854775808)", u"INSERT INTO missing VALUES(1)",
                            u"UPDATE items SET id = 2 WHERE id = 99", u""};
  ASSERT_EQ(db.SetSQL(2, u"SELECT id FROM items"), 0);  // an open cursor that each failure replaces
  for (int i = 0; i < 1000; ++i) {
    // i % 5 cycles through the five texts, 200 times each.
    ASSERT_EQ(db.SetSQL(2, failing[i % 5]), -1) << i;
    // Zero after each call means both the failing handle and the cursor it replaced were freed.
    ASSERT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0) << i;
  }
  expectFree(db, 2);
  EXPECT_EQ(db.SetSQL(2, u"SELECT id FROM items"), 0);
  // The one live handle is the successful query's open cursor.
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 1);
}

TEST_F(SetSqlTest, DescribeFailureKeepsTheColumnsDescribedSoFar) {
  connectWithItems();
  // As the results show, the second SQLDescribeCol call fails. The first column keeps its name and
  // the rest stay blank.
  faults.failCall(Fn::SQLDescribeCol, SQL_INVALID_HANDLE, 2);
  const int executions = faults.calls(Fn::SQLExecute);
  newLog();
  EXPECT_EQ(db.SetSQL(1, u"SELECT id, name, 3 FROM items"), -1);
  EXPECT_EQ(statusOf(db, 1), kNoStatementRecord);
  const std::vector<detail::ColumnInfo>& columns = slotOf(db, 1).Columns;
  // Columns is sized for every result column before describing, so the entries after the failure
  // remain zeroed.
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[1].Name, u"id");
  EXPECT_EQ(columns[2].Name, u"");
  // Execution is never reached once describing fails.
  EXPECT_EQ(faults.calls(Fn::SQLExecute), executions);
  // SQL_INVALID_HANDLE leaves no diagnostic record, so the log ends with the no-record entry.
  EXPECT_TRUE(newLog().ends_with(kNoStatementRecordEntry));
  expectFree(db, 1);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
}

TEST_F(SetSqlTest, StatementHandleThatCannotBeAllocatedIsReportedFromTheConnection) {
  connectWithItems();
  for (const char16_t* text : {u"SELECT id FROM items", u"DELETE FROM items"}) {
    SCOPED_TRACE(u8(text));
    newLog();
    // The failure is set again for each text; a query and a non-query both allocate a statement
    // handle.
    faults.failCall(Fn::SQLAllocHandle, SQL_INVALID_HANDLE);
    EXPECT_EQ(db.SetSQL(1, text), -1);
    // No statement handle exists to ask, so the report comes from the connection, which holds no
    // record.
    EXPECT_EQ(statusOf(db, 1), (SlotStatus{0, kSource, u"00000", u""}));
    EXPECT_EQ(newLog(), kNoConnectionRecordEntry);
    expectFree(db, 1);
  }
}

TEST_F(SetSqlTest, FirstFetchErrorIsReportedNotTakenForAnEmptyResult) {
  connectWithItems();
  for (SQLRETURN rc : {SQLRETURN(SQL_ERROR), SQLRETURN(SQL_INVALID_HANDLE)}) {
    SCOPED_TRACE(rc);
    faults.failCall(Fn::SQLFetch, rc);
    // The answered native code 70000 appears as 4464 in the status, which is 70000 − 65536; the
    // code is kept in 16 bits.
    faults.answerDiagRec(SQL_SUCCESS, "HY000", 70000, "row could not be read");
    newLog();
    EXPECT_EQ(db.SetSQL(1, u"SELECT id FROM items"), -1);
    EXPECT_EQ(statusOf(db, 1), (SlotStatus{4464, kSource, u"HY000", u"row could not be read"}));
    const std::string logged = newLog();
    // The statement did run; the failure comes at the first fetch and is not taken for an empty
    // result.
    EXPECT_TRUE(contains(logged, "ステートメントを発行しました。"));
    EXPECT_TRUE(logged.ends_with(reportEntry("[4464]:ODBCステートメントハンドルのエラー詳細は「row could not be read」です。")));
    expectFree(db, 1);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
  }
}

TEST_F(SetSqlTest, CursorThatCannotBeReleasedStaysOpenAndEndsTheCall) {
  connectWithItems();
  ASSERT_EQ(db.SetSQL(1, u"SELECT id FROM items"), 0);
  const SQLHSTMT open = slotOf(db, 1).Handle;
  newLog();
  const int allocations = faults.calls(Fn::SQLAllocHandle);
  // Freeing the slot's previous cursor fails. The call ends there, no new handle is allocated and
  // the old cursor stays open in its slot.
  faults.failCall(Fn::SQLFreeHandle, SQL_ERROR);
  EXPECT_EQ(db.SetSQL(1, u"SELECT name FROM items"), -1);
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{0, kSource, u"00000", u""}));
  EXPECT_EQ(slotOf(db, 1).InUse, 1);
  EXPECT_EQ(slotOf(db, 1).Handle, open);
  EXPECT_EQ(faults.calls(Fn::SQLAllocHandle), allocations);
  // The log holds the release entry, then the connection's no-record entry, with nothing about a
  // new statement.
  EXPECT_EQ(newLog(), "ZadorizadEDAZ:(SetSQL):カーソル(" + decimal(open) + ")を使用しているので解放します。\r\n\r\n" +
                          kNoConnectionRecordEntry);
}

TEST_F(SetSqlTest, CommitStopsAtTheCursorThatCannotBeReleased) {
  connectWithItems();
  for (int cursor : {1, 3, 4}) ASSERT_EQ(db.SetSQL(cursor, u"SELECT id FROM items"), 0);
  // The second free fails: cursor 1 is released, cursor 3 stays open with the failure status, and
  // cursor 4 is never reached.
  faults.failCall(Fn::SQLFreeHandle, SQL_ERROR, 2);
  EXPECT_EQ(db.SetSQL(2, u"COMMIT"), -1);
  expectFree(db, 1);
  EXPECT_EQ(slotOf(db, 3).InUse, 1);
  EXPECT_EQ(statusOf(db, 3), (SlotStatus{0, kSource, u"00000", u""}));
  EXPECT_EQ(slotOf(db, 4).InUse, 1);
  // The failure is recorded in the slot of the cursor that could not be released, not in the slot
  // named by the commit.
  EXPECT_EQ(statusOf(db, 2), SlotStatus{});
  // SQLEndTran is never called once a release fails.
  EXPECT_EQ(faults.calls(Fn::SQLEndTran), 1) << "only the commit of the setup";
}

TEST_F(SetSqlTest, TransactionEndThatFailsIsReportedInTheNamedSlot) {
  connectWithItems();
  ASSERT_EQ(db.SetSQL(1, u"SELECT id FROM items"), 0);
  faults.failCall(Fn::SQLEndTran, SQL_ERROR);
  newLog();
  EXPECT_EQ(db.SetSQL(3, u"ROLLBACK"), -1);
  EXPECT_EQ(statusOf(db, 3), (SlotStatus{0, kSource, u"00000", u""}));
  // Open cursors are released before SQLEndTran is tried, so cursor 1 is free even though the
  // rollback failed.
  expectFree(db, 1);
  const std::string logged = newLog();
  EXPECT_TRUE(logged.ends_with(kNoConnectionRecordEntry));
  EXPECT_FALSE(contains(logged, "ロールバックを発行しました。"));
}

TEST_F(SetSqlTest, StatementHandleThatCannotBeFreedAfterItRanIsReported) {
  connectWithItems();
  faults.failCall(Fn::SQLFreeHandle, SQL_ERROR);
  EXPECT_EQ(db.SetSQL(1, u"INSERT INTO items VALUES(2, 'two')"), -1);
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{0, kSource, u"00000", u""}));
  // The slot is out of use but keeps the handle that could not be freed.
  EXPECT_EQ(slotOf(db, 1).InUse, 0);
  ASSERT_NE(slotOf(db, 1).Handle, nullptr) << "the handle that could not be freed";
  // The leftover handle is freed through the real ODBC functions, which bypass the injected
  // failure.
  detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_STMT, slotOf(db, 1).Handle);
}

// psqlODBC answers the end of a transaction with success after the server ended the session, although
// nothing was committed; the connection then reads dead. That commit (or rollback) fails. MariaDB's
// driver fails it itself, with its own report.
TEST_F(SetSqlTest, TransactionEndOnAConnectionTheServerEndedFails) {
  struct Case {
    const char* name;
    String dsn;
    SlotStatus status;
  };
  std::vector<Case> cases;
  if (privateOdbc().postgres)
    cases.push_back({"PostgreSQL", kPostgresDsn, {-1, kSource, u"08S01", u"データソースへの接続が失われました。"}});
  if (privateOdbc().mariadb)
    cases.push_back({"MariaDB", kMariaDsn, {2006, kSource, u"08S01", u16(mariaDriverPrefix() + "Server has gone away")}});
  if (cases.empty()) GTEST_SKIP() << "no test server running";
  for (const Case& c : cases) {
    for (const char16_t* end : {u"COMMIT", u"ROLLBACK"}) {
      SCOPED_TRACE(std::string(c.name) + " " + u8(end));
      // A separate connection creates and commits the table, so it survives the session ended
      // below.
      ODBC admin;
      ASSERT_EQ(connectTo(admin, c.dsn), 0);
      ASSERT_EQ(admin.SetSQL(1, u"CREATE TABLE IF NOT EXISTS lost (id INTEGER)"), 0);
      ASSERT_EQ(admin.SetSQL(1, u"COMMIT"), 0);
      ASSERT_EQ(connectTo(db, c.dsn), 0);
      // The server's id for db's session is read through cursor 2, so endServerSession can end
      // that session from outside.
      const String session = serverSession(db, c.dsn, 2);
      // The row is inserted but left uncommitted.
      ASSERT_EQ(db.SetSQL(1, u"INSERT INTO lost VALUES (1)"), 0);
      ASSERT_EQ(db.SetSQL(3, u"SELECT 1"), 0);  // a cursor open, as psqlODBC needs to answer success
      endServerSession(c.dsn, session);
      newLog();
      EXPECT_EQ(db.SetSQL(1, end), -1);
      EXPECT_EQ(statusOf(db, 1), c.status);
      // The last log entry is expected to report the connection's diagnostic with the slot's code
      // and message.
      const std::string lost = reportEntry("[" + std::to_string(c.status.code) + "]:ODBC接続ハンドルのエラー詳細は「" +
                                           u8(c.status.message) + "」です。");
      const std::string written = newLog();
      // std::min keeps substr in range when the log is shorter than the expected entry; the whole
      // log is then compared and the check fails instead of throwing.
      EXPECT_EQ(written.substr(written.size() - std::min(written.size(), lost.size())), lost);
      db.Disconnect();
      EXPECT_EQ(connectTo(db, c.dsn), 0) << "the object connects again";
      // The count of 0 shows the insert was never committed before the session ended.
      EXPECT_EQ(scalar(db, u"SELECT count(*) FROM lost"), u"0");
      ASSERT_EQ(db.SetSQL(1, u"DROP TABLE lost"), 0);
      ASSERT_EQ(db.SetSQL(1, u"COMMIT"), 0);
      db.Disconnect();
    }
  }
}

TEST_F(SetSqlTest, RunTimeFailureIsRecordedInTheSlot) {
  connectWithItems();
  // The syntax error leaves SQLSTATE HY000 in slot 1.
  ASSERT_EQ(db.SetSQL(1, u"SELECT FROM WHERE"), -1);  // an SQLSTATE in the slot, which stays
  // The hook makes SQLPrepare throw a RuntimeFailure, standing for a function the ODBC library
  // could not provide.
  faults.hooks.SQLPrepare = [](SQLHSTMT, SQLCHAR*, SQLINTEGER) -> SQLRETURN {
    throw detail::RuntimeFailure(detail::kEntryPointNotFound, u"Specified DLL function not found: SQLPrepare");
  };
  EXPECT_EQ(db.SetSQL(1, u"SELECT id FROM items"), -1);
  // A run-time failure gives code 453 and the bare source prefix, without ":SetSQL", while the
  // slot's earlier SQLSTATE is kept.
  EXPECT_EQ(statusOf(db, 1),
            (SlotStatus{453, u"ZadorizadEDAZ", u"HY000", u"Specified DLL function not found: SQLPrepare"}));
  EXPECT_EQ(slotOf(db, 1).InUse, 0);
  // The handle allocated before the throw remains in the slot and is freed here through the real
  // ODBC functions.
  detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_STMT, slotOf(db, 1).Handle);
}

}  // namespace
