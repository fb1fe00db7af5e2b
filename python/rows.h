// The row iterator of db.rows(n) (see rows.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include "object.h"

namespace marlix::python {

// Registers the iterator type as marlix._marlix.RowIterator and its exception as marlix.Error; call
// once while the module is built.
void defineRows(py::module_& module);

// An iterator over the rest of cursor `cursor` of `object` (the state of the instance `owner`,
// which the iterator keeps alive): rows are read with ReadRow in groups of up to 32, each group
// without the interpreter lock, and handed out one tuple at a time; after the first time ReadRow
// answers no row, the rows read are handed out and the iterator ends, and stays ended. When ReadRow
// failed, marlix.Error is raised once after those rows, naming the row.
py::object newRows(py::handle owner, Object& object, int32_t cursor);

}  // namespace marlix::python
