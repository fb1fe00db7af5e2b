// Reading the current row, one SQLGetData per column into the columns' row caches, and the two
// values made from a cache: GetSQL's VARIANT and ReadRow's Value.
#pragma once

#include <vector>

#include "core/instance.h"

namespace marlix::detail {

// Chooses how a described column is read (Kind, CType, BufferSize) from its DataType and
// ColumnSize: once per query, not per value.
void planRead(ColumnInfo& column);

// Reads every column (from 1) of the statement's current row into its Raw cache, in column order,
// each with one SQLGetData call of the column's C type (a text or binary value longer than the
// column's buffer is read on with more calls on that column). A read that fails keeps the
// statement's diagnostic record in the cache. Also sets ValueLength of character columns.
void readRow(const OdbcApi& api, SQLHSTMT statement, std::vector<ColumnInfo>& columns);

// Asks the driver for the SQL type of every column (from 1) as it stands after execution, into
// RowDataType. The driver's answer: a failure (its diagnostics are on the statement) leaves the
// columns unasked.
SQLRETURN askRowTypes(const OdbcApi& api, SQLHSTMT statement, std::vector<ColumnInfo>& columns);

// GetSQL's value of a column of the row read last: INTEGER and SMALLINT Long, TINYINT and BIT
// Byte, REAL Single, FLOAT and DOUBLE Double, TIMESTAMP Date (Empty for a value that names no real
// date), character, NUMERIC, DECIMAL and BIGINT String (at most 254 bytes), GUID its registry text,
// other types Empty; a NULL number is 0, a NULL text empty. Texts are decoded once per row into
// column.Value.
Variant automationValue(ColumnInfo& column);

// ReadRow's value of a column of the row read last, written into `value` (reusing its storage),
// typed by the column's RowDataType once it was asked: a text the driver typed as a number or as
// binary data after execution comes as that number or those bytes.
void rowValue(const ColumnInfo& column, Value& value);

// True when the column's read failed (its diagnostics are in column.Raw.Failure).
inline bool readFailed(const ColumnInfo& column) { return !succeeded(column.Raw.Result); }

}  // namespace marlix::detail
