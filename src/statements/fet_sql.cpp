// FetSQL: moves an open query cursor to its next row.
#include "core/failure_frame.h"

namespace marlix {

int16_t ODBC::FetSQL(int32_t lngCursorNumber) {
  detail::Instance& state = *instance_;
  // Nothing can move without a connection or a cursor of that number: -1, so that a loop that runs
  // while FetSQL answers 0 ends. Nothing is recorded.
  if (!state.connected()) return -1;
  detail::CursorSlot* cursor = state.statementCursor(lngCursorNumber);
  if (cursor == nullptr) return -1;
  detail::CursorSlot& slot = *cursor;
  return detail::guarded(slot, int16_t{-1}, [&]() -> int16_t {
    if (!slot.open() || slot.Handle == SQL_NULL_HSTMT) {
      slot.report(detail::SlotStatus::cursorNotOpen(u"FetSQL"));
      return -1;
    }
    return state.NextRow(slot, u"FetSQL") ? 0 : -1;
  });
}

}  // namespace marlix
