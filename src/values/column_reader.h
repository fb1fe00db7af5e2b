// Reading one column of the current row with one SQLGetData call, and converting it by the
// column's SQL type into the value GetSQL hands out.
#pragma once

#include "component/instance.h"

namespace marlix::detail {

// Reads column `number` of the statement's current row into column.Value (and, for character
// columns, the byte length into column.ColumnSize). Every column gets a cleared buffer of its own.
void readColumn(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, ColumnInfo& column);

// The 38-character registry form of a GUID as the driver stored it: {12345678-9ABC-DEF0-0102-030405060708}.
String guidText(const SQLGUID& guid);

}  // namespace marlix::detail
