// Column values of the current row: one SQLGetData per column and row, conversions by SQL type.
#include <gtest/gtest.h>

#include <cstring>

#include "core/instance.h"
#include "marlix/date.h"
#include "odbcapi/ansi_text.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using marlix::testing::connectSqlite;
using marlix::testing::Fn;
using marlix::testing::u16;

namespace {

// Builds an expected date Variant from its parts by dereferencing toDate's result, so callers pass
// only dates it accepts; it takes whole seconds, with no fraction.
Variant dateOf(int y, int mo, int d, int h, int mi, int s) { return *toDate({y, mo, d, h, mi, s}); }

// One column's expectations: the name GetSQL gives with option 2, the SQL type code it gives with
// option 1, the value in the filled row and the value in the all-NULL row.
struct Expected {
  const char* column;
  int16_t type;
  Variant value;
  // In these tables a NULL reads by the column's kind: zero for numbers, an empty String for text
  // and BIGINT, Empty for dates, times, binary and SQL_GUID columns.
  Variant nullValue;
};

class GetSqlTest : public marlix::testing::SqliteTest {
 protected:
  // Runs a statement on cursor 1 and stops the test unless SetSQL returns 0; the failure message
  // adds the SQL and, as UTF-8, what SeeSQL(1, 3) returns.
  void run(const std::string& sql) { ASSERT_EQ(db.SetSQL(1, u16(sql)), 0) << sql << " " << u8(db.SeeSQL(1, 3)); }
  // Turns a String Variant into UTF-8 for failure messages; any other kind prints as an empty
  // string.
  static std::string u8(const Variant& v) {
    return std::holds_alternative<String>(v) ? marlix::testing::u8(std::get<String>(v)) : "";
  }
  // Checks every column of the current row against the table: type code, value and its kind.
  void expectRow(const std::vector<Expected>& table, bool nulls) {
    // Positions start at 1, so table entry i describes column i + 1; option 2 asks for the name,
    // option 1 for the type code, and no option for the value.
    for (size_t i = 0; i < table.size(); ++i) {
      const int32_t position = static_cast<int32_t>(i + 1);
      EXPECT_EQ(db.GetSQL(1, position, 2), Variant(u16(table[i].column)));
      EXPECT_EQ(db.GetSQL(1, position, 1), Variant(table[i].type)) << table[i].column;
      const Variant& expected = nulls ? table[i].nullValue : table[i].value;
      const Variant actual = db.GetSQL(1, position);
      // The kind is compared on its own first, so a failure shows a wrong kind, such as int32_t
      // where uint8_t is expected, apart from a wrong value.
      EXPECT_EQ(vartype(actual), vartype(expected)) << table[i].column;
      EXPECT_EQ(actual, expected) << table[i].column << " " << u8(actual);
    }
  }
  // Disconnecting in the destructor ends every test's connection, including a test that stops
  // early at a failed ASSERT.
  ~GetSqlTest() override { db.Disconnect(); }

  ODBC db;
};

}  // namespace

