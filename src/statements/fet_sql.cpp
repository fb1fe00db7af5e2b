// FetSQL: moves an open query cursor to its next row.
#include "component/instance.h"
#include "component/runtime_failure.h"

namespace marlix {

int16_t ODBC::FetSQL(int32_t lngCursorNumber) {
  detail::Instance& state = *instance_;
  if (!state.connected()) return 0;
  if (lngCursorNumber < 1 || lngCursorNumber > state.CursorLimit) return 0;
  detail::CursorSlot& slot = state.Cursors[static_cast<size_t>(lngCursorNumber)];
  try {
    if (slot.InUse == 0 || slot.Handle == SQL_NULL_HSTMT) {
      slot.StatusCode = 100;
      slot.ErrorSource = detail::sourceOf(u"FetSQL");
      slot.ErrorMessage = u"指定したカーソルを使用していません。";
      return -1;
    }
    const SQLRETURN rc = state.Api->SQLFetch(slot.Handle);
    if (detail::succeeded(rc)) {
      slot.ValuesCached = 0;  // the next GetSQL reads the new row
      return 0;
    }
    if (rc == SQL_NO_DATA) {
      slot.StatusCode = 100;
      slot.ErrorSource = detail::kComponentName;
      slot.ErrorMessage = u"指定したカーソルにレコードがありません。";
    } else {
      // A driver error is not the end of the rows: the slot gets its diagnostics. The cursor stays open.
      state.ReportOdbcError(slot, detail::kStatement, u"FetSQL");
    }
    return -1;
  } catch (...) {
    detail::recordFailure(slot, detail::currentFailure(), detail::StoreOrder::DescriptionSourceNumber);
    return -1;
  }
}

}  // namespace marlix
