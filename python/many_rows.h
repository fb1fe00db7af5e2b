// db.executemany(n, sql, rows) (see many_rows.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include "object.h"

namespace marlix::python {

// Runs `sql` on cursor `cursor` once for each row of `rows` (any iterable of sequences, a
// generator too) through SetSQLRows: 0 when every row ran, -1 when one failed (the slot names it).
// Rows are taken from the iterable in groups, each converted with the interpreter lock and run
// without it, so that memory stays flat however many rows come. A value of a kind that cannot be
// bound raises TypeError naming its row and place, and an exception of the iterable itself goes
// on to the caller; either ends the call without running the rows of the group it came in.
int executeMany(Object& self, int32_t cursor, const String& sql, py::handle rows);

}  // namespace marlix::python
