#include "many_rows.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "values.h"

namespace marlix::python {
namespace {

// Rows converted per taking of the interpreter lock: few enough to keep memory flat, enough that
// the lock's cost is spread thin.
constexpr size_t kGroupRows = 256;

// Thrown into the component to end the call after the iterable raised; the Python error waits.
struct SourceRaised : std::runtime_error {
  SourceRaised() : std::runtime_error("the rows' iterable raised an exception") {}
};

class PythonRows {
 public:
  explicit PythonRows(py::handle rows) : iterator_(py::reinterpret_steal<py::object>(PyObject_GetIter(rows.ptr()))) {
    if (!iterator_) throw py::error_already_set();
  }

  PythonRows(const PythonRows&) = delete;
  PythonRows& operator=(const PythonRows&) = delete;

  ~PythonRows() {
    // The error and the iterator are Python objects: let go of them with the interpreter lock.
    py::gil_scoped_acquire held;
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
    iterator_ = py::object();
  }

  // The component's source: the next row, from the group converted last or a new one.
  bool next(std::vector<Value>& row) {
    if (taken_ == group_.size()) {
      if (ended_) return false;
      {
        py::gil_scoped_acquire held;
        fill();
      }
      if (type_ != nullptr) throw SourceRaised();
      if (group_.empty()) return false;
    }
    row.swap(group_[taken_++]);
    return true;
  }

  // Raises the iterable's own error, when it raised one (with the interpreter lock).
  void raisePending() {
    if (type_ == nullptr) return;
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
    throw py::error_already_set();
  }

 private:
  // Converts up to kGroupRows rows; stops at the end of the iterable or at an error, which it keeps.
  void fill() {
    group_.resize(kGroupRows);
    taken_ = 0;
    size_t filled = 0;
    while (filled < kGroupRows) {
      PyObject* item = PyIter_Next(iterator_.ptr());
      if (item == nullptr) {
        ended_ = true;
        break;
      }
      const bool converted = convert(py::reinterpret_steal<py::object>(item), group_[filled]);
      if (!converted) break;
      ++filled;
      ++rowNumber_;
    }
    group_.resize(filled);
    if (PyErr_Occurred()) {
      PyErr_Fetch(&type_, &value_, &traceback_);
      ended_ = true;
    }
  }

  // One row into its values; false with a Python error set.
  bool convert(const py::object& item, std::vector<Value>& row) {
    PyObject* sequence = PySequence_Fast(item.ptr(), "");
    if (sequence == nullptr) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "row %zu: a sequence of values is needed, not %s", rowNumber_ + 1,
                   Py_TYPE(item.ptr())->tp_name);
      return false;
    }
    const py::object held = py::reinterpret_steal<py::object>(sequence);
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
    PyObject** items = PySequence_Fast_ITEMS(sequence);
    row.clear();
    row.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      std::optional<Value> value;
      try {
        value = toValue(items[i]);
      } catch (py::error_already_set& e) {
        e.restore();
        return false;
      }
      if (!value) {
        PyErr_Format(PyExc_TypeError, "row %zu, value %zd: a value of type %s cannot be bound", rowNumber_ + 1,
                     i + 1, Py_TYPE(items[i])->tp_name);
        return false;
      }
      row.push_back(std::move(*value));
    }
    return true;
  }

  py::object iterator_;
  std::vector<std::vector<Value>> group_;
  size_t taken_ = 0;
  size_t rowNumber_ = 0;  // rows converted so far
  bool ended_ = false;
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

}  // namespace

int executeMany(Object& self, int32_t cursor, const String& sql, py::handle rows) {
  PythonRows source(rows);
  const ODBC::RowSource next = [&source](std::vector<Value>& row) { return source.next(row); };
  const int16_t result = self.call([&](ODBC& db) { return db.SetSQLRows(cursor, sql, next); });
  source.raisePending();
  return result;
}

}  // namespace marlix::python
