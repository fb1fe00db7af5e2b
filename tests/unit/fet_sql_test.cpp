// FetSQL: advancing an open query cursor, its end, a cursor that is not open and a fetch that fails.
#include <gtest/gtest.h>

#include <string>

#include "core/instance.h"
#include "odbcapi/runtime_failure.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

const SlotStatus kNotOpen{100, u"ZadorizadEDAZ:FetSQL", u"", u"指定したカーソルを使用していません。"};

detail::CursorSlot& slotOf(ODBC& db, int cursor) { return detail::instanceOf(db).Cursors[cursor]; }

class FetSqlTest : public SqliteTest {
 protected:
  void connectWithTwoRows(ODBC& db) {
    ASSERT_TRUE(connectSqlite(db, {u"CREATE TABLE pairs(id INTEGER)", u"INSERT INTO pairs VALUES(1), (2)"}));
  }
};

// Nothing moves without a connection or a cursor of that number: -1 (a loop "while FetSQL is 0"
// ends), and nothing is recorded.
TEST_F(FetSqlTest, WithoutAConnectionOrOutOfRangeNothingMovesAndNothingIsRecorded) {
  ODBC db;
  EXPECT_EQ(db.FetSQL(1), -1);
  EXPECT_EQ(statusOf(db, 1), SlotStatus{});
  connectWithTwoRows(db);
  for (int32_t cursor : {0, 6, -1}) EXPECT_EQ(db.FetSQL(cursor), -1) << cursor;
  for (int cursor = 0; cursor <= 5; ++cursor) EXPECT_EQ(statusOf(db, cursor), SlotStatus{}) << cursor;
  ASSERT_EQ(db.SetSQL(1, u"SELECT id FROM pairs"), 0);
  db.Disconnect();
  EXPECT_EQ(db.FetSQL(1), -1) << "after Disconnect";
}

TEST_F(FetSqlTest, CursorThatIsNotOpenSaysSo) {
  ODBC db;
  connectWithTwoRows(db);
  EXPECT_EQ(db.FetSQL(3), -1) << "never used";
  EXPECT_EQ(statusOf(db, 3), kNotOpen);
  // An other statement and a commit leave their cursor numbers free.
  ASSERT_EQ(db.SetSQL(4, u"SELECT id FROM pairs"), 0);
  ASSERT_EQ(db.SetSQL(4, u"DELETE FROM pairs WHERE id = 2"), 0);
  EXPECT_EQ(db.FetSQL(4), -1);
  EXPECT_EQ(statusOf(db, 4), kNotOpen);
  ASSERT_EQ(db.SetSQL(5, u"SELECT id FROM pairs"), 0);
  ASSERT_EQ(db.SetSQL(5, u"COMMIT"), 0);
  EXPECT_EQ(db.FetSQL(5), -1);
  EXPECT_EQ(statusOf(db, 5), kNotOpen);
}

TEST_F(FetSqlTest, AdvancesUntilTheEndAndKeepsTheLastRowsValues) {
  ODBC db;
  connectWithTwoRows(db);
  ASSERT_EQ(db.SetSQL(2, u"SELECT FROM WHERE"), -1);  // a status that later successes keep
  const SlotStatus failed = statusOf(db, 2);
  ASSERT_EQ(db.SetSQL(2, u"SELECT id FROM pairs ORDER BY id"), 0);
  detail::CursorSlot& slot = slotOf(db, 2);
  const SQLHSTMT handle = slot.Handle;
  slot.ValuesCached = -1;  // as after reading the first row
  EXPECT_EQ(db.FetSQL(2), 0);
  EXPECT_EQ(slot.ValuesCached, 0) << "the second row is still to be read";
  EXPECT_EQ(statusOf(db, 2), failed);
  slot.ValuesCached = -1;
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(db.FetSQL(2), -1);
    EXPECT_EQ(statusOf(db, 2), (SlotStatus{100, u"ZadorizadEDAZ", failed.state, u"指定したカーソルにレコードがありません。"}));
    EXPECT_EQ(slot.ValuesCached, -1) << "the last row's values stay readable";
    EXPECT_EQ(slot.InUse, 1);
    EXPECT_EQ(slot.Handle, handle);
  }
}

TEST_F(FetSqlTest, FetchErrorIsReportedAndTheCursorStaysOpen) {
  MARLIX_REQUIRE_POSTGRES();
  ODBC db;
  LogFile log;
  log.attach(db);
  // The driver reads one row at a time here, so the second row's error reaches the fetch of that row.
  ASSERT_EQ(connectPostgres(db, postgresRowByRowDsn()), 0);
  ASSERT_EQ(db.SetSQL(1, u"SELECT 1 / (n - 2) FROM generate_series(1, 3) AS n"), 0);
  const SQLHSTMT handle = slotOf(db, 1).Handle;
  const std::string before = log.text();

  EXPECT_EQ(db.FetSQL(1), -1);
  const std::string message = "ERROR: division by zero;\nError while fetching the next result";
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{1, u"ZadorizadEDAZ:FetSQL", u"22012", u16(message)}));
  EXPECT_EQ(log.text(), before + "ZadorizadEDAZ:(FetSQL)[1]:ODBCステートメントハンドルのエラー詳細は「" + message + "」です。\r\n");
  EXPECT_EQ(slotOf(db, 1).InUse, 1);
  EXPECT_EQ(slotOf(db, 1).Handle, handle);
  EXPECT_EQ(db.FetSQL(1), -1);
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{100, u"ZadorizadEDAZ", u"22012", u"指定したカーソルにレコードがありません。"}));
}

// MariaDB's driver reads the whole result when the query runs: an error in a later row fails the
// query itself, and there is no cursor to fetch from.
TEST_F(FetSqlTest, MariaDbReportsALaterRowsErrorAtTheQuery) {
  MARLIX_REQUIRE_MARIADB();
  ODBC db;
  ASSERT_EQ(connectMaria(db), 0);
  // Rows 1 and 2 are NULL; row 3's subquery has two rows.
  EXPECT_EQ(db.SetSQL(1, u"SELECT (SELECT 1 FROM seq_1_to_2 WHERE s.seq > 2) FROM seq_1_to_3 AS s"), -1);
  const String message = u16(mariaPrefix() + "Subquery returns more than 1 row");
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{1242, u"ZadorizadEDAZ:SetSQL", u"21000", message}));
  EXPECT_EQ(slotOf(db, 1).InUse, 0);
  EXPECT_EQ(db.FetSQL(1), -1);
  EXPECT_EQ(statusOf(db, 1), (SlotStatus{kNotOpen.code, kNotOpen.source, u"21000", kNotOpen.message}))
      << "the query's SQLSTATE stays";
}

TEST_F(FetSqlTest, RunTimeFailureIsRecordedAndTheCursorStaysOpen) {
  FaultTable faults;
  ODBC db;
  faults.attach(db);
  connectWithTwoRows(db);
  ASSERT_EQ(db.SetSQL(1, u"SELECT id FROM pairs"), 0);
  faults.hooks.SQLFetch = [](SQLHSTMT) -> SQLRETURN { throw std::bad_alloc(); };
  EXPECT_EQ(db.FetSQL(1), -1);
  const SlotStatus status = statusOf(db, 1);
  EXPECT_EQ(status.code, detail::kOutOfMemory);
  EXPECT_EQ(status.source, u"ZadorizadEDAZ");
  EXPECT_EQ(slotOf(db, 1).InUse, 1);
}

}  // namespace