TEST_F(GetSqlTest, SqliteTypesAndTheirNulls) {
  ASSERT_TRUE(connectSqlite(db));
  run("CREATE TABLE t (i INTEGER, s SMALLINT, ti TINYINT, b BIT, r REAL, d DOUBLE, n NUMERIC(10,2), "
      "v VARCHAR(20), tx TEXT, big BIGINT, ts TIMESTAMP, dt DATE, tm TIME, bl BLOB)");
  // BIGINT 9007199254740993 is 2^53 + 1, which a double cannot hold exactly; the table expects it
  // as decimal text, so its last digit survives.
  run("INSERT INTO t VALUES (2147483647, -5, 200, 1, 1.5, 12345.6789012345, 123.45, 'abc', '日本語', "
      "9007199254740993, '2024-03-05 07:08:09.250', '2024-03-05', '07:08:09', x'0102')");
  // ORDER BY i DESC puts this all-NULL row second, because SQLite sorts NULL below every number.
  run("INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  // The timestamp's .250 does not appear in the expected value: dateOf carries whole seconds,
  // 07:08:09.
  run("SELECT i, s, ti, b, r, d, n, v, tx, big, ts, dt, tm, bl FROM t ORDER BY i DESC");
  // The codes this driver reports: REAL, DOUBLE and NUMERIC all as SQL_DOUBLE, TEXT as SQL_LONGVARCHAR.
  const std::vector<Expected> table = {
      {"i", SQL_INTEGER, int32_t{2147483647}, int32_t{0}},
      {"s", SQL_SMALLINT, int32_t{-5}, int32_t{0}},
      {"ti", SQL_TINYINT, uint8_t{200}, uint8_t{0}},
      {"b", SQL_BIT, uint8_t{1}, uint8_t{0}},
      {"r", SQL_DOUBLE, 1.5, 0.0},
      {"d", SQL_DOUBLE, 12345.6789012345, 0.0},  // this driver hands doubles over with 15 digits
      {"n", SQL_DOUBLE, 123.45, 0.0},
      {"v", SQL_VARCHAR, String(u"abc"), String()},
      {"tx", SQL_LONGVARCHAR, String(u"日本語"), String()},
      {"big", SQL_BIGINT, String(u"9007199254740993"), String()},
      {"ts", SQL_TYPE_TIMESTAMP, dateOf(2024, 3, 5, 7, 8, 9), Empty{}},
      {"dt", SQL_TYPE_DATE, Empty{}, Empty{}},
      {"tm", SQL_TYPE_TIME, Empty{}, Empty{}},
      {"bl", SQL_BINARY, Empty{}, Empty{}},
  };
  // SetSQL leaves the first row ready to read without a FetSQL; the FetSQL after it must return 0
  // to reach the NULL row, which is then checked against nullValue.
  expectRow(table, false);
  ASSERT_EQ(db.FetSQL(1), 0);
  expectRow(table, true);
}

TEST_F(GetSqlTest, PostgresTypesAndTheirNulls) {
  MARLIX_REQUIRE_POSTGRES();
  ASSERT_EQ(marlix::testing::connectPostgres(db), 0);
  run("DROP TABLE IF EXISTS gs_types");
  // One column per PostgreSQL type; k only fixes the row order and is not selected.
  run("CREATE TABLE gs_types (k int, a int2, b int4, c int8, d float4, e float8, f numeric(10,2), g varchar(20), "
      "h text, i char(3), j timestamp, u uuid, dt date, tm time, by bytea)");
  run("INSERT INTO gs_types VALUES (1, -5, 2147483647, 9007199254740993, 1.5, 640349445.1225772, 123.45, 'abc', "
      "'日本語', 'ab', '2024-12-31 23:59:58.999', '12345678-9abc-def0-0102-030405060708', '2024-03-05', "
      "'07:08:09', '\\x0102')");
  // A row with only k set gives NULL in every selected column.
  run("INSERT INTO gs_types (k) VALUES (2)");
  // The inserted rows are committed before the select reads them back.
  run("COMMIT");
  run("SELECT a, b, c, d, e, f, g, h, i, j, u, dt, tm, by FROM gs_types ORDER BY k");
  const std::vector<Expected> table = {
      {"a", SQL_SMALLINT, int32_t{-5}, int32_t{0}},
      {"b", SQL_INTEGER, int32_t{2147483647}, int32_t{0}},
      {"c", SQL_BIGINT, String(u"9007199254740993"), String()},
      {"d", SQL_REAL, 1.5f, 0.0f},
      {"e", SQL_FLOAT, 640349445.1225772, 0.0},  // double precision, read as a double
      {"f", SQL_NUMERIC, String(u"123.45"), String()},
      {"g", SQL_VARCHAR, String(u"abc"), String()},
      {"h", SQL_LONGVARCHAR, String(u"日本語"), String()},
      {"i", SQL_CHAR, String(u"ab "), String()},
      {"j", SQL_TYPE_TIMESTAMP, dateOf(2024, 12, 31, 23, 59, 58), Empty{}},
      {"u", SQL_GUID, String(u"{12345678-9ABC-DEF0-0102-030405060708}"), Empty{}},
      {"dt", SQL_TYPE_DATE, Empty{}, Empty{}},
      {"tm", SQL_TYPE_TIME, Empty{}, Empty{}},
      {"by", SQL_LONGVARBINARY, Empty{}, Empty{}},
  };
  // In this table char(3) keeps its padding, 'ab' reading as 'ab ', and the timestamp's .999 is
  // dropped, not rounded: 23:59:58.999 gives 23:59:58, with no carry into the next year.
  expectRow(table, false);
  ASSERT_EQ(db.FetSQL(1), 0);
  expectRow(table, true);
  run("DROP TABLE gs_types");
  run("COMMIT");
}

// MariaDB's driver: FLOAT as SQL_REAL, DOUBLE and REAL as SQL_DOUBLE, DECIMAL as SQL_DECIMAL,
// MEDIUMINT and INT UNSIGNED as SQL_INTEGER, YEAR as SQL_SMALLINT, BOOLEAN as SQL_TINYINT, CHAR
// without its padding, UUID and ENUM as SQL_CHAR, JSON as SQL_LONGVARCHAR.
TEST_F(GetSqlTest, MariaDbTypesAndTheirNulls) {
  MARLIX_REQUIRE_MARIADB();
  String user = marlix::testing::kMariaUser, password = marlix::testing::kMariaPassword;
  ASSERT_EQ(db.Connect(marlix::testing::kMariaDsn, user, password), 0);
  run("DROP TABLE IF EXISTS gs_types");
  run("CREATE TABLE gs_types (k INT, i INT, s SMALLINT, ti TINYINT, tu TINYINT UNSIGNED, bo BOOLEAN, mi MEDIUMINT, "
      "iu INT UNSIGNED, big BIGINT, b BIT, f FLOAT, d DOUBLE, n DECIMAL(10,2), c CHAR(3), v VARCHAR(20), tx TEXT, "
      "j JSON, e ENUM('x','y'), u UUID, ts DATETIME(3), z DATETIME, y YEAR, dt DATE, tm TIME, bl BLOB)");
  run("INSERT INTO gs_types VALUES (1, 2147483647, -5, -100, 200, TRUE, 8000000, 4000000000, 9007199254740993, b'1', "
      "1.5, 640349445.1225772, 123.45, 'ab', 'abc', '日本語', '{\"a\": 1}', 'y', '123e4567-e89b-12d3-a456-426614174000', "
      "'2024-12-31 23:59:58.999', '0000-00-00 00:00:00', 2024, '2024-03-05', '07:08:09', x'0102')");
  // Row k = 2 leaves every selected column NULL.
  run("INSERT INTO gs_types (k) VALUES (2)");
  run("SELECT i, s, ti, tu, bo, mi, iu, big, b, f, d, n, c, v, tx, j, e, u, ts, z, y, dt, tm, bl FROM gs_types "
      "ORDER BY k");
  const std::vector<Expected> table = {
      {"i", SQL_INTEGER, int32_t{2147483647}, int32_t{0}},
      {"s", SQL_SMALLINT, int32_t{-5}, int32_t{0}},
      {"ti", SQL_TINYINT, int16_t{-100}, uint8_t{0}},
      {"tu", SQL_TINYINT, uint8_t{200}, uint8_t{0}},
      {"bo", SQL_TINYINT, uint8_t{1}, uint8_t{0}},
      {"mi", SQL_INTEGER, int32_t{8000000}, int32_t{0}},
      {"iu", SQL_INTEGER, String(u"4000000000"), int32_t{0}},  // beyond a Long: its decimal text
      {"big", SQL_BIGINT, String(u"9007199254740993"), String()},
      {"b", SQL_BIT, uint8_t{1}, uint8_t{0}},
      {"f", SQL_REAL, 1.5f, 0.0f},
      {"d", SQL_DOUBLE, 640349445.1225772, 0.0},
      {"n", SQL_DECIMAL, String(u"123.45"), String()},
      {"c", SQL_CHAR, String(u"ab"), String()},
      {"v", SQL_VARCHAR, String(u"abc"), String()},
      {"tx", SQL_LONGVARCHAR, String(u"日本語"), String()},
      {"j", SQL_LONGVARCHAR, String(u"{\"a\": 1}"), String()},
      {"e", SQL_CHAR, String(u"y"), String()},
      {"u", SQL_CHAR, String(u"123e4567-e89b-12d3-a456-426614174000"), String()},
      {"ts", SQL_TYPE_TIMESTAMP, dateOf(2024, 12, 31, 23, 59, 58), Empty{}},
      {"z", SQL_TYPE_TIMESTAMP, Empty{}, Empty{}},  // the zero date names no day
      {"y", SQL_SMALLINT, int32_t{2024}, int32_t{0}},
      {"dt", SQL_TYPE_DATE, Empty{}, Empty{}},
      {"tm", SQL_TYPE_TIME, Empty{}, Empty{}},
      {"bl", SQL_LONGVARBINARY, Empty{}, Empty{}},
  };
  // ti and tu share SQL_TINYINT but come in different kinds: 200 fits uint8_t, while -100 does not
  // and comes as int16_t; iu's 4000000000 passes int32_t's 2147483647 and comes as text, yet its
  // NULL still reads as int32_t 0.
  expectRow(table, false);
  ASSERT_EQ(db.FetSQL(1), 0);
  expectRow(table, true);
  run("DROP TABLE gs_types");
}

// MariaDB's driver takes and gives text in the character set of its data source's CHARSET=, utf8mb4
// unless it names another: in the EUC-JP code page, a data source with CHARSET=ujis.
TEST_F(GetSqlTest, MariaDbTextCrossesInItsDataSourcesCharacterSet) {
  MARLIX_REQUIRE_MARIADB();
  // The data source made here carries CHARSET=ujis, so its driver exchanges EUC-JP text with the
  // server.
  const String dsn = marlix::testing::mariaDsnFor("maria_ujis", "CHARSET=ujis\n");
  // The ANSI character set stays EUC-JP until eucJp goes out of scope at the end of the test.
  detail::ScopedAnsiCharset eucJp("EUC-JP");
  ASSERT_EQ(marlix::testing::connectTo(db, dsn), 0);
  // The alias 名前 checks that column names cross in the same character set as values.
  run("SELECT '日本語' AS 名前, HEX('日本') AS bytes");
  EXPECT_EQ(db.GetSQL(1, 1, 2), Variant(String(u"名前")));
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String(u"日本語")));
  // HEX gives eight hex digits for two characters, two bytes each, where UTF-8 would need three
  // bytes each and twelve digits.
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"C6FCCBDC")));  // the server got EUC-JP
}

