// The members on Windows, run under Wine against the host's drivers through odbc32 (the data source
// "marlix_wine": SQLite, an empty database, from wine.sh start): the code page through the
// system's conversions, the debug log through the Win32 file API with Windows paths, connection,
// statements, values, diagnostics, data sources, and late binding by the component's own dispatch
// and by CreateObject through COM. Text through a driver stays ASCII: under Wine, odbc32 hands
// over the host driver's UTF-8 bytes whatever the code page (a Windows driver gives code page
// bytes), so non-ASCII text is tested through the codec alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/instance.h"
#include "marlix/automation.h"
#include "marlix/odbc.h"
#include "odbcapi/ansi_text.h"
#include "odbcapi/runtime_failure.h"

using marlix::Date;
using marlix::Empty;
using marlix::ODBC;
using marlix::String;
using marlix::Variant;
namespace detail = marlix::detail;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kDataSource[] = u"marlix_wine";

String widen(const std::wstring& text) { return String(text.begin(), text.end()); }

// A new folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
  TempFolder() {
    path = fs::temp_directory_path() / ("marlix-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        std::to_string(counter++));
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  String windowsPath(const std::wstring& name) const { return widen((path / name).wstring()); }
  fs::path path;
  static inline int counter = 0;
};

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::string kBanner = "ZadorizadEDAZ print debug mode on.\r\n\r\n";

}  // namespace

// ---- The ANSI code page ----

TEST(WindowsCodePage, TheSystemsAnsiCodePageIsTheCodecsCharacterSet) {
  EXPECT_EQ(detail::localeCharset(), GetACP() == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(GetACP()));
}

TEST(WindowsCodePage, ConvertsBothWaysAndSubstitutesWhatASetCannotHold) {
  struct Case {
    const char* charset;
    String text;
    std::string bytes;   // the text encoded
    String readBack;     // the bytes decoded
  };
  const Case cases[] = {
      {"CP932", u"接続ABC", "\x90\xda\x91\xb1" "ABC", u"接続ABC"},
      {"CP1252", u"café €", "caf\xe9 \x80", u"café €"},
      {"CP1252", u"日本", "??", u"??"},                  // not in the set: "?"
      {"CP1252", String(1, char16_t(0xD800)) + u"x", "?x", u"?x"},  // a lone surrogate
      {"UTF-8", u"日本", "\xe6\x97\xa5\xe6\x9c\xac", u"日本"},
  };
  for (const Case& c : cases) {
    detail::ScopedAnsiCharset set(c.charset);
    EXPECT_EQ(detail::ansi().encode(c.text), c.bytes) << c.charset;
    EXPECT_EQ(detail::ansi().decode(c.bytes), c.readBack) << c.charset;
  }
}

TEST(WindowsCodePage, BytesThatDoNotDecodeAndCharactersCutInTwo) {
  detail::ScopedAnsiCharset set("CP932");
  // A lead byte with no trail byte at the end of a whole text: a replacement character.
  EXPECT_EQ(detail::ansi().decode(std::string("AB\x90")), u"AB\uFFFD");
  // A buffer filled to its end by a text that was cut: the half character is dropped.
  const char buffer[] = "AB\x90\xda\x91";
  EXPECT_EQ(detail::ansi().decodePrefix(buffer, 6, 40), u"AB接");
  EXPECT_THROW(detail::AnsiCodec("CP99999"), detail::RuntimeFailure);
  EXPECT_THROW(detail::AnsiCodec("EUC-JP"), detail::RuntimeFailure);  // an iconv name, no code page
}

// ---- The debug log through the Win32 file API ----

