// Data sources end to end through the real driver manager and installer, with the project's setup
// library named for the drivers: AddDSN writes the user data source, EnumDSN lists it, Connect
// reaches its database, DelDSN takes it away again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/data_sources.h"
#include "support/sessions.h"

using namespace marlix;
using marlix::testing::freshDataSourceName;
using marlix::testing::IniSections;
using marlix::testing::privateOdbc;
using marlix::testing::TempFolder;
using marlix::testing::readFile;
using marlix::testing::readIni;
using marlix::testing::u16;
using marlix::testing::u8;
using marlix::testing::userDataSourceFile;
using marlix::testing::writeFile;

namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;

class DataSourceLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { marlix::testing::nameSetupLibrary(); }

  // One whole EnumDSN pass: every (name, description) it hands out.
  Listing enumerate() {
    Listing entries;
    for (int32_t left = 1; left > 0;) {
      String name, description;
      left = db.EnumDSN(name, description);
      EXPECT_GE(left, 0);
      entries.emplace_back(u8(name), u8(description));
    }
    return entries;
  }
  static bool lists(const Listing& entries, const std::string& name, const std::string& description) {
    for (const auto& entry : entries)
      if (entry.first == name) return entry.second == description;
    return false;
  }

  const marlix::testing::SavedDataSourceFile saved;
  ODBC db;
};

}  // namespace

TEST_F(DataSourceLifecycleTest, SqliteSourceIsAddedListedUsedAndRemoved) {
  marlix::testing::freshSqliteDatabase();
  ODBC filler;
  ASSERT_TRUE(marlix::testing::connectSqlite(
      filler, {u"CREATE TABLE seen(word TEXT)", u"INSERT INTO seen VALUES('here')", u"COMMIT"}));
  filler.Disconnect();
  const std::string name = freshDataSourceName("lite");
  const std::string database = privateOdbc().sqliteDatabase.string();

  ASSERT_EQ(db.AddDSN(u16(name), u"kept words", u"", u16(database), u"SQLite3", u"", u""), 1);
  EXPECT_EQ(readIni(userDataSourceFile())[name], (std::map<std::string, std::string>{{"Driver", "SQLite3"},
                                                                                     {"Description", "kept words"},
                                                                                     {"Database", database}}));
  EXPECT_TRUE(lists(enumerate(), name, "SQLite3"));

  ASSERT_EQ(db.Connect(u16(name)), 0);
  ASSERT_EQ(db.SetSQL(1, u"SELECT word FROM seen"), 0);
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String(u"here")));
  // While connected, the data source operations refuse and change nothing.
  String listed = u"as passed", description = u"as passed";
  EXPECT_EQ(db.AddDSN(u16(freshDataSourceName("late")), u"", u"", u"x.db", u"SQLite3", u"", u""), -1);
  EXPECT_EQ(db.DelDSN(u16(name), u"SQLite3"), -1);
  EXPECT_EQ(db.EnumDSN(listed, description), -1);
  EXPECT_EQ(listed + description, u"as passedas passed");
  EXPECT_EQ(readIni(userDataSourceFile()).count(name), 1u);
  db.Disconnect();

  ASSERT_EQ(db.DelDSN(u16(name), u"SQLite3"), 1);
  EXPECT_EQ(readIni(userDataSourceFile()).count(name), 0u);
  EXPECT_FALSE(lists(enumerate(), name, "SQLite3"));
  EXPECT_TRUE(lists(enumerate(), "marlix_sqlite", "SQLite3"));
  EXPECT_EQ(db.DelDSN(u16(name), u"SQLite3"), 0);  // no longer there
}

// AddDSN's server "host:port" and login arrive in psqlODBC's own keywords: Connect with the data
// source name alone reaches the server over TCP, with none of libpq's variables set. The user
// file that the setup library creates for it is its owner's alone.
TEST_F(DataSourceLifecycleTest, PostgresSourceIsAddedListedUsedAndRemoved) {
  MARLIX_REQUIRE_POSTGRES();
  for (const char* variable : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE", "PGSERVICE"})
    unsetenv(variable);
  const std::string name = freshDataSourceName("pg");
  const std::string port = privateOdbc().postgresTcpPort;
  std::filesystem::remove(userDataSourceFile());
  ASSERT_EQ(db.AddDSN(u16(name), u"", u16("127.0.0.1:" + port), u"marlix", u"PostgreSQL ANSI", u"marlix", u"marlix"), 1);
  EXPECT_EQ(readIni(userDataSourceFile())[name], (std::map<std::string, std::string>{{"Driver", "PostgreSQL ANSI"},
                                                                                     {"Description", ""},
                                                                                     {"Servername", "127.0.0.1"},
                                                                                     {"Port", port},
                                                                                     {"Database", "marlix"},
                                                                                     {"Username", "marlix"},
                                                                                     {"Password", "marlix"}}));
  EXPECT_EQ(std::filesystem::status(userDataSourceFile()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(lists(enumerate(), name, "PostgreSQL ANSI"));

  ASSERT_EQ(db.Connect(u16(name)), 0);
  ASSERT_EQ(db.SetSQL(1, u"SELECT current_user, current_database(), inet_server_port()"), 0);
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String(u"marlix")));
  EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"marlix")));
  EXPECT_EQ(db.GetSQL(1, 3), Variant(int32_t(std::stoi(port))));  // NULL on a unix socket
  db.Disconnect();

  ASSERT_EQ(db.DelDSN(u16(name), u"PostgreSQL ANSI"), 1);
  EXPECT_EQ(readIni(userDataSourceFile()).count(name), 0u);
  EXPECT_FALSE(lists(enumerate(), name, "PostgreSQL ANSI"));
}

