// ReadRow and ColumnNames: rows as typed values (NULL, 64-bit integers, REAL, text, timestamps with
// their fraction, DATE, TIME, bytes), the row cache shared with GetSQL, values longer than a column's
// buffer, and the statuses at the end of the rows and on failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/instance.h"
#include "marlix/date.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

std::string describe(const Value& value) {
  struct Visitor {
    std::string operator()(Null) const { return "NULL"; }
    std::string operator()(int64_t v) const { return "int64 " + std::to_string(v); }
    std::string operator()(uint64_t v) const { return "uint64 " + std::to_string(v); }
    std::string operator()(double v) const { return "double " + std::to_string(v); }
    std::string operator()(float v) const { return "float " + std::to_string(v); }
    std::string operator()(const String& v) const { return "text '" + u8(v) + "'"; }
    std::string operator()(const SqlTimestamp& v) const {
      std::ostringstream out;
      out << "timestamp " << v.year << "-" << v.month << "-" << v.day << " " << v.hour << ":" << v.minute << ":"
          << v.second << "." << v.fraction;
      return out.str();
    }
    std::string operator()(const SqlDate& v) const {
      return "date " + std::to_string(v.year) + "-" + std::to_string(v.month) + "-" + std::to_string(v.day);
    }
    std::string operator()(const SqlTime& v) const {
      return std::string("time ") + (v.negative ? "-" : "") + std::to_string(v.hour) + ":" + std::to_string(v.minute) +
             ":" + std::to_string(v.second) + "." + std::to_string(v.fraction);
    }
    std::string operator()(const Bytes& v) const {
      std::string text = "bytes";
      for (uint8_t b : v) text += " " + std::to_string(b);
      return text;
    }
  };
  return std::visit(Visitor{}, value);
}

void expectRow(const std::vector<Value>& row, const std::vector<Value>& expected, const std::vector<std::string>& names) {
  ASSERT_EQ(row.size(), expected.size());
  for (size_t i = 0; i < row.size(); ++i)
    EXPECT_EQ(row[i], expected[i]) << names[i] << ": " << describe(row[i]) << ", expected " << describe(expected[i]);
}

std::vector<String> wide(const std::vector<std::string>& names) {
  std::vector<String> result;
  for (const std::string& name : names) result.push_back(u16(name));
  return result;
}

const SlotStatus kNoFurtherRow{100, u"ZadorizadEDAZ", u"", u"指定したカーソルにレコードがありません。"};

class ReadRowTest : public ::testing::Test {
 protected:
  void connectSqlite() {
    freshSqliteDatabase();
    ASSERT_EQ(db.Connect(kSqliteDsn), 0);
  }
  void run(const std::string& sql) {
    ASSERT_EQ(db.SetSQL(1, u16(sql)), 0) << sql << " " << u8(std::get<String>(db.SeeSQL(1, 3)));
  }
  // Every row of cursor 1 through ReadRow, then checks the end: false, an empty row, status 100.
  std::vector<std::vector<Value>> readAll() {
    std::vector<std::vector<Value>> rows;
    std::vector<Value> row;
    while (db.ReadRow(1, row)) rows.push_back(row);
    EXPECT_TRUE(row.empty());
    return rows;
  }
  ~ReadRowTest() override { db.Disconnect(); }

  ODBC db;
};

}  // namespace

