// Data sources end to end through the real driver manager and installer, with the project's setup
// library named for the drivers: AddDSN writes the user data source, EnumDSN lists it, Connect
// reaches its database, DelDSN takes it away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/data_sources.h"
#include "support/odbc_environment.h"

using namespace marlix;
using marlix::testing::freshDataSourceName;
using marlix::testing::IniSections;
using marlix::testing::privateOdbc;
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
  void SetUp() override {
    marlix::testing::nameSetupLibrary();
    saved = readFile(userDataSourceFile());
  }
  void TearDown() override { writeFile(userDataSourceFile(), saved); }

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

  std::string saved;
  ODBC db;
};

}  // namespace

TEST_F(DataSourceLifecycleTest, SqliteSourceIsAddedListedUsedAndRemoved) {
  marlix::testing::freshSqliteDatabase();
  ODBC filler;
  ASSERT_EQ(filler.Connect(marlix::testing::kSqliteDsn), 0);
  ASSERT_EQ(filler.SetSQL(1, u"CREATE TABLE seen(word TEXT)"), 0);
  ASSERT_EQ(filler.SetSQL(1, u"INSERT INTO seen VALUES('here')"), 0);
  ASSERT_EQ(filler.SetSQL(1, u"COMMIT"), 0);
  filler.Disconnect();
  const std::string name = freshDataSourceName("lite");
  const std::string database = privateOdbc().sqliteDatabase.string();

  ASSERT_EQ(db.AddDSN(u16(name), u"kept words", u"", u16(database), u"SQLite3", u"", u""), 1);
  EXPECT_EQ(readIni(userDataSourceFile())[name], (std::map<std::string, std::string>{{"Driver", "SQLite3"},
                                                                                     {"Description", "kept words"},
                                                                                     {"Server", "(local)"},
                                                                                     {"Database", database},
                                                                                     {"DBQ", database}}));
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

// psqlODBC reads neither "Server" nor "UID"/"PWD" from a data source: the server comes from
// libpq's own environment (PGHOST, PGPORT) and the login is given when connecting.
TEST_F(DataSourceLifecycleTest, PostgresSourceIsAddedListedUsedAndRemoved) {
  MARLIX_REQUIRE_POSTGRES();
  const std::string name = freshDataSourceName("pg");
  const std::string socket = privateOdbc().postgresSocket;
  ASSERT_EQ(db.AddDSN(u16(name), u"", u16(socket), u"marlix", u"PostgreSQL ANSI", u"marlix", u"marlix"), 1);
  EXPECT_EQ(readIni(userDataSourceFile())[name], (std::map<std::string, std::string>{{"Driver", "PostgreSQL ANSI"},
                                                                                     {"Description", ""},
                                                                                     {"Server", socket},
                                                                                     {"Database", "marlix"},
                                                                                     {"DBQ", "marlix"},
                                                                                     {"UID", "marlix"},
                                                                                     {"PWD", "marlix"}}));
  EXPECT_TRUE(lists(enumerate(), name, "PostgreSQL ANSI"));

  setenv("PGHOST", socket.c_str(), 1);
  setenv("PGPORT", privateOdbc().postgresPort.c_str(), 1);
  String user = marlix::testing::kPostgresUser, password = marlix::testing::kPostgresPassword;
  ASSERT_EQ(db.Connect(u16(name), user, password), 0);
  unsetenv("PGHOST");
  unsetenv("PGPORT");
  ASSERT_EQ(db.SetSQL(1, u"SELECT current_database()"), 0);
  EXPECT_EQ(db.GetSQL(1, 1), Variant(String(u"marlix")));
  db.Disconnect();

  ASSERT_EQ(db.DelDSN(u16(name), u"PostgreSQL ANSI"), 1);
  EXPECT_EQ(readIni(userDataSourceFile()).count(name), 0u);
  EXPECT_FALSE(lists(enumerate(), name, "PostgreSQL ANSI"));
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
  EXPECT_EQ(readFile(userDataSourceFile()), saved);
  EXPECT_EQ(db.AddDSN(u16(name), u"", u"", u"/data/db", u"SQLite3", u"", u"p "), 0);
  EXPECT_EQ(readFile(userDataSourceFile()), saved);
}

TEST_F(DataSourceLifecycleTest, DriverWithoutSetupLibraryRefusesBoth) {
  const std::string name = freshDataSourceName("nosetup");
  const String driver = u16(marlix::testing::kDriverWithoutSetup);
  EXPECT_EQ(db.AddDSN(u16(name), u"", u"", u"x.db", driver, u"", u""), 0);
  const auto error = marlix::testing::installerError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, static_cast<DWORD>(ODBC_ERROR_GENERAL_ERR));
  EXPECT_EQ(readFile(userDataSourceFile()), saved);
  EXPECT_EQ(db.DelDSN(u"marlix_sqlite", driver), 0);
  EXPECT_EQ(readFile(userDataSourceFile()), saved);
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
