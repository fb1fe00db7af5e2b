// AddDSN and DelDSN: the request and attribute list handed to the installer, byte for byte, and
// the installer's result handed back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/instance.h"
#include "odbcapi/runtime_failure.h"
#include "odbcapi/ansi_text.h"
#include "support/fault_table.h"
#include "support/sessions.h"
#include "support/odbc_environment.h"

using namespace marlix;
using namespace std::string_literals;
using marlix::testing::FaultTable;
using marlix::testing::Fn;

namespace {

// One call of SQLConfigDataSource as the installer received it.
struct InstallerCall {
  // Set when the installer is handed a non-null parent window; every test here expects none.
  bool parentWindow = false;
  WORD request = 0;
  std::string driver;
  std::string attributes;  // every byte up to and including the NUL that closes the list
};

// A list's bytes: the pairs with their NULs and the closing NUL.
std::string listBytes(const char* list) {
  std::string bytes;
  // Each pair ends at its own NUL and the walk stops at the empty string that closes the list. For
  // "DSN=a\0\0" that is 6 bytes for the pair plus the closing NUL, 7 in all; an empty list gives
  // the single NUL.
  for (const char* pair = list; *pair != '\0'; pair += std::strlen(pair) + 1) bytes.append(pair, std::strlen(pair) + 1);
  return bytes + '\0';
}

// An object whose installer records each call and answers with `answer`.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults.attach(db);
    // The hook reads `answer` at each call rather than when it is set, so a test can change the
    // answer between calls. It overwrites `last` each time, so only the most recent call is kept.
    faults.hooks.SQLConfigDataSource = [this](HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
      last = {parent != nullptr, request, driver, listBytes(attributes)};
      return answer;
    };
  }

  // Declared before db, so members are destroyed in reverse order and the table outlives the
  // object's destructor.
  FaultTable faults;
  ODBC db;
  InstallerCall last;
  // The installer's default answer, success, which the tests expect AddDSN and DelDSN to return.
  BOOL answer = 1;
};

}  // namespace

TEST_F(RegistrationTest, AddDSNSendsFiveToSevenPairsInOrder) {
  // The cases show the rules. An empty or blank server becomes "(local)". Only the server is
  // trimmed ("  host one  " gives "Server=host one"). The database goes out twice, as Database and
  // DBQ. UID and PWD appear only when not empty.
  struct Case {
    const char* what;
    String name, description, server, database, user, password;
    std::string expected;
  } cases[] = {
      {"empty server, no user, no password", u"src", u"", u"", u"db", u"", u"",
       "DSN=src\0Description=\0Server=(local)\0Database=db\0DBQ=db\0\0"s},
      {"blank server", u"src", u"d", u"   ", u"db", u"", u"", "DSN=src\0Description=d\0Server=(local)\0Database=db\0DBQ=db\0\0"s},
      {"server trimmed, user and password", u"src", u"d", u"  host one  ", u"db", u"u", u"p",
       "DSN=src\0Description=d\0Server=host one\0Database=db\0DBQ=db\0UID=u\0PWD=p\0\0"s},
      {"password without user", u"src", u"d", u"h", u"db", u"", u"secret",
       "DSN=src\0Description=d\0Server=h\0Database=db\0DBQ=db\0PWD=secret\0\0"s},
      {"user without password", u"src", u"d", u"h", u"db", u"me", u"",
       "DSN=src\0Description=d\0Server=h\0Database=db\0DBQ=db\0UID=me\0\0"s},
      {"other values unchanged, spaces and all", u" my src ", u" two  words ", u"h", u" a b.db ", u" u ", u" p ",
       "DSN= my src \0Description= two  words \0Server=h\0Database= a b.db \0DBQ= a b.db \0UID= u \0PWD= p \0\0"s},
      {"empty database still twice", u"src", u"d", u"h", u"", u"", u"",
       "DSN=src\0Description=d\0Server=h\0Database=\0DBQ=\0\0"s},
  };
  // One fixture serves every case; `last` is overwritten by each AddDSN, so each check sees only
  // its own case's call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(db.AddDSN(c.name, c.description, c.server, c.database, u"SQLite3", c.user, c.password), 1);
    EXPECT_FALSE(last.parentWindow);
    EXPECT_EQ(last.request, ODBC_ADD_DSN);
    EXPECT_EQ(last.driver, "SQLite3");
    EXPECT_EQ(last.attributes, c.expected);
  }
}

TEST_F(RegistrationTest, DelDSNSendsTheNameOnly) {
  // The name keeps its spaces; DelDSN sends one DSN pair and the closing NUL.
  EXPECT_EQ(db.DelDSN(u" old source ", u"PostgreSQL ANSI"), 1);
  EXPECT_FALSE(last.parentWindow);
  EXPECT_EQ(last.request, ODBC_REMOVE_DSN);
  EXPECT_EQ(last.driver, "PostgreSQL ANSI");
  EXPECT_EQ(last.attributes, "DSN= old source \0\0"s);
}

