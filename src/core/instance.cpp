/*
 * Writes slot status, closes slots, checks ODBC results and reports their diagnostics, allocates
 * and frees the environment and connection handles in order, and moves a cursor to its next row.
 */
#include "core/instance.h"

#include <string>

#include "odbcapi/ansi_text.h"

namespace marlix::detail {

void CursorSlot::report(const SlotStatus& status) {
  StatusCode = status.StatusCode;
  // Unset parts keep their previous text, so a report can change the code alone.
  if (status.ErrorSource) ErrorSource = *status.ErrorSource;
  if (status.SqlState) SqlState = *status.SqlState;
  if (status.ErrorMessage) ErrorMessage = *status.ErrorMessage;
}

void CursorSlot::close() {
  // Close goes further than abandon by also resetting the columns and the status; abandon alone
  // keeps both.
  abandon();
  Columns.assign(1, ColumnInfo{});
  report(SlotStatus::released());
}

void CursorSlot::abandon() {
  InUse = 0;
  Handle = SQL_NULL_HSTMT;
  ValuesCached = 0;
  OnRow = false;
}

bool Instance::failed(SQLRETURN rc, CursorSlot& slot, int16_t diagnosticsOf, std::u16string_view method) noexcept {
  if (succeeded(rc)) return false;
  // ReportOdbcError's result is ignored: the call counts as failed even when its diagnostics could
  // not be read.
  ReportOdbcError(slot, diagnosticsOf, method);
  return true;
}

Instance::Freed Instance::freeHandles(std::u16string_view method, int16_t connectionFreeDiagnosticsOf) {
  // The connection goes first because ODBC refuses to free an environment that still has
  // connections, so a failed free stops here.
  if (failed(Api->SQLFreeHandle(SQL_HANDLE_DBC, ConnectionHandle), connection(), connectionFreeDiagnosticsOf, method))
    return Freed::ConnectionKept;
  return freeEnvironment(method) ? Freed::Both : Freed::EnvironmentKept;
}

bool Instance::openEnvironment(std::u16string_view method, bool& allocated) {
  allocated = false;
  if (!succeeded(Api->SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &EnvironmentHandle))) {
    connection().report(SlotStatus::noEnvironment(method));
    return false;
  }
  allocated = true;
  if (failed(Api->SQLSetEnvAttr(EnvironmentHandle, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), SQL_IS_INTEGER),
             connection(), kEnvironment, method)) {
    allocated = false;
    freeEnvironment(method);
    return false;
  }
  return true;
}

bool Instance::freeEnvironment(std::u16string_view method) {
  return !failed(Api->SQLFreeHandle(SQL_HANDLE_ENV, EnvironmentHandle), connection(), kEnvironment, method);
}

bool Instance::NextRow(CursorSlot& slot, std::u16string_view methodName) {
  const SQLRETURN rc = Api->SQLFetch(slot.Handle);
  // OnRow turns false both at the end of the rows and on an error, so no later read takes a row
  // the driver no longer holds.
  slot.OnRow = succeeded(rc);
  if (slot.OnRow)
    slot.ValuesCached = 0;  // the next read takes the new row
  else if (rc == SQL_NO_DATA)
    slot.report(SlotStatus::noFurtherRow());
  else  // a driver error is not the end of the rows: the slot gets its diagnostics, the cursor stays open
    ReportOdbcError(slot, kStatement, methodName);
  return slot.OnRow;
}

String logPrefix(std::u16string_view methodName) {
  return sourceOf(u"(" + String(methodName) + u"):");
}

String logPrefix(std::u16string_view methodName, long long number) {
  return sourceOf(u"(" + String(methodName) + u")[" + widenAscii(std::to_string(number)) + u"]:");
}

}  // namespace marlix::detail
