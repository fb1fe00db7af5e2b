// SetSQL: runs one SQL text on a numbered cursor. A query opens a described result set on its first
// row; a commit or rollback text releases every open cursor and ends the transaction (the text
// itself is never sent); any other statement is executed and its handle freed at once.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure_frame.h"
#include "odbcapi/ansi_text.h"
#include "odbcapi/messages.h"
#include "odbcapi/runtime_failure.h"
#include "statements/bind_parameters.h"
#include "statements/statement_kind.h"
#include "values/column_reader.h"

namespace marlix {
namespace {

using detail::CursorSlot;
using detail::Instance;
namespace messages = detail::messages;

constexpr char16_t kMethod[] = u"SetSQL";
const String kPlainPrefix = detail::logPrefix(kMethod);

// A handle as the log shows it: its value as a signed number of pointer width.
intptr_t handleValue(SQLHANDLE handle) { return reinterpret_cast<intptr_t>(handle); }
String decimal(SQLHANDLE handle) { return detail::widenAscii(std::to_string(handleValue(handle))); }

String handlePrefix(SQLHSTMT handle) { return detail::logPrefix(kMethod, handleValue(handle)); }

using Kind = detail::StatementKind;

// Releases an open cursor before its number is reused or the transaction ends, with the release
// and reset notices in the log. False when the handle could not be freed: the failure is in the
// cursor's slot, which stays open as it was.
bool releaseOpenCursor(Instance& state, CursorSlot& cursor) {
  const String handle = decimal(cursor.Handle);
  state.WriteLog(kPlainPrefix + messages::kCursorOpen + handle + messages::kReleasingOpenCursor);
  if (state.failed(state.Api->SQLFreeHandle(SQL_HANDLE_STMT, cursor.Handle), cursor, detail::kConnection, kMethod))
    return false;
  state.WriteLog(kPlainPrefix + messages::kCursorOpen + handle + messages::kResettingCursor);
  cursor.close();
  return true;
}

// Every helper here that answers false or -1 has reported why in the slot (Instance::failed for
// the driver's failures) before it answers.

// A statement that failed after its handle was allocated, its failure reported: the handle freed
// and the slot left closed keeping the report, so that failing statements do not pile up handles.
int16_t dropStatement(Instance& state, CursorSlot& slot) {
  state.Api->SQLFreeHandle(SQL_HANDLE_STMT, slot.Handle);
  slot.abandon();
  return -1;
}

// The statement's call `rc` failed: its diagnostics reported in the slot.
bool statementFailed(Instance& state, CursorSlot& slot, SQLRETURN rc) {
  return state.failed(rc, slot, detail::kStatement, kMethod);
}

// A new statement handle for the slot, an open cursor of that number released first.
bool allocateStatement(Instance& state, CursorSlot& slot) {
  if (slot.open() && !releaseOpenCursor(state, slot)) return false;
  if (!state.failed(state.Api->SQLAllocHandle(SQL_HANDLE_STMT, state.ConnectionHandle, &slot.Handle), slot,
                    detail::kConnection, kMethod))
    return true;
  slot.Handle = SQL_NULL_HSTMT;
  return false;
}

// The statement's text prepared on the slot's handle.
bool prepare(Instance& state, CursorSlot& slot, std::string& text) {
  return !statementFailed(state, slot,
                          state.Api->SQLPrepare(slot.Handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS));
}

// Column k of the prepared statement into slot.Columns[k].
bool describeColumn(Instance& state, CursorSlot& slot, SQLUSMALLINT k) {
  SQLCHAR name[255] = {};
  SQLSMALLINT nameLength = 0, dataType = 0, decimalDigits = 0, nullable = 0;
  SQLULEN columnSize = 0;
  if (statementFailed(state, slot,
                      state.Api->SQLDescribeCol(slot.Handle, k, name, sizeof name, &nameLength, &dataType, &columnSize,
                                                &decimalDigits, &nullable)))
    return false;
  detail::ColumnInfo& column = slot.Columns[k];
  column.Name = detail::ansi().decodePrefix(reinterpret_cast<const char*>(name), sizeof name, nameLength);
  column.DataType = dataType;
  column.NameLength = nameLength;
  // The size is a 32-bit field: a larger reported size is kept as the largest it can hold.
  column.ColumnSize = static_cast<int32_t>(std::min<SQLULEN>(columnSize, std::numeric_limits<int32_t>::max()));
  column.DecimalDigits = decimalDigits;
  column.Nullable = nullable;
  detail::planRead(column);
  return true;
}

int16_t runQuery(Instance& state, CursorSlot& slot, const String& statement, const detail::Parameters* parameters) {
  if (!allocateStatement(state, slot)) return -1;
  const String prefix = handlePrefix(slot.Handle);
  state.WriteLog(prefix + messages::kStatementAllocated);

  std::string text = detail::ansi().encode(statement);
  if (!prepare(state, slot, text)) return dropStatement(state, slot);
  state.WriteLog(prefix + messages::kStatementOpen + detail::ansi().decode(text) + messages::kStatementPrepared);

  SQLSMALLINT columnCount = 0;
  if (statementFailed(state, slot, state.Api->SQLNumResultCols(slot.Handle, &columnCount)))
    return dropStatement(state, slot);
  if (columnCount < 0) throw detail::RuntimeFailure(detail::kSubscriptOutOfRange, messages::kSubscriptOutOfRange);
  slot.Columns.assign(static_cast<size_t>(columnCount) + 1, detail::ColumnInfo{});
  for (SQLSMALLINT k = 1; k <= columnCount; ++k)
    if (!describeColumn(state, slot, static_cast<SQLUSMALLINT>(k))) return dropStatement(state, slot);

  std::vector<detail::BoundValue> bound;
  if (parameters != nullptr && !detail::bindParameters(state, slot, *parameters, bound))
    return dropStatement(state, slot);
  if (statementFailed(state, slot, state.Api->SQLExecute(slot.Handle))) return dropStatement(state, slot);
  state.WriteLog(prefix + messages::kStatementExecuted);

  const SQLRETURN fetched = state.Api->SQLFetch(slot.Handle);
  slot.OnRow = detail::succeeded(fetched);
  slot.ValuesCached = 0;
  if (fetched == SQL_NO_DATA)
    slot.report(detail::SlotStatus::noRows());
  else if (statementFailed(state, slot, fetched))  // an error at the first row is the query's, not an empty result
    return dropStatement(state, slot);
  slot.InUse = 1;
  return 0;
}

// True only when the driver says the connection is dead; a driver that cannot tell counts as alive.
bool connectionDead(Instance& state) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return detail::succeeded(
             state.Api->SQLGetConnectAttr(state.ConnectionHandle, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr)) &&
         dead == SQL_CD_TRUE;
}

int16_t endTransaction(Instance& state, CursorSlot& slot, Kind kind) {
  for (CursorSlot& cursor : state.statementCursors())
    if (cursor.open() && !releaseOpenCursor(state, cursor)) return -1;
  const bool commit = kind == Kind::Commit;
  if (state.failed(state.Api->SQLEndTran(SQL_HANDLE_DBC, state.ConnectionHandle, commit ? SQL_COMMIT : SQL_ROLLBACK),
                   slot, detail::kConnection, kMethod))
    return -1;
  // Some drivers answer the end of a transaction with success after the server ended the session
  // (nothing was committed then): the connection's own word on whether it is alive decides.
  if (connectionDead(state)) {
    const detail::SlotStatus lost = detail::SlotStatus::connectionLost(kMethod);
    state.WriteLog(detail::logPrefix(kMethod, lost.StatusCode) + messages::kConnectionHandle +
                   messages::kDiagnosticOpen + *lost.ErrorMessage + messages::kDiagnosticClose);
    slot.report(lost);
    return -1;
  }
  state.WriteLog(kPlainPrefix + (commit ? messages::kCommitted : messages::kRolledBack));
  return 0;
}

int16_t runOther(Instance& state, CursorSlot& slot, const String& statement, const detail::Parameters* parameters) {
  if (!allocateStatement(state, slot)) return -1;
  std::string text = detail::ansi().encode(statement);
  if (!prepare(state, slot, text)) return dropStatement(state, slot);
  std::vector<detail::BoundValue> bound;
  if (parameters != nullptr && !detail::bindParameters(state, slot, *parameters, bound))
    return dropStatement(state, slot);
  if (statementFailed(state, slot, state.Api->SQLExecute(slot.Handle))) return dropStatement(state, slot);
  if (state.failed(state.Api->SQLFreeHandle(SQL_HANDLE_STMT, slot.Handle), slot, detail::kConnection, kMethod))
    return -1;
  slot.close();
  return 0;
}

// Runs a text; `parameters`, when given, are bound to its "?" markers between prepare and execute.
int16_t run(Instance& state, CursorSlot& slot, const String& text, const detail::Parameters* parameters) {
  if (!state.connected()) {
    slot.report(detail::SlotStatus::notConnected());
    return -1;
  }
  if (detail::holdsNul(text)) {
    slot.report(detail::SlotStatus::nulInText(kMethod));
    return -1;
  }
  // The statement is the caller's text without its leading and trailing spaces (U+0020 only).
  const String statement = detail::trimSpaces(text);
  const Kind kind = detail::statementKind(statement);
  if ((kind == Kind::Commit || kind == Kind::Rollback) && parameters != nullptr &&
      detail::parameterCount(*parameters) != 0) {
    // The text of a transaction's end is never sent: it has no markers to take values.
    slot.report(detail::SlotStatus::parameterCount(0, detail::parameterCount(*parameters), kMethod));
    return -1;
  }
  switch (kind) {
    case Kind::Query: return runQuery(state, slot, statement, parameters);
    case Kind::Commit: return endTransaction(state, slot, Kind::Commit);
    case Kind::Rollback: return endTransaction(state, slot, Kind::Rollback);
    case Kind::Other: return runOther(state, slot, statement, parameters);
  }
  return -1;
}

int16_t setSQL(Instance& state, int32_t cursor, const String& text, const detail::Parameters* parameters) {
  CursorSlot* slot = state.statementCursor(cursor);
  if (slot == nullptr) return -1;
  return detail::guarded(*slot, int16_t{-1}, [&] { return run(state, *slot, text, parameters); });
}

}  // namespace

int16_t ODBC::SetSQL(int32_t lngCursorNumber, const String& strSQLString) {
  return setSQL(*instance_, lngCursorNumber, strSQLString, nullptr);
}

int16_t ODBC::SetSQL(int32_t lngCursorNumber, const String& strSQLString, std::span<const Value> parameters) {
  const detail::Parameters values = parameters;
  return setSQL(*instance_, lngCursorNumber, strSQLString, &values);
}

int16_t ODBC::SetSQL(int32_t lngCursorNumber, const String& strSQLString, std::span<const Variant> parameters) {
  const detail::Parameters values = parameters;
  return setSQL(*instance_, lngCursorNumber, strSQLString, &values);
}

}  // namespace marlix