TEST_F(ReadRowTest, SqliteTypesNullsAndTheEndOfTheRows) {
  connectSqlite();
  run("CREATE TABLE t (k INTEGER, s SMALLINT, ti TINYINT, b BIT, d DOUBLE, n NUMERIC(10,2), v VARCHAR(20), "
      "tx TEXT, big BIGINT, ts TIMESTAMP, dt DATE, tm TIME, bl BLOB)");
  run("INSERT INTO t VALUES (2147483647, -5, 200, 1, 12345.6789012345, 123.45, 'abc', '日本語', "
      "9007199254740993, '2024-03-05 07:08:09.250', '2024-03-05', '07:08:09', x'00ff02')");
  run("INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  run("SELECT k, s, ti, b, d, n, v, tx, big, ts, dt, tm, bl FROM t ORDER BY k DESC");
  const std::vector<std::string> names = {"k", "s", "ti", "b", "d", "n", "v", "tx", "big", "ts", "dt", "tm", "bl"};
  EXPECT_EQ(db.ColumnNames(1), wide(names));
  const auto rows = readAll();
  ASSERT_EQ(rows.size(), 2u);
  expectRow(rows[0],
            {int64_t{2147483647}, int64_t{-5}, int64_t{200}, int64_t{1}, 12345.6789012345, 123.45, String(u"abc"),
             String(u"日本語"), int64_t{9007199254740993}, SqlTimestamp{2024, 3, 5, 7, 8, 9, 250000000},
             SqlDate{2024, 3, 5}, SqlTime{7, 8, 9}, Bytes{0, 255, 2}},
            names);
  expectRow(rows[1], std::vector<Value>(names.size(), Null{}), names);
  EXPECT_EQ(statusOf(db, 1), kNoFurtherRow);
  std::vector<Value> row = {int64_t{1}};
  EXPECT_FALSE(db.ReadRow(1, row)) << "nothing after the end";
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(statusOf(db, 1), kNoFurtherRow);
}

TEST_F(ReadRowTest, PostgresTypesNullsAndFractionalSeconds) {
  MARLIX_REQUIRE_POSTGRES();
  ASSERT_EQ(connectPostgres(db), 0);
  run("DROP TABLE IF EXISTS rr_types");
  run("CREATE TABLE rr_types (k int, a int2, b int4, c int8, d float4, e float8, f numeric(10,2), g varchar(20), "
      "h text, i char(3), j timestamp, u uuid, dt date, tm time, by bytea)");
  run("INSERT INTO rr_types VALUES (1, -5, 2147483647, 9007199254740993, 2504.805, 640349445.1225772, 123.45, 'abc', "
      "'日本語', 'ab', '2024-12-31 23:59:58.999', '12345678-9abc-def0-0102-030405060708', '2024-03-05', "
      "'07:08:09', '\\x00ff02')");
  run("INSERT INTO rr_types (k) VALUES (2)");
  run("COMMIT");
  run("SELECT a, b, c, d, e, f, g, h, i, j, u, dt, tm, by FROM rr_types ORDER BY k");
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "u", "dt", "tm", "by"};
  EXPECT_EQ(db.ColumnNames(1), wide(names));
  const auto rows = readAll();
  ASSERT_EQ(rows.size(), 2u);
  expectRow(rows[0],
            {int64_t{-5}, int64_t{2147483647}, int64_t{9007199254740993}, 2504.805f, 640349445.1225772,
             String(u"123.45"), String(u"abc"), String(u"日本語"), String(u"ab "),
             SqlTimestamp{2024, 12, 31, 23, 59, 58, 999000000}, String(u"{12345678-9ABC-DEF0-0102-030405060708}"),
             SqlDate{2024, 3, 5}, SqlTime{7, 8, 9}, Bytes{0, 255, 2}},
            names);
  expectRow(rows[1], std::vector<Value>(names.size(), Null{}), names);
  EXPECT_EQ(statusOf(db, 1), kNoFurtherRow);
  run("DROP TABLE rr_types");
  run("COMMIT");
}

