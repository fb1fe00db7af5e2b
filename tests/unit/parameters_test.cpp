// SetSQL with values bound to the "?" markers of its text, on each driver: every kind of value,
// texts that would break a statement written by hand, NULL, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/instance.h"
#include "marlix/date.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

const String kSource = u"ZadorizadEDAZ:SetSQL";

std::vector<String> dataSources() {
  std::vector<String> sources = {kSqliteDsn};
  if (privateOdbc().postgres) sources.push_back(kPostgresDsn);
  if (privateOdbc().mariadb) sources.push_back(kMariaDsn);
  return sources;
}

// A row read whole through the row reader, so that every kind comes back as it was stored.
std::vector<Value> firstRow(ODBC& db, const String& query, std::span<const Value> parameters = {}) {
  EXPECT_EQ(db.SetSQL(1, query, parameters), 0) << u8(std::get<String>(db.SeeSQL(1, 3)));
  std::vector<Value> row;
  db.ReadRow(1, row);
  return row;
}

class ParametersTest : public SqliteTest {};

TEST_F(ParametersTest, EveryKindOfValueGoesInAndComesBackOnEachDriver) {
  for (const String& dsn : dataSources()) {
    SCOPED_TRACE(u8(dsn));
    ODBC db;
    ASSERT_EQ(connectTo(db, dsn), 0);
    const bool postgres = dsn == kPostgresDsn;
    db.SetSQL(1, u"DROP TABLE IF EXISTS p_kinds");
    ASSERT_EQ(db.SetSQL(1, postgres ? u"CREATE TABLE p_kinds (i BIGINT, d FLOAT8, r REAL, t VARCHAR(40), ts TIMESTAMP, "
                                      u"dt DATE, tm TIME, b BYTEA, n VARCHAR(5))"
                                    : u"CREATE TABLE p_kinds (i BIGINT, d DOUBLE, r REAL, t VARCHAR(40), ts TIMESTAMP, "
                                      u"dt DATE, tm TIME, b BLOB, n VARCHAR(5))"),
              0);
    const std::vector<Value> values = {int64_t{9007199254740993},
                                       2.5,
                                       0.5f,
                                       String(u"O'Brien; DROP TABLE p_kinds --"),
                                       SqlTimestamp{2024, 3, 5, 7, 8, 9, 0},
                                       SqlDate{2024, 3, 5},
                                       SqlTime{7, 8, 9},
                                       Bytes{0, 1, 2, 0xFF},
                                       Null{}};
    ASSERT_EQ(db.SetSQL(1, u"INSERT INTO p_kinds VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", values), 0)
        << u8(std::get<String>(db.SeeSQL(1, 3)));
    const std::vector<Value> row = firstRow(db, u"SELECT i, d, r, t, ts, dt, tm, b, n FROM p_kinds");
    ASSERT_EQ(row.size(), values.size());
    EXPECT_EQ(row[0], values[0]);
    EXPECT_EQ(row[1], values[1]);
    EXPECT_EQ(row[3], values[3]) << "the text is a value, not SQL";
    EXPECT_EQ(row[4], values[4]);
    EXPECT_EQ(row[5], values[5]);
    EXPECT_EQ(row[6], values[6]);
    EXPECT_EQ(row[7], values[7]);
    EXPECT_EQ(row[8], values[8]);
    // A query with markers finds the row by its values.
    const std::vector<Value> keys = {String(u"O'Brien; DROP TABLE p_kinds --"), int64_t{9007199254740993}};
    const std::vector<Value> found = firstRow(db, u"SELECT i FROM p_kinds WHERE t = ? AND i = ?", keys);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], values[0]);
    db.SetSQL(1, u"DROP TABLE p_kinds");
    db.SetSQL(1, u"COMMIT");
    db.Disconnect();
  }
}

// Automation values bind as their kinds: Empty and Null as NULL, the integers, a Date as a timestamp.
TEST_F(ParametersTest, AutomationValuesBindAsTheirKinds) {
  ODBC db;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE v (a INTEGER, b VARCHAR(10), c TIMESTAMP, d INTEGER)"}));
  const Date when = *toDate(DateTime{2024, 3, 5, 7, 8, 9});
  const std::vector<Variant> values = {int32_t{42}, String(u"x"), when, Null{}};
  ASSERT_EQ(db.SetSQL(1, u"INSERT INTO v VALUES (?, ?, ?, ?)", values), 0);
  ASSERT_EQ(db.SetSQL(1, u"SELECT a, b, c, d FROM v"), 0);
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{42}));
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"x")));
  EXPECT_EQ(db.GetSQL(1, 3), Variant(when));
  std::vector<Value> row;
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row[3], Value(Null{}));
}

// A wrong number of values or a value that cannot be bound fails like any statement: -1, the
// reason in the slot, the statement handle freed, the cursor closed.
TEST_F(ParametersTest, WrongCountOrKindFailsWithAClearMessage) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE w (a INTEGER, b INTEGER)"}));
  struct Case {
    const char* what;
    String text;
    std::vector<Variant> values;
    String message;
  } cases[] = {
      {"too few", u"INSERT INTO w VALUES (?, ?)", {int32_t{1}}, u"パラメータの数が一致しません（マーカー2個、値1個）。"},
      {"too many", u"SELECT a FROM w WHERE a = ?", {int32_t{1}, int32_t{2}}, u"パラメータの数が一致しません（マーカー1個、値2個）。"},
      {"none taken", u"SELECT a FROM w", {int32_t{1}}, u"パラメータの数が一致しません（マーカー0個、値1個）。"},
      {"commit", u"COMMIT", {int32_t{1}}, u"パラメータの数が一致しません（マーカー0個、値1個）。"},
      {"kind", u"INSERT INTO w VALUES (?, ?)", {int32_t{1}, Error{0}}, u"パラメータ2の値の型はバインドできません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(db.SetSQL(2, c.text, c.values), -1);
    EXPECT_EQ(statusOf(db, 2), (SlotStatus{-1, kSource, u"", c.message}));
    EXPECT_EQ(detail::instanceOf(db).Cursors[2].InUse, 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
  }
  const std::vector<Value> right = {int64_t{1}, int64_t{2}};
  EXPECT_EQ(db.SetSQL(2, u"INSERT INTO w VALUES (?, ?)", right), 0) << "the cursor is usable again";
}

// Without values the designed calls are made: no marker count is asked for.
TEST_F(ParametersTest, WithoutValuesNothingChanges) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE q (a INTEGER)"}));
  ASSERT_EQ(db.SetSQL(1, u"SELECT a FROM q"), 0);
  EXPECT_EQ(faults.calls(Fn::SQLNumParams), 0);
  EXPECT_EQ(faults.calls(Fn::SQLBindParameter), 0);
  ASSERT_EQ(db.SetSQL(1, u"SELECT a FROM q", std::span<const Value>{}), 0);
  EXPECT_EQ(faults.calls(Fn::SQLNumParams), 1);
}

// The driver's refusal of a binding is its diagnostics, as any statement failure.
TEST_F(ParametersTest, DriverRefusingABindingIsReported) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE r (a INTEGER)"}));
  faults.failCall(Fn::SQLBindParameter, SQL_ERROR);
  const std::vector<Value> one = {int64_t{1}};
  EXPECT_EQ(db.SetSQL(3, u"INSERT INTO r VALUES (?)", one), -1);
  EXPECT_EQ(statusOf(db, 3).source, kSource);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_STMT), 0);
}

}  // namespace
