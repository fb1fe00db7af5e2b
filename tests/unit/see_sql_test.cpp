// SeeSQL: the field a mode selects, as the VARIANT kind the mode gives.
#include <gtest/gtest.h>

#include <sqlext.h>

#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

// These are the VARTYPE codes of a 16-bit integer and of a string.
constexpr uint16_t kInteger = 2, kString = 8;

// Before any call, the integer modes (0, 4, 5) give 0 and the text modes (1–3) give an empty
// string.
TEST(SeeSql, NewObjectAnswersZeroAndEmptyStrings) {
  ODBC db;
  for (int32_t cursor = 0; cursor <= 5; ++cursor) {
    for (int16_t mode : {0, 4, 5}) EXPECT_EQ(db.SeeSQL(cursor, mode), Variant(int16_t{0}));
    for (int16_t mode : {1, 2, 3}) EXPECT_EQ(db.SeeSQL(cursor, mode), Variant(String())) << "never Empty";
  }
}

// A cursor number outside 0–5 gives −1 in every mode, including modes that are themselves out of
// range.
TEST(SeeSql, CursorNumberOutOfRangeIsMinusOneInEveryMode) {
  ODBC db;
  for (int32_t cursor : {-1, 6})
    for (int16_t mode = -1; mode <= 6; ++mode) EXPECT_EQ(db.SeeSQL(cursor, mode), Variant(int16_t{-1})) << cursor << mode;
}

TEST(SeeSql, ModeSelectsTheFieldAndItsKind) {
  freshSqliteDatabase();
  ODBC db;
  // The failed Connect leaves its report in slot 0. The successful Connect that follows does not
  // clear it, so the connection column still shows the failure.
  ASSERT_EQ(db.Connect(u"marlix_no_such_source"), -1);
  ASSERT_EQ(db.Connect(kSqliteDsn), 0);
  const String message = u"[unixODBC][Driver Manager]Data source name not found and no default driver specified";
  struct Case {
    int16_t mode;
    Variant connection, statement;
  } cases[] = {
      {0, int16_t{0}, int16_t{1}},
      {1, String(u"ZadorizadEDAZ:Connect"), String(u"ZadorizadEDAZ:SetSQL")},
      {2, String(u"IM002"), String(u"HY000")},
      {3, message, String(u"[SQLite]no such table: missing (1)")},
      {4, int16_t{SQL_CB_PRESERVE}, int16_t{0}},
      {5, int16_t{SQL_CB_PRESERVE}, int16_t{0}},
      {6, int16_t{0}, int16_t{1}},
      {-2, int16_t{0}, int16_t{1}},
  };
  ASSERT_EQ(db.SetSQL(2, u"SELECT * FROM missing"), -1);
  // Every case is read twice, to show that reading a field does not change it.
  for (int reading = 0; reading < 2; ++reading) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.mode);
      EXPECT_EQ(db.SeeSQL(0, c.mode), c.connection);
      EXPECT_EQ(db.SeeSQL(2, c.mode), c.statement);
      EXPECT_EQ(vartype(db.SeeSQL(2, c.mode)), c.mode >= 1 && c.mode <= 3 ? kString : kInteger);
    }
  }
  EXPECT_EQ(db.SeeSQL(2), db.SeeSQL(2, 0)) << "mode left out";
}

}  // namespace
