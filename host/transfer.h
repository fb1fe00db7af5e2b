// The host's .import and .export: a table from a CSV file through SetSQLRows, and a table or a
// query's rows out to a CSV file through ReadRow, on the connection of the session's object.
#pragma once

#include <iosfwd>
#include <string>

#include "marlix/odbc.h"

namespace marlix::host {

// Where the messages of a transfer go: a line for the user, one for a failure (already naming the
// file and line where there is one), and a progress line (only on a terminal).
struct TransferOutput {
  std::ostream& out;
  std::ostream& err;
  bool progress;
};

// The cursor a transfer works on (an open cursor of that number is released).
inline constexpr int32_t kTransferCursor = 1;

// Inserts the records of a CSV file into a table, in one SetSQLRows call, committing nothing
// (unless `commit`). A first record whose every field names a column of the table (in any letter
// case) is a header: its columns take the values, in its order; else every column does, in the
// table's order. An empty unquoted field is NULL; a field for an integer or floating column that
// reads as a number goes as that number, anything else as text. True when every record went in.
bool importCsv(ODBC& db, const std::string& file, const std::string& table, bool commit, const TransferOutput& io);

// Writes the rows of a table (or of a SELECT text) to a CSV file: a header of the column names,
// then a record per row; NULL as an empty field, an empty text as "", binary data as hex digits.
bool exportCsv(ODBC& db, const std::string& file, const std::string& source, const TransferOutput& io);

}  // namespace marlix::host
