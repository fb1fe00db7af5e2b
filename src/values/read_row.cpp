// ReadRow and ColumnNames: a cursor's rows as Values, one row per call, and its column names.
#include "core/failure_frame.h"
#include "values/column_reader.h"

namespace marlix {

bool ODBC::ReadRow(int32_t cursor, std::vector<Value>& row) {
  detail::Instance& state = *instance_;
  detail::CursorSlot* found = state.connected() ? state.statementCursor(cursor) : nullptr;
  if (found == nullptr) {
    row.clear();
    return false;
  }
  detail::CursorSlot& slot = *found;
  const bool read = detail::guarded(slot, false, [&]() -> bool {
    if (!slot.open() || slot.Handle == SQL_NULL_HSTMT) {
      slot.report(detail::SlotStatus::cursorNotOpen(u"ReadRow"));
      return false;
    }
    if (!slot.OnRow) return false;
    if (slot.ValuesCached == 0) {
      detail::readRow(*state.Api, slot.Handle, slot.Columns);
      slot.ValuesCached = -1;
    }
    const size_t count = slot.Columns.size() - 1;
    for (size_t i = 1; i <= count; ++i) {
      if (detail::readFailed(slot.Columns[i])) {
        state.ReportDiagnostics(slot, detail::kStatement, slot.Columns[i].Raw.Failure, u"ReadRow");
        return false;
      }
    }
    row.resize(count);
    for (size_t i = 1; i <= count; ++i) detail::rowValue(slot.Columns[i], row[i - 1]);

    state.NextRow(slot, u"ReadRow");  // on to the next row, as FetSQL moves
    return true;
  });
  if (!read) row.clear();
  return read;
}

std::vector<String> ODBC::ColumnNames(int32_t cursor) {
  // Records nothing: a failure shows as no names.
  return detail::quietly(std::vector<String>{}, [&] {
    std::vector<String> names;
    detail::CursorSlot* slot = instance_->statementCursor(cursor);
    if (slot == nullptr || !slot->open() || slot->Columns.empty()) return names;
    names.reserve(slot->Columns.size() - 1);
    for (size_t i = 1; i < slot->Columns.size(); ++i) names.push_back(slot->Columns[i].Name);
    return names;
  });
}

}  // namespace marlix
