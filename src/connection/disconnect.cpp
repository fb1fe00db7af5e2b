// Disconnect: releases the open cursors, rolls back what was not committed, disconnects and frees
// the connection and environment handles. Destroying a connected object does the same, silently.
#include "core/failure_frame.h"

namespace marlix {
namespace {

using detail::CursorSlot;
using detail::Instance;

constexpr char16_t kMethod[] = u"Disconnect";

Variant disconnect(Instance& state) {
  CursorSlot& connection = state.connection();
  if (!connection.open()) return Empty{};

  // A cursor that cannot be released keeps its own report and does not stop the disconnection.
  for (CursorSlot& cursor : state.statementCursors()) state.ReleaseCursor(cursor, kMethod);

  const detail::OdbcApi& api = *state.Api;
  auto fail = [&](int16_t handleType) -> Variant {
    state.ReportOdbcError(connection, handleType, kMethod);
    return int16_t{-1};
  };
  if (!detail::succeeded(api.SQLEndTran(SQL_HANDLE_DBC, state.ConnectionHandle, SQL_ROLLBACK)))
    return fail(detail::kConnection);
  if (!detail::succeeded(api.SQLDisconnect(state.ConnectionHandle))) return fail(detail::kConnection);
  connection.InUse = 0;
  // The driver manager frees the statements of a connection at disconnect: a cursor whose release
  // failed above is gone now. It is closed, keeping the report of its failed release, so that a
  // later Connect does not stop at a handle that no longer exists.
  for (CursorSlot& cursor : state.statementCursors()) {
    if (cursor.open()) {
      cursor.InUse = 0;
      cursor.ValuesCached = 0;
      cursor.Handle = SQL_NULL_HSTMT;
    }
  }
  if (!detail::succeeded(api.SQLFreeHandle(SQL_HANDLE_DBC, state.ConnectionHandle))) return fail(detail::kConnection);
  if (!detail::succeeded(api.SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle))) return fail(detail::kEnvironment);
  return Empty{};
}

}  // namespace

Variant ODBC::Disconnect() {
  Instance& state = *instance_;
  CursorSlot& connection = state.connection();
  return detail::guarded(connection, [&] { return Variant(connection.StatusCode); }, [&] { return disconnect(state); });
}

// No server session and no open transaction (with its locks) outlives the object. Every step is
// tried whatever the one before it answered, and nothing is reported: nobody is left to read it.
ODBC::~ODBC() {
  Instance& state = *instance_;
  if (!state.connected()) return;
  try {
    const detail::OdbcApi& api = *state.Api;
    for (CursorSlot& cursor : state.statementCursors())
      if (cursor.open()) api.SQLFreeHandle(SQL_HANDLE_STMT, cursor.Handle);
    api.SQLEndTran(SQL_HANDLE_DBC, state.ConnectionHandle, SQL_ROLLBACK);
    api.SQLDisconnect(state.ConnectionHandle);
    api.SQLFreeHandle(SQL_HANDLE_DBC, state.ConnectionHandle);
    api.SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle);
  } catch (...) {
    // A destructor has no one to tell.
  }
}

}  // namespace marlix
