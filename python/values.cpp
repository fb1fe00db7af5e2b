#include "values.h"

#include <cstring>
#include <limits>
#include <string>

#include "docs.h"
#include "marlix/com.h"
#include "marlix/date.h"

namespace marlix::python {
namespace {

// Kept for the life of the process and never released: a static Python object would be released
// after the interpreter has finished.
py::module_& datetimeModule() {
  static py::module_* module = new py::module_(py::module_::import("datetime"));
  return *module;
}

template <typename T>
T toRange(py::handle number, const char* parameter, const char* kind) {
  if (!PyLong_Check(number.ptr()))
    throw py::type_error(std::string(parameter) + ": an int is needed, not " +
                         std::string(py::str(py::type::of(number).attr("__name__"))));
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
  {
    const std::string message = std::string(parameter) + ": " + std::string(py::repr(number)) + " does not fit in " +
                                kind + " (" + std::to_string(std::numeric_limits<T>::min()) + " to " +
                                std::to_string(std::numeric_limits<T>::max()) + ")";
    PyErr_SetString(PyExc_OverflowError, message.c_str());
    throw py::error_already_set();
  }
  return static_cast<T>(value);
}

// The automation date of a Python date or datetime. Whole seconds go through the calendar
// conversion; microseconds are added as a fraction of the day away from day 0, which is how an
// automation date counts the time of day for dates before 30 December 1899 too.
Date toDate(py::handle value, bool withTime) {
  DateTime when;
  when.year = value.attr("year").cast<int>();
  when.month = value.attr("month").cast<int>();
  when.day = value.attr("day").cast<int>();
  int microsecond = 0;
  if (withTime) {
    when.hour = value.attr("hour").cast<int>();
    when.minute = value.attr("minute").cast<int>();
    when.second = value.attr("second").cast<int>();
    microsecond = value.attr("microsecond").cast<int>();
  }
  std::optional<Date> date = marlix::toDate(when);
  if (!date) throw py::value_error(std::string(py::repr(value)) + " lies outside the automation dates (years 100 to 9999)");
  const double fraction = microsecond / 86400e6;
  date->value += date->value < 0 ? -fraction : fraction;
  return *date;
}

}  // namespace

String toString(py::handle text) {
  if (!PyUnicode_Check(text.ptr()))
    throw py::type_error("a str is needed, not " + std::string(py::str(py::type::of(text).attr("__name__"))));
  py::object bytes = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
  if (!bytes) throw py::error_already_set();
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw py::error_already_set();
  String result(static_cast<size_t>(size) / 2, u'\0');
  std::memcpy(result.data(), data, static_cast<size_t>(size));
  return result;
}

py::str fromString(const String& text) {
  int byteorder = -1;  // little-endian, no byte order mark expected
  PyObject* decoded = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                            static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass", &byteorder);
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

int32_t toLong(py::handle number, const char* parameter) { return toRange<int32_t>(number, parameter, "a Long"); }

int16_t toInteger(py::handle number, const char* parameter) {
  return toRange<int16_t>(number, parameter, "an Integer");
}

Variant toVariant(py::handle value) {
  if (value.is_none()) return Empty{};
  if (py::isinstance<Null>(value)) return Null{};
  if (py::isinstance<Error>(value)) return py::cast<Error>(value);
  if (PyBool_Check(value.ptr())) return static_cast<int16_t>(value.ptr() == Py_True ? -1 : 0);
  if (PyLong_Check(value.ptr())) return toRange<int32_t>(value, "value", "a Long");
  if (PyFloat_Check(value.ptr())) return PyFloat_AsDouble(value.ptr());
  if (PyUnicode_Check(value.ptr())) return toString(value);
  py::module_& datetime = datetimeModule();
  if (py::isinstance(value, datetime.attr("datetime"))) return toDate(value, true);
  if (py::isinstance(value, datetime.attr("date"))) return toDate(value, false);
  throw py::type_error("a " + std::string(py::str(py::type::of(value).attr("__name__"))) +
                       " cannot go into a VARIANT (None, marlix.Null, bool, int, float, str, datetime or date)");
}

py::object fromVariant(const Variant& value) {
  struct Visitor {
    py::object operator()(Empty) const { return py::none(); }
    py::object operator()(Null) const { return py::none(); }
    py::object operator()(int16_t v) const { return py::int_(v); }
    py::object operator()(int32_t v) const { return py::int_(v); }
    py::object operator()(uint8_t v) const { return py::int_(v); }
    py::object operator()(float v) const { return py::float_(static_cast<double>(v)); }
    py::object operator()(double v) const { return py::float_(v); }
    py::object operator()(const String& v) const { return fromString(v); }
    py::object operator()(Error v) const { return py::int_(v.scode); }
    py::object operator()(Date v) const {
      std::optional<DateTime> when = fromDate(v);
      if (!when) throw py::value_error("the automation date " + std::to_string(v.value) + " lies outside the years 100 to 9999");
      return datetimeModule().attr("datetime")(when->year, when->month, when->day, when->hour, when->minute,
                                               when->second);
    }
  };
  return std::visit(Visitor{}, value);
}

void defineNull(py::module_& module) {
  py::class_<Null>(module, "NullType", docs::kNullType)
      .def("__repr__", [](const Null&) { return "marlix.Null"; })
      .def("__bool__", [](const Null&) { return false; });
  module.attr("Null") = Null{};
  // The omitted optional argument of a late-bound call (an Error VARIANT, DISP_E_PARAMNOTFOUND).
  py::class_<Error>(module, "_MissingType").def("__repr__", [](const Error&) { return "marlix.Missing"; });
  module.attr("Missing") = Error{static_cast<int32_t>(DISP_E_PARAMNOTFOUND)};
}

}  // namespace marlix::python
