// Connect: an ODBC 3 environment, a connection handle with auto-commit off, the connection to a data
// source, and the driver's cursor behaviour at commit and rollback recorded in slot 0.
#include <string>

#include "component/instance.h"
#include "component/runtime_failure.h"
#include "odbcapi/ansi_text.h"

namespace marlix {
namespace {

using detail::CursorSlot;
using detail::Instance;

constexpr char16_t kMethod[] = u"Connect";

// A failure with only the environment allocated: its diagnostics, then the environment released.
int16_t unwindEnvironment(Instance& state) {
  CursorSlot& connection = state.Cursors[0];
  state.ReportOdbcError(connection, detail::kEnvironment, kMethod);
  if (!detail::succeeded(state.Api->SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle)))
    state.ReportOdbcError(connection, detail::kEnvironment, kMethod);
  return -1;
}

// A failure with the connection handle allocated: its diagnostics, then both handles released.
// The result tells how far the release got: a (the connection handle stayed), b (the environment
// stayed) or c (both released). A connection that was made is closed first, so that no session
// outlives the failed call.
int16_t unwindConnection(Instance& state, bool connected, int16_t a, int16_t b, int16_t c) {
  CursorSlot& connection = state.Cursors[0];
  state.ReportOdbcError(connection, detail::kConnection, kMethod);
  if (connected) state.Api->SQLDisconnect(state.ConnectionHandle);
  if (!detail::succeeded(state.Api->SQLFreeHandle(SQL_HANDLE_DBC, state.ConnectionHandle))) {
    state.ReportOdbcError(connection, detail::kEnvironment, kMethod);
    return a;
  }
  if (!detail::succeeded(state.Api->SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle))) {
    state.ReportOdbcError(connection, detail::kEnvironment, kMethod);
    return b;
  }
  return c;
}

// One cursor behaviour (SQL_CURSOR_ROLLBACK_BEHAVIOR or SQL_CURSOR_COMMIT_BEHAVIOR) into a field.
bool askBehaviour(Instance& state, SQLUSMALLINT infoType, int16_t& field) {
  SQLUSMALLINT value = 0;
  if (!detail::succeeded(state.Api->SQLGetInfo(state.ConnectionHandle, infoType, &value, sizeof value, nullptr)))
    return false;
  field = static_cast<int16_t>(value);
  return true;
}

}  // namespace

int16_t ODBC::Connect(const String& strDataSourceName) {
  String userName, password;
  return Connect(strDataSourceName, userName, password);
}

int16_t ODBC::Connect(const String& strDataSourceName, String& strUserName) {
  String password;
  return Connect(strDataSourceName, strUserName, password);
}

int16_t ODBC::Connect(const String& strDataSourceName, String& strUserName, String& strPassword) {
  Instance& state = *instance_;
  CursorSlot& connection = state.Cursors[0];
  try {
    if (connection.InUse != 0) return 0;

    // Leftover statements go first; one that cannot be released stops the call with an empty status.
    for (int32_t cursor = 1; cursor <= state.CursorLimit; ++cursor) {
      if (state.ReleaseCursor(state.slot(cursor), kMethod) == -1) {
        detail::recordFailure(connection, detail::CaughtFailure{}, detail::StoreOrder::NumberSourceDescription);
        return -1;
      }
    }

    const detail::OdbcApi& api = *state.Api;
    if (!detail::succeeded(api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &state.EnvironmentHandle))) {
      connection.StatusCode = -1;
      connection.ErrorSource = detail::sourceOf(kMethod);
      connection.ErrorMessage = u"ODBC環境ハンドルの取得に失敗しました。";
      return -1;
    }
    if (!detail::succeeded(api.SQLSetEnvAttr(state.EnvironmentHandle, SQL_ATTR_ODBC_VERSION,
                                             reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER)))
      return unwindEnvironment(state);
    if (!detail::succeeded(api.SQLAllocHandle(SQL_HANDLE_DBC, state.EnvironmentHandle, &state.ConnectionHandle)))
      return unwindEnvironment(state);
    if (!detail::succeeded(api.SQLSetConnectAttr(state.ConnectionHandle, SQL_ATTR_AUTOCOMMIT,
                                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 4)))
      return unwindConnection(state, false, -1, -1, -1);

    // The three texts cross in the ANSI code page; the caller's user name and password come back
    // as they read after that crossing.
    const detail::AnsiCodec& codec = detail::ansi();
    std::string dataSource = codec.encode(strDataSourceName);
    std::string user = codec.encode(strUserName);
    strUserName = codec.decode(user);
    std::string secret = codec.encode(strPassword);
    strPassword = codec.decode(secret);
    if (!detail::succeeded(api.SQLConnect(state.ConnectionHandle, reinterpret_cast<SQLCHAR*>(dataSource.data()),
                                          SQL_NTS, reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                                          reinterpret_cast<SQLCHAR*>(secret.data()), SQL_NTS)))
      return unwindConnection(state, false, -1, -1, -1);

    if (!askBehaviour(state, SQL_CURSOR_ROLLBACK_BEHAVIOR, connection.RollbackBehavior))
      return unwindConnection(state, true, -2, -3, -4);
    if (!askBehaviour(state, SQL_CURSOR_COMMIT_BEHAVIOR, connection.CommitBehavior))
      return unwindConnection(state, true, -5, -6, -7);

    connection.InUse = 1;
    return 0;
  } catch (...) {
    detail::recordFailure(connection, detail::currentFailure(), detail::StoreOrder::NumberSourceDescription);
    return -1;
  }
}

}  // namespace marlix
