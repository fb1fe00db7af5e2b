// Diagnostics of a failed ODBC call: the first record of a handle into a slot and the debug log.
#include <gtest/gtest.h>

#include "core/instance.h"
#include "odbcapi/runtime_failure.h"
#include "odbcapi/ansi_text.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using marlix::testing::Fn;
using marlix::testing::LogFile;
using marlix::testing::readFile;
using marlix::testing::TempFolder;
using marlix::testing::u16;
using marlix::testing::u8;

namespace {

// An object with the log on and real environment and connection handles, as a connect attempt has them.
class ReportOdbcErrorTest : public ::testing::Test {
 protected:
  // Turns the debug log on into trace.log, then allocates an environment and a connection handle.
  // The ODBC 3 version attribute is set before the connection handle is allocated, because an ODBC
  // 3 driver manager refuses to allocate a connection on an environment that has no version.
  void SetUp() override {
    db.printdebug(u16((folder / "trace.log").string()));
    const detail::OdbcApi& api = detail::realOdbcApi();
    ASSERT_EQ(api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &state().EnvironmentHandle), SQL_SUCCESS);
    api.SQLSetEnvAttr(state().EnvironmentHandle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(api.SQLAllocHandle(SQL_HANDLE_DBC, state().EnvironmentHandle, &state().ConnectionHandle), SQL_SUCCESS);
  }
  // Frees the connection before the environment, because the driver manager refuses to free an
  // environment that still has connections.
  void TearDown() override {
    const detail::OdbcApi& api = detail::realOdbcApi();
    api.SQLFreeHandle(SQL_HANDLE_DBC, state().ConnectionHandle);
    api.SQLFreeHandle(SQL_HANDLE_ENV, state().EnvironmentHandle);
  }
  detail::Instance& state() { return detail::instanceOf(db); }
  // Each log starts with a banner, so this returns only the lines written after it.
  std::string logAfterBanner() { return readFile(folder / "trace.log").substr(LogFile::kBanner.size()); }
  SQLRETURN connect(const char* dsn, const char* user, const char* password) {
    return detail::realOdbcApi().SQLConnect(state().ConnectionHandle, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)user, SQL_NTS,
                                            (SQLCHAR*)password, SQL_NTS);
  }

  // Declared before db, so db is destroyed first, while the folder holding its log still exists.
  TempFolder folder;
  ODBC db;
};

}  // namespace

// This case goes through the real driver manager, so the report comes from the driver manager
// itself and needs no server.
TEST_F(ReportOdbcErrorTest, UnknownDataSourceFromTheDriverManager) {
  ASSERT_EQ(connect("no_such_source", "", ""), SQL_ERROR);
  detail::CursorSlot& slot = state().Cursors[0];
  // The return value is 0 even though the call failed: the return only tells whether a diagnostic
  // record could be read.
  EXPECT_EQ(state().ReportOdbcError(slot, SQL_HANDLE_DBC, u"Connect"), 0);
  const std::string message = "[unixODBC][Driver Manager]Data source name not found and no default driver specified";
  // The driver manager gives no native error here, so the status code is 0.
  EXPECT_EQ(slot.StatusCode, 0);
  EXPECT_EQ(slot.SqlState, u"IM002");
  EXPECT_EQ(slot.ErrorMessage, u16(message));
  // The source is the fixed prefix, a colon and the member name that was passed in.
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ:Connect");
  // The log line has the form prefix:(member)[native code]:text, ends in CRLF, and quotes the
  // driver manager's message.
  EXPECT_EQ(logAfterBanner(), "ZadorizadEDAZ:(Connect)[0]:ODBC接続ハンドルのエラー詳細は「" + message + "」です。\r\n");
}