TEST(WindowsDebugLog, PathsSplitAtBackslashOrSlashWithDrivesAndTheirRoots) {
  TempFolder folder;
  const String inFolder = folder.windowsPath(L"trace.log");
  String forward = inFolder;
  for (char16_t& c : forward)
    if (c == u'\\') c = u'/';
  struct Case {
    String path;
    bool accepted;
  };
  const Case cases[] = {
      {inFolder, true},
      {forward, true},
      {u"C:\\marlix-debug-test.log", true},  // the drive's root folder
      {u"\\\\?\\" + inFolder, true},          // the long-path form of UNC syntax
      {u"trace.log", false},                 // no folder part
      {u"\\trace.log", false},               // only a separator at the start
      {u"Q:\\no such folder\\trace.log", false},
      {folder.windowsPath(L""), false},       // ends in a separator: no file name
      {widen(folder.path.wstring()), false},  // names a folder
  };
  for (const Case& c : cases) {
    ODBC db;
    db.printdebug(Variant(c.path));
    EXPECT_EQ(db.printdebug(), c.accepted ? Variant(c.path) : Variant(String())) << std::string(c.path.begin(), c.path.end());
  }
  std::error_code ignored;
  fs::remove(L"C:\\marlix-debug-test.log", ignored);
}

TEST(WindowsDebugLog, EntriesAppendInTheCodePageAndADeletedFileIsMadeAgain) {
  TempFolder folder;
  detail::ScopedAnsiCharset set("CP932");
  ODBC db;
  db.printdebug(Variant(folder.windowsPath(L"trace.log")));
  detail::Instance& state = detail::instanceOf(db);
  state.WriteLog(u"接続");
  state.WriteLog(u"two");
  EXPECT_EQ(readFile(folder.path / "trace.log"), kBanner + "\x90\xda\x91\xb1\r\ntwo\r\n");
  // Another writer meanwhile (the file is shared for reading, writing and deleting).
  { std::ofstream(folder.path / "trace.log", std::ios::app | std::ios::binary) << "other\r\n"; }
  state.WriteLog(u"three");
  EXPECT_EQ(readFile(folder.path / "trace.log"), kBanner + "\x90\xda\x91\xb1\r\ntwo\r\nother\r\nthree\r\n");
  fs::remove(folder.path / "trace.log");
  state.WriteLog(u"after");
  EXPECT_EQ(readFile(folder.path / "trace.log"), "after\r\n");
}

// ---- Connection, statements, values, diagnostics, data sources on the host's SQLite ----

class WindowsSqlite : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db.Connect(kDataSource), 0) << "data source " << "marlix_wine"; }
  void TearDown() override { db.Disconnect(); }
  void run(const String& sql) { ASSERT_EQ(db.SetSQL(1, sql), 0) << std::string(sql.begin(), sql.end()); }
  ODBC db;
};

TEST_F(WindowsSqlite, ValuesComeInTheirKindsRowByRow) {
  run(u"DROP TABLE IF EXISTS kinds");
  run(u"CREATE TABLE kinds (id INTEGER, flag TINYINT, price DOUBLE, name VARCHAR(20), big BIGINT, "
      u"added TIMESTAMP, gone INTEGER)");
  run(u"INSERT INTO kinds VALUES (1, 200, 2.5, 'apple', 9007199254740993, '2024-03-05 07:08:09', NULL)");
  run(u"INSERT INTO kinds (id, name) VALUES (2, 'pear')");
  run(u"SELECT id, flag, price, name, big, added, gone FROM kinds ORDER BY id");
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{1}));
  EXPECT_EQ(db.GetSQL(1, 2), Variant(uint8_t{200}));
  EXPECT_EQ(db.GetSQL(1, 3), Variant(2.5));
  EXPECT_EQ(db.GetSQL(1, 4), Variant(String(u"apple")));
  EXPECT_EQ(db.GetSQL(1, 5), Variant(String(u"9007199254740993")));
  EXPECT_EQ(marlix::vartype(db.GetSQL(1, 6)), 7);  // Date
  EXPECT_EQ(db.GetSQL(1, 7), Variant(int32_t{0}));  // NULL in an INTEGER column
  EXPECT_EQ(db.GetSQL(1, 4, 2), Variant(String(u"name")));
  EXPECT_EQ(db.FetSQL(1), 0);
  EXPECT_EQ(db.GetSQL(1, 4), Variant(String(u"pear")));
  EXPECT_EQ(db.FetSQL(1), -1);
  EXPECT_EQ(db.SeeSQL(1), Variant(int16_t{100}));
}

