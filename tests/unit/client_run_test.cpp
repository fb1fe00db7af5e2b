// A client's whole run on a real data source, SQLite, PostgreSQL and MariaDB alike: connect, define, insert,
// commit, query and walk the rows, roll back, disconnect; the debug log checked byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/instance.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

// The log entries of statement execution, with the line end that the log adds to every entry.
std::string plainEntry(const std::string& text) { return "ZadorizadEDAZ:(SetSQL):" + text + "\r\n"; }
std::string handleEntry(SQLHSTMT handle, const std::string& text) {
  return "ZadorizadEDAZ:(SetSQL)[" + decimal(handle) + "]:" + text + "\r\n";
}
std::string released(SQLHSTMT handle) {
  return plainEntry("カーソル(" + decimal(handle) + ")を使用しているので解放します。\r\n") +
         plainEntry("カーソル(" + decimal(handle) + ")を初期化します。\r\n");
}
std::string queried(SQLHSTMT handle, const std::string& text) {
  return handleEntry(handle, "ステートメントハンドルを取得しました。\r\n") +
         handleEntry(handle, "ステートメント「" + text + "」を解析しました。") +
         handleEntry(handle, "ステートメントを発行しました。");
}

class ClientRun : public ::testing::TestWithParam<const char16_t*> {
 protected:
  void SetUp() override {
    if (dsn() == kPostgresDsn) {
      MARLIX_REQUIRE_POSTGRES();
    } else if (dsn() == kMariaDsn) {
      MARLIX_REQUIRE_MARIADB();
    } else {
      freshSqliteDatabase();
    }
  }
  String dsn() const { return GetParam(); }
  int16_t connect(ODBC& db) const { return connectTo(db, dsn()); }

  // Reads one value through a second connection and ends its transaction at once, so that an
  // SQLite reader holds no lock afterwards.
  String observe(const String& query) {
    ODBC observer;
    EXPECT_EQ(connect(observer), 0);
    String value = scalar(observer, query);
    observer.SetSQL(5, u"ROLLBACK");
    return value;
  }

  SQLHSTMT handleOf(ODBC& db, int cursor) { return detail::instanceOf(db).Cursors[cursor].Handle; }
};