// One read per row, whoever asks first: GetSQL and ReadRow on the same row make one SQLGetData per
// column between them; ReadRow moves on, and GetSQL then reads the next row.
TEST_F(ReadRowTest, SharesTheRowCacheWithGetSql) {
  connectSqlite();
  run("CREATE TABLE t (a INTEGER, b VARCHAR(10), c TIMESTAMP)");
  run("INSERT INTO t VALUES (1, 'one', '2024-03-05 07:08:09.5'), (2, 'two', NULL), (3, 'three', NULL)");
  FaultTable faults;
  faults.attach(db);
  run("SELECT a, b, c FROM t ORDER BY a");
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"one")));
  std::vector<Value> row;
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(faults.calls(Fn::SQLGetData), 3);
  EXPECT_EQ(row, (std::vector<Value>{int64_t{1}, String(u"one"), SqlTimestamp{2024, 3, 5, 7, 8, 9, 500000000}}));
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{2})) << "ReadRow moved to the second row";
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(faults.calls(Fn::SQLGetData), 6);
  EXPECT_EQ(row, (std::vector<Value>{int64_t{2}, String(u"two"), Null{}}));
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row[1], Value(String(u"three")));
  EXPECT_EQ(faults.calls(Fn::SQLGetData), 9);
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"three"))) << "the last row read keeps its values for GetSQL";
  EXPECT_EQ(faults.calls(Fn::SQLGetData), 9);
  EXPECT_FALSE(db.ReadRow(1, row));
}

// A value longer than its column's buffer (SQLite keeps any length whatever the declared size; a
// PostgreSQL text beyond 64 KiB) is read on until it is whole; GetSQL still gives its first 254 bytes.
TEST_F(ReadRowTest, ValuesLongerThanTheColumnsBufferComeWhole) {
  connectSqlite();
  String japanese;
  for (int i = 0; i < 500; ++i) japanese += u"語";
  run("CREATE TABLE t (v VARCHAR(10), b BLOB)");
  run("INSERT INTO t VALUES ('" + u8(japanese) + "', randomblob(3000))");
  run("SELECT v, b FROM t");
  EXPECT_EQ(db.GetSQL(1, 1), Variant(japanese.substr(0, 84)));  // 254 bytes: 84 characters, the 85th cut and dropped
  std::vector<Value> row;
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row[0], Value(japanese));
  ASSERT_TRUE(std::holds_alternative<Bytes>(row[1]));
  EXPECT_EQ(std::get<Bytes>(row[1]).size(), 3000u);
  db.Disconnect();

  MARLIX_REQUIRE_POSTGRES();
  ASSERT_EQ(connectPostgres(db), 0);
  run("SELECT repeat('abcdefghij', 10000) AS long_text, 'short' AS short_text");
  ASSERT_TRUE(db.ReadRow(1, row));
  ASSERT_TRUE(std::holds_alternative<String>(row[0]));
  const String& text = std::get<String>(row[0]);
  EXPECT_EQ(text.size(), 100000u);
  EXPECT_EQ(text.substr(99990), u"abcdefghij");
  EXPECT_EQ(row[1], Value(String(u"short")));
}

TEST_F(ReadRowTest, WithoutARowThereIsNothingToRead) {
  std::vector<Value> row = {Null{}};
  EXPECT_FALSE(db.ReadRow(1, row)) << "not connected";
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(statusOf(db, 1), SlotStatus{});
  EXPECT_TRUE(db.ColumnNames(1).empty());
  connectSqlite();
  for (int32_t cursor : {0, 6, -1}) {
    EXPECT_FALSE(db.ReadRow(cursor, row)) << cursor;
    EXPECT_TRUE(db.ColumnNames(cursor).empty()) << cursor;
  }
  EXPECT_EQ(statusOf(db, 0), SlotStatus{});
  EXPECT_FALSE(db.ReadRow(2, row));
  EXPECT_EQ(statusOf(db, 2), (SlotStatus{100, u"ZadorizadEDAZ:ReadRow", u"", u"指定したカーソルを使用していません。"}));
  EXPECT_TRUE(db.ColumnNames(2).empty());

  run("CREATE TABLE t (a INTEGER)");
  run("SELECT a FROM t");
  const SlotStatus empty = statusOf(db, 1);
  EXPECT_EQ(empty.code, 100);
  EXPECT_FALSE(db.ReadRow(1, row)) << "an empty result";
  EXPECT_EQ(statusOf(db, 1), empty) << "the status stays what SetSQL reported";
  EXPECT_EQ(db.ColumnNames(1), std::vector<String>{u"a"});
}