// AddDSN's server reaches MariaDB's driver as its Server and Port, or as its Socket when it is the
// server's socket file; the login as its UID and PWD. Connect with the data source name alone
// reaches the server over TCP or the socket.
TEST_F(DataSourceLifecycleTest, MariaDbSourceIsAddedListedUsedAndRemoved) {
  MARLIX_REQUIRE_MARIADB();
  for (const char* variable : {"MYSQL_HOST", "MYSQL_TCP_PORT", "MYSQL_UNIX_PORT", "MYSQL_PWD"}) unsetenv(variable);
  using Section = std::map<std::string, std::string>;
  const std::string port = privateOdbc().mariadbTcpPort, socket = privateOdbc().mariadbSocket;
  const Section login = {{"Driver", "MariaDB"}, {"Description", ""}, {"Database", "marlix"}, {"UID", "marlix"},
                         {"PWD", "marlix"}};
  const auto with = [&login](const Section& more) {
    Section section = login;
    section.insert(more.begin(), more.end());
    return section;
  };
  struct Case {
    const char* what;
    std::string server;
    Section written;
    std::string user;  // as the server sees the client
  } cases[] = {
      {"TCP", "127.0.0.1:" + port, with({{"Server", "127.0.0.1"}, {"Port", port}}), "marlix@127.0.0.1"},
      {"socket", socket, with({{"Socket", socket}}), "marlix@localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = freshDataSourceName("maria");
    ASSERT_EQ(db.AddDSN(u16(name), u"", u16(c.server), u"marlix", u"MariaDB", u"marlix", u"marlix"), 1);
    EXPECT_EQ(readIni(userDataSourceFile())[name], c.written);
    EXPECT_TRUE(lists(enumerate(), name, "MariaDB"));

    ASSERT_EQ(db.Connect(u16(name)), 0) << marlix::testing::u8(std::get<String>(db.SeeSQL(0, 3)));
    ASSERT_EQ(db.SetSQL(1, u"SELECT USER(), DATABASE()"), 0);
    EXPECT_EQ(db.GetSQL(1, 1), Variant(u16(c.user)));
    EXPECT_EQ(db.GetSQL(1, 2), Variant(String(u"marlix")));
    db.Disconnect();

    ASSERT_EQ(db.DelDSN(u16(name), u"MariaDB"), 1);
    EXPECT_EQ(readIni(userDataSourceFile()).count(name), 0u);
    EXPECT_FALSE(lists(enumerate(), name, "MariaDB"));
  }
}

// unixODBC's reader drops blanks at either end of a value: a description, database or password
// that would come back as another one is refused, and the file stays as it was. (AddDSN itself
// trims only the server.)
TEST_F(DataSourceLifecycleTest, ValuesWithOuterBlanksAreRefused) {
  const std::string name = freshDataSourceName("blanks");
  EXPECT_EQ(db.AddDSN(u16(name), u"  two lead", u"s", u"/data/trail.db  ", u"SQLite3", u" u", u"p "), 0);
  const auto error = marlix::testing::installerError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, static_cast<DWORD>(ODBC_ERROR_INVALID_KEYWORD_VALUE)) << error->message;
  EXPECT_EQ(readFile(userDataSourceFile()), saved.bytes());
  EXPECT_EQ(db.AddDSN(u16(name), u"", u"", u"/data/db", u"SQLite3", u"", u"p "), 0);
  EXPECT_EQ(readFile(userDataSourceFile()), saved.bytes());
}

TEST_F(DataSourceLifecycleTest, DriverWithoutSetupLibraryRefusesBoth) {
  const std::string name = freshDataSourceName("nosetup");
  const String driver = u16(marlix::testing::kDriverWithoutSetup);
  EXPECT_EQ(db.AddDSN(u16(name), u"", u"", u"x.db", driver, u"", u""), 0);
  const auto error = marlix::testing::installerError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, static_cast<DWORD>(ODBC_ERROR_GENERAL_ERR));
  EXPECT_EQ(readFile(userDataSourceFile()), saved.bytes());
  EXPECT_EQ(db.DelDSN(u"marlix_sqlite", driver), 0);
  EXPECT_EQ(readFile(userDataSourceFile()), saved.bytes());
}