TEST_F(ReportOdbcErrorTest, LoginRefusedByTheServer) {
  MARLIX_REQUIRE_POSTGRES();
  ASSERT_EQ(connect("marlix_pg", "marlix", "wrong password"), SQL_ERROR);
  detail::CursorSlot& slot = state().Cursors[0];
  state().ReportOdbcError(slot, SQL_HANDLE_DBC, u"Connect");
  EXPECT_EQ(slot.SqlState, u"08001");
  EXPECT_NE(u8(slot.ErrorMessage).find("password authentication failed"), std::string::npos) << u8(slot.ErrorMessage);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ:Connect");
  // The server's native code is not fixed, so the expected line is built from the code the slot
  // received.
  EXPECT_EQ(logAfterBanner(), "ZadorizadEDAZ:(Connect)[" + std::to_string(slot.StatusCode) +
                                  "]:ODBC接続ハンドルのエラー詳細は「" + u8(slot.ErrorMessage) + "」です。\r\n");
}

TEST_F(ReportOdbcErrorTest, NativeErrorKeepsItsLow16BitsInSlotAndLog) {
  marlix::testing::FaultTable faults;
  faults.attach(db);
  struct Case {
    SQLINTEGER native;
    int16_t stored;
  } cases[] = {{70000, 4464}, {40000, -25536}, {-7, -7}};
  std::string expected;
  for (const Case& c : cases) {
    // Each case adds one line to the log, so the final comparison also checks that the lines come
    // in call order.
    faults.answerDiagRec(SQL_SUCCESS, "42000", c.native, "boom");
    detail::CursorSlot& slot = state().Cursors[2];
    state().ReportOdbcError(slot, SQL_HANDLE_STMT, u"SetSQL");
    EXPECT_EQ(slot.StatusCode, c.stored);
    EXPECT_EQ(slot.SqlState, u"42000");
    expected += "ZadorizadEDAZ:(SetSQL)[" + std::to_string(c.stored) + "]:ODBCステートメントハンドルのエラー詳細は「boom」です。\r\n";
  }
  EXPECT_EQ(logAfterBanner(), expected);
}

TEST_F(ReportOdbcErrorTest, EachReturnCodeGivesItsLineAndAFullSetOfFields) {
  marlix::testing::FaultTable faults;
  faults.attach(db);
  // This is the state the slot shows when the diagnostic answer writes no state text.
  const String unwritten(5, u'\x01');
  struct Case {
    SQLRETURN rc;
    int16_t handleType;
    int16_t result;
    // An empty line means this return code must not write anything to the log.
    std::string line;  // empty: no line
  } cases[] = {
      {SQL_NO_DATA, SQL_HANDLE_ENV, 0, "ZadorizadEDAZ:(EnumDSN)[0]:ODBC環境ハンドルにエラー情報がありませんでした。\r\n"},
      {SQL_INVALID_HANDLE, SQL_HANDLE_DBC, -1, "ZadorizadEDAZ:(EnumDSN)[0]:ODBC接続ハンドルが無効です。\r\n"},
      {SQL_ERROR, SQL_HANDLE_STMT, 0, ""},
  };
  for (const Case& c : cases) {
    const size_t before = readFile(folder / "trace.log").size();
    faults.answerDiagRec(c.rc, "", 0, "", 0);  // writes no state and no text
    detail::CursorSlot& slot = state().Cursors[0];
    // The slot is given stale values first, to show that each call resets the status code and the
    // message.
    slot.StatusCode = 99;
    slot.ErrorMessage = u"old";
    // SQL_NO_DATA and SQL_INVALID_HANDLE each write a line, and they return 0 and −1. SQL_ERROR
    // from SQLGetDiagRec itself returns 0 and writes no line.
    EXPECT_EQ(state().ReportOdbcError(slot, c.handleType, u"EnumDSN"), c.result) << c.rc;
    EXPECT_EQ(slot.StatusCode, 0);
    EXPECT_EQ(slot.SqlState, unwritten);
    EXPECT_EQ(slot.ErrorMessage, u"");
    EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ:EnumDSN");
    EXPECT_EQ(readFile(folder / "trace.log").substr(before), c.line) << c.rc;
  }
}