// A value the driver cannot give stops the reading with the driver's diagnostics, the cursor left on
// the row; a failed move after a row delivers the row and reports the failure.
TEST_F(ReadRowTest, AFailedReadOrMoveIsReported) {
  connectSqlite();
  run("CREATE TABLE t (a INTEGER, b INTEGER)");
  run("INSERT INTO t VALUES (1, 10), (2, 20)");
  FaultTable faults;
  faults.attach(db);
  run("SELECT a, b FROM t ORDER BY a");
  faults.failCall(Fn::SQLGetData, SQL_ERROR, 2);
  faults.answerDiagRec(SQL_SUCCESS, "22003", 7, "out of range");
  std::vector<Value> row;
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::Failed});
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{7, u"ZadorizadEDAZ:ReadRow", u"22003", u"out of range"}));
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{1})) << "still on the first row";

  run("SELECT a, b FROM t ORDER BY a");
  faults.failCall(Fn::SQLFetch, SQL_ERROR, 1);
  faults.answerDiagRec(SQL_SUCCESS, "08S01", 35, "connection lost");
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row, (std::vector<Value>{int64_t{1}, int64_t{10}}));
  const SlotStatus lost{35, u"ZadorizadEDAZ:ReadRow", u"08S01", u"connection lost"};
  EXPECT_EQ(statusOf(db, 1), lost);
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::Failed}) << "after a failed move, not the end of the rows";
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::Failed}) << "and so on, every call";
  EXPECT_EQ(statusOf(db, 1), lost) << "the failure stays readable after the reading stopped";

  // Asking the types after execution is part of reading: its failure is the read's.
  run("SELECT a, b FROM t ORDER BY a");
  faults.failCall(Fn::SQLDescribeCol, SQL_ERROR, 1);
  faults.answerDiagRec(SQL_SUCCESS, "HY000", 9, "describe failed");
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::Failed});
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{9, u"ZadorizadEDAZ:ReadRow", u"HY000", u"describe failed"}));
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::Row}) << "asked again: " << u8(std::get<String>(db.SeeSQL(1, 3)));
  EXPECT_EQ(row, (std::vector<Value>{int64_t{1}, int64_t{10}}));
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::Row});
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::NoRow}) << "the end of the rows";
  EXPECT_EQ(statusOf(db, 1).code, 100);
}

// MariaDB's driver: a DATETIME's fraction, DATE, TIME, BLOB, an unsigned INT beyond 32 bits, and the
// zero dates as the fields of their texts (the driver's timestamp structure says NULL for the zero
// DATETIME), while a NULL stays NULL.
TEST_F(ReadRowTest, MariaDbTypesTheZeroDateAndNulls) {
  MARLIX_REQUIRE_MARIADB();
  String user = kMariaUser, password = kMariaPassword;
  ASSERT_EQ(db.Connect(kMariaDsn, user, password), 0);
  run("DROP TABLE IF EXISTS rr_types");
  run("CREATE TABLE rr_types (k INT, iu INT UNSIGNED, big BIGINT, f FLOAT, n DECIMAL(10,2), ts DATETIME(3), "
      "z DATETIME, zd DATE, dt DATE, tm TIME, bl BLOB)");
  run("INSERT INTO rr_types VALUES (1, 4000000000, -9007199254740993, 2504.805, 123.45, '2024-12-31 23:59:58.999', "
      "'0000-00-00 00:00:00', '0000-00-00', '2024-03-05', '07:08:09', x'00ff02')");
  run("INSERT INTO rr_types (k) VALUES (2)");
  run("SELECT iu, big, f, n, ts, z, zd, dt, tm, bl FROM rr_types ORDER BY k");
  const std::vector<std::string> names = {"iu", "big", "f", "n", "ts", "z", "zd", "dt", "tm", "bl"};
  const auto rows = readAll();
  ASSERT_EQ(rows.size(), 2u) << u8(std::get<String>(db.SeeSQL(1, 3)));
  expectRow(rows[0],
            {int64_t{4000000000}, int64_t{-9007199254740993}, 2504.805f, String(u"123.45"),
             SqlTimestamp{2024, 12, 31, 23, 59, 58, 999000000}, SqlTimestamp{}, SqlDate{0, 0, 0}, SqlDate{2024, 3, 5},
             SqlTime{7, 8, 9},
             Bytes{0, 255, 2}},
            names);
  expectRow(rows[1], std::vector<Value>(names.size(), Null{}), names);
  EXPECT_EQ(statusOf(db, 1), kNoFurtherRow);
  run("DROP TABLE rr_types");
}

