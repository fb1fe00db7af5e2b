/*
 * Helpers for tests that hold live sessions. They read a cursor slot's status through SeeSQL,
 * connect with the shared test credentials, and read single values. They also end a server session
 * from a second connection and append extra data sources to the private odbc.ini. scalar runs a
 * query through SetSQL, then reads column 1 straight from the slot's statement handle through the
 * real API, so an attached fault table is not involved. MariaDB version strings are read once per
 * process over one connection and cached.
 */
#include "support/sessions.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/instance.h"

namespace marlix::testing {
namespace {

String textOf(const Variant& value) {
  // Throws instead of converting, so an unexpected answer type fails the test loudly.
  if (const String* text = std::get_if<String>(&value)) return *text;
  throw std::logic_error("SeeSQL answered no String");
}

}  // namespace

SlotStatus statusOf(ODBC& db, int32_t cursor) {
  // Fills SlotStatus in the order code, source, state, message, matching the order operator<<
  // prints them.
  return {std::get<int16_t>(db.SeeSQL(cursor)), textOf(db.SeeSQL(cursor, 1)), textOf(db.SeeSQL(cursor, 2)),
          textOf(db.SeeSQL(cursor, 3))};
}

std::ostream& operator<<(std::ostream& out, const SlotStatus& status) {
  return out << "{" << status.code << ", \"" << u8(status.source) << "\", \"" << u8(status.state) << "\", \""
             << u8(status.message) << "\"}";
}

::testing::AssertionResult connectSqlite(ODBC& db, std::initializer_list<const char16_t*> statements) {
  // Connect reports its status on cursor 0, and each statement runs on cursor 1. The first failure
  // stops the loop and reports that slot.
  if (const int16_t status = db.Connect(kSqliteDsn); status != 0)
    return ::testing::AssertionFailure() << "Connect answered " << status << ": " << statusOf(db, 0);
  for (const char16_t* statement : statements)
    if (db.SetSQL(1, statement) != 0)
      return ::testing::AssertionFailure() << u8(statement) << " failed: " << statusOf(db, 1);
  return ::testing::AssertionSuccess();
}

int16_t connectPostgres(ODBC& db, const String& dataSource) {
  String user = kPostgresUser, password = kPostgresPassword;
  return db.Connect(dataSource, user, password);
}

int16_t connectMaria(ODBC& db, const String& dataSource) {
  String user = kMariaUser, password = kMariaPassword;
  return db.Connect(dataSource, user, password);
}

int16_t connectTo(ODBC& db, const String& dataSource) {
  // connectTo always uses the MariaDB credentials. The static_assert stops the build if they ever
  // differ from PostgreSQL's.
  static_assert(std::u16string_view(kMariaUser) == kPostgresUser && std::u16string_view(kMariaPassword) == kPostgresPassword);
  return connectMaria(db, dataSource);
}

namespace {

// The driver's version ("03.01.0015") and the server's, read once over one connection.
struct MariaVersions {
  std::string driver, server;
};

const MariaVersions& mariaVersions() {
  // Runs once per process; if the connection fails and throws, the next call tries again.
  static const MariaVersions versions = [] {
    ODBC db;
    if (connectMaria(db) != 0) throw std::runtime_error("no MariaDB connection");
    char version[32] = {};
    // Reads the driver version into a zeroed 32-byte buffer through the real API. No length
    // pointer is passed.
    detail::realOdbcApi().SQLGetInfo(detail::instanceOf(db).ConnectionHandle, SQL_DRIVER_VER, version, sizeof version,
                                     nullptr);
    return MariaVersions{version, u8(scalar(db, u"SELECT VERSION()"))};
  }();
  return versions;
}

}  // namespace

std::string mariaDriverPrefix() {
  // SQL_DRIVER_VER reads "03.01.0015"; the driver names itself "ma-3.1.15".
  unsigned major = 0, minor = 0, patch = 0;
  // Traced: "03.01.0015" parses to 3, 1 and 15, giving "[ma-3.1.15]", because %u drops the leading
  // zeros. Fields that fail to parse stay 0.
  std::sscanf(mariaVersions().driver.c_str(), "%u.%u.%u", &major, &minor, &patch);
  return "[ma-" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "]";
}

std::string mariaPrefix() { return mariaDriverPrefix() + "[" + mariaVersions().server + "]"; }

String serverSession(ODBC& db, const String& dataSource, int32_t cursor) {
  // Any data source other than kMariaDsn is treated as PostgreSQL.
  return scalar(db, dataSource == kMariaDsn ? u"SELECT CONNECTION_ID()" : u"SELECT pg_backend_pid()", cursor);
}

void endServerSession(const String& dataSource, const String& session) {
  ODBC admin;
  if (connectTo(admin, dataSource) != 0) throw std::runtime_error("no admin connection");
  if (dataSource != kMariaDsn) {
    // Waits until the session's process has ended.
    if (scalar(admin, u"SELECT pg_terminate_backend(" + session + u", 10000)") != u"1")
      throw std::runtime_error("session not ended");
    return;
  }
  if (admin.SetSQL(1, u"KILL " + session) != 0) throw std::runtime_error("KILL failed");
  // KILL returns before the server has closed the session's connection.
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (scalar(admin, u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session) == u"0") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error("session not ended");
}

namespace {

// A data source name not looked up before, so the driver manager reads it from the file.
void addDataSource(const std::string& section) {
  // The temporary stream is closed at the end of this statement, so the section is on disk before
  // the name is first used.
  std::ofstream(privateOdbc().folder / "odbc.ini", std::ios::app) << section << "\n";
}

}  // namespace

String postgresRowByRowDsn() {
  // The comma operator turns the append into a static initialiser. Later calls return the name
  // without writing a duplicate section.
  static const bool added = (addDataSource("[marlix_pg_rows]\nDriver=PostgreSQL ANSI\nServername=" +
                                           privateOdbc().postgresSocket + "\nPort=" + privateOdbc().postgresPort +
                                           "\nDatabase=marlix\nUseDeclareFetch=1\nFetch=1\n"),
                             true);
  (void)added;
  return u"marlix_pg_rows";
}

String sqliteNoWaitDsn() {
  static const bool added =
      (addDataSource("[marlix_sqlite_nowait]\nDriver=SQLite3\nDatabase=" + privateOdbc().sqliteDatabase.string() +
                     "\nTimeout=1\n"),
       true);
  (void)added;
  return u"marlix_sqlite_nowait";
}

String sqliteDsnFor(const std::filesystem::path& database, const std::string& name) {
  // Unlike the two functions above, this appends on every call, so each call needs a name not used
  // before.
  addDataSource("[marlix_" + name + "]\nDriver=SQLite3\nDatabase=" + database.string() + "\n");
  return u16("marlix_" + name);
}

String mariaDsnFor(const std::string& name, const std::string& keys) {
  addDataSource("[marlix_" + name + "]\nDriver=MariaDB\nSocket=" + privateOdbc().mariadbSocket +
                "\nDatabase=marlix\n" + keys);
  return u16("marlix_" + name);
}

String scalar(ODBC& db, const String& query, int32_t cursor) {
  if (db.SetSQL(cursor, query) != 0) throw std::runtime_error("query failed: " + u8(query));
  // at() throws for a cursor number past the slots.
  const detail::CursorSlot& slot = detail::instanceOf(db).Cursors.at(static_cast<size_t>(cursor));
  // Only status 100 with exactly this message counts as an empty result. Any other outcome goes on
  // to SQLGetData.
  if (slot.StatusCode == 100 && slot.ErrorMessage == u"レコードがありません。")
    throw std::runtime_error("query has no row: " + u8(query));
  char buffer[256] = {};
  SQLLEN indicator = 0;
  // Column 1 is read as character text into 256 bytes, and SQL NULL gives an empty String.
  if (!detail::succeeded(detail::realOdbcApi().SQLGetData(slot.Handle, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
    throw std::runtime_error("SQLGetData failed: " + u8(query));
  return indicator == SQL_NULL_DATA ? String() : u16(buffer);
}

// Prints the handle's address value as a decimal integer.
std::string decimal(SQLHSTMT handle) { return std::to_string(reinterpret_cast<intptr_t>(handle)); }

// Passes the file path to printdebug as a String Variant.
void LogFile::attach(ODBC& db) const { db.printdebug(Variant(u16(path().string()))); }

}  // namespace marlix::testing
