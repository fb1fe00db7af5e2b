// db.rows(n): an iterator over the rest of cursor n, one tuple per row, read with ReadRow.
#include "rows.h"

#include <new>
#include <vector>

#include "docs.h"
#include "values.h"

namespace marlix::python {
namespace {

// Rows are read in groups, each group in one stretch without the interpreter lock, since giving
// the lock up and taking it again costs about as much as a row's values.
constexpr size_t kGroup = 32;

struct Group {
  std::vector<Value> rows[kGroup];  // reused from group to group
  size_t count = 0;                 // rows read into this group
  size_t next = 0;                  // the next to hand out
};

struct RowsObject {
  PyObject_HEAD
  PyObject* owner;  // the marlix.ODBC instance, kept alive while the iterator lives
  Object* object;
  int32_t cursor;
  bool ended;    // ReadRow answered no row: nothing more is read
  Group* group;
};

PyTypeObject* rowsType = nullptr;

void rowsDealloc(PyObject* self) {
  auto* rows = reinterpret_cast<RowsObject*>(self);
  delete rows->group;
  Py_XDECREF(rows->owner);
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* rowsNext(PyObject* self) {
  auto* rows = reinterpret_cast<RowsObject*>(self);
  Group& group = *rows->group;
  if (group.next == group.count) {
    if (rows->ended) return nullptr;
    try {
      // Reading and moving can wait on the driver: without the interpreter lock.
      group.count = rows->object->call([&](ODBC& db) {
        size_t read = 0;
        while (read < kGroup && db.ReadRow(rows->cursor, group.rows[read])) ++read;
        return read;
      });
    } catch (const std::exception& error) {
      PyErr_SetString(PyExc_RuntimeError, error.what());
      return nullptr;
    }
    group.next = 0;
    if (group.count < kGroup) rows->ended = true;
    if (group.count == 0) return nullptr;  // StopIteration; SeeSQL(n) tells why the rows ended
  }
  const std::vector<Value>& row = group.rows[group.next++];
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(row.size()));
  if (tuple == nullptr) return nullptr;
  for (size_t i = 0; i < row.size(); ++i) {
    PyObject* item = newObject(row[i]);
    if (item == nullptr) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), item);
  }
  return tuple;
}

}  // namespace

void defineRows(py::module_& module) {
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(rowsDealloc)},
      {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
      {Py_tp_iternext, reinterpret_cast<void*>(rowsNext)},
      {Py_tp_doc, const_cast<char*>(docs::kRowIterator)},
      {0, nullptr},
  };
  static PyType_Spec rowIteratorType = {"marlix._marlix.RowIterator", sizeof(RowsObject), 0,
                                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  PyObject* type = PyType_FromSpec(&rowIteratorType);
  if (type == nullptr) throw py::error_already_set();
  rowsType = reinterpret_cast<PyTypeObject*>(type);
  module.attr("RowIterator") = py::handle(type);  // the module holds the reference from here on
  Py_DECREF(type);
}

py::object newRows(py::handle owner, Object& object, int32_t cursor) {
  RowsObject* rows = PyObject_New(RowsObject, rowsType);
  if (rows == nullptr) throw py::error_already_set();
  rows->owner = nullptr;
  rows->group = nullptr;
  rows->object = &object;
  rows->cursor = cursor;
  rows->ended = false;
  py::object result = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(rows));
  rows->group = new Group();
  rows->owner = owner.inc_ref().ptr();
  return result;
}

}  // namespace marlix::python