TEST_F(WindowsSqlite, AFailingStatementIsReadBackThroughSeeSql) {
  EXPECT_EQ(db.SetSQL(2, u"SELECT * FROM no_such_table"), -1);
  EXPECT_EQ(db.SeeSQL(2, 2), Variant(String(u"HY000")));
  const String message = std::get<String>(db.SeeSQL(2, 3));
  EXPECT_NE(message.find(u"no such table"), String::npos);
  EXPECT_EQ(db.SetSQL(6, u"SELECT 1"), -1);  // beyond the cursors
}

TEST(WindowsDataSources, EnumDsnNamesTheHostsDataSourcesThroughOdbc32) {
  ODBC db;
  String name, driver;
  bool seen = false;
  for (int i = 0; i < 100; ++i) {
    const int32_t left = db.EnumDSN(name, driver);
    ASSERT_GE(left, 0);
    if (name == kDataSource) {
      seen = true;
      EXPECT_EQ(driver, u"SQLite3");
    }
    if (left == 0) break;
  }
  EXPECT_TRUE(seen);
}

TEST(WindowsConnection, AnUnknownDataSourceFailsWithTheDriverManagersState) {
  ODBC db;
  EXPECT_NE(db.Connect(u"no_such_data_source"), 0);
  EXPECT_EQ(db.SeeSQL(0, 2), Variant(String(u"IM002")));
  EXPECT_EQ(db.Disconnect(), Variant(Empty{}));
}

// ---- Late binding ----

TEST(WindowsLateBinding, ByReferenceArgumentsComeBackFilledAndOmittedOnesAreSafe) {
  ODBC object;
  marlix::Dispatcher late(object);
  std::vector<Variant> connect = {String(kDataSource), String(u"x"), String(u"y")};
  Variant result;
  ASSERT_EQ(late.Invoke(DISPID_ODBC_CONNECT, DISPATCH_METHOD, connect, &result), S_OK);
  EXPECT_EQ(result, Variant(int16_t{0}));
  EXPECT_EQ(marlix::vartype(connect[1]), 8);
  std::vector<Variant> seeSql = {int32_t{0}};  // intMode omitted
  ASSERT_EQ(late.Invoke(DISPID_ODBC_SEESQL, DISPATCH_METHOD, seeSql, &result), S_OK);
  EXPECT_EQ(result, Variant(int16_t{0}));
  std::vector<Variant> wrong = {String(u"one"), String(u"SELECT 1")};
  EXPECT_EQ(late.Invoke(DISPID_ODBC_SETSQL, DISPATCH_METHOD, wrong, &result), DISP_E_TYPEMISMATCH);
  object.Disconnect();
}

TEST(WindowsLateBinding, CreateObjectThroughComCallsTheRegisteredServer) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    marlix::AutomationObject object;
    ASSERT_EQ(marlix::createObject(u"Marlix.ODBC", object), S_OK);
    std::vector<Variant> arguments = {String(kDataSource)};
    Variant result;
    ASSERT_EQ(object.invoke(u"Connect", DISPATCH_METHOD, arguments, &result), S_OK);
    EXPECT_EQ(result, Variant(int16_t{0}));
    std::vector<Variant> none;
    ASSERT_EQ(object.invoke(u"Disconnect", DISPATCH_METHOD, none, &result), S_OK);
    EXPECT_EQ(result, Variant(Empty{}));
    marlix::AutomationObject missing;
    EXPECT_EQ(marlix::createObject(u"Marlix.NoSuchClass", missing), CO_E_CLASSSTRING);
  }
  CoUninitialize();
}

// ---- Data source setup: the driver's own ConfigDSN ----