// A driver that describes a computed column as text before execution and as a number or binary
// data after it (SQLite3): ReadRow gives the value that type promises, made from the same text as
// the driver makes it, while GetSQL keeps the type and text of the first description.
TEST_F(ReadRowTest, SqliteComputedColumnsComeAsTheTypesReportedAfterExecution) {
  connectSqlite();
  run("CREATE TABLE c (k INTEGER)");
  run("INSERT INTO c VALUES (1), (2)");
  run("SELECT count(*) AS n, 1+1 AS s, 0.5*3 AS f, X'00FF' AS b, 0.1+0.2 AS g, 9223372036854775807 AS big, "
      "2.0/3 AS third, 'abc' AS t, NULL AS z, X'' AS e FROM c");
  const std::vector<std::string> names = {"n", "s", "f", "b", "g", "big", "third", "t", "z", "e"};
  EXPECT_EQ(db.GetSQL(1, 1, 1), Variant(int16_t{SQL_VARCHAR})) << "described before execution";
  EXPECT_EQ(db.GetSQL(1, 4), Variant(String(u"X'00FF'")));
  std::vector<Value> row;
  ASSERT_EQ(db.ReadRow(1, row), RowRead{RowRead::Row}) << u8(std::get<String>(db.SeeSQL(1, 3)));
  expectRow(row,
            {int64_t{2}, int64_t{2}, 1.5, Bytes{0, 255}, 0.3, int64_t{INT64_MAX}, 0.666666666666667, String(u"abc"),
             Null{}, Bytes{}},
            names);
  EXPECT_EQ(db.ReadRow(1, row), RowRead{RowRead::NoRow});
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String(u"2"))) << "GetSQL's answer stays the text";
  EXPECT_EQ(db.GetSQL(1, 3), Variant(String(u"1.5")));
  EXPECT_EQ(db.GetSQL(1, 1, 1), Variant(int16_t{SQL_VARCHAR}));

  // Dynamic typing: a row whose value is not what the first row's type says keeps its text.
  run("SELECT CASE k WHEN 1 THEN 7 ELSE 'seven' END AS v, CASE k WHEN 1 THEN X'01' ELSE 'AB' END AS w "
      "FROM c ORDER BY k");
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row, (std::vector<Value>{int64_t{7}, Bytes{1}}));
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row, (std::vector<Value>{String(u"seven"), String(u"AB")}));
}

// TIME read as the driver's text: PostgreSQL's fraction of a second, and its 24:00:00, which is no
// time of day and stays text. A TIME with a fraction goes in as text and comes back whole.
TEST_F(ReadRowTest, PostgresTimeKeepsItsFraction) {
  MARLIX_REQUIRE_POSTGRES();
  ASSERT_EQ(connectPostgres(db), 0);
  run("SELECT TIME '12:34:56.5', TIME '24:00:00', TIME '00:00:00', TIME '23:59:59.999999', DATE '2024-02-29'");
  const std::vector<std::string> names = {"fraction", "end of day", "midnight", "last", "leap"};
  const auto rows = readAll();
  ASSERT_EQ(rows.size(), 1u);
  expectRow(rows[0],
            {SqlTime{12, 34, 56, 500000000}, String(u"24:00:00"), SqlTime{0, 0, 0}, SqlTime{23, 59, 59, 999999000},
             SqlDate{2024, 2, 29}},
            names);
  const std::vector<Value> times = {SqlTime{12, 34, 56, 500000000}, SqlTime{7, 8, 9}};
  ASSERT_EQ(db.SetSQL(1, u"SELECT CAST(? AS time), CAST(? AS time)", times), 0)
      << u8(std::get<String>(db.SeeSQL(1, 3)));
  std::vector<Value> row;
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row, times);
  run("ROLLBACK");
}

