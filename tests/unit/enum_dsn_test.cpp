// EnumDSN: passes over the data sources of the real driver manager, handed out from the back of a
// kept list, and the failures of a pass's first call.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/instance.h"
#include "odbcapi/runtime_failure.h"
#include "odbcapi/ansi_text.h"
#include "support/data_sources.h"
#include "support/fault_table.h"
#include "support/odbc_environment.h"

using namespace marlix;
using marlix::testing::FaultTable;
using marlix::testing::Fn;
using marlix::testing::freshDataSourceName;
using marlix::testing::u16;
using marlix::testing::u8;
using marlix::testing::userDataSourceFile;
using marlix::testing::writeFile;

namespace {

// One EnumDSN call: what it handed out and returned.
struct Entry {
  // The name as written by EnumDSN, converted to UTF-8 for comparison and printing.
  std::string name;
  std::string description;
  int32_t result;
  // Two entries compare equal only when the name, description and result all match.
  friend bool operator==(const Entry&, const Entry&) = default;
  // gtest uses this to print an entry when a check fails.
  friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "(" << e.name << ", " << e.description << ", " << e.result << ")";
  }
};

// A user data source file of the test's own, put back afterwards.
class EnumDSNTest : public ::testing::Test {
 protected:
  // Makes the data source file hold these sections, in this order.
  static void dataSources(const std::vector<std::pair<std::string, std::string>>& sections) {
    // Each section becomes a header, its body and a blank line; for example {"a",
    // "Driver=SQLite3\n"} becomes "[a]\nDriver=SQLite3\n\n", and sections keep the given order.
    std::string ini;
    for (const auto& [name, body] : sections) ini += "[" + name + "]\n" + body + "\n";
    // The whole user file is replaced, so earlier sections, including the harness's own, are gone
    // until the saved copy is restored.
    writeFile(userDataSourceFile(), ini);
  }

  Entry next() {
    // The outputs start as "unchanged", so a call that does not write them shows up as kUnchanged.
    String name = u"unchanged", description = u"unchanged";
    const int32_t result = db.EnumDSN(name, description);
    return {u8(name), u8(description), result};
  }
  // Makes the given number of successive calls and collects their entries in call order.
  std::vector<Entry> next(int calls) {
    std::vector<Entry> entries;
    for (int i = 0; i < calls; ++i) entries.push_back(next());
    return entries;
  }
  // Gives direct access to the object's internal state, such as EnumRemaining and the cursor
  // slots.
  detail::Instance& state() { return detail::instanceOf(db); }

  // saved is declared before db, so it is constructed first and destroyed after db, which puts the
  // original file back only once the object is gone.
  const marlix::testing::SavedDataSourceFile saved;
  ODBC db;
};

// A call that was refused, or that failed before writing its outputs, returns -1.
const Entry kUnchanged{"unchanged", "unchanged", -1};

}  // namespace

