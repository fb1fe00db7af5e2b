// Helpers for tests that work on live connections: the status of a slot in one value, the fixture
// of tests on the SQLite test database, connecting to the test databases, reading one value of a
// query without the component's value retrieval, and a debug log in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "marlix/odbc.h"
#include "support/fault_table.h"
#include "support/odbc_environment.h"

namespace marlix::testing {

// StatusCode, ErrorSource, SqlState and ErrorMessage of a slot, read through SeeSQL.
struct SlotStatus {
  int16_t code = 0;
  String source;
  String state;
  String message;
  friend bool operator==(const SlotStatus&, const SlotStatus&) = default;
};
SlotStatus statusOf(ODBC& db, int32_t cursor);
std::ostream& operator<<(std::ostream& out, const SlotStatus& status);

// A fixture whose every test starts on an empty SQLite test database.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override { freshSqliteDatabase(); }
};

// Connects to the SQLite test database and runs the statements on cursor 1, in order; fails,
// naming the step, when the connection or a statement does not succeed.
::testing::AssertionResult connectSqlite(ODBC& db, std::initializer_list<const char16_t*> statements = {});

// Connects with the test cluster's user and password.
int16_t connectPostgres(ODBC& db, const String& dataSource = kPostgresDsn);

// Connects with the MariaDB test server's user and password.
int16_t connectMaria(ODBC& db, const String& dataSource = kMariaDsn);

// Connects to any of the test data sources: the servers' user and password (the same on both),
// which the SQLite3 driver ignores.
int16_t connectTo(ODBC& db, const String& dataSource);

// What the MariaDB driver puts before its messages: "[ma-<driver version>]", and once connected,
// before the server's, "[ma-<driver version>][<server version>]"; read from the driver and the server.
std::string mariaDriverPrefix();
std::string mariaPrefix();

// The server's own number for the session of a connected object (a PostgreSQL backend's pid, a
// MariaDB connection id), read on the given cursor.
String serverSession(ODBC& db, const String& dataSource, int32_t cursor = 5);

// Has the server end that session, through a connection of its own, and waits until it is gone.
void endServerSession(const String& dataSource, const String& session);

// A PostgreSQL data source on which the driver fetches one row at a time from a server cursor,
// so that an error in a later row reaches the fetch of that row. Added to the private
// configuration on first use.
String postgresRowByRowDsn();

// The SQLite test database through a data source that gives up at once on another connection's
// lock instead of waiting for it. Added to the private configuration on first use.
String sqliteNoWaitDsn();

// A data source "marlix_<name>" of the SQLite3 driver on a database file of the test's choosing.
// Added to the private configuration on first use of the name.
String sqliteDsnFor(const std::filesystem::path& database, const std::string& name);

// A data source "marlix_<name>" of the MariaDB driver on the test server's socket, with more keys
// ("Key=value" lines). Added to the private configuration on first use of the name.
String mariaDsnFor(const std::string& name, const std::string& keys);

// Runs a query on a cursor and returns the first column of its first row as text, read straight
// from the statement handle. The cursor stays open.
String scalar(ODBC& db, const String& query, int32_t cursor = 5);

// A debug log file in a temporary folder, switched on for an object.
class LogFile {
 public:
  void attach(ODBC& db) const;
  std::string text() const { return readFile(path()); }  // bytes as written
  std::filesystem::path path() const { return folder_ / "debug.log"; }

  // What switching the log on writes first: its banner line and an empty line.
  static inline const std::string kBanner = "ZadorizadEDAZ print debug mode on.\r\n\r\n";

 private:
  TempFolder folder_;
};

// A statement handle as the log writes it: its value in decimal.
std::string decimal(SQLHSTMT handle);

// An object that calls through a fault table (which also counts every call and live handle) and
// logs into a file of its own. The table comes first so that it outlives the object's destructor.
// Use as: WatchedObject watched; auto& [faults, db, log] = watched;
struct WatchedObject {
  WatchedObject() {
    faults.attach(db);
    log.attach(db);
  }
  FaultTable faults;
  ODBC db;
  LogFile log;
};

}  // namespace marlix::testing
