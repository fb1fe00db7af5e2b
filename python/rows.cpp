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

// Why the reading stopped short of the end of the rows: the cursor's report, as SeeSQL reads it.
struct Failure {
  int status = 0;
  String sqlState;
  String message;
};

struct RowsObject {
  PyObject_HEAD
  PyObject* owner;  // the marlix.ODBC instance, kept alive while the iterator lives
  Object* object;
  int32_t cursor;
  bool ended;           // ReadRow answered no row or failed: nothing more is read
  Group* group;
  long long delivered;  // rows handed out so far
  Failure* failure;     // a failure still to be raised once the rows read before it are out
};

PyTypeObject* rowsType = nullptr;
PyObject* errorType = nullptr;  // marlix.Error, held by the module as well

String textOf(const Variant& value) {
  const String* text = std::get_if<String>(&value);
  return text != nullptr ? *text : String();
}

int numberOf(const Variant& value) {
  if (const int16_t* number = std::get_if<int16_t>(&value)) return *number;
  if (const int32_t* number = std::get_if<int32_t>(&value)) return *number;
  return 0;
}

// Raises marlix.Error for a row that could not be read or moved to: "row 3: [22007] message".
PyObject* raiseFailure(const Failure& failure, long long row) {
  py::str sqlState = fromString(failure.sqlState);
  py::str message = fromString(failure.message);
  PyObject* text =
      PyUnicode_FromFormat("row %lld: [%U] %U (status %d)", row, sqlState.ptr(), message.ptr(), failure.status);
  if (text == nullptr) return nullptr;
  PyObject* error = PyObject_CallOneArg(errorType, text);
  Py_DECREF(text);
  if (error == nullptr) return nullptr;
  py::handle handle(error);
  handle.attr("status") = failure.status;
  handle.attr("sqlstate") = sqlState;
  handle.attr("message") = message;
  handle.attr("row") = row;
  PyErr_SetObject(errorType, error);
  Py_DECREF(error);
  return nullptr;
}

void rowsDealloc(PyObject* self) {
  auto* rows = reinterpret_cast<RowsObject*>(self);
  delete rows->group;
  delete rows->failure;
  Py_XDECREF(rows->owner);
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* rowsNext(PyObject* self) {
  auto* rows = reinterpret_cast<RowsObject*>(self);
  Group& group = *rows->group;
  if (group.next == group.count) {
    if (rows->failure != nullptr) {
      // The rows read before the failure are out: now the failure, once.
      const Failure failure = *rows->failure;
      delete rows->failure;
      rows->failure = nullptr;
      try {
        return raiseFailure(failure, rows->delivered + 1);
      } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
      }
    }
    if (rows->ended) return nullptr;
    try {
      // Reading and moving can wait on the driver: without the interpreter lock.
      Failure failure;
      bool failed = false;
      group.count = rows->object->call([&](ODBC& db) {
        size_t read = 0;
        RowRead last{RowRead::Row};
        while (read < kGroup && (last = db.ReadRow(rows->cursor, group.rows[read]))) ++read;
        if (last.outcome == RowRead::Failed) {
          failed = true;
          failure.status = numberOf(db.SeeSQL(rows->cursor, 0));
          failure.sqlState = textOf(db.SeeSQL(rows->cursor, 2));
          failure.message = textOf(db.SeeSQL(rows->cursor, 3));
        }
        return read;
      });
      if (failed) rows->failure = new Failure(std::move(failure));
    } catch (const std::exception& error) {
      PyErr_SetString(PyExc_RuntimeError, error.what());
      return nullptr;
    }
    group.next = 0;
    if (group.count < kGroup) rows->ended = true;
    if (group.count == 0) return rowsNext(self);  // the failure, or StopIteration at the end
  }
  ++rows->delivered;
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
  errorType = PyErr_NewExceptionWithDoc("marlix.Error", docs::kError, nullptr, nullptr);
  if (errorType == nullptr) throw py::error_already_set();
  module.attr("Error") = py::handle(errorType);  // the module's reference, and this one kept for good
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
  rows->failure = nullptr;
  rows->delivered = 0;
  rows->object = &object;
  rows->cursor = cursor;
  rows->ended = false;
  py::object result = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(rows));
  rows->group = new Group();
  rows->owner = owner.inc_ref().ptr();
  return result;
}

}  // namespace marlix::python