// The result is the number of entries still left after the one handed out, so 0 marks the last
// entry, and the next call starts a new pass.
TEST_F(EnumDSNTest, PassesWithZeroOneAndThreeSources) {
  const std::string one = freshDataSourceName("one");
  const std::string d1 = freshDataSourceName("d1"), d2 = freshDataSourceName("d2"), d3 = freshDataSourceName("d3");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sections;
    std::vector<Entry> expected;  // four calls
    std::vector<int> passes;      // passes started after each call
  } cases[] = {
      {"none", {}, {{"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "", 0}}, {1, 2, 3, 4}},
      {"one", {{one, "Driver=SQLite3\n"}}, {{one, "SQLite3", 0}, {one, "SQLite3", 0}, {one, "SQLite3", 0}, {one, "SQLite3", 0}}, {1, 2, 3, 4}},
      {"three",
       {{d1, "Driver=SQLite3\n"}, {d2, "Driver=PostgreSQL ANSI\nDescription=not this\n"}, {d3, "Description=no driver\n"}},
       {{d3, "no driver", 2}, {d2, "PostgreSQL ANSI", 1}, {d1, "SQLite3", 0}, {d3, "no driver", 2}},
       {1, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dataSources(c.sections);
    // A new table per case starts its counters at zero. The same db carries over between cases,
    // and each case begins right after a pass ended.
    FaultTable counting;
    counting.attach(db);
    // Only the first call of a pass asks the driver manager: one request per data source and the
    // SQL_NO_DATA that ends the list (two when there is none), in an environment of its own.
    const int requestsPerPass = std::max<int>(2, static_cast<int>(c.sections.size()) + 1);
    for (int call = 0; call < 4; ++call) {
      SCOPED_TRACE("call " + std::to_string(call + 1));
      // In "three" the list is handed out from the back: d3 with 2, d2 with 1 and d1 with 0, then
      // call 4 starts a second pass at d3. d2 is described by its driver's name, not by its
      // Description key.
      EXPECT_EQ(next(), c.expected[call]);
      EXPECT_EQ(counting.calls(Fn::SQLAllocHandle), c.passes[call]);
      EXPECT_EQ(counting.calls(Fn::SQLDataSources), c.passes[call] * requestsPerPass);
      // The environment a pass allocates is always freed by the end of the call that made it.
      EXPECT_EQ(counting.liveHandles(SQL_HANDLE_ENV), 0);
    }
  }
}

TEST_F(EnumDSNTest, RequestsAnnounceTheRealBufferLength) {
  // name32 is exactly 32 characters, the tail of a fresh name padded with x.
  const std::string exact = freshDataSourceName("x") + std::string(32, 'x');
  const std::string name32 = exact.substr(exact.size() - 32);
  // Names of over 300 characters exceed the 255-byte buffer. They come back cut to 254 characters,
  // the last byte being the terminator that ODBC counts in the buffer length.
  const std::string longName = freshDataSourceName("long") + std::string(300, 'n');
  const std::string lastName = freshDataSourceName("last") + std::string(300, 'l');
  dataSources({{name32, "Driver=SQLite3\n"}, {longName, "Driver=SQLite3\n"}, {lastName, "Driver=SQLite3\n"}});
  FaultTable faults;
  faults.attach(db);
  std::vector<std::pair<int, int>> lengths;
  // The hook records the announced buffer lengths and then forwards each request to the real
  // driver manager, so the listing itself is unchanged.
  faults.hooks.SQLDataSources = [&](SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT nameLength,
                                    SQLSMALLINT* nameOut, SQLCHAR* description, SQLSMALLINT descriptionLength,
                                    SQLSMALLINT* descriptionOut) {
    lengths.emplace_back(nameLength, descriptionLength);
    return detail::realOdbcApi().SQLDataSources(env, direction, name, nameLength, nameOut, description,
                                                descriptionLength, descriptionOut);
  };
  EXPECT_EQ(next(), (Entry{lastName.substr(0, 254), "SQLite3", 2}));
  EXPECT_EQ(next(), (Entry{longName.substr(0, 254), "SQLite3", 1}));
  EXPECT_EQ(next(), (Entry{name32, "SQLite3", 0}));
  // Four requests, one per source plus the one that ends the list, each announce 255 bytes for
  // both the name and the description.
  EXPECT_EQ(lengths, (std::vector<std::pair<int, int>>(4, {255, 255})));
}

// The harness's own data sources, each described by its driver's name, handed out last first.
TEST_F(EnumDSNTest, HarnessSourcesComeWithTheirDriversNames) {
  std::vector<std::pair<std::string, std::string>> sources = {{"marlix_sqlite", "SQLite3"}};
  // The PostgreSQL and MariaDB sources are only expected when the private ODBC environment
  // provides them.
  if (marlix::testing::privateOdbc().postgres) sources.push_back({"marlix_pg", "PostgreSQL ANSI"});
  if (marlix::testing::privateOdbc().mariadb) sources.push_back({"marlix_maria", "MariaDB"});
  std::vector<Entry> expected;
  // left runs from size-1 down to 0, which builds the expected order last first, each result being
  // the count still left after that entry.
  for (size_t left = sources.size(); left-- > 0;)
    expected.push_back({sources[left].first, sources[left].second, static_cast<int32_t>(left)});
  EXPECT_EQ(next(static_cast<int>(sources.size())), expected);
}

TEST_F(EnumDSNTest, TextsComeBackFromTheAnsiCodePage) {
  // For this scope, the data source file's bytes are read in EUC-JP and must be converted from it
  // into UTF-16.
  detail::ScopedAnsiCharset eucJp("EUC-JP");
  const std::string stem = freshDataSourceName("j");
  dataSources({{stem + "\xC6\xFC\xCB\xDC", "Description=\xC0\xE2\xCC\xC0\n"}});  // 日本, 説明
  String name, description;
  EXPECT_EQ(db.EnumDSN(name, description), 0);
  EXPECT_EQ(name, u16(stem) + u"日本");
  EXPECT_EQ(description, u"説明");
}

TEST_F(EnumDSNTest, SourceAddedDuringAPassShowsInTheNextPass) {
  marlix::testing::nameSetupLibrary();
  const std::string a = freshDataSourceName("a"), b = freshDataSourceName("b"), added = freshDataSourceName("added");
  dataSources({{a, "Driver=SQLite3\n"}, {b, "Driver=SQLite3\n"}});
  // The first call of the pass keeps both sources and hands out b, the last one.
  EXPECT_EQ(next(), (Entry{b, "SQLite3", 1}));
  ASSERT_EQ(db.AddDSN(u16(added), u"", u"", u"x.db", u"SQLite3", u"", u""), 1);
  // The rest of the pass comes from the kept list, so the newly added source is not seen yet.
  EXPECT_EQ(next(), (Entry{a, "SQLite3", 0}));
  // The next pass reads the file again. added, now last in the file, comes first with 2 left.
  EXPECT_EQ(next(3), (std::vector<Entry>{{added, "SQLite3", 2}, {b, "SQLite3", 1}, {a, "SQLite3", 0}}));
}

TEST_F(EnumDSNTest, ConnectedObjectRefusesAndThePassGoesOnAfterwards) {
  // The harness's own data sources (one to connect to) come first, two more after them.
  const std::string a = freshDataSourceName("a"), b = freshDataSourceName("b");
  // The saved harness sections come first, followed by a and b, so b is the last source and the
  // first handed out.
  writeFile(userDataSourceFile(), saved.bytes() + "[" + a + "]\nDriver=SQLite3\n\n[" + b + "]\nDriver=SQLite3\n\n");
  const Entry last = next();
  ASSERT_EQ(last.name, b);
  ASSERT_EQ(db.Connect(marlix::testing::kSqliteDsn), 0);
  // While connected, both calls are refused without consuming the list: EnumRemaining still equals
  // the result of the last entry.
  EXPECT_EQ(next(2), (std::vector<Entry>{kUnchanged, kUnchanged}));
  EXPECT_EQ(state().EnumRemaining, last.result);
  db.Disconnect();
  // After disconnecting, the pass resumes where it stopped, with a and one less remaining.
  EXPECT_EQ(next(), (Entry{a, "SQLite3", last.result - 1}));
}

// Failures of a pass's first call, made by the fault table where the real driver manager cannot
// be made to fail on demand.
class EnumDSNFailureTest : public EnumDSNTest {
 protected:
  // Two sources are written before the fault table attaches, so each test's injected fault hits
  // the first call of a pass that has two entries.
  void SetUp() override {
    first = freshDataSourceName("first");
    second = freshDataSourceName("second");
    dataSources({{first, "Driver=SQLite3\n"}, {second, "Driver=SQLite3\n"}});
    faults.attach(db);
  }
  // Failures of EnumDSN are recorded in the first cursor slot.
  detail::CursorSlot& connection() { return state().Cursors[0]; }
  void expectSlotUntouched() {
    // Untouched means status 0 and all three texts empty.
    EXPECT_EQ(connection().StatusCode, 0);
    EXPECT_TRUE(connection().ErrorSource.empty() && connection().ErrorMessage.empty() && connection().SqlState.empty());
  }

  FaultTable faults;
  std::string first, second;
};

TEST_F(EnumDSNFailureTest, EnvironmentNotAllocated) {
  // With no environment allocated, there is nothing to list and nothing to free, so neither
  // SQLDataSources nor SQLFreeHandle is called.
  faults.failCall(Fn::SQLAllocHandle, SQL_ERROR);
  EXPECT_EQ(next(), kUnchanged);
  EXPECT_EQ(connection().StatusCode, -1);
  EXPECT_EQ(connection().ErrorSource, u"ZadorizadEDAZ:EnumDSN");
  EXPECT_EQ(connection().ErrorMessage, u"ODBC環境ハンドルの取得に失敗しました。");
  EXPECT_EQ(faults.calls(Fn::SQLDataSources), 0);
  EXPECT_EQ(faults.calls(Fn::SQLFreeHandle), 0);
  // The failed call kept no pass, so this call reads the list afresh and hands out second with 1
  // left.
  EXPECT_EQ(next(), (Entry{second, "SQLite3", 1}));  // the next call starts over
}

TEST_F(EnumDSNFailureTest, VersionNotAcceptedIsReportedAndTheEnvironmentFreed) {
  faults.failCall(Fn::SQLSetEnvAttr, SQL_ERROR);
  // The diagnostic answered here is what lands in the slot: the native error 77 becomes the
  // status, and the SQL state and message are copied across.
  faults.answerDiagRec(SQL_SUCCESS, "HY024", 77, "Invalid attribute value");
  EXPECT_EQ(next(), kUnchanged);
  EXPECT_EQ(connection().StatusCode, 77);
  EXPECT_EQ(connection().SqlState, u"HY024");
  EXPECT_EQ(connection().ErrorMessage, u"Invalid attribute value");
  EXPECT_EQ(connection().ErrorSource, u"ZadorizadEDAZ:EnumDSN");
  // The environment allocated before the refused SetEnvAttr is freed, so no handle is left live.
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);
  EXPECT_EQ(faults.calls(Fn::SQLDataSources), 0);
  EXPECT_EQ(faults.calls(Fn::SQLGetDiagRec), 1);
}

TEST_F(EnumDSNFailureTest, VersionNotAcceptedAndEnvironmentNotFreedIsReportedTwice) {
  faults.failCall(Fn::SQLSetEnvAttr, SQL_ERROR);
  faults.failCall(Fn::SQLFreeHandle, SQL_ERROR);
  EXPECT_EQ(next(), kUnchanged);
  // One diagnostic is read for each of the two failures, and both are reported to the same slot.
  EXPECT_EQ(faults.calls(Fn::SQLGetDiagRec), 2);
  EXPECT_EQ(connection().ErrorSource, u"ZadorizadEDAZ:EnumDSN");
  // The environment that failed to free is still live, so the test releases it through the real
  // API.
  detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_ENV, state().EnvironmentHandle);
}

// A failing first request gives -1 but records nothing, reads no diagnostic, frees the environment
// and keeps no pass, so the next call starts over.
TEST_F(EnumDSNFailureTest, FirstRequestFailingLeavesNoTrace) {
  faults.failCall(Fn::SQLDataSources, SQL_ERROR);
  EXPECT_EQ(next(), kUnchanged);
  expectSlotUntouched();
  EXPECT_EQ(faults.calls(Fn::SQLGetDiagRec), 0);
  EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);
  EXPECT_EQ(state().EnumRemaining, 0);
}

TEST_F(EnumDSNFailureTest, FailingFollowingRequestAddsAnEmptyEntryAndEndsTheList) {
  faults.failCall(Fn::SQLDataSources, SQL_ERROR, 2);
  // The expected entries show that the first request succeeded and a later one failed. The failure
  // adds an empty entry and ends the list, so the pass yields "" with 1 and then first with 0; the
  // next pass reads both sources again and starts at second.
  EXPECT_EQ(next(3), (std::vector<Entry>{{"", "", 1}, {first, "SQLite3", 0}, {second, "SQLite3", 1}}));
  expectSlotUntouched();
}

TEST_F(EnumDSNFailureTest, EnvironmentNotFreedAfterTheListTurnsTheResultIntoFailure) {
  // The list is already built when the free fails, so second is handed out but the result becomes
  // -1, and the pass stays kept with 1 remaining.
  faults.failCall(Fn::SQLFreeHandle, SQL_INVALID_HANDLE);
  EXPECT_EQ(next(), (Entry{second, "SQLite3", -1}));
  EXPECT_EQ(connection().ErrorSource, u"ZadorizadEDAZ:EnumDSN");
  EXPECT_EQ(state().EnumRemaining, 1);
  // The test frees the leftover environment itself; the kept pass then continues with first.
  detail::realOdbcApi().SQLFreeHandle(SQL_HANDLE_ENV, state().EnvironmentHandle);
  EXPECT_EQ(next(), (Entry{first, "SQLite3", 0}));
}

// A run-time failure inside a pass's first call is a failure of the call: -1, not the 0 that
// would announce a last entry. Only an environment that the call allocated is freed.
TEST_F(EnumDSNFailureTest, RunTimeFailureEndsTheCallWithMinusOne) {
  struct Case {
    const char* what;
    std::function<void()> arm;
    int frees;
  } cases[] = {
      {"driver manager missing",
       [&] {
         faults.hooks.SQLAllocHandle = [](SQLSMALLINT, SQLHANDLE, SQLHANDLE*) -> SQLRETURN {
           // The throw comes from the allocation itself, so no environment exists and none is
           // freed.
           throw detail::RuntimeFailure(detail::kFileNotFound, u"File not found: libodbc.so.2");
         };
       },
       0},
      {"memory exhausted while listing",
       [&] {
         // Here the environment is already allocated when listing throws, so exactly one free is
         // expected.
         faults.hooks.SQLDataSources = [](SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*,
                                          SQLSMALLINT, SQLSMALLINT*) -> SQLRETURN { throw std::bad_alloc(); };
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hooks are cleared between cases, so a hook armed by the previous case cannot fire in
    // this one.
    FaultTable::active().hooks = {};
    // Frees are counted relative to this case, because the table keeps counting across cases.
    const int freesBefore = faults.calls(Fn::SQLFreeHandle);
    c.arm();
    EXPECT_EQ(next(), kUnchanged);
    EXPECT_EQ(faults.calls(Fn::SQLFreeHandle) - freesBefore, c.frees);
    EXPECT_EQ(faults.liveHandles(SQL_HANDLE_ENV), 0);
    // A run-time failure keeps no pass and writes nothing to the slot, unlike the driver manager
    // failures above.
    EXPECT_EQ(state().EnumRemaining, 0);
    expectSlotUntouched();
  }
}
