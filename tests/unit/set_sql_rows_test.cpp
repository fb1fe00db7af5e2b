// SetSQLRows on each driver: every kind of value, NULLs, a column whose values change kind, long
// and non-ASCII texts across several blocks; a failing row named by its place with nothing
// committed; the refusals; the one log entry; and the same rows one execution at a time where the
// driver takes no parameter arrays.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/instance.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

const String kSource = u"ZadorizadEDAZ:SetSQLRows";

std::vector<String> dataSources() {
  std::vector<String> sources = {kSqliteDsn};
  if (privateOdbc().postgres) sources.push_back(kPostgresDsn);
  if (privateOdbc().mariadb) sources.push_back(kMariaDsn);
  return sources;
}

String message(ODBC& db, int32_t cursor) { return std::get<String>(db.SeeSQL(cursor, 3)); }

std::vector<std::vector<Value>> readAll(ODBC& db, const String& query) {
  EXPECT_EQ(db.SetSQL(2, query), 0) << u8(message(db, 2));
  std::vector<std::vector<Value>> rows;
  std::vector<Value> row;
  while (db.ReadRow(2, row)) rows.push_back(row);
  return rows;
}

int64_t count(ODBC& db, const String& table) { return std::stoll(u8(scalar(db, u"SELECT COUNT(*) FROM " + table, 2))); }

void recreate(ODBC& db, const String& dsn, const String& table, const String& sqliteColumns, const String& pgColumns,
              const String& mariaColumns) {
  db.SetSQL(1, u"DROP TABLE IF EXISTS " + table);
  const String& columns = dsn == kPostgresDsn ? pgColumns : dsn == kMariaDsn ? mariaColumns : sqliteColumns;
  ASSERT_EQ(db.SetSQL(1, u"CREATE TABLE " + table + u" (" + columns + u")"), 0) << u8(message(db, 1));
  ASSERT_EQ(db.SetSQL(1, u"COMMIT"), 0);
}

// Texts of every length up to well past a block's element widths, with characters beyond ASCII.
String textFor(int64_t i) {
  if (i % 500 == 7) return String(static_cast<size_t>(5000 + i), u'x') + u"日本語";
  if (i % 3 == 0) return u"Grüße, 東京 " + String(static_cast<size_t>(i % 40), u'é');
  return String(static_cast<size_t>(i % 37), u'a');
}

class SetSqlRowsTest : public SqliteTest {};

TEST_F(SetSqlRowsTest, EveryKindNullsAndLongTextsAcrossBlocksOnEachDriver) {
  for (const String& dsn : dataSources()) {
    SCOPED_TRACE(u8(dsn));
    ODBC db;
    ASSERT_EQ(connectTo(db, dsn), 0);
    recreate(db, dsn, u"r_kinds", u"i BIGINT, d DOUBLE, r REAL, t TEXT, ts TIMESTAMP, dt DATE, tm TIME, b BLOB",
             u"i BIGINT, d FLOAT8, r REAL, t TEXT, ts TIMESTAMP, dt DATE, tm TIME, b BYTEA",
             u"i BIGINT, d DOUBLE, r FLOAT, t LONGTEXT, ts DATETIME(6), dt DATE, tm TIME, b LONGBLOB");
    std::vector<std::vector<Value>> rows;
    for (int64_t i = 0; i < 2600; ++i) {
      std::vector<Value> row = {i,
                                i * 0.25,
                                static_cast<float>(i) / 4,
                                textFor(i),
                                SqlTimestamp{2024, 3, 5, 7, 8, static_cast<uint16_t>(i % 60), 123000000},
                                SqlDate{2024, 2, static_cast<uint16_t>(1 + i % 29)},
                                SqlTime{23, 59, static_cast<uint16_t>(i % 60)},
                                Bytes{0, static_cast<uint8_t>(i), 0xFF}};
      if (i % 11 == 5) row[1 + i % 7] = Null{};  // a NULL in every column somewhere
      rows.push_back(row);
    }
    ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_kinds VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows), 0) << u8(message(db, 1));
    EXPECT_EQ(detail::instanceOf(db).Cursors[1].InUse, 0);
    const auto back = readAll(db, u"SELECT i, d, r, t, ts, dt, tm, b FROM r_kinds ORDER BY i");
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<Value> expected = rows[i];
      // The SQLite3 driver gives a REAL column as a DOUBLE.
      if (dsn == kSqliteDsn && std::holds_alternative<float>(expected[2]))
        expected[2] = static_cast<double>(std::get<float>(expected[2]));
      ASSERT_EQ(back[i], expected) << "row " << i;
    }
    db.SetSQL(1, u"ROLLBACK");
  }
}