// A driver in Wine's registry whose setup is the tests' recording DLL, for as long as it lives.
struct RecordingDriver {
  static constexpr wchar_t kKey[] = L"Software\\ODBC\\ODBCINST.INI\\Marlix Recording Driver";
  RecordingDriver() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring dll = (fs::path(exe).parent_path() / L"recording_setup.dll").wstring();
    HKEY key = nullptr;
    ok = fs::exists(dll) && RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                            nullptr) == ERROR_SUCCESS;
    if (!ok) return;
    for (const wchar_t* name : {L"Driver", L"Setup"})
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                     static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    SetEnvironmentVariableW(L"MARLIX_SETUP_RECORD", (folder.path / L"record.txt").c_str());
  }
  ~RecordingDriver() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    SetEnvironmentVariableW(L"MARLIX_SETUP_RECORD", nullptr);
  }
  std::string record() const { return readFile(folder.path / L"record.txt"); }
  TempFolder folder;
  bool ok = false;
};

TEST(WindowsDataSources, AddDsnAndDelDsnAskTheDriversOwnSetup) {
  RecordingDriver driver;
  ASSERT_TRUE(driver.ok);
  ODBC db;
  EXPECT_EQ(db.AddDSN(u"wine_dsn", u"a description", u"", u"C:\\data.db", u"Marlix Recording Driver", u"", u""), 1);
  EXPECT_EQ(db.DelDSN(u"wine_dsn", u"Marlix Recording Driver"), 1);
  EXPECT_EQ(db.AddDSN(u"other", u"", u"", u"", u"No Such Driver", u"", u""), 0);  // no setup to ask
  std::istringstream lines(driver.record());
  std::string add, remove, more;
  std::getline(lines, add);
  std::getline(lines, remove);
  EXPECT_EQ(add, "1|Marlix Recording Driver|DSN=wine_dsn;Description=a description;Server=(local);"
                 "Database=C:\\data.db;DBQ=C:\\data.db;");
  EXPECT_EQ(remove.rfind("3|Marlix Recording Driver|DSN=wine_dsn;", 0), 0u) << remove;
  EXPECT_FALSE(std::getline(lines, more)) << more;
}

// ---- PostgreSQL: the suite's server through the host's psqlODBC ----

TEST(WindowsPostgres, ValuesAndAFailingStatementThroughTheHostsDriver) {
  const char* cluster = std::getenv("MARLIX_PG_DIR");
  const char* driver = std::getenv("MARLIX_PG_DRIVER");
  if (cluster == nullptr || *cluster == '\0') GTEST_SKIP() << "no PostgreSQL server of the suite (MARLIX_PG_DIR)";
  if (driver == nullptr || *driver == '\0') GTEST_SKIP() << "no host psqlODBC driver of this width";
  ODBC db;
  ASSERT_EQ(db.Connect(u"marlix_wine_pg"), 0) << "marlix_wine_pg";
  auto run = [&db](const String& sql) {
    EXPECT_EQ(db.SetSQL(1, sql), 0) << std::string(sql.begin(), sql.end());
  };
  run(u"DROP TABLE IF EXISTS wine_kinds");
  run(u"CREATE TABLE wine_kinds (a int2, b int4, d float8, g varchar(20), j timestamp)");
  run(u"INSERT INTO wine_kinds VALUES (-5, 2147483647, 2.5, 'abc', '2024-12-31 23:59:58')");
  run(u"SELECT a, b, d, g, j FROM wine_kinds");
  EXPECT_EQ(db.GetSQL(1, 1), Variant(int32_t{-5}));
  EXPECT_EQ(db.GetSQL(1, 2), Variant(int32_t{2147483647}));
  EXPECT_EQ(db.GetSQL(1, 3), Variant(2.5));
  EXPECT_EQ(db.GetSQL(1, 4), Variant(String(u"abc")));
  EXPECT_EQ(marlix::vartype(db.GetSQL(1, 5)), 7);
  EXPECT_EQ(db.SetSQL(2, u"SELECT * FROM no_such_table"), -1);
  EXPECT_EQ(db.SeeSQL(2, 2), Variant(String(u"42P01")));
  run(u"ROLLBACK");
  EXPECT_EQ(db.Disconnect(), Variant(Empty{}));
}