TEST_F(RegistrationTest, TextCrossesInTheAnsiCodePage) {
  detail::ScopedAnsiCharset shiftJis("CP932");  // "€" has no place in it and becomes "?"
  EXPECT_EQ(db.AddDSN(u"日本", u"説明€", u"", u"d", u"ドライバ", u"", u""), 1);
  // The driver name is converted to the code page as well, not only the attribute values.
  EXPECT_EQ(last.driver, "\x83\x68\x83\x89\x83\x43\x83\x6F");
  EXPECT_EQ(last.attributes, "DSN=\x93\xFA\x96\x7B\0Description=\x90\xE0\x96\xBE?\0Server=(local)\0Database=d\0DBQ=d\0\0"s);
}

TEST_F(RegistrationTest, InstallerResultComesBackUnchanged) {
  // Both 0 and 1 are handed back as the installer gave them, by AddDSN and DelDSN alike.
  for (BOOL result : {0, 1}) {
    answer = result;
    EXPECT_EQ(db.AddDSN(u"a", u"", u"", u"", u"SQLite3", u"", u""), result);
    EXPECT_EQ(db.DelDSN(u"a", u"SQLite3"), result);
  }
}

TEST_F(RegistrationTest, FailureOfTheInstallerCallGivesZeroAndRecordsNothing) {
  faults.hooks.SQLConfigDataSource = [](HWND, WORD, LPCSTR, LPCSTR) -> BOOL {
    throw detail::RuntimeFailure(detail::kFileNotFound, u"File not found: libodbcinst.so.2");
  };
  // The thrown failure becomes a return of 0, and no slot gets a status code, source or message.
  EXPECT_EQ(db.AddDSN(u"a", u"", u"", u"", u"SQLite3", u"", u""), 0);
  EXPECT_EQ(db.DelDSN(u"a", u"SQLite3"), 0);
  for (const detail::CursorSlot& slot : detail::instanceOf(db).Cursors) {
    EXPECT_EQ(slot.StatusCode, 0);
    EXPECT_TRUE(slot.ErrorSource.empty() && slot.ErrorMessage.empty());
  }
}

TEST_F(RegistrationTest, ConnectedObjectRefusesWithoutCallingTheInstaller) {
  // While connected both calls return -1 without reaching the installer; after Disconnect they
  // reach it again.
  ASSERT_EQ(db.Connect(marlix::testing::kSqliteDsn), 0);
  EXPECT_EQ(db.AddDSN(u"a", u"", u"", u"", u"SQLite3", u"", u""), -1);
  EXPECT_EQ(db.DelDSN(u"a", u"SQLite3"), -1);
  EXPECT_EQ(faults.calls(Fn::SQLConfigDataSource), 0);
  db.Disconnect();
  EXPECT_EQ(db.AddDSN(u"a", u"", u"", u"", u"SQLite3", u"", u""), 1);
  EXPECT_EQ(db.DelDSN(u"a", u"SQLite3"), 1);
}

// The installer's list is NUL-separated: a NUL inside a value would make what follows a pair of
// its own ("harmless\0Trace=Yes"). Such a text is refused before the installer is called.
TEST_F(RegistrationTest, TextHoldingANulIsRefusedWithoutCallingTheInstaller) {
  // Built by concatenation because a String made from a single char16_t literal would stop at the
  // NUL.
  const String nul = String(u"harmless") + u'\0' + u"Trace=Yes";
  // Each of AddDSN's seven arguments in turn holds the NUL, while the others stay valid.
  for (int position = 0; position < 7; ++position) {
    String texts[7] = {u"a", u"", u"", u"", u"SQLite3", u"", u""};
    texts[position] = nul;
    EXPECT_EQ(db.AddDSN(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6]), 0) << position;
  }
  EXPECT_EQ(db.DelDSN(nul, u"SQLite3"), 0);
  EXPECT_EQ(db.DelDSN(u"a", nul), 0);
  EXPECT_EQ(faults.calls(Fn::SQLConfigDataSource), 0);
  // Slots 0 to 5 all keep the default status: the refusal records nothing.
  for (int slot = 0; slot <= 5; ++slot) EXPECT_EQ(marlix::testing::statusOf(db, slot), marlix::testing::SlotStatus{});
}

// No fault table here, so the call goes to the real installer, which answers 0 for a driver it
// does not know.
TEST(Registration, RealInstallerRefusesAnUnknownDriver) {
  ODBC db;
  EXPECT_EQ(db.AddDSN(u"unknown_driver_src", u"", u"", u"", u"No such driver", u"", u""), 0);
  EXPECT_EQ(db.DelDSN(u"unknown_driver_src", u"No such driver"), 0);
}