TEST_F(GetSqlTest, LongAndMultibyteTextIsCutAtTheBytesTheBufferHolds) {
  String japanese;
  for (int i = 0; i < 127; ++i) japanese += u"語";  // 381 bytes in UTF-8
  // SQLite always runs; Postgres and MariaDB join only when their flags in privateOdbc() are set.
  std::vector<String> sources = {marlix::testing::kSqliteDsn};
  if (marlix::testing::privateOdbc().postgres) sources.push_back(marlix::testing::kPostgresDsn);
  if (marlix::testing::privateOdbc().mariadb) sources.push_back(marlix::testing::kMariaDsn);
  // Only SQLite gets a fresh database; on every source the loop drops the table before creating
  // it.
  marlix::testing::freshSqliteDatabase();
  for (const String& dsn : sources) {
    SCOPED_TRACE(marlix::testing::u8(dsn));
    ASSERT_EQ(marlix::testing::connectTo(db, dsn), 0);
    run("DROP TABLE IF EXISTS cut_texts");
    // a and b are wide enough for the whole values, so any cut below comes from the read, not from
    // the column; c holds an empty string.
    run("CREATE TABLE cut_texts (a VARCHAR(400), b VARCHAR(400), c VARCHAR(10))");
    run("INSERT INTO cut_texts VALUES ('" + std::string(300, 'x') + "', 'a" + marlix::testing::u8(japanese) + "', '')");
    run("SELECT a, b, c FROM cut_texts");
    // The 300 x's come back as 254, the most a read keeps of single-byte text.
    EXPECT_EQ(db.GetSQL(1, 1), Variant(String(254, u'x')));
    // 'a' and 84 characters make 253 bytes; the 254th byte starts a character that the cut
    // splits, and which is dropped.
    EXPECT_EQ(db.GetSQL(1, 2), Variant(u"a" + japanese.substr(0, 84)));
    EXPECT_EQ(db.GetSQL(1, 3), Variant(String()));
    // Columns is indexed by position from 1 here, and ValueLength keeps the byte length the driver
    // reported before the cut: 300 for a, and 1 + 381 = 382 for b.
    const auto& columns = detail::instanceOf(db).Cursors[1].Columns;
    EXPECT_EQ(columns[1].ValueLength, 300);
    EXPECT_EQ(columns[2].ValueLength, 382);
    // The empty string in c shows -1 rather than 0, while its value still reads as an empty
    // String.
    EXPECT_EQ(columns[3].ValueLength, -1);
    run("DROP TABLE cut_texts");
    // Each source is disconnected before the next one connects on the same object.
    db.Disconnect();
  }
}