// A column's values may change kind from row to row, NULLs among them; each value arrives as given.
TEST_F(SetSqlRowsTest, ColumnChangingKindAlongTheRows) {
  for (const String& dsn : dataSources()) {
    SCOPED_TRACE(u8(dsn));
    ODBC db;
    ASSERT_EQ(connectTo(db, dsn), 0);
    recreate(db, dsn, u"r_mixed", u"k INTEGER, v DOUBLE", u"k INTEGER, v FLOAT8", u"k INTEGER, v DOUBLE");
    std::vector<std::vector<Value>> rows;
    for (int64_t k = 0; k < 3000; ++k) {
      Value v = k % 3 == 0 ? Value(k) : k % 3 == 1 ? Value(k + 0.5) : Value(Null{});
      if (k > 2000) v = Value(k);  // a long run of one kind after the mixed rows
      rows.push_back({k % 2 == 0 ? Value(k) : Value(k), v});
    }
    ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_mixed (k, v) VALUES (?, ?)", rows), 0) << u8(message(db, 1));
    const auto back = readAll(db, u"SELECT k, v FROM r_mixed ORDER BY k");
    ASSERT_EQ(back.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      const Value expected = std::holds_alternative<int64_t>(rows[k][1])
                                 ? Value(static_cast<double>(std::get<int64_t>(rows[k][1])))
                                 : rows[k][1];
      ASSERT_EQ(back[k][1], expected) << "row " << k;
    }
    db.SetSQL(1, u"ROLLBACK");
  }
}

// On SQLite a column without a declared type keeps each value's own kind.
TEST_F(SetSqlRowsTest, SqliteKeepsEachValuesKind) {
  ODBC db;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_any (k INTEGER, v)"}));
  const std::vector<std::vector<Value>> rows = {{int64_t{1}, int64_t{7}},   {int64_t{2}, String(u"seven")},
                                                {int64_t{3}, 7.5},          {int64_t{4}, Null{}},
                                                {int64_t{5}, String(u"")},  {int64_t{6}, int64_t{-7}}};
  ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_any VALUES (?, ?)", rows), 0) << u8(message(db, 1));
  const auto back = readAll(db, u"SELECT typeof(v), v FROM r_any ORDER BY k");
  ASSERT_EQ(back.size(), rows.size());
  const char16_t* types[] = {u"integer", u"text", u"real", u"null", u"text", u"integer"};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(back[i][0], Value(String(types[i]))) << i;
}

// Values that go as text, as SetSQL sends them: an integer beyond int64_t in decimal, a time with a
// fraction or a duration in [-]h:mm:ss[.fraction]; beside values of their column's usual kind.
TEST_F(SetSqlRowsTest, ValuesThatGoAsText) {
  ODBC db;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_text (k INTEGER, n, t)"}));
  const std::vector<std::vector<Value>> rows = {
      {int64_t{1}, uint64_t{18446744073709551615u}, SqlTime{1, 2, 3}},
      {int64_t{2}, int64_t{-5}, SqlTime{1, 2, 3, 500000000}},
      {int64_t{3}, uint64_t{9223372036854775808u}, SqlTime{25, 0, 0, 0, true}},
  };
  ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_text VALUES (?, ?, ?)", rows), 0) << u8(message(db, 1));
  const auto back = readAll(db, u"SELECT CAST(n AS TEXT), t FROM r_text ORDER BY k");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0][0], Value(String(u"18446744073709551615")));
  EXPECT_EQ(back[1][0], Value(String(u"-5")));
  EXPECT_EQ(back[2][0], Value(String(u"9223372036854775808")));
  EXPECT_EQ(scalar(db, u"SELECT t FROM r_text WHERE k = 1", 3), u"01:02:03");
  EXPECT_EQ(scalar(db, u"SELECT t FROM r_text WHERE k = 2", 3), u"01:02:03.5");
  EXPECT_EQ(scalar(db, u"SELECT t FROM r_text WHERE k = 3", 3), u"-25:00:00");
}

