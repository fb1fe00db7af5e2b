// Disconnect: releases the open cursors, rolls back what was not committed, disconnects and frees
// the connection and environment handles. Destroying a connected object does the same, silently.
// Either way the connection ends: a step that fails is reported and the next one still runs.
#include "core/failure_frame.h"

namespace marlix {
namespace {

using detail::CursorSlot;
using detail::Instance;

constexpr char16_t kMethod[] = u"Disconnect";

// Runs one statement on a statement handle of its own; failures are the caller's to ignore.
void runSilently(Instance& state, const char* text) {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  const detail::OdbcApi& api = *state.Api;
  if (!detail::succeeded(api.SQLAllocHandle(SQL_HANDLE_STMT, state.ConnectionHandle, &statement))) return;
  if (detail::succeeded(api.SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS)))
    api.SQLExecute(statement);
  api.SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

// The last try at ending a session whose driver refused to disconnect, without ever committing:
// statements whose release failed are freed again, and a transaction the driver still believes
// open although the database ended it (SQLite after a commit failed on a full disk) is opened
// anew and rolled back. The answer of the last try at disconnecting.
SQLRETURN forceDisconnect(Instance& state) {
  const detail::OdbcApi& api = *state.Api;
  for (CursorSlot& cursor : state.statementCursors())
    if (cursor.open() && detail::succeeded(api.SQLFreeHandle(SQL_HANDLE_STMT, cursor.Handle)))
      cursor.Handle = SQL_NULL_HSTMT;
  runSilently(state, "BEGIN");
  api.SQLEndTran(SQL_HANDLE_DBC, state.ConnectionHandle, SQL_ROLLBACK);
  return api.SQLDisconnect(state.ConnectionHandle);
}

// Rolls back and disconnects. A failed rollback or disconnection is reported in slot 0 from the
// connection's diagnostics when `reporting` (the destructor has no one to tell), and the session
// is still ended (forceDisconnect). False when any step failed.
bool endSession(Instance& state, bool reporting) {
  const detail::OdbcApi& api = *state.Api;
  const auto failed = [&](SQLRETURN rc) {
    return reporting ? state.failed(rc, state.connection(), detail::kConnection, kMethod) : !detail::succeeded(rc);
  };
  bool ended = !failed(api.SQLEndTran(SQL_HANDLE_DBC, state.ConnectionHandle, SQL_ROLLBACK));
  if (failed(api.SQLDisconnect(state.ConnectionHandle))) {
    ended = false;
    failed(forceDisconnect(state));
  }
  return ended;
}

Variant disconnect(Instance& state) {
  CursorSlot& connection = state.connection();
  if (!connection.open()) return Empty{};

  // A cursor that cannot be released keeps its own report and does not stop the disconnection.
  for (CursorSlot& cursor : state.statementCursors()) state.ReleaseCursor(cursor, kMethod);

  const bool ended = endSession(state, true);
  connection.InUse = 0;
  // The driver manager frees the statements of a connection at disconnect: a cursor whose release
  // failed above is gone now. It is closed, keeping the report of its failed release, so that a
  // later Connect does not stop at a handle that no longer exists.
  for (CursorSlot& cursor : state.statementCursors())
    if (cursor.open()) cursor.abandon();
  if (state.freeHandles(kMethod, detail::kConnection) != Instance::Freed::Both) return int16_t{-1};
  return ended ? Variant(Empty{}) : Variant(int16_t{-1});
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
  // A destructor has no one to tell.
  detail::quietly([&] {
    const detail::OdbcApi& api = *state.Api;
    for (CursorSlot& cursor : state.statementCursors())
      if (cursor.open() && detail::succeeded(api.SQLFreeHandle(SQL_HANDLE_STMT, cursor.Handle))) cursor.close();
    endSession(state, false);
    api.SQLFreeHandle(SQL_HANDLE_DBC, state.ConnectionHandle);
    api.SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle);
  });
}

}  // namespace marlix
