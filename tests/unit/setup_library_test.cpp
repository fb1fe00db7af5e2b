// The project's data source setup library, called by unixODBC's real installer for a driver that
// names it as Setup=: what it writes into the user data source file, and what it refuses.
#include <gtest/gtest.h>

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

class SetupLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marlix::testing::nameSetupLibrary();
    saved = readFile(userDataSourceFile());
    writeFile(userDataSourceFile(), kOtherSources);
  }
  void TearDown() override { writeFile(userDataSourceFile(), saved); }

  static BOOL config(WORD request, const std::string& attributes, const char* driver = "SQLite3") {
    return SQLConfigDataSource(nullptr, request, driver, attributes.c_str());
  }
  static IniSections sources() { return readIni(userDataSourceFile()); }

  std::string saved;
};

}  // namespace

TEST_F(SetupLibraryTest, AddWritesEverySectionKeyAndLeavesTheOthers) {
  const IniSections before = sources();
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=new one\0Description=two  words\0Server=(local)\0Database=/x/y.db\0DBQ=/x/y.db\0"
                                   "UID=\0Driver=Ignored\0Extra=a=b [c]\0\0"s));
  IniSections after = sources();
  EXPECT_EQ(after["new one"], (std::map<std::string, std::string>{{"Driver", "SQLite3"},
                                                                   {"Description", "two  words"},
                                                                   {"Server", "(local)"},
                                                                   {"Database", "/x/y.db"},
                                                                   {"DBQ", "/x/y.db"},
                                                                   {"UID", ""},
                                                                   {"Extra", "a=b [c]"}}));
  after.erase("new one");
  EXPECT_EQ(after, before);
}

TEST_F(SetupLibraryTest, AddReplacesADataSourceOfTheSameName) {
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=first\0Database=/new.db\0\0"s, "PostgreSQL ANSI"));
  EXPECT_EQ(sources()["first"], (std::map<std::string, std::string>{{"Driver", "PostgreSQL ANSI"}, {"Database", "/new.db"}}));
}

TEST_F(SetupLibraryTest, ConfigChangesTheGivenKeysOnly) {
  ASSERT_TRUE(config(ODBC_CONFIG_DSN, "DSN=SECOND\0Port=6000\0Database=x\0\0"s, "SQLite3"));
  EXPECT_EQ(sources()["second"], (std::map<std::string, std::string>{{"Driver", "PostgreSQL ANSI"},
                                                                      {"Servername", "db.example"},
                                                                      {"Port", "6000"},
                                                                      {"Description", "a;b#c = d"},
                                                                      {"Database", "x"}}));
}

TEST_F(SetupLibraryTest, RemoveTakesOutOneSection) {
  IniSections expected = sources();
  ASSERT_TRUE(config(ODBC_REMOVE_DSN, "DSN=first\0\0"s));
  expected.erase("first");
  EXPECT_EQ(sources(), expected);
}

TEST_F(SetupLibraryTest, RemoveFindsADataSourceBehindManyOthers) {
  std::string many = kOtherSources;
  for (int i = 0; i < 400; ++i) many += "[source number " + std::to_string(i) + " of very many]\nDriver=SQLite3\n\n";
  writeFile(userDataSourceFile(), many);
  ASSERT_TRUE(config(ODBC_REMOVE_DSN, "DSN=source number 399 of very many\0\0"s));
  EXPECT_EQ(sources().size(), 401u);
}

TEST_F(SetupLibraryTest, LongestLineTheReaderTakesIsStoredWhole) {
  // "Description=" and the value make a line of 999 bytes, the longest unixODBC reads in one piece.
  const std::string value(999 - std::string("Description=").size(), 'v');
  ASSERT_TRUE(config(ODBC_ADD_DSN, "DSN=long line\0Description="s + value + "\0After=x\0\0"s));
  char read[2048] = {};
  SQLGetPrivateProfileString("long line", "Description", "", read, sizeof read, userDataSourceFile().c_str());
  EXPECT_EQ(read, value);
  EXPECT_EQ(sources()["long line"]["After"], "x");
}

TEST_F(SetupLibraryTest, RefusesWhatTheFileCannotHoldAndLeavesItUntouched) {
  struct Case {
    const char* what;
    WORD request;
    std::string attributes;
    DWORD code;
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
      {"remove of an unknown data source", ODBC_REMOVE_DSN, "DSN=third\0\0"s, ODBC_ERROR_REQUEST_FAILED},
      {"config of an unknown data source", ODBC_CONFIG_DSN, "DSN=third\0Port=1\0\0"s, ODBC_ERROR_REQUEST_FAILED},
      {"request without a data source name", ODBC_REMOVE_DEFAULT_DSN, "\0"s, ODBC_ERROR_INVALID_REQUEST_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(config(c.request, c.attributes));
    const auto error = installerError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, c.code) << error->message;
    EXPECT_FALSE(error->message.empty());
    EXPECT_EQ(readFile(userDataSourceFile()), kOtherSources);
  }
}