// A row failing in the middle of a block: -1, its place in the slot before the driver's message,
// the driver's SQLSTATE, and nothing committed.
TEST_F(SetSqlRowsTest, FailingRowIsNamedAndNothingIsCommitted) {
  for (const String& dsn : dataSources()) {
    SCOPED_TRACE(u8(dsn));
    ODBC db;
    ASSERT_EQ(connectTo(db, dsn), 0);
    recreate(db, dsn, u"r_keys", u"k INTEGER PRIMARY KEY", u"k INTEGER PRIMARY KEY", u"k INTEGER PRIMARY KEY");
    std::vector<std::vector<Value>> rows;
    for (int64_t k = 1; k <= 2500; ++k) rows.push_back({k == 1500 ? int64_t{3} : k});
    ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_keys (k) VALUES (?)", rows), -1);
    const String text = message(db, 1);
    EXPECT_EQ(text.substr(0, 7), u"1500行目：") << u8(text);
    EXPECT_GT(text.size(), 8u) << "the driver's message follows";
    EXPECT_EQ(std::get<String>(db.SeeSQL(1, 1)), kSource);
    const String state = dsn == kPostgresDsn ? u"23505" : dsn == kMariaDsn ? u"23000" : u"HY000";
    EXPECT_EQ(db.SeeSQL(1, 2), Variant(state)) << "the driver's SQLSTATE";
    EXPECT_EQ(detail::instanceOf(db).Cursors[1].Handle, nullptr);
    if (dsn != kPostgresDsn) {  // (PostgreSQL refuses every statement of a failed transaction)
      EXPECT_EQ(count(db, u"r_keys"), 1499) << "the rows after the failed one were not run";
    }
    ASSERT_EQ(db.SetSQL(1, u"ROLLBACK"), 0);
    EXPECT_EQ(count(db, u"r_keys"), 0) << "the call committed nothing";
  }
}

// The refusals, each naming the row where one applies; the cursor usable afterwards.
TEST_F(SetSqlRowsTest, RefusalsNameTheRow) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_w (a INTEGER, b INTEGER)"}));
  struct Case {
    const char* what;
    String text;
    std::vector<std::vector<Value>> rows;
    String message;
  } cases[] = {
      {"a short row", u"INSERT INTO r_w VALUES (?, ?)", {{int64_t{1}, int64_t{2}}, {int64_t{1}, int64_t{2}}, {int64_t{3}}},
       u"3行目：パラメータの数が一致しません（マーカー2個、値1個）。"},
      {"a long row", u"INSERT INTO r_w VALUES (?, ?)", {{int64_t{1}, int64_t{2}, int64_t{3}}},
       u"1行目：パラメータの数が一致しません（マーカー2個、値3個）。"},
      {"commit", u"COMMIT", {{}}, u"パラメータの数が一致しません（マーカー0個、値0個）。"},
      {"nul", String(u"INSERT INTO r_w VALUES (?, ?)\0", 31), {{int64_t{1}, int64_t{2}}}, u"文字列にNUL文字が含まれています。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(db.SetSQLRows(2, c.text, c.rows), -1);
    EXPECT_EQ(message(db, 2), c.message);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
  }
  EXPECT_EQ(count(db, u"r_w"), 2) << "the rows before the short row ran";
  const std::vector<std::vector<Value>> right = {{int64_t{5}, int64_t{6}}};
  EXPECT_EQ(db.SetSQLRows(2, u"INSERT INTO r_w VALUES (?, ?)", right), 0);
  EXPECT_EQ(db.SetSQLRows(7, u"INSERT INTO r_w VALUES (?, ?)", right), -1) << "a cursor outside 1 to 5";
  db.Disconnect();
  EXPECT_EQ(db.SetSQLRows(2, u"INSERT INTO r_w VALUES (?, ?)", right), -1);
  EXPECT_EQ(message(db, 2), u"接続していません。");
}

// No rows: nothing reaches the driver and the result is 0; an open cursor of that number stays.
TEST_F(SetSqlRowsTest, NoRowsDoNothing) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_e (a INTEGER)", u"SELECT 1"}));
  const int prepares = faults.calls(Fn::SQLPrepare);
  EXPECT_EQ(db.SetSQLRows(1, u"INSERT INTO r_e VALUES (?)", std::span<const std::vector<Value>>{}), 0);
  EXPECT_EQ(faults.calls(Fn::SQLPrepare), prepares);
  EXPECT_EQ(detail::instanceOf(db).Cursors[1].InUse, 1) << "cursor 1 is still open";
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String(u"1")));
}

// A statement without markers runs once for each row, each row without values.
TEST_F(SetSqlRowsTest, RowsWithoutValuesRunAStatementWithoutMarkers) {
  ODBC db;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_n (a INTEGER)"}));
  const std::vector<std::vector<Value>> three(3);
  ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_n VALUES (7)", three), 0) << u8(message(db, 1));
  EXPECT_EQ(count(db, u"r_n"), 3);
}

