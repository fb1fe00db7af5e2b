// Reading one column of the current row with one SQLGetData call, and converting it by the
// column's SQL type into the value GetSQL hands out.
#pragma once

#include "core/instance.h"

namespace marlix::detail {

// Reads column `number` of the statement's current row into column.Value (and, for character
// columns, the byte length into column.ValueLength). Every column gets a cleared buffer of its own.
void readColumn(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, ColumnInfo& column);

}  // namespace marlix::detail