TEST_F(GetSqlTest, NoValueIsEverAnEarlierColumns) {
  ASSERT_TRUE(connectSqlite(db));
  run("CREATE TABLE t (a DOUBLE, b DOUBLE, c TINYINT, d BIT, e INTEGER, f INTEGER)");
  run("INSERT INTO t VALUES (2.5, NULL, 7, NULL, 9, NULL)");
  run("SELECT a, b, c, d, e, f FROM t");
  // Each NULL comes right after a non-NULL column of the same kind, so a value left over from the
  // column before would read as 2.5, 7 or 9 instead of its kind's zero.
  EXPECT_EQ(db.GetSQL(1, 2), Variant(0.0));
  EXPECT_EQ(db.GetSQL(1, 4), Variant(uint8_t{0}));
  EXPECT_EQ(db.GetSQL(1, 6), Variant(int32_t{0}));
}

TEST_F(GetSqlTest, TimestampThatNamesNoDateIsEmptyAndTheRowGoesOn) {
  ASSERT_TRUE(connectSqlite(db));
  run("CREATE TABLE t (a INTEGER, ts TIMESTAMP, b VARCHAR(5), ok TIMESTAMP)");
  // Month 00 names no date, so ts must come back Empty while a, b and the valid timestamp ok still
  // read.
  run("INSERT INTO t VALUES (1, '2024-00-05 07:08:09', 'x', '2024-12-31 23:59:58.999')");
  marlix::testing::FaultTable faults;
  // From here on the fault table counts the driver calls made through db.
  faults.attach(db);
  run("SELECT a, ts, b, ok FROM t");
  // Column 2 is read first, and its bad date does not stop the reads of the other three columns.
  EXPECT_EQ(db.GetSQL(1, 2), Variant(Empty{}));
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{1}));
  EXPECT_EQ(db.GetSQL(1, 3), Variant(String(u"x")));
  // ok's .999 is dropped, giving 23:59:58.
  EXPECT_EQ(db.GetSQL(1, 4), dateOf(2024, 12, 31, 23, 59, 58));
  EXPECT_EQ(faults.calls(Fn::SQLGetData), 4);  // read once, then cached
}