// Rows from a source: taken one at a time; an exception of the source ends the call with -1, the
// rows taken since the last block not run, and the statement freed.
TEST_F(SetSqlRowsTest, RowsFromASourceAndASourceThatThrows) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_s (a INTEGER, t VARCHAR(10))"}));
  int64_t made = 0;
  const ODBC::RowSource five = [&](std::vector<Value>& row) {
    if (made == 5) return false;
    row = {++made, String(u"row")};
    return true;
  };
  ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_s VALUES (?, ?)", five), 0) << u8(message(db, 1));
  EXPECT_EQ(count(db, u"r_s"), 5);

  made = 0;
  const ODBC::RowSource failing = [&](std::vector<Value>& row) {
    if (made == 3000) throw std::runtime_error("the source failed");
    row = {++made, Null{}};
    return true;
  };
  EXPECT_EQ(db.SetSQLRows(1, u"INSERT INTO r_s VALUES (?, ?)", failing), -1);
  EXPECT_EQ(message(db, 1), u"Invalid procedure call or argument: the source failed");
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 1) << "only cursor 2's count query";
  EXPECT_EQ(detail::instanceOf(db).Cursors[1].Handle, nullptr);
  const int64_t inserted = count(db, u"r_s") - 5;
  EXPECT_EQ(inserted % 1024, 0) << "whole blocks ran, the rows taken after them did not";
  EXPECT_LT(inserted, 3000);
}

// The debug log gets one entry for a call, however many rows: the statement and the rows run.
TEST_F(SetSqlRowsTest, OneLogEntryPerCall) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_l (a INTEGER)"}));
  std::vector<std::vector<Value>> rows;
  for (int64_t a = 0; a < 3000; ++a) rows.push_back({a});
  const size_t before = log.text().size();
  ASSERT_EQ(db.SetSQLRows(3, u"INSERT INTO r_l VALUES (?)", rows), 0);
  const std::string entries = log.text().substr(before);
  // One line: the prefix with the statement handle's value, then the statement and the rows.
  const std::string prefix = "ZadorizadEDAZ:(SetSQLRows)[";
  const std::string rest = "]:ステートメント「INSERT INTO r_l VALUES (?)」を3000行分発行しました。\r\n";
  ASSERT_GT(entries.size(), prefix.size() + rest.size()) << entries;
  EXPECT_EQ(entries.substr(0, prefix.size()), prefix) << entries;
  EXPECT_EQ(entries.substr(entries.size() - rest.size()), rest) << entries;
  const std::string handle = entries.substr(prefix.size(), entries.size() - prefix.size() - rest.size());
  EXPECT_EQ(handle.find_first_not_of("-0123456789"), std::string::npos) << entries;
}

// Where the driver takes no parameter arrays (here: it cannot tell whether it does), the prepared
// statement runs once per row, with the same results and the same row named at a failure.
TEST_F(SetSqlRowsTest, OneExecutionPerRowWithoutArrays) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r_one (k INTEGER PRIMARY KEY, t TEXT)"}));
  std::vector<std::vector<Value>> rows;
  for (int64_t k = 1; k <= 40; ++k) rows.push_back({k, k % 4 == 0 ? Value(Null{}) : Value(textFor(k))});
  faults.failCall(Fn::SQLGetInfo, SQL_ERROR);
  const int prepares = faults.calls(Fn::SQLPrepare), executes = faults.calls(Fn::SQLExecute);
  ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_one VALUES (?, ?)", rows), 0) << u8(message(db, 1));
  EXPECT_EQ(faults.calls(Fn::SQLPrepare) - prepares, 1) << "prepared once";
  EXPECT_EQ(faults.calls(Fn::SQLExecute) - executes, 40);
  const auto back = readAll(db, u"SELECT k, t FROM r_one ORDER BY k");
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(back[i], rows[i]);

  rows[25][0] = int64_t{3};
  for (auto& row : rows) row[0] = std::get<int64_t>(row[0]) + (&row == &rows[25] ? 0 : 100);
  faults.failCall(Fn::SQLGetInfo, SQL_ERROR);
  ASSERT_EQ(db.SetSQLRows(1, u"INSERT INTO r_one VALUES (?, ?)", rows), -1);
  EXPECT_EQ(message(db, 1).substr(0, 5), u"26行目：") << u8(message(db, 1));
}

}  // namespace
