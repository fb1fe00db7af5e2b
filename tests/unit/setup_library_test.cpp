// The project's data source setup library, called by unixODBC's real installer for a driver that
// names it as Setup=: what it writes into the user data source file, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/data_sources.h"
#include "support/odbc_environment.h"

using namespace std::string_literals;
using marlix::testing::installerError;
using marlix::testing::IniSections;
using marlix::testing::readFile;
using marlix::testing::readIni;
using marlix::testing::userDataSourceFile;
using marlix::testing::writeFile;

namespace {

// A user file holding other data sources (and comments) beside the ones a test works on.
const std::string kOtherSources =
    "# data sources of someone else\n"
    "[first]\nDriver=SQLite3\nDatabase=/data/one.db\n\n"
    "; keep me\n"
    "[second]\nDriver=PostgreSQL ANSI\nServername=db.example\nPort=5433\nDescription=a;b#c = d\n\n";

// Drivers naming the setup library beside the harness's "SQLite3" and "PostgreSQL ANSI" (whose
// Driver= are the full paths of libsqlite3odbc.so and psqlodbca.so). The library knows a driver by
// its library's file name, whatever its section is called.
const char kMoreDrivers[] =
    "[My lite]\nDriver=" MARLIX_SQLITE_DRIVER "\nSetup=" MARLIX_SETUP_LIBRARY "\n\n"
    "[pg wide]\nDriver=/opt/other/libotherodbc.so\nDriver64=psqlodbcw.so\nSetup=" MARLIX_SETUP_LIBRARY "\n\n"
    "[PostgreSQL Other]\nDriver=/opt/other/libotherodbc.so\nSetup=" MARLIX_SETUP_LIBRARY "\n\n";

// Appends kMoreDrivers to the private odbcinst.ini once per process. The static bool is set up by
// a lambda that runs on the first call only, so the SetUp of each later test adds no second copy
// of these driver sections.
void addDrivers() {
  static const bool added = [] {
    const std::filesystem::path file = marlix::testing::privateOdbc().folder / "odbcinst.ini";
    writeFile(file, readFile(file) + kMoreDrivers);
    return true;
  }();
  (void)added;
}

using Section = std::map<std::string, std::string>;

// Each test starts with the setup library named, the extra drivers present and a user data source
// file that holds exactly kOtherSources. The member saved is built in the constructor, which runs
// before SetUp rewrites the file.
class SetupLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marlix::testing::nameSetupLibrary();
    addDrivers();
    // The file must hold kOtherSources and nothing else, because the refusal test compares the
    // file with this string byte for byte.
    writeFile(userDataSourceFile(), kOtherSources);
  }

  // The attribute list is a run of NUL-ended Key=value pairs closed by an empty one. Tests build
  // it with the ""s literal so the inner NULs stay in the std::string, and c_str() adds one more
  // terminator. For example, "DSN=t\0\0"s holds seven bytes. Unless told otherwise, a test uses
  // the SQLite3 driver.
  static BOOL config(WORD request, const std::string& attributes, const char* driver = "SQLite3") {
    return SQLConfigDataSource(nullptr, request, driver, attributes.c_str());
  }
  // Reads the file back into sections of key/value maps, so the tests compare the contents and not
  // the order of the keys.
  static IniSections sources() { return readIni(userDataSourceFile()); }

  const marlix::testing::SavedDataSourceFile saved;
};

}  // namespace