TEST_F(ReportOdbcErrorTest, ReadsRecordOneOfTheHandleOfItsKind) {
  marlix::testing::FaultTable faults;
  faults.attach(db);
  // A made-up statement handle. The hook only records it and never uses it.
  state().Cursors[3].Handle = reinterpret_cast<SQLHSTMT>(0x1234);
  std::vector<std::pair<SQLSMALLINT, SQLHANDLE>> seen;
  faults.hooks.SQLGetDiagRec = [&](SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR*, SQLINTEGER*,
                                   SQLCHAR*, SQLSMALLINT capacity, SQLSMALLINT*) {
    // The first record is always asked for, with a 255-byte message buffer.
    EXPECT_EQ(record, 1);
    EXPECT_EQ(capacity, 255);
    seen.emplace_back(type, handle);
    return SQL_NO_DATA;
  };
  // Each handle type selects its own handle. ENV uses the object's environment, DBC uses its
  // connection, and STMT uses the slot's Handle.
  for (int16_t type : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT}) state().ReportOdbcError(state().Cursors[3], type, u"X");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(SQLSMALLINT(SQL_HANDLE_ENV), SQLHANDLE(state().EnvironmentHandle)));
  EXPECT_EQ(seen[1], std::make_pair(SQLSMALLINT(SQL_HANDLE_DBC), SQLHANDLE(state().ConnectionHandle)));
  EXPECT_EQ(seen[2], std::make_pair(SQLSMALLINT(SQL_HANDLE_STMT), SQLHANDLE(0x1234)));
}

TEST_F(ReportOdbcErrorTest, LongMessagesKeepThe254BytesTheBufferHolds) {
  marlix::testing::FaultTable faults;
  faults.attach(db);
  detail::CursorSlot& slot = state().Cursors[1];
  // A 300-byte message is cut to the 254 bytes that fit in the 255-byte buffer next to its
  // terminator.
  faults.answerDiagRec(SQL_SUCCESS, "HY000", 1, std::string(300, 'm'), 300);
  state().ReportOdbcError(slot, SQL_HANDLE_STMT, u"SetSQL");
  EXPECT_EQ(slot.ErrorMessage, String(254, u'm'));

  // In a double-byte character set the cut falls by bytes, here in the middle of a character.
  detail::ScopedAnsiCharset eucjp("EUC-JP");
  String japanese;
  for (int i = 0; i < 127; ++i) japanese += u"語";
  // Here "a" plus 127 two-byte characters makes 255 bytes. Only 254 are kept: "a", 126 whole
  // characters (252 bytes), and one byte of the last character.
  faults.answerDiagRec(SQL_SUCCESS, "HY000", 1, "a" + detail::AnsiCodec("EUC-JP").encode(japanese), 255);
  state().ReportOdbcError(slot, SQL_HANDLE_STMT, u"SetSQL");
  EXPECT_EQ(slot.ErrorMessage, u"a" + japanese.substr(0, 126)) << "the character the cut split is dropped";
}

TEST_F(ReportOdbcErrorTest, FailureInsideTheReporterIsRecordedAndKeepsTheState) {
  marlix::testing::FaultTable faults;
  faults.attach(db);
  // A failure thrown inside the reporter is caught there and recorded in the slot, instead of
  // escaping.
  faults.hooks.SQLGetDiagRec = [](auto...) -> SQLRETURN {
    throw detail::RuntimeFailure(detail::kEntryPointNotFound, u"Specified DLL function not found: SQLGetDiagRec");
  };
  detail::CursorSlot& slot = state().Cursors[0];
  slot.SqlState = u"08S01";
  // The call returns −1. The status code and message come from the failure, and the source is the
  // bare prefix without a member.
  EXPECT_EQ(state().ReportOdbcError(slot, SQL_HANDLE_DBC, u"Disconnect"), -1);
  EXPECT_EQ(slot.StatusCode, 453);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ");
  EXPECT_EQ(slot.ErrorMessage, u"Specified DLL function not found: SQLGetDiagRec");
  // The SQLSTATE that was already in the slot is kept.
  EXPECT_EQ(slot.SqlState, u"08S01");
}