TEST_F(GetSqlTest, EachRowIsReadOnceWithOneCallPerColumn) {
  ASSERT_TRUE(connectSqlite(db));
  run("CREATE TABLE t (a INTEGER, b VARCHAR(5), c DOUBLE)");
  run("INSERT INTO t VALUES (1, 'one', 1.0)");
  run("INSERT INTO t VALUES (2, 'two', 2.0)");
  marlix::testing::FaultTable faults;
  faults.attach(db);
  run("SELECT a, b, c FROM t ORDER BY a");
  std::vector<SQLUSMALLINT> order;
  // The hook is set after the select ran, yet records the first row's reads below, so values are
  // read on the first GetSQL and not by SetSQL.
  faults.hooks.SQLGetData = [&](SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT t, SQLPOINTER p, SQLLEN l, SQLLEN* i) {
    order.push_back(n);
    return detail::realOdbcApi().SQLGetData(s, n, t, p, l, i);
  };
  // Asking for column 3's type first still reads columns 1, 2 and 3 in order, which the recorded
  // order {1, 2, 3} confirms; the later value requests add no calls.
  EXPECT_EQ(db.GetSQL(1, 3, 1), Variant(int16_t{SQL_DOUBLE}));  // a type request reads the whole row too
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"one")));
  // Position 4 is past the three columns and makes no driver call.
  EXPECT_EQ(db.GetSQL(1, 4), Variant(Empty{}));  // past the last column
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{1}));
  EXPECT_EQ(db.GetSQL(1, 3), Variant(1.0));
  EXPECT_EQ(order, (std::vector<SQLUSMALLINT>{1, 2, 3}));

  // Each new row costs one call per column: 3 more, 6 in all, though only two values are asked
  // for.
  ASSERT_EQ(db.FetSQL(1), 0);
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"two")));
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{2}));
  EXPECT_EQ(order.size(), 6u);

  // At the end of the rows the last row's values stay.
  EXPECT_EQ(db.FetSQL(1), -1);
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"two")));
  EXPECT_EQ(order.size(), 6u);

  // A new statement on the cursor reads again.
  run("SELECT b FROM t ORDER BY a");
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String(u"one")));
  // The new result has one column, so its first read adds one call, 7 in all.
  EXPECT_EQ(order.size(), 7u);
}

