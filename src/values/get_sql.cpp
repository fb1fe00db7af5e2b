// GetSQL: the value, SQL type or name of one column of a cursor's current row. The first call on
// a row reads every column once; later calls on the row are answered from the cache.
#include "core/instance.h"
#include "values/column_reader.h"

namespace marlix {

Variant ODBC::GetSQL(int32_t lngCursorNumber, int32_t lngItemPosition, int16_t intOpt) {
  Variant result;
  try {
    detail::Instance& self = *instance_;
    detail::CursorSlot* slot = self.statementCursor(lngCursorNumber);
    if (slot == nullptr || !slot->open()) return result;

    // Without a row there is no value: after an empty result, or at the end of the rows when the
    // last row was never read, only the column's type and name are answered.
    const bool values = slot->ValuesCached != 0 || slot->OnRow;
    if (slot->ValuesCached == 0 && slot->OnRow) {
      for (size_t i = 1; i < slot->Columns.size(); ++i)
        detail::readColumn(*self.Api, slot->Handle, static_cast<SQLUSMALLINT>(i), slot->Columns[i]);
      slot->ValuesCached = -1;
    }

    if (lngItemPosition < 0 || static_cast<size_t>(lngItemPosition) >= slot->Columns.size()) return result;
    const detail::ColumnInfo& column = slot->Columns[static_cast<size_t>(lngItemPosition)];
    switch (intOpt) {
      case 1: result = column.DataType; break;
      case 2: result = column.Name; break;
      default:
        if (values) result = column.Value;
        break;
    }
  } catch (...) {
    // GetSQL records nothing: a failure shows only as the result held so far (Empty).
  }
  return result;
}

}  // namespace marlix
