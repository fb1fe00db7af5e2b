// Connect with a connection string on each driver: connected as with a data source (auto-commit
// off, the cursor behaviours in slot 0), a refused login with the driver's report and no password
// in the log or the slot, an unknown driver, and a password that needs braces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/instance.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;

namespace {

struct Target {
  const char* name;
  String connection;  // without a login
};

std::vector<Target> targets() {
  const PrivateOdbc& odbc = privateOdbc();
  std::vector<Target> all = {{"SQLite3", u16("Driver=SQLite3;Database=" + odbc.sqliteDatabase.string())}};
  if (odbc.postgres)
    all.push_back({"psqlODBC", u16("Driver={PostgreSQL ANSI};Servername=" + odbc.postgresSocket +
                                   ";Port=" + odbc.postgresPort + ";Database=marlix")});
  if (odbc.mariadb) all.push_back({"MariaDB", u16("DRIVER=MariaDB;SOCKET=" + odbc.mariadbSocket + ";DATABASE=marlix")});
  return all;
}

class ConnectionStringTest : public SqliteTest {};

TEST_F(ConnectionStringTest, ConnectsAsADataSourceDoes) {
  for (const Target& target : targets()) {
    SCOPED_TRACE(target.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    String user = kPostgresUser, password = kPostgresPassword;
    ASSERT_EQ(db.Connect(target.connection, user, password), 0) << u8(std::get<String>(db.SeeSQL(0, 3)));
    EXPECT_EQ(faults.calls(Fn::SQLConnect), 0);
    EXPECT_EQ(faults.calls(Fn::SQLDriverConnect), 1);
    EXPECT_EQ(user, kPostgresUser);
    EXPECT_EQ(db.SeeSQL(0, 4), Variant(int16_t{2}));
    EXPECT_EQ(db.SeeSQL(0, 5), Variant(int16_t{2}));
    SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
    detail::realOdbcApi().SQLGetConnectAttr(detail::instanceOf(db).ConnectionHandle, SQL_ATTR_AUTOCOMMIT,
                                            &autocommit, sizeof autocommit, nullptr);
    EXPECT_EQ(autocommit, SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(scalar(db, u"SELECT 40 + 2"), u"42");
    EXPECT_EQ(db.Disconnect(), Variant(Empty{}));
    EXPECT_EQ(log.text().find("marlix;"), std::string::npos) << "the login is in no log entry";
  }
}

// A refused login: -1 with the driver's report in slot 0; the password, in the log or the slot, only
// where the driver's own message repeats it (none of these drivers does).
TEST_F(ConnectionStringTest, WrongPasswordIsTheDriversRefusal) {
  const String secret = u"not-the-S3cret";
  for (const Target& target : targets()) {
    if (std::string(target.name) == "SQLite3") continue;  // it takes no login
    SCOPED_TRACE(target.name);
    WatchedObject watched;
    auto& [faults, db, log] = watched;
    EXPECT_EQ(db.Connect(target.connection, String(kPostgresUser), secret), -1);
    const String message = std::get<String>(db.SeeSQL(0, 3));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find(secret), String::npos) << u8(message);
    EXPECT_EQ(log.text().find(u8(secret)), std::string::npos) << log.text();
    EXPECT_NE(std::get<String>(db.SeeSQL(0, 2)), u"") << "the driver's SQLSTATE";
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_DBC), 0);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);
  }
}

TEST_F(ConnectionStringTest, UnknownDriverIsTheDriverManagersRefusal) {
  ODBC db;
  EXPECT_EQ(db.Connect(u"Driver=No Such Driver;Database=x"), -1);
  // unixODBC takes an unregistered driver name for a library's path.
  EXPECT_EQ(db.SeeSQL(0, 2), Variant(String(u"01000")));
  EXPECT_EQ(db.SeeSQL(0, 3), Variant(String(u"[unixODBC][Driver Manager]Can't open lib 'No Such Driver' : file not found")));
  EXPECT_EQ(db.SetSQL(1, u"SELECT 1"), -1) << "not connected";
}

// A user name or password holding ";" or "}" goes in braces, with "}" doubled; the servers have a
// user whose password holds both.
TEST_F(ConnectionStringTest, LoginInBraces) {
  WatchedObject watched;
  auto& [faults, db, log] = watched;
  std::string sent;
  faults.hooks.SQLDriverConnect = [&](SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                      SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    sent = reinterpret_cast<const char*>(in);
    EXPECT_EQ(completion, SQL_DRIVER_NOPROMPT);
    return detail::realOdbcApi().SQLDriverConnect(dbc, window, in, inLength, out, outMax, outLength, completion);
  };
  const String sqlite = targets()[0].connection;
  EXPECT_EQ(db.Connect(sqlite + u";", String(u"a}b"), String(u"p;w}d{x")), 0);
  EXPECT_EQ(sent, u8(sqlite) + ";UID={a}}b};PWD={p;w}}d{x}");
  db.Disconnect();
  EXPECT_EQ(db.Connect(sqlite, String(u"plain"), String()), 0);
  EXPECT_EQ(sent, u8(sqlite) + ";UID=plain") << "an empty password is not added";
  db.Disconnect();
  faults.hooks.SQLDriverConnect = nullptr;

  for (const Target& target : targets()) {
    if (std::string(target.name) == "SQLite3") continue;
    SCOPED_TRACE(target.name);
    ODBC braced;
    ASSERT_EQ(braced.Connect(target.connection, String(u"marlix_braces"), String(u"p;w}d{x")), 0)
        << u8(std::get<String>(braced.SeeSQL(0, 3)));
    EXPECT_EQ(scalar(braced, u"SELECT 1"), u"1");
  }
}

}  // namespace