// SQLite keeps whatever it is given and its driver wraps it into a narrower C type without a
// warning. A value comes in its column's kind when it fits, else in the nearest kind that holds it.
TEST_F(GetSqlTest, IntegersBeyondTheirColumnsTypeComeInAKindThatHoldsThem) {
  ASSERT_TRUE(connectSqlite(db));
  // One row for the t TINYINT, s SMALLINT and i INTEGER columns, and the Variant each must read
  // as.
  struct Case {
    const char* row;
    Variant tinyint, smallint, integer;
  } cases[] = {
      {"255, 32767, 2147483647", uint8_t{255}, int32_t{32767}, int32_t{2147483647}},
      {"0, -32768, -2147483648", uint8_t{0}, int32_t{-32768}, int32_t{INT32_MIN}},
      {"-5, 70000, 5000000000", int16_t{-5}, int32_t{70000}, String(u"5000000000")},
      {"256, -70000, -5000000000", int16_t{256}, int32_t{-70000}, String(u"-5000000000")},
      {"40000, 3000000000, 9223372036854775807", int32_t{40000}, String(u"3000000000"), String(u"9223372036854775807")},
      {"-3000000000, 1, 1", String(u"-3000000000"), int32_t{1}, int32_t{1}},
  };
  // Through the cases: TINYINT 255 and 0 fit uint8_t, -5 and 256 need int16_t, 40000 needs int32_t
  // and -3000000000 only text; SMALLINT values come as int32_t, even 32767, until 3000000000
  // passes int32_t; INTEGER 5000000000 and 9223372036854775807 come as text.
  for (const Case& c : cases) {
    // The table is dropped and created again for each case, so every case reads a table of exactly
    // one row.
    run("DROP TABLE IF EXISTS wide");
    run("CREATE TABLE wide (t TINYINT, s SMALLINT, i INTEGER)");
    run(std::string("INSERT INTO wide VALUES (") + c.row + ")");
    run("SELECT t, s, i FROM wide");
    EXPECT_EQ(db.GetSQL(1, 1), c.tinyint) << c.row;
    EXPECT_EQ(db.GetSQL(1, 2), c.smallint) << c.row;
    EXPECT_EQ(db.GetSQL(1, 3), c.integer) << c.row;
  }
}

