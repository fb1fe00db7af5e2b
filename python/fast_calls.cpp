// The calls a script makes most often (GetSQL, FetSQL, SetSQL, SeeSQL) with positional arguments
// take a short way: the interpreter's vectorcall convention straight into the member and its
// result straight into a Python object. Any other form of call (keywords, other types, numbers out
// of range, a wrong count) goes the pybind11 way, which checks and reports it.
#include "fast_calls.h"

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "object.h"
#include "values.h"

namespace marlix::python {
namespace {

using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The pybind11 functions of the four members, for every call the short way does not take.
struct Slow {
  PyObject* getSQL = nullptr;
  PyObject* fetSQL = nullptr;
  PyObject* setSQL = nullptr;
  PyObject* seeSQL = nullptr;
};
Slow slow;

// Calls a pybind11 method function with `self` in front of the arguments as they came.
PyObject* slowCall(PyObject* function, PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Py_ssize_t total = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
  std::vector<PyObject*> stack(static_cast<size_t>(total) + 1);
  stack[0] = self;
  for (Py_ssize_t i = 0; i < total; ++i) stack[static_cast<size_t>(i) + 1] = args[i];
  return PyObject_Vectorcall(function, stack.data(), static_cast<size_t>(nargs + 1), kwnames);
}

// A Python int within [low, high]; false (and no error) for anything else.
bool smallInt(PyObject* object, long low, long high, long& value) {
  if (!PyLong_Check(object)) return false;
  int overflow = 0;
  value = PyLong_AsLongAndOverflow(object, &overflow);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return overflow == 0 && value >= low && value <= high;
}

bool longArgument(PyObject* object, int32_t& value) {
  long v = 0;
  if (!smallInt(object, INT32_MIN, INT32_MAX, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool integerArgument(PyObject* object, int16_t& value) {
  long v = 0;
  if (!smallInt(object, INT16_MIN, INT16_MAX, v)) return false;
  value = static_cast<int16_t>(v);
  return true;
}

// Runs a member's body, turning a C++ exception into the Python error pybind11 would raise.
template <typename Body>
PyObject* guardedCall(Body&& body) {
  try {
    return body();
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (py::builtin_exception& error) {
    error.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return nullptr;
}

PyObject* getSQL(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  int32_t cursor = 0, position = 0;
  int16_t option = 0;
  Object* object = objectOf(self);
  if (object != nullptr && kwnames == nullptr && (nargs == 2 || nargs == 3) && longArgument(args[0], cursor) &&
      longArgument(args[1], position) && (nargs == 2 || integerArgument(args[2], option)))
    return guardedCall([&] { return newObject(object->getSQL(cursor, position, option)); });
  return slowCall(slow.getSQL, self, args, nargs, kwnames);
}

PyObject* fetSQL(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  int32_t cursor = 0;
  Object* object = objectOf(self);
  if (object != nullptr && kwnames == nullptr && nargs == 1 && longArgument(args[0], cursor))
    return guardedCall([&] { return PyLong_FromLong(object->call([&](ODBC& db) { return db.FetSQL(cursor); })); });
  return slowCall(slow.fetSQL, self, args, nargs, kwnames);
}

PyObject* setSQL(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  int32_t cursor = 0;
  Object* object = objectOf(self);
  if (object != nullptr && kwnames == nullptr && nargs == 2 && longArgument(args[0], cursor) &&
      PyUnicode_Check(args[1]))
    return guardedCall([&] {
      const String text = toString(args[1]);
      return PyLong_FromLong(object->call([&](ODBC& db) { return db.SetSQL(cursor, text); }));
    });
  return slowCall(slow.setSQL, self, args, nargs, kwnames);
}

PyObject* seeSQL(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  int32_t cursor = 0;
  int16_t mode = 0;
  Object* object = objectOf(self);
  if (object != nullptr && kwnames == nullptr && (nargs == 1 || nargs == 2) && longArgument(args[0], cursor) &&
      (nargs == 1 || integerArgument(args[1], mode)))
    return guardedCall([&] { return newObject(object->answer([&](ODBC& db) { return db.SeeSQL(cursor, mode); })); });
  return slowCall(slow.seeSQL, self, args, nargs, kwnames);
}

// Puts a method with the short way in place of the pybind11 method of that name, keeping the
// latter (and its docstring, with the signature) for the other calls.
void install(py::handle type, const char* name, FastMethod function, PyObject*& keep) {
  py::object previous = type.attr(name);
  keep = previous.release().ptr();  // kept for the life of the process, as the method table is
  static std::deque<PyMethodDef>* definitions = new std::deque<PyMethodDef>();
  static std::deque<std::string>* docs = new std::deque<std::string>();
  docs->push_back(py::str(py::handle(keep).attr("__doc__")));
  definitions->push_back(PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),
                                     METH_FASTCALL | METH_KEYWORDS, docs->back().c_str()});
  PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(type.ptr()), &definitions->back());
  if (descriptor == nullptr) throw py::error_already_set();
  if (PyObject_SetAttrString(type.ptr(), name, descriptor) != 0) {
    Py_DECREF(descriptor);
    throw py::error_already_set();
  }
  Py_DECREF(descriptor);
}

}  // namespace

void installFastCalls(py::handle type) {
  install(type, "GetSQL", getSQL, slow.getSQL);
  install(type, "FetSQL", fetSQL, slow.fetSQL);
  install(type, "SetSQL", setSQL, slow.setSQL);
  install(type, "SeeSQL", seeSQL, slow.seeSQL);
}

}  // namespace marlix::python