TEST_P(ClientRun, DefineInsertCommitQueryWalkRollBackAndDisconnect) {
  LogFile log;
  std::string expected = LogFile::kBanner;
  {
    ODBC db;
    log.attach(db);
    ASSERT_EQ(connect(db), 0);

    ASSERT_EQ(db.SetSQL(1, u"DROP TABLE IF EXISTS run_items"), 0);
    ASSERT_EQ(db.SetSQL(1, u"CREATE TABLE run_items(id INTEGER, name VARCHAR(20))"), 0);
    for (const char16_t* insert : {u"INSERT INTO run_items VALUES(1, 'one')", u"INSERT INTO run_items VALUES(2, 'two')",
                                   u"INSERT INTO run_items VALUES(3, 'three')"})
      ASSERT_EQ(db.SetSQL(1, insert), 0);
    ASSERT_EQ(db.SetSQL(1, u"  COMMIT  "), 0);
    expected += plainEntry("コミットを発行しました。");
    EXPECT_EQ(detail::instanceOf(db).Cursors[1].InUse, 0);

    // A query opens the cursor on its first row; FetSQL walks to the end and stays there.
    ASSERT_EQ(db.SetSQL(2, u"   select id, name from run_items order by id   "), 0);
    SQLHSTMT first = handleOf(db, 2);
    expected += queried(first, "select id, name from run_items order by id");
    EXPECT_EQ(statusOf(db, 2), SlotStatus{});
    EXPECT_EQ(db.FetSQL(2), 0);
    EXPECT_EQ(db.FetSQL(2), 0);
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(db.FetSQL(2), -1);
      EXPECT_EQ(statusOf(db, 2), (SlotStatus{100, u"ZadorizadEDAZ", u"", u"指定したカーソルにレコードがありません。"}));
    }

    // A new query on the same cursor closes the old result set first; a query on a new line is a
    // query, sent and logged with its line break.
    ASSERT_EQ(db.SetSQL(2, u"\r\nSELECT name FROM run_items WHERE id = 2"), 0);
    SQLHSTMT second = handleOf(db, 2);
    expected += released(first) + queried(second, "\r\nSELECT name FROM run_items WHERE id = 2");
    EXPECT_EQ(statusOf(db, 2), SlotStatus{}) << "the release cleared the end-of-rows status";
    EXPECT_EQ(scalar(db, u"SELECT name FROM run_items WHERE id = 2", 3), u"two");
    SQLHSTMT third = handleOf(db, 3);
    expected += queried(third, "SELECT name FROM run_items WHERE id = 2");

    // Uncommitted work, undone by a rollback text, which first releases every open cursor in order.
    ASSERT_EQ(db.SetSQL(1, u"INSERT INTO run_items VALUES(4, 'four')"), 0);
    ASSERT_EQ(db.SetSQL(4, u"DELETE FROM run_items WHERE id = 1"), 0);
    ASSERT_EQ(db.SetSQL(5, u"rollback"), 0);
    expected += released(second) + released(third) + plainEntry("ロールバックを発行しました。");
    for (int cursor = 1; cursor <= 5; ++cursor) EXPECT_EQ(detail::instanceOf(db).Cursors[cursor].InUse, 0);
    EXPECT_EQ(db.SetSQL(1, u"SELECT id FROM run_items WHERE id = 4"), 0);
    SQLHSTMT fourth = handleOf(db, 1);
    expected += queried(fourth, "SELECT id FROM run_items WHERE id = 4");
    EXPECT_EQ(statusOf(db, 1), (SlotStatus{100, u"ZadorizadEDAZ", u"", u"レコードがありません。"}));
    EXPECT_EQ(scalar(db, u"SELECT count(*) FROM run_items"), u"3");
    SQLHSTMT fifth = handleOf(db, 5);
    expected += queried(fifth, "SELECT count(*) FROM run_items");
    ASSERT_EQ(db.SetSQL(2, u"ROLLBACK"), 0);
    expected += released(fourth) + released(fifth) + plainEntry("ロールバックを発行しました。");

    // Five cursors open at once; a commit run on one of them releases all five in order.
    SQLHSTMT open[6] = {};
    for (int cursor = 1; cursor <= 5; ++cursor) {
      ASSERT_EQ(db.SetSQL(cursor, u"SELECT id FROM run_items WHERE id >= " + u16(std::to_string(cursor % 3))), 0);
      open[cursor] = handleOf(db, cursor);
      expected += queried(open[cursor], "SELECT id FROM run_items WHERE id >= " + std::to_string(cursor % 3));
    }
    ASSERT_EQ(db.SetSQL(3, u"commit work"), 0);
    for (int cursor = 1; cursor <= 5; ++cursor) expected += released(open[cursor]);
    expected += plainEntry("コミットを発行しました。");

    // Not committed, then gone with the disconnection.
    ASSERT_EQ(db.SetSQL(1, u"INSERT INTO run_items VALUES(5, 'five')"), 0);
    EXPECT_EQ(db.Disconnect(), Variant(Empty{}));
    EXPECT_EQ(detail::instanceOf(db).Cursors[0].InUse, 0);
  }
  EXPECT_EQ(observe(u"SELECT count(*) FROM run_items"), u"3");
  EXPECT_EQ(observe(u"SELECT count(*) FROM run_items WHERE id IN (4, 5)"), u"0");
  EXPECT_EQ(log.text(), expected);
}

TEST_P(ClientRun, StatementsRunInOneTransactionUntilCommitted) {
  ODBC db;
  ASSERT_EQ(connect(db), 0);
  ASSERT_EQ(db.SetSQL(1, u"DROP TABLE IF EXISTS run_pending"), 0);
  ASSERT_EQ(db.SetSQL(1, u"CREATE TABLE run_pending(id INTEGER)"), 0);
  ASSERT_EQ(db.SetSQL(1, u"COMMIT"), 0);
  ASSERT_EQ(db.SetSQL(1, u"INSERT INTO run_pending VALUES(1)"), 0);
  EXPECT_EQ(observe(u"SELECT count(*) FROM run_pending"), u"0") << "auto-commit is off";
  ASSERT_EQ(db.SetSQL(1, u"COMMIT"), 0);
  EXPECT_EQ(observe(u"SELECT count(*) FROM run_pending"), u"1");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ClientRun, ::testing::Values(kSqliteDsn, kPostgresDsn, kMariaDsn),
                         [](const auto& info) {
                           return info.param == kSqliteDsn ? "SQLite" : info.param == kPostgresDsn ? "PostgreSQL" : "MariaDB";
                         });

}  // namespace