// MariaDB's TIME is a duration of -838:59:59 to 838:59:59 with a fraction; its unsigned BIGINT goes
// beyond int64_t. Both come whole, and go in whole.
TEST_F(ReadRowTest, MariaDbDurationsAndUnsignedBigintsComeWhole) {
  MARLIX_REQUIRE_MARIADB();
  ASSERT_EQ(connectMaria(db), 0);
  run("SELECT CAST(18446744073709551615 AS UNSIGNED), CAST(9223372036854775807 AS UNSIGNED), TIME '-838:59:59', "
      "TIME '838:59:59', TIME '-00:00:01.5', TIME '12:34:56.5', TIME '24:00:00', DATE '0000-00-00'");
  const std::vector<std::string> names = {"max", "int64 max", "min time", "max time", "negative", "fraction", "24h",
                                          "zero date"};
  const auto rows = readAll();
  ASSERT_EQ(rows.size(), 1u) << u8(std::get<String>(db.SeeSQL(1, 3)));
  expectRow(rows[0],
            {uint64_t{18446744073709551615u}, int64_t{INT64_MAX}, SqlTime{838, 59, 59, 0, true}, SqlTime{838, 59, 59},
             SqlTime{0, 0, 1, 500000000, true}, SqlTime{12, 34, 56, 500000000}, String(u"24:00:00"), SqlDate{0, 0, 0}},
            names);
  run("DROP TABLE IF EXISTS rr_wide");
  run("CREATE TABLE rr_wide (u BIGINT UNSIGNED, d TIME, f TIME(3))");
  const std::vector<Value> values = {uint64_t{18446744073709551615u}, SqlTime{838, 59, 59, 0, true},
                                     SqlTime{1, 2, 3, 250000000}};
  ASSERT_EQ(db.SetSQL(1, u"INSERT INTO rr_wide VALUES (?, ?, ?)", values), 0)
      << u8(std::get<String>(db.SeeSQL(1, 3)));
  run("SELECT u, d, f FROM rr_wide");
  std::vector<Value> row;
  ASSERT_TRUE(db.ReadRow(1, row));
  EXPECT_EQ(row, values);
  run("DROP TABLE rr_wide");
}

