// Connect: an ODBC 3 environment, a connection handle with auto-commit off, the connection to a data
// source (or through a connection string), and the driver's cursor behaviour at commit and rollback
// recorded in slot 0.
#include <algorithm>
#include <string>

#include "core/failure_frame.h"
#include "odbcapi/ansi_text.h"

namespace marlix {
namespace {

using detail::CursorSlot;
using detail::Instance;

constexpr char16_t kMethod[] = u"Connect";

// A failure with the connection handle allocated, its diagnostics reported: both handles released.
// The result tells how far the release got: a (the connection handle stayed), b (the environment
// stayed) or c (both released). A connection that was made is closed first, so that no session
// outlives the failed call.
int16_t unwindConnection(Instance& state, bool connected, int16_t a, int16_t b, int16_t c) {
  if (connected) state.Api->SQLDisconnect(state.ConnectionHandle);
  switch (state.freeHandles(kMethod, detail::kEnvironment)) {
    case Instance::Freed::ConnectionKept: return a;
    case Instance::Freed::EnvironmentKept: return b;
    case Instance::Freed::Both: break;
  }
  return c;
}

// A value of a connection string as the drivers read it back: in braces, with "}" doubled, when it
// holds ";" or "}" or begins with "{" (or a blank, which parsers drop).
std::string connectionValue(const std::string& value) {
  const bool plain = value.find_first_of(";}") == std::string::npos && value.front() != '{' &&
                     value.front() != ' ' && value.back() != ' ';
  if (plain) return value;
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

// A connection string with the user name and password added as UID and PWD, each when not empty.
std::string withLogin(std::string connection, const std::string& user, const std::string& secret) {
  const auto add = [&connection](const char* keyword, const std::string& value) {
    if (value.empty()) return;
    if (!connection.empty() && connection.back() != ';') connection += ';';
    connection += keyword;
    connection += connectionValue(value);
  };
  add("UID=", user);
  add("PWD=", secret);
  return connection;
}

// A name holding "=" is a connection string: the driver manager refuses such a data source name.
bool isConnectionString(const String& name) { return name.find(u'=') != String::npos; }

// The connection's call `rc` failed: its diagnostics reported in slot 0.
bool connectionFailed(Instance& state, SQLRETURN rc) {
  return state.failed(rc, state.connection(), detail::kConnection, kMethod);
}

// One cursor behaviour (SQL_CURSOR_ROLLBACK_BEHAVIOR or SQL_CURSOR_COMMIT_BEHAVIOR) into a field;
// false after the failure was reported.
bool askBehaviour(Instance& state, SQLUSMALLINT infoType, int16_t& field) {
  SQLUSMALLINT value = 0;
  if (connectionFailed(state, state.Api->SQLGetInfo(state.ConnectionHandle, infoType, &value, sizeof value, nullptr)))
    return false;
  field = static_cast<int16_t>(value);
  return true;
}

int16_t connect(Instance& state, const String& dataSourceName, String& userName, String& password) {
  CursorSlot& connection = state.connection();
  if (connection.open()) return 0;
  if (detail::holdsNul(dataSourceName) || detail::holdsNul(userName) || detail::holdsNul(password)) {
    connection.report(detail::SlotStatus::nulInText(kMethod));
    return -1;
  }

  // Leftover statements go first; one that cannot be released stops the call with an empty status.
  for (CursorSlot& cursor : state.statementCursors()) {
    if (state.ReleaseCursor(cursor, kMethod) == -1) {
      connection.report(detail::SlotStatus::fromFailure({}));
      return -1;
    }
  }

  const detail::OdbcApi& api = *state.Api;
  bool allocated = false;
  if (!state.openEnvironment(kMethod, allocated)) return -1;
  // The failure to allocate the connection handle is read from the environment.
  if (state.failed(api.SQLAllocHandle(SQL_HANDLE_DBC, state.EnvironmentHandle, &state.ConnectionHandle), connection,
                   detail::kEnvironment, kMethod)) {
    state.freeEnvironment(kMethod);
    return -1;
  }
  if (connectionFailed(state, api.SQLSetConnectAttr(state.ConnectionHandle, SQL_ATTR_AUTOCOMMIT,
                                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 4)))
    return unwindConnection(state, false, -1, -1, -1);

  // The three texts cross in the ANSI code page; the caller's user name and password come back
  // as they read after that crossing.
  const detail::AnsiCodec& codec = detail::ansi();
  std::string dataSource = codec.encode(dataSourceName);
  std::string user = codec.encode(userName);
  userName = codec.decode(user);
  std::string secret = codec.encode(password);
  password = codec.decode(secret);
  // An empty user name or password goes as not given (length 0), so that the driver takes the data
  // source's own: some drivers (MariaDB's) take an empty text of SQL_NTS as given, an empty user
  // name then standing for the process's login name.
  const auto lengthOf = [](const std::string& text) { return text.empty() ? SQLSMALLINT{0} : SQLSMALLINT{SQL_NTS}; };
  SQLRETURN connected;
  if (isConnectionString(dataSourceName)) {
    // The driver reads its keywords from the string, without a dialog; the string (with the
    // password) goes nowhere else.
    std::string connection = withLogin(dataSource, user, secret);
    connected = api.SQLDriverConnect(state.ConnectionHandle, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                     SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    std::fill(connection.begin(), connection.end(), '\0');
  } else {
    connected = api.SQLConnect(state.ConnectionHandle, reinterpret_cast<SQLCHAR*>(dataSource.data()), SQL_NTS,
                               reinterpret_cast<SQLCHAR*>(user.data()), lengthOf(user),
                               reinterpret_cast<SQLCHAR*>(secret.data()), lengthOf(secret));
  }
  if (connectionFailed(state, connected)) return unwindConnection(state, false, -1, -1, -1);

  if (!askBehaviour(state, SQL_CURSOR_ROLLBACK_BEHAVIOR, connection.RollbackBehavior))
    return unwindConnection(state, true, -2, -3, -4);
  if (!askBehaviour(state, SQL_CURSOR_COMMIT_BEHAVIOR, connection.CommitBehavior))
    return unwindConnection(state, true, -5, -6, -7);

  connection.InUse = 1;
  return 0;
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

int16_t ODBC::Connect(const String& strDataSourceName, const String& strUserName, const String& strPassword) {
  Instance& state = *instance_;
  return detail::guarded(state.connection(), int16_t{-1}, [&] {
    String userName = strUserName, password = strPassword;  // copies the call may replace
    return connect(state, strDataSourceName, userName, password);
  });
}

int16_t ODBC::Connect(const String& strDataSourceName, String& strUserName, String& strPassword) {
  Instance& state = *instance_;
  return detail::guarded(state.connection(), int16_t{-1},
                         [&] { return connect(state, strDataSourceName, strUserName, strPassword); });
}

}  // namespace marlix
