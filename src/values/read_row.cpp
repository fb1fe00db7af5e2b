// ReadRow and ColumnNames: a cursor's rows as Values, one row per call, and its column names.
#include "core/failure_frame.h"
#include "odbcapi/runtime_failure.h"
#include "values/column_reader.h"

namespace marlix {

namespace {

// Whether a cursor that is no longer on a row stopped where its rows ended (an empty result, the end
// of the rows: the no-row status) rather than at a failed move.
bool endedNormally(const detail::CursorSlot& slot) {
  return slot.StatusCode == 100 && slot.ErrorSource == detail::messages::kComponentName;
}

}  // namespace

RowRead ODBC::ReadRow(int32_t cursor, std::vector<Value>& row) {
  detail::Instance& state = *instance_;
  detail::CursorSlot* found = state.connected() ? state.statementCursor(cursor) : nullptr;
  if (found == nullptr) {
    row.clear();
    return {RowRead::NoRow};
  }
  detail::CursorSlot& slot = *found;
  const RowRead read = detail::guarded(slot, RowRead{RowRead::Failed}, [&]() -> RowRead {
    if (!slot.open() || slot.Handle == SQL_NULL_HSTMT) {
      slot.report(detail::SlotStatus::cursorNotOpen(u"ReadRow"));
      return {RowRead::NoRow};
    }
    if (!slot.OnRow) return {endedNormally(slot) ? RowRead::NoRow : RowRead::Failed};
    // The types as they stand after execution, asked once per query: what the row's values are.
    if (slot.Columns.size() > 1 && !slot.Columns[1].RowTypeAsked &&
        state.failed(detail::askRowTypes(*state.Api, slot.Handle, slot.Columns), slot, detail::kStatement, u"ReadRow"))
      return {RowRead::Failed};
    if (slot.ValuesCached == 0) {
      detail::readRow(*state.Api, slot.Handle, slot.Columns);
      slot.ValuesCached = -1;
    }
    const size_t count = slot.Columns.size() - 1;
    for (size_t i = 1; i <= count; ++i) {
      if (detail::readFailed(slot.Columns[i])) {
        state.ReportDiagnostics(slot, detail::kStatement, slot.Columns[i].Raw.Failure, u"ReadRow");
        return {RowRead::Failed};
      }
    }
    row.resize(count);
    for (size_t i = 1; i <= count; ++i) detail::rowValue(slot.Columns[i], row[i - 1]);

    state.NextRow(slot, u"ReadRow");  // on to the next row, as FetSQL moves
    return {RowRead::Row};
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