// DATE and TIME come as the fields of the driver's text, or as that text when it is no date, time
// of day or duration. SQLite hands a stored text back as it is: a table of texts and their values.
TEST_F(ReadRowTest, DateAndTimeTextsAndTheirValues) {
  connectSqlite();
  run("CREATE TABLE dt (k INTEGER, t TIME, d DATE)");
  const std::vector<std::pair<std::string, Value>> times = {
      {"07:08:09", SqlTime{7, 8, 9}},
      {"7:08:09.123456789123", SqlTime{7, 8, 9, 123456789}},
      {"23:59:59.5", SqlTime{23, 59, 59, 500000000}},
      {"-00:00:00", SqlTime{0, 0, 0}},
      {"-01:02:03.25", SqlTime{1, 2, 3, 250000000, true}},
      {"838:59:59", SqlTime{838, 59, 59}},
      {"24:00:00.000001", SqlTime{24, 0, 0, 1000}},
      {"24:00:00", String(u"24:00:00")},
      {"12:60:00", String(u"12:60:00")},
      {"12:34", String(u"12:34")},
      {"12:34:5", String(u"12:34:5")},
      {"12:34:56.", String(u"12:34:56.")},
      {"12:34:56 ", String(u"12:34:56 ")},
      {"99999:00:00", String(u"99999:00:00")},
      {"", String()},
  };
  const std::vector<std::pair<std::string, Value>> dates = {
      {"2024-03-05", SqlDate{2024, 3, 5}},
      {"0000-00-00", SqlDate{0, 0, 0}},
      {"10000-01-01", SqlDate{10000, 1, 1}},
      {"2024-3-5", String(u"2024-3-5")},
      {"2024-03-05 10:00:00", String(u"2024-03-05 10:00:00")},
      {"-2024-01-01", String(u"-2024-01-01")},
      {"99999-01-01", String(u"99999-01-01")},
      {"infinity", String(u"infinity")},
  };
  const size_t count = std::max(times.size(), dates.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string t = i < times.size() ? "'" + times[i].first + "'" : "NULL";
    const std::string d = i < dates.size() ? "'" + dates[i].first + "'" : "NULL";
    run("INSERT INTO dt VALUES (" + std::to_string(i) + ", " + t + ", " + d + ")");
  }
  run("SELECT t, d FROM dt ORDER BY k");
  const auto rows = readAll();
  ASSERT_EQ(rows.size(), count);
  for (size_t i = 0; i < count; ++i) {
    if (i < times.size()) {
      EXPECT_EQ(rows[i][0], times[i].second) << "'" << times[i].first << "': " << describe(rows[i][0]);
    }
    if (i < dates.size()) {
      EXPECT_EQ(rows[i][1], dates[i].second) << "'" << dates[i].first << "': " << describe(rows[i][1]);
    }
  }
}

// A TIMESTAMP comes as the fields of the driver's text; a text of another form as the fields of the
// driver's own structure, or as the text when that structure says NULL, so that only NULL is NULL.
// GetSQL's Date is made from the same fields: Empty for fields that name no date.
TEST_F(ReadRowTest, TimestampTextsTheirValuesAndGetSqlsDates) {
  connectSqlite();
  run("CREATE TABLE ts (k INTEGER, t TIMESTAMP)");
  struct Case {
    const char* text;  // nullptr: NULL
    Value row;
    Variant date;
  };
  auto dateOf = [](int y, int mo, int d, int h, int mi, int s) { return Variant(*toDate({y, mo, d, h, mi, s})); };
  const std::vector<Case> cases = {
      {"2024-03-05 07:08:09.125", SqlTimestamp{2024, 3, 5, 7, 8, 9, 125000000}, dateOf(2024, 3, 5, 7, 8, 9)},
      {"9999-12-31 23:59:59.999999999", SqlTimestamp{9999, 12, 31, 23, 59, 59, 999999999},
       dateOf(9999, 12, 31, 23, 59, 59)},
      {"2024-00-05 07:08:09", SqlTimestamp{2024, 0, 5, 7, 8, 9, 0}, Empty{}},
      {"0000-00-00 00:00:00", SqlTimestamp{}, Empty{}},
      // Other forms, read again as the driver's structure.
      {"2024-03-05", SqlTimestamp{2024, 3, 5, 0, 0, 0, 0}, dateOf(2024, 3, 5, 0, 0, 0)},
      {"2024-03-05T07:08:09Z", SqlTimestamp{2024, 3, 5, 7, 8, 9, 0}, dateOf(2024, 3, 5, 7, 8, 9)},
      {"abc", String(u"abc"), Empty{}},
      {"", String(), Empty{}},
      {nullptr, Null{}, Empty{}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string t = cases[i].text ? "'" + std::string(cases[i].text) + "'" : "NULL";
    run("INSERT INTO ts VALUES (" + std::to_string(i) + ", " + t + ")");
  }
  run("SELECT t FROM ts ORDER BY k");
  for (const Case& c : cases) {
    const std::string text = c.text ? c.text : "NULL";
    EXPECT_EQ(db.GetSQL(1, 1), c.date) << text;
    std::vector<Value> row;
    ASSERT_TRUE(db.ReadRow(1, row)) << text;
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], c.row) << "'" << text << "': " << describe(row[0]);
  }
}
