// GetSQL: the value, SQL type or name of one column of a cursor's current row. The first call on
// a row reads every column once into the row cache; later calls on the row are answered from it.
#include "core/failure_frame.h"
#include "values/column_reader.h"

namespace marlix {
namespace {

// intOpt 1 and 2: the column's SQL type and name.
[[gnu::noinline]] Variant describe(const detail::ColumnInfo& column, int16_t intOpt) {
  if (intOpt == 1) return column.DataType;
  return column.Name;
}

}  // namespace

Variant ODBC::GetSQL(int32_t lngCursorNumber, int32_t lngItemPosition, int16_t intOpt) {
  // GetSQL records nothing: a failure shows only as an Empty result.
  return detail::quietly(Empty{}, [&]() -> Variant {
    detail::Instance& self = *instance_;
    detail::CursorSlot* slot = self.statementCursor(lngCursorNumber);
    if (slot == nullptr || !slot->open()) return Empty{};

    // Without a row there is no value: after an empty result, or at the end of the rows when the
    // last row was never read, only the column's type and name are answered.
    const bool values = slot->ValuesCached != 0 || slot->OnRow;
    if (slot->ValuesCached == 0 && slot->OnRow) {
      detail::readRow(*self.Api, slot->Handle, slot->Columns);
      slot->ValuesCached = -1;
    }

    if (lngItemPosition < 0 || static_cast<size_t>(lngItemPosition) >= slot->Columns.size()) return Empty{};
    detail::ColumnInfo& column = slot->Columns[static_cast<size_t>(lngItemPosition)];
    if (intOpt == 1 || intOpt == 2) return describe(column, intOpt);
    return values ? detail::automationValue(column) : Variant();  // any other option: the value
  });
}

}  // namespace marlix
