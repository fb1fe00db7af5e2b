// Disconnect: releases the open cursors, rolls back what was not committed, disconnects and frees
// the connection and environment handles. Destroying a connected object does the same, silently.
#include "component/instance.h"
#include "component/runtime_failure.h"

namespace marlix {

namespace {
constexpr char16_t kMethod[] = u"Disconnect";
}  // namespace

Variant ODBC::Disconnect() {
  detail::Instance& state = *instance_;
  detail::CursorSlot& connection = state.Cursors[0];
  try {
    if (connection.InUse != 1) return Empty{};

    // A cursor that cannot be released keeps its own report and does not stop the disconnection.
    for (int32_t cursor = 1; cursor <= state.CursorLimit; ++cursor) {
      detail::CursorSlot& slot = state.slot(cursor);
      if (slot.InUse == 1) state.ReleaseCursor(slot, kMethod);
    }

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
    for (int32_t cursor = 1; cursor <= state.CursorLimit; ++cursor) {
      detail::CursorSlot& slot = state.slot(cursor);
      if (slot.InUse == 1) {
        slot.InUse = 0;
        slot.ValuesCached = 0;
        slot.Handle = SQL_NULL_HSTMT;
      }
    }
    if (!detail::succeeded(api.SQLFreeHandle(SQL_HANDLE_DBC, state.ConnectionHandle)))
      return fail(detail::kConnection);
    if (!detail::succeeded(api.SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle)))
      return fail(detail::kEnvironment);
    return Empty{};
  } catch (...) {
    detail::recordFailure(connection, detail::currentFailure(), detail::StoreOrder::NumberSourceDescription);
    return connection.StatusCode;
  }
}

// No server session and no open transaction (with its locks) outlives the object. Every step is
// tried whatever the one before it answered, and nothing is reported: nobody is left to read it.
ODBC::~ODBC() {
  detail::Instance& state = *instance_;
  if (state.Cursors[0].InUse != 1) return;
  try {
    const detail::OdbcApi& api = *state.Api;
    for (int32_t cursor = 1; cursor <= state.CursorLimit; ++cursor) {
      detail::CursorSlot& slot = state.slot(cursor);
      if (slot.InUse == 1) api.SQLFreeHandle(SQL_HANDLE_STMT, slot.Handle);
    }
    api.SQLEndTran(SQL_HANDLE_DBC, state.ConnectionHandle, SQL_ROLLBACK);
    api.SQLDisconnect(state.ConnectionHandle);
    api.SQLFreeHandle(SQL_HANDLE_DBC, state.ConnectionHandle);
    api.SQLFreeHandle(SQL_HANDLE_ENV, state.EnvironmentHandle);
  } catch (...) {
    // A destructor has no one to tell.
  }
}

}  // namespace marlix