// No row, no value: after an empty result, and at the end of the rows when the last row was never
// read. A last row that was read keeps its values; types and names are answered throughout.
TEST_F(GetSqlTest, WithoutARowThereIsNoValue) {
  ASSERT_TRUE(connectSqlite(db));
  run("CREATE TABLE few (n INTEGER, s VARCHAR(10), r DOUBLE)");
  // The table is empty, so the select has no row: values are Empty, but names and type codes are
  // still answered.
  run("SELECT n, s, r FROM few");
  for (int32_t position : {1, 2, 3}) {
    EXPECT_EQ(db.GetSQL(1, position), Variant(Empty{})) << position;
    EXPECT_EQ(db.GetSQL(1, position, 2), Variant(String(position == 1 ? u"n" : position == 2 ? u"s" : u"r")));
  }
  EXPECT_EQ(db.GetSQL(1, 1, 1), Variant(int16_t{SQL_INTEGER}));
  run("INSERT INTO few VALUES (1, 'one', 1.5), (2, 'two', 2.5)");
  run("SELECT n, s, r FROM few ORDER BY n");
  ASSERT_EQ(db.FetSQL(1), 0);  // row 2, never read
  ASSERT_EQ(db.FetSQL(1), -1);
  EXPECT_EQ(db.GetSQL(1, 2), Variant(Empty{})) << "the row after the end was never read";
  // Running the select again starts over; this time row 2 is read before the end is reached.
  run("SELECT n, s, r FROM few ORDER BY n");
  ASSERT_EQ(db.FetSQL(1), 0);
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"two")));
  ASSERT_EQ(db.FetSQL(1), -1);
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"two"))) << "the last row read keeps its values";
  EXPECT_EQ(db.GetSQL(1, 3), Variant(2.5));
}

TEST_F(GetSqlTest, CursorNumbersPositionsAndOptionsOutsideTheirRangeGiveEmpty) {
  ASSERT_TRUE(connectSqlite(db));
  run("SELECT 42 AS answer");
  // Cursors 0, 6 and -1 give Empty, and so does cursor 2, which has had no statement.
  for (int32_t cursor : {0, 6, -1, 2}) EXPECT_EQ(db.GetSQL(cursor, 1), Variant(Empty{})) << cursor;
  EXPECT_EQ(db.GetSQL(1, 0), Variant(Empty{}));
  // At position 0 the answer keeps its option's kind: a type code of 0 and an empty name, where
  // the value is Empty.
  EXPECT_EQ(db.GetSQL(1, 0, 1), Variant(int16_t{0}));
  EXPECT_EQ(db.GetSQL(1, 0, 2), Variant(String()));
  // Position 2 is past the single column, and there every option, names and types included, gives
  // Empty, unlike position 0.
  for (int16_t option : {0, 1, 2, 7}) EXPECT_EQ(db.GetSQL(1, 2, option), Variant(Empty{})) << option;
  EXPECT_EQ(db.GetSQL(1, -1), Variant(Empty{}));
  EXPECT_EQ(db.GetSQL(1, 1, 2), Variant(String(u"answer")));
  EXPECT_EQ(db.GetSQL(1, 1, -3), Variant(String(u"42")));  // a select-list expression: VARCHAR text
  // COMMIT on cursor 1 replaces its select, so the earlier 42 can no longer be read.
  ASSERT_EQ(db.SetSQL(1, u"COMMIT"), 0);
  EXPECT_EQ(db.GetSQL(1, 1), Variant(Empty{}));  // released
}

