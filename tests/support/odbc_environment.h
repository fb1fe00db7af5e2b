// The private unixODBC configuration every test process runs in: ODBCSYSINI and ODBCINI point at a
// temporary folder that names the SQLite3, PostgreSQL ANSI and MariaDB drivers by full path, with
// the data source "marlix_sqlite" on a database file there and, when the test servers run,
// "marlix_pg" and "marlix_maria" (on each server's unix socket). The PostgreSQL cluster is the
// harness's shared one unless the environment variable MARLIX_TEST_PG_DIR names another cluster
// folder.
#pragma once

#include <filesystem>
#include <string>

#include "marlix/odbc.h"
#include "support/file_bytes.h"

namespace marlix::testing {

inline constexpr char16_t kSqliteDsn[] = u"marlix_sqlite";
inline constexpr char16_t kPostgresDsn[] = u"marlix_pg";
inline constexpr char16_t kPostgresUser[] = u"marlix";
inline constexpr char16_t kPostgresPassword[] = u"marlix";
inline constexpr char16_t kMariaDsn[] = u"marlix_maria";
inline constexpr char16_t kMariaUser[] = u"marlix";
inline constexpr char16_t kMariaPassword[] = u"marlix";

struct PrivateOdbc {
  std::filesystem::path folder;          // ODBCSYSINI; odbc.ini is ODBCINI
  std::filesystem::path sqliteDatabase;  // the file behind marlix_sqlite
  std::filesystem::path postgresCluster;  // the folder of the PostgreSQL test cluster
  bool postgres = false;                 // marlix_pg is there
  std::string postgresSocket;
  std::string postgresPort;
  std::string postgresTcpPort;  // on 127.0.0.1
  bool mariadb = false;          // marlix_maria is there
  std::string mariadbSocket;     // the socket file
  std::string mariadbTcpPort;    // on 127.0.0.1
};

// Sets up the configuration once per process (called from the tests' main before any ODBC use).
const PrivateOdbc& privateOdbc();

// Removes the SQLite database file, so that the next connection starts on an empty database.
void freshSqliteDatabase();

// A temporary folder removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// UTF-8 <-> String for test texts.
String u16(const std::string& utf8);
std::string u8(const String& text);

}  // namespace marlix::testing

// Skips a test that needs the PostgreSQL cluster when it is not running.
#define MARLIX_REQUIRE_POSTGRES()                                                              \
  do {                                                                                         \
    if (!::marlix::testing::privateOdbc().postgres) GTEST_SKIP() << "PostgreSQL test cluster not running"; \
  } while (0)

// Skips a test that needs the MariaDB server when it is not running.
#define MARLIX_REQUIRE_MARIADB()                                                                \
  do {                                                                                          \
    if (!::marlix::testing::privateOdbc().mariadb) GTEST_SKIP() << "MariaDB test server not running"; \
  } while (0)
