#include "support/odbc_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "odbcapi/ansi_text.h"

namespace marlix::testing {
namespace {

std::filesystem::path makeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/marlix-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string readKey(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

// The folder removed when the process ends. Constructed before main, so it outlives the exit
// handler below (the configuration itself is destroyed before that handler runs).
std::filesystem::path folderToRemove;

PrivateOdbc setUp() {
  PrivateOdbc config;
  config.folder = makeTempFolder();
  config.sqliteDatabase = config.folder / "test.db";

  // The harness's shared cluster, or the one that MARLIX_TEST_PG_DIR names (the tests that stop
  // and start a server have one of their own).
  const char* clusterOverride = std::getenv("MARLIX_TEST_PG_DIR");
  config.postgresCluster = clusterOverride != nullptr && *clusterOverride != '\0' ? clusterOverride : MARLIX_PG_DIR;
  std::string ready;
  if (std::filesystem::exists(config.postgresCluster / "ready")) {
    ready = readFile(config.postgresCluster / "ready");
    config.postgres = true;
    config.postgresSocket = readKey(ready, "socket");
    config.postgresPort = readKey(ready, "port");
    config.postgresTcpPort = readKey(ready, "tcp_port");
  }

  if (std::filesystem::exists(std::filesystem::path(MARLIX_MARIADB_DIR) / "ready")) {
    ready = readFile(std::filesystem::path(MARLIX_MARIADB_DIR) / "ready");
    config.mariadb = true;
    config.mariadbSocket = readKey(ready, "socket");
    config.mariadbTcpPort = readKey(ready, "tcp_port");
  }

  writeFile(config.folder / "odbcinst.ini",
            "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" MARLIX_SQLITE_DRIVER "\n\n"
            "[PostgreSQL ANSI]\nDescription=PostgreSQL ODBC driver (ANSI version)\nDriver=" MARLIX_PG_DRIVER
            "\nDebug=0\nCommLog=0\n\n"
            "[MariaDB]\nDescription=MariaDB Connector/ODBC\nDriver=" MARLIX_MARIADB_DRIVER "\n\n");
  std::string dsns = "[marlix_sqlite]\nDriver=SQLite3\nDatabase=" + config.sqliteDatabase.string() + "\n\n";
  if (config.postgres)
    dsns += "[marlix_pg]\nDriver=PostgreSQL ANSI\nServername=" + config.postgresSocket +
            "\nPort=" + config.postgresPort + "\nDatabase=marlix\n\n";
  // The MariaDB driver takes the socket file by its own keyword; without one it goes over TCP.
  if (config.mariadb) dsns += "[marlix_maria]\nDriver=MariaDB\nSocket=" + config.mariadbSocket + "\nDatabase=marlix\n\n";
  writeFile(config.folder / "odbc.ini", dsns);

  setenv("ODBCSYSINI", config.folder.c_str(), 1);
  setenv("ODBCINI", (config.folder / "odbc.ini").c_str(), 1);
  // Text crosses ODBC in the locale's character set: UTF-8 for every test unless it picks another.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
  folderToRemove = config.folder;
  std::atexit([] { std::error_code ec; std::filesystem::remove_all(folderToRemove, ec); });
  return config;
}

}  // namespace

const PrivateOdbc& privateOdbc() {
  static const PrivateOdbc config = setUp();
  return config;
}

void freshSqliteDatabase() {
  std::error_code ec;
  std::filesystem::remove(privateOdbc().sqliteDatabase, ec);
}

TempFolder::TempFolder() : path_(makeTempFolder()) {}
TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

String u16(const std::string& utf8) { return detail::AnsiCodec("UTF-8").decode(utf8); }
std::string u8(const String& text) { return detail::AnsiCodec("UTF-8").encode(text); }

}  // namespace marlix::testing