// What the drivers here never report, shown through the fault table: SQL_NO_TOTAL, a failing
// read, GUID bytes and double-byte text in a double-byte character set.
TEST_F(GetSqlTest, DriverAnswersNoRealDriverGivesOnDemand) {
  ASSERT_TRUE(connectSqlite(db));
  marlix::testing::FaultTable faults;
  faults.attach(db);
  // The hooked description gives column n the type types[n - 1], which decides how GetSQL converts
  // what the data hook hands back for that column.
  const std::vector<int16_t> types = {SQL_VARCHAR, SQL_INTEGER, SQL_GUID, SQL_GUID, SQL_CHAR, SQL_GUID};
  // Every column is described with the name c, size 10, no decimal digits and nullable, whatever
  // the query said.
  faults.hooks.SQLDescribeCol = [&](SQLHSTMT, SQLUSMALLINT n, SQLCHAR* name, SQLSMALLINT, SQLSMALLINT* length,
                                    SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    std::strcpy(reinterpret_cast<char*>(name), "c");
    *length = 1;
    *type = types[n - 1];
    *size = 10;
    *digits = 0;
    *nullable = SQL_NULLABLE;
    return SQLRETURN(SQL_SUCCESS);
  };
  // Encoded with an explicit EUC-JP codec, so the bytes do not depend on the character set in
  // force at this line.
  const std::string eucjp = detail::AnsiCodec("EUC-JP").encode(u"日本語");
  // Replaces the driver's data reads: column n's case below sets the bytes, indicator and return
  // code; the C type asked for and the buffer length are ignored.
  faults.hooks.SQLGetData = [&](SQLHSTMT, SQLUSMALLINT n, SQLSMALLINT, SQLPOINTER target, SQLLEN, SQLLEN* indicator) {
    static const unsigned char guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                           1,    2,    3,    4,    5,    6,    7,    8};
    switch (n) {
      // With SQL_NO_TOTAL the length is unknown, and the partial text is not kept: the value reads
      // as an empty String.
      case 1: std::strcpy(static_cast<char*>(target), "partial"); *indicator = SQL_NO_TOTAL; return SQLRETURN(SQL_SUCCESS_WITH_INFO);
      // A failed read on the INTEGER column reads as int32_t 0, the same as an INTEGER NULL.
      case 2: return SQLRETURN(SQL_ERROR);
      case 3: std::memcpy(target, guid, 16); *indicator = 16; return SQLRETURN(SQL_SUCCESS);
      case 4: *indicator = 16; return SQLRETURN(SQL_SUCCESS);  // all-zero GUID
      // The indicator of 5 covers the first two characters, two bytes each, and one byte of the
      // third, which reads back as U+FFFD.
      case 5: std::memcpy(target, eucjp.c_str(), eucjp.size() + 1); *indicator = 5; return SQLRETURN(SQL_SUCCESS);
      // Column 6 reports SQL_NULL_DATA, and a NULL in an SQL_GUID column reads as Empty.
      default: *indicator = SQL_NULL_DATA; return SQLRETURN(SQL_SUCCESS);
    }
  };
  // Decoding column 5 uses the ANSI character set, EUC-JP for the rest of the test.
  detail::ScopedAnsiCharset charset("EUC-JP");
  // Six constants give six columns; the hooks decide what each one describes and reads.
  run("SELECT 1, 2, 3, 4, 5, 6");
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String()));
  EXPECT_EQ(db.GetSQL(1, 2), Variant(int32_t{0}));
  EXPECT_EQ(db.GetSQL(1, 3), Variant(String(u"{12345678-9ABC-DEF0-0102-030405060708}")));
  EXPECT_EQ(db.GetSQL(1, 4), Variant(String(u"{00000000-0000-0000-0000-000000000000}")));
  EXPECT_EQ(db.GetSQL(1, 5), Variant(String(u"日本\uFFFD")));
  EXPECT_EQ(db.GetSQL(1, 6), Variant(Empty{}));  // a NULL GUID
}