// A driver the library does not know gets every attribute as given.
TEST_F(SetupLibraryTest, AddWritesEverySectionKeyAndLeavesTheOthers) {
  // Keeps the sections already in the file so the test can show afterwards that the add touched
  // none of them.
  const IniSections before = sources();
  // "PostgreSQL Other" points at a library the setup library does not know, so every pair is
  // stored as given. The exceptions are DSN=, which names the section, and Driver=Ignored: Driver
  // becomes the name passed as the driver. The empty UID stays as an empty value, and "a=b [c]"
  // keeps its equals sign and brackets.
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=new one\0Description=two  words\0Server=(local)\0Database=/x/y.db\0DBQ=/x/y.db\0"
                                   "UID=\0PWD=p w\0Driver=Ignored\0Extra=a=b [c]\0\0"s,
                     "PostgreSQL Other"));
  IniSections after = sources();
  EXPECT_EQ(after["new one"], (Section{{"Driver", "PostgreSQL Other"},
                                       {"Description", "two  words"},
                                       {"Server", "(local)"},
                                       {"Database", "/x/y.db"},
                                       {"DBQ", "/x/y.db"},
                                       {"UID", ""},
                                       {"PWD", "p w"},
                                       {"Extra", "a=b [c]"}}));
  // Once the new section is removed, what is left must equal the snapshot.
  after.erase("new one");
  EXPECT_EQ(after, before);
}

// A known driver gets the keywords it reads: AddDSN's Server, Database, DBQ, UID and PWD become
// psqlODBC's Servername, Port, Database, Username and Password, the SQLite3 driver's Database, and
// the MariaDB driver's Server, Port (or Socket for a socket file), Database, UID and PWD; other
// keywords stay as given.
TEST_F(SetupLibraryTest, AddWritesTheKeywordsTheDriverReads) {
  // Database and DBQ carry the same value, so drivers that read only one of them still get it.
  const std::string login = "Database=db\0DBQ=db\0UID=u\0PWD=p w\0"s;
  const Section pgLogin = {{"Database", "db"}, {"Username", "u"}, {"Password", "p w"}};
  // insert does not overwrite keys that are already present, so the keys of the first section win
  // on a clash. None of the cases here has one.
  const auto with = [](Section section, const Section& more) {
    section.insert(more.begin(), more.end());
    return section;
  };
  struct Case {
    const char* what;
    const char* driver;
    std::string attributes;
    Section expected;
  } cases[] = {
      {"psqlODBC, host:port", "PostgreSQL ANSI", "DSN=t\0Description=d\0Server=127.0.0.1:5433\0"s + login,
       with(pgLogin, {{"Driver", "PostgreSQL ANSI"}, {"Description", "d"}, {"Servername", "127.0.0.1"}, {"Port", "5433"}})},
      {"psqlODBC known by Driver64=", "pg wide", "DSN=t\0Server=db.example,6000\0"s + login,
       with(pgLogin, {{"Driver", "pg wide"}, {"Servername", "db.example"}, {"Port", "6000"}})},
      {"(local) is the driver's default host", "PostgreSQL ANSI", "DSN=t\0Server=(local)\0"s + login,
       with(pgLogin, {{"Driver", "PostgreSQL ANSI"}})},
      {"port alone", "PostgreSQL ANSI", "DSN=t\0Server=:5433\0\0"s, {{"Driver", "PostgreSQL ANSI"}, {"Port", "5433"}}},
      {"socket folder", "PostgreSQL ANSI", "DSN=t\0Server=/run/postgresql\0\0"s,
       {{"Driver", "PostgreSQL ANSI"}, {"Servername", "/run/postgresql"}}},
      {"IPv6 address", "PostgreSQL ANSI", "DSN=t\0Server=fe80::1\0\0"s,
       {{"Driver", "PostgreSQL ANSI"}, {"Servername", "fe80::1"}}},
      {"IPv6 address and port", "PostgreSQL ANSI", "DSN=t\0Server=::1,5433\0\0"s,
       {{"Driver", "PostgreSQL ANSI"}, {"Servername", "::1"}, {"Port", "5433"}}},
      {"the driver's own keywords", "PostgreSQL ANSI", "DSN=t\0Servername=h\0Port=7\0Username=x\0SSLmode=require\0\0"s,
       {{"Driver", "PostgreSQL ANSI"}, {"Servername", "h"}, {"Port", "7"}, {"Username", "x"}, {"SSLmode", "require"}}},
      {"SQLite3 driver under another name", "My lite",
       "DSN=t\0Description=d\0Server=(local)\0Database=/x.db\0DBQ=/x.db\0UID=u\0PWD=p\0Timeout=100\0\0"s,
       {{"Driver", "My lite"}, {"Description", "d"}, {"Database", "/x.db"}, {"Timeout", "100"}}},
      {"SQLite3 driver, DBQ alone", "SQLite3", "DSN=t\0Server=somewhere:1\0DBQ=/y.db\0\0"s,
       {{"Driver", "SQLite3"}, {"Database", "/y.db"}}},
      {"MariaDB, host:port", "MariaDB", "DSN=t\0Server=127.0.0.1:3307\0"s + login,
       {{"Driver", "MariaDB"}, {"Server", "127.0.0.1"}, {"Port", "3307"}, {"Database", "db"}, {"UID", "u"},
        {"PWD", "p w"}}},
      {"MariaDB, socket file", "MariaDB", "DSN=t\0Server=/run/mysqld/mysqld.sock\0Database=db\0\0"s,
       {{"Driver", "MariaDB"}, {"Socket", "/run/mysqld/mysqld.sock"}, {"Database", "db"}}},
      {"MariaDB, (local)", "MariaDB", "DSN=t\0Server=(local)\0UID=u\0\0"s, {{"Driver", "MariaDB"}, {"UID", "u"}}},
  };
  // Every case adds the data source "t" again. An add replaces a section of the same name, so
  // sources()["t"] holds only the keys of the current case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ASSERT stops at the first add that fails, so later comparisons never read a section left
    // over from an earlier case.
    ASSERT_TRUE(config(ODBC_ADD_DSN, c.attributes, c.driver));
    EXPECT_EQ(sources()["t"], c.expected);
  }
  // Changes the existing "second" from kOtherSources. "h,1" replaces Servername db.example and
  // Port 5433, UID becomes Username, and the Description "a;b#c = d" comes back with its ';', '#'
  // and '=' intact.
  ASSERT_TRUE(config(ODBC_CONFIG_DSN, "DSN=second\0Server=h,1\0UID=v\0\0"s, "PostgreSQL ANSI"));
  EXPECT_EQ(sources()["second"], (Section{{"Driver", "PostgreSQL ANSI"},
                                          {"Servername", "h"},
                                          {"Port", "1"},
                                          {"Description", "a;b#c = d"},
                                          {"Username", "v"}}));
}