// The project's command that names the setup library for an installed driver keeps the driver's
// other keys and usage count, and replaces a Setup64= that unixODBC would otherwise prefer.
TEST_F(DataSourceLifecycleTest, RegisterCommandNamesTheLibraryForAnInstalledDriver) {
  const std::filesystem::path odbcinst = privateOdbc().folder / "odbcinst.ini";
  writeFile(odbcinst, readFile(odbcinst) + "[SQLite3 registered]\nDescription=registered later\nDriver=" MARLIX_SQLITE_DRIVER
                                           "\nSetup64=/nonexistent/setup.so\nUsageCount=2\n\n");
  const String driver = u"SQLite3 registered";
  const std::string name = freshDataSourceName("reg");
  EXPECT_EQ(db.AddDSN(u16(name), u"", u"", u"x.db", driver, u"", u""), 0);

  const std::string command = std::string("sh '") + MARLIX_REGISTER_SETUP_SCRIPT +
                              "' 'SQLite3 registered' '" MARLIX_SETUP_LIBRARY "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  IniSections drivers = readIni(odbcinst);
  EXPECT_EQ(drivers["SQLite3 registered"], (std::map<std::string, std::string>{{"Description", "registered later"},
                                                                               {"Driver", MARLIX_SQLITE_DRIVER},
                                                                               {"Setup", MARLIX_SETUP_LIBRARY},
                                                                               {"UsageCount", "2"}}));
  EXPECT_EQ(drivers["PostgreSQL ANSI"]["Setup"], MARLIX_SETUP_LIBRARY);  // the other drivers as they were

  EXPECT_EQ(db.AddDSN(u16(name), u"", u"", u"x.db", driver, u"", u""), 1);
  EXPECT_EQ(readIni(userDataSourceFile())[name]["Driver"], "SQLite3 registered");
  EXPECT_EQ(db.DelDSN(u16(name), driver), 1);

  const std::string unknown = std::string("sh '") + MARLIX_REGISTER_SETUP_SCRIPT +
                              "' 'No such driver' '" MARLIX_SETUP_LIBRARY "' 2>/dev/null";
  EXPECT_NE(std::system(unknown.c_str()), 0);
}

namespace {

// What a shell command writes to its standard output.
std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  pclose(pipe);
  return output;
}

}  // namespace

// In a private configuration without an odbcinst.ini the command finds no driver; --from-system
// copies the driver's section from the machine's odbcinst.ini (read, never changed) and names the
// library in the copy.
TEST_F(DataSourceLifecycleTest, RegisterCommandCopiesADriverFromTheMachine) {
  const std::filesystem::path machineFile =
      outputOf("unset ODBCSYSINI ODBCINSTINI; odbcinst -j | sed -n 's/^DRIVERS\\.*: //p' | tr -d '\\n'");
  const std::string machineBytes = readFile(machineFile);
  std::map<std::string, std::string> expected = readIni(machineFile)["SQLite3"];
  if (expected.empty()) GTEST_SKIP() << "the machine's odbcinst.ini has no driver SQLite3";
  expected.erase("Setup64");
  expected["Setup"] = MARLIX_SETUP_LIBRARY;
  expected["UsageCount"] = "1";

  const TempFolder folder;
  const std::string command = "ODBCSYSINI='" + folder.path().string() + "' sh '" MARLIX_REGISTER_SETUP_SCRIPT "' ";
  const std::string error = outputOf(command + "SQLite3 '" MARLIX_SETUP_LIBRARY "' 2>&1 >/dev/null; echo \"exit $?\"");
  EXPECT_NE(error.find("no installed ODBC driver named \"SQLite3\""), std::string::npos) << error;
  EXPECT_EQ(error.find("exit 0"), std::string::npos) << error;
  EXPECT_TRUE(readIni(folder / "odbcinst.ini").empty());  // unixODBC's look-up leaves an empty file

  ASSERT_EQ(std::system((command + "--from-system SQLite3 '" MARLIX_SETUP_LIBRARY "' >/dev/null").c_str()), 0);
  EXPECT_EQ(readIni(folder / "odbcinst.ini"), (IniSections{{"SQLite3", expected}}));
  // Again: the private section is there now, and stays one use.
  ASSERT_EQ(std::system((command + "--from-system SQLite3 '" MARLIX_SETUP_LIBRARY "' >/dev/null").c_str()), 0);
  EXPECT_EQ(readIni(folder / "odbcinst.ini"), (IniSections{{"SQLite3", expected}}));
  EXPECT_EQ(readFile(machineFile), machineBytes);
}