// The user file holds passwords: one the library creates is its owner's alone; an existing file
// keeps its mode.
TEST_F(SetupLibraryTest, UserFileItCreatesIsReadableByItsOwnerOnly) {
  namespace fs = std::filesystem;
  // Removing the file makes the library create it.
  fs::remove(userDataSourceFile());
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=fresh\0PWD=secret\0\0"s, "PostgreSQL ANSI"));
  // A file the library creates gets mode 0600, owner read and write only.
  EXPECT_EQ(fs::status(userDataSourceFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(sources()["fresh"], (Section{{"Driver", "PostgreSQL ANSI"}, {"Password", "secret"}}));

  // Adds group read, so the test can show that a rewrite of an existing file does not reset its
  // mode to 0600.
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(userDataSourceFile(), shared);
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=second fresh\0PWD=secret\0\0"s, "PostgreSQL ANSI"));
  EXPECT_EQ(fs::status(userDataSourceFile()).permissions(), shared);
  // count checks that the second section was written without comparing its keys.
  EXPECT_EQ(sources().count("second fresh"), 1u);
}

// "first" in kOtherSources uses SQLite3 with Database=/data/one.db. The add replaces the whole
// section, so only the new Driver and Database remain.
TEST_F(SetupLibraryTest, AddReplacesADataSourceOfTheSameName) {
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=first\0Database=/new.db\0\0"s, "PostgreSQL ANSI"));
  EXPECT_EQ(sources()["first"], (std::map<std::string, std::string>{{"Driver", "PostgreSQL ANSI"}, {"Database", "/new.db"}}));
}

TEST_F(SetupLibraryTest, ConfigChangesTheGivenKeysOnly) {
  // "SECOND" finds the section "second", so name matching ignores case. The section keeps
  // Driver=PostgreSQL ANSI even though SQLite3 is passed. Port changes from 5433 to 6000, the new
  // key Database is added, and Servername and Description are kept.
  ASSERT_TRUE(config(ODBC_CONFIG_DSN, "DSN=SECOND\0Port=6000\0Database=x\0\0"s, "SQLite3"));
  EXPECT_EQ(sources()["second"], (std::map<std::string, std::string>{{"Driver", "PostgreSQL ANSI"},
                                                                      {"Servername", "db.example"},
                                                                      {"Port", "6000"},
                                                                      {"Description", "a;b#c = d"},
                                                                      {"Database", "x"}}));
}

TEST_F(SetupLibraryTest, RemoveTakesOutOneSection) {
  IniSections expected = sources();
  // Uses the default driver argument, since a remove needs only the name.
  ASSERT_TRUE(config(ODBC_REMOVE_DSN, "DSN=first\0\0"s));
  expected.erase("first");
  EXPECT_EQ(sources(), expected);
}

TEST_F(SetupLibraryTest, RemoveFindsADataSourceBehindManyOthers) {
  std::string many = kOtherSources;
  // Builds 2 + 400 = 402 sections, and the one to remove is the last. After the remove, 401 must
  // be left.
  for (int i = 0; i < 400; ++i) many += "[source number " + std::to_string(i) + " of very many]\nDriver=SQLite3\n\n";
  writeFile(userDataSourceFile(), many);
  ASSERT_TRUE(config(ODBC_REMOVE_DSN, "DSN=source number 399 of very many\0\0"s));
  EXPECT_EQ(sources().size(), 401u);
}

// The value is 999 − 12 = 987 'v's. The refusal test shows that 988 of them, a line of 1000 bytes,
// is refused.
TEST_F(SetupLibraryTest, LongestLineTheReaderTakesIsStoredWhole) {
  // "Description=" and the value make a line of 999 bytes, the longest unixODBC reads in one piece.
  const std::string value(999 - std::string("Description=").size(), 'v');
  // After=x follows the long line. It checks that the long line does not run into the next key.
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=long line\0Description="s + value + "\0After=x\0\0"s));
  // The 2048-byte buffer is larger than the value, so a short result can only come from the file
  // and not from the buffer.
  char read[2048] = {};
  // Reads through unixODBC's own profile reader instead of readIni, to show that the reader itself
  // returns the value whole.
  SQLGetPrivateProfileString("long line", "Description", "", read, sizeof read, userDataSourceFile().c_str());
  EXPECT_EQ(read, value);
  EXPECT_EQ(sources()["long line"]["After"], "x");
}

// Each refused request must return FALSE, record the expected installer error with a message and
// leave the file exactly as kOtherSources. In the "line too long once the keyword is the driver's"
// case, "Server=" plus 992 'h' is 999 bytes as given. Written as "Servername=" (11) plus 992, the
// line is 1003 bytes, so it is refused. Ports 0 and 65536 fall outside the accepted ones.
TEST_F(SetupLibraryTest, RefusesWhatTheFileCannotHoldAndLeavesItUntouched) {
  struct Case {
    const char* what;
    WORD request;
    std::string attributes;
    DWORD code;
    const char* driver = "SQLite3";
  } cases[] = {
      {"no data source name", ODBC_ADD_DSN, "Description=x\0Database=y\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"empty list", ODBC_ADD_DSN, "\0"s, ODBC_ERROR_INVALID_DSN},
      {"empty name", ODBC_ADD_DSN, "DSN=\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"opening bracket", ODBC_ADD_DSN, "DSN=a[b\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"closing bracket", ODBC_ADD_DSN, "DSN=first]\n[x\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"equals sign", ODBC_ADD_DSN, "DSN=a=b\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"line feed", ODBC_ADD_DSN, "DSN=a\nb\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"tab", ODBC_ADD_DSN, "DSN=a\tb\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"leading blank", ODBC_ADD_DSN, "DSN= a\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"character the installer rejects", ODBC_ADD_DSN, "DSN=a(b)\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"33 characters", ODBC_ADD_DSN, "DSN=" + std::string(33, 'n') + "\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"bracket in a remove", ODBC_REMOVE_DSN, "DSN=[first]\0\0"s, ODBC_ERROR_INVALID_DSN},
      {"line feed in a value", ODBC_ADD_DSN, "DSN=ok\0Description=x\n[evil]\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"carriage return in a value", ODBC_CONFIG_DSN, "DSN=first\0Database=x\ry\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"value with leading blanks", ODBC_ADD_DSN, "DSN=ok\0Description=  two lead\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"password ending in a blank", ODBC_ADD_DSN, "DSN=ok\0Database=d\0PWD=p \0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"value of blanks only", ODBC_ADD_DSN, "DSN=ok\0UID=   \0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"trailing blanks in a change", ODBC_CONFIG_DSN, "DSN=first\0Database=/data/trail.db  \0\0"s,
       ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"section header as keyword", ODBC_ADD_DSN, "DSN=ok\0[evil]=x\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"comment as keyword", ODBC_ADD_DSN, "DSN=ok\0#Key=x\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"empty keyword", ODBC_ADD_DSN, "DSN=ok\0=x\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"pair without equals sign", ODBC_ADD_DSN, "DSN=ok\0Description\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"line longer than the reader takes", ODBC_ADD_DSN,
       "DSN=ok\0Description="s + std::string(988, 'v') + "\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"port that is not a number", ODBC_ADD_DSN, "DSN=ok\0Server=h:port\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE,
       "PostgreSQL ANSI"},
      {"port 0", ODBC_ADD_DSN, "DSN=ok\0Server=h,0\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE, "PostgreSQL ANSI"},
      {"port 65536", ODBC_ADD_DSN, "DSN=ok\0Server=h:65536\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE, "PostgreSQL ANSI"},
      {"empty port", ODBC_CONFIG_DSN, "DSN=first\0Server=h,\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE, "PostgreSQL ANSI"},
      {"host ending in a blank", ODBC_ADD_DSN, "DSN=ok\0Server=h :5432\0\0"s, ODBC_ERROR_INVALID_KEYWORD_VALUE,
       "PostgreSQL ANSI"},
      {"line too long once the keyword is the driver's", ODBC_ADD_DSN,
       "DSN=ok\0Server="s + std::string(999 - std::string("Server=").size(), 'h') + "\0\0"s,
       ODBC_ERROR_INVALID_KEYWORD_VALUE, "PostgreSQL ANSI"},
      {"remove of an unknown data source", ODBC_REMOVE_DSN, "DSN=third\0\0"s, ODBC_ERROR_REQUEST_FAILED},
      {"config of an unknown data source", ODBC_CONFIG_DSN, "DSN=third\0Port=1\0\0"s, ODBC_ERROR_REQUEST_FAILED},
      {"request without a data source name", ODBC_REMOVE_DEFAULT_DSN, "\0"s, ODBC_ERROR_INVALID_REQUEST_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(config(c.request, c.attributes, c.driver));
    // Fetches the error the installer recorded for the call that just failed.
    const auto error = installerError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, c.code) << error->message;
    EXPECT_FALSE(error->message.empty());
    // The file is compared after every case, so no case may write part of its change before it is
    // refused.
    EXPECT_EQ(readFile(userDataSourceFile()), kOtherSources);
  }
}
