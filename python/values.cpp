/*
 * Converts values between Python objects and the automation (Variant) and SQL (Value) types, in
 * both directions. Going in, toVariant and toValue test the Python type in a fixed order; toRange
 * bounds ints, toDate builds automation dates and toString builds UTF-16 text. Coming out, the two
 * newObject overloads visit a Variant or a Value and return a new reference, or null with the
 * Python error set; they use newText for strings and shortestDouble for singles. fromString and
 * fromVariant wrap those results as pybind11 objects and raise instead of returning null.
 * defineNull must run before any date conversion, because it loads the datetime C interface that
 * the PyDateTime, PyDate and PyTime calls read.
 */
#include "values.h"

#include <datetime.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "docs.h"
#include "marlix/com.h"
#include "marlix/date.h"
#include "marlix/text.h"

namespace marlix::python {
namespace {

// Kept for the life of the process and never released: a static Python object would be released
// after the interpreter has finished.
py::module_& datetimeModule() {
  // The first call imports the module and every later call reuses it; the heap copy is never
  // deleted, so its reference is never dropped.
  static py::module_* module = new py::module_(py::module_::import("datetime"));
  return *module;
}

// Reads a Python int into T or raises. For example, toRange<int16_t> of 40000 gets overflow 0 and
// value 40000, which is above 32767, so it raises OverflowError "p: 40000 does not fit in an
// Integer (-32768 to 32767)".
template <typename T>
T toRange(py::handle number, const char* parameter, const char* kind) {
  // bool is a subclass of int, so True and False pass this check as 1 and 0.
  if (!PyLong_Check(number.ptr()))
    throw py::type_error(std::string(parameter) + ": an int is needed, not " +
                         std::string(py::str(py::type::of(number).attr("__name__"))));
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // -1 is also a real value, so only a pending Python error marks a failed read.
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  // overflow is nonzero for any int outside long long, and value is then not the number, so
  // overflow is tested first.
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
  // For example, 12:00:00.5 on a day gets the whole-second date first, then 500000 / 86400e6 of a
  // day (about 5.79e-6) added, or subtracted when the value is below zero.
  std::optional<Date> date = marlix::toDate(when);
  if (!date) throw py::value_error(std::string(py::repr(value)) + " lies outside the automation dates (years 100 to 9999)");
  const double fraction = microsecond / 86400e6;
  date->value += date->value < 0 ? -fraction : fraction;
  return *date;
}

}  // namespace

String toString(py::handle text) {
  PyObject* object = text.ptr();
  if (!PyUnicode_Check(object))
    throw py::type_error("a str is needed, not " + std::string(py::str(py::type::of(text).attr("__name__"))));
  // This makes the str's compact storage available, so its KIND, DATA and LENGTH can be read
  // directly.
  if (PyUnicode_READY(object) != 0) throw py::error_already_set();
  // Straight from the str's storage: characters beyond U+FFFF as surrogate pairs, lone surrogates
  // unchanged.
  const Py_ssize_t length = PyUnicode_GET_LENGTH(object);
  const void* data = PyUnicode_DATA(object);
  // In the 1-byte and 2-byte kinds every character is at most U+FFFF and maps to exactly one
  // UTF-16 unit.
  switch (PyUnicode_KIND(object)) {
    case PyUnicode_1BYTE_KIND: {
      const Py_UCS1* in = static_cast<const Py_UCS1*>(data);
      return String(in, in + length);
    }
    case PyUnicode_2BYTE_KIND: {
      const Py_UCS2* in = static_cast<const Py_UCS2*>(data);
      return String(in, in + length);
    }
    // A 4-byte str can also hold characters below U+10000; only the ones above are split into
    // pairs.
    default: {
      const Py_UCS4* in = static_cast<const Py_UCS4*>(data);
      String result;
      result.reserve(static_cast<size_t>(length));
      for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = in[i];
        if (c < 0x10000) {
          result.push_back(static_cast<char16_t>(c));
        } else {
          // For example, U+1F600 has 0xF600 above 0x10000: its top ten bits 0x3D give 0xD83D, and
          // its low ten bits 0x200 give 0xDE00.
          result.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
          result.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
      }
      return result;
    }
  }
}

py::str fromString(const String& text) {
  // newText hands over a new reference, so the str takes ownership of it instead of adding one.
  PyObject* decoded = newText(text);
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

int32_t toLong(py::handle number, const char* parameter) { return toRange<int32_t>(number, parameter, "a Long"); }

int16_t toInteger(py::handle number, const char* parameter) {
  return toRange<int16_t>(number, parameter, "an Integer");
}

Variant toVariant(py::handle value) {
  // The order matters: bool is tested before int because bool is an int subclass, and datetime
  // before date because datetime is a date subclass.
  if (value.is_none()) return Empty{};
  if (py::isinstance<Null>(value)) return Null{};
  // This also lets marlix.Missing through, since it is an Error instance.
  if (py::isinstance<Error>(value)) return py::cast<Error>(value);
  // True becomes the automation boolean -1, not 1.
  if (PyBool_Check(value.ptr())) return static_cast<int16_t>(value.ptr() == Py_True ? -1 : 0);
  // Every int becomes a Long, so an int beyond 32 bits raises OverflowError instead of becoming a
  // Double.
  if (PyLong_Check(value.ptr())) return toRange<int32_t>(value, "value", "a Long");
  if (PyFloat_Check(value.ptr())) return PyFloat_AsDouble(value.ptr());
  if (PyUnicode_Check(value.ptr())) return toString(value);
  // The datetime module is reached only after the cheaper built-in checks have failed.
  py::module_& datetime = datetimeModule();
  if (py::isinstance(value, datetime.attr("datetime"))) return toDate(value, true);
  if (py::isinstance(value, datetime.attr("date"))) return toDate(value, false);
  throw py::type_error("a " + std::string(py::str(py::type::of(value).attr("__name__"))) +
                       " cannot go into a VARIANT (None, marlix.Null, bool, int, float, str, datetime or date)");
}

namespace {

// Any unit in D800 to DFFF counts, whether it is paired or lone.
bool holdsSurrogate(const char16_t* units, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (units[i] >= 0xD800 && units[i] <= 0xDFFF) return true;
  return false;
}

}  // namespace

// Tries three ways in turn, cheapest first: an ASCII str, a 2-byte str when there are no
// surrogates, and otherwise a UTF-16 decode.
PyObject* newText(const String& text) {
  const char16_t* units = text.data();
  const size_t size = text.size();
  // ASCII: one byte a character, narrowed straight into a new str (dropped for other text).
  PyObject* ascii = PyUnicode_New(static_cast<Py_ssize_t>(size), 127);
  if (ascii == nullptr) return nullptr;
  if (narrowAscii(text, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(ascii)))) return ascii;
  Py_DECREF(ascii);
  // With no surrogates, every UTF-16 unit is exactly one code point, so the units can be copied as
  // UCS-2 characters.
  if (!holdsSurrogate(units, size))
    return PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units, static_cast<Py_ssize_t>(size));
  // Pairs become one character each; lone surrogates pass unchanged, as an automation string keeps them.
  int byteorder = -1;
  // The length is given in bytes, two per unit; byteorder -1 makes the decoder read the bytes as
  // little-endian.
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units), static_cast<Py_ssize_t>(size * 2), "surrogatepass",
                               &byteorder);
}

double shortestDouble(float single) {
  // Infinities and NaN have no digits to parse, so they are only widened.
  if (!std::isfinite(single)) return static_cast<double>(single);
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, single);  // the shortest decimal
  // Its digits as an integer and a power of ten; an exact integer scaled by an exact power of ten
  // in one correctly rounded operation is the nearest double (up to 10^22).
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;
  int exponent = 0;
  // The digits add up to one integer, and each digit after the point lowers the exponent by one:
  // "2504.805" gives 2504805 and -3.
  for (; p < written.ptr && *p >= '0' && *p <= '9'; ++p) digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  if (p < written.ptr && *p == '.')
    for (++p; p < written.ptr && *p >= '0' && *p <= '9'; ++p, --exponent)
      digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  if (p < written.ptr && *p == 'e') {
    int shift = 0;
    // std::from_chars does not accept a leading '+', so it is skipped; a '-' is parsed as the
    // sign.
    std::from_chars(p + 1 + (p[1] == '+'), written.ptr, shift);
    exponent += shift;
  }
  double value = 0;
  // Between -22 and 22 the power of ten is an exact double, so one multiplication or division
  // rounds only once. Outside that range, from_chars parses the whole text, which gives the same
  // nearest double.
  if (exponent >= -22 && exponent <= 22) {
    value = exponent < 0 ? static_cast<double>(digits) / powers[-exponent] : static_cast<double>(digits) * powers[exponent];
    return negative ? -value : value;
  }
  std::from_chars(text, written.ptr, value);
  return value;
}

PyObject* newObject(const Variant& value) {
  struct Visitor {
    PyObject* operator()(Empty) const { Py_RETURN_NONE; }
    // Empty and Null both become None, so a Python caller cannot tell them apart.
    PyObject* operator()(Null) const { Py_RETURN_NONE; }
    // Integer, Long and Byte all become int, and Error becomes its scode as an int.
    PyObject* operator()(int16_t v) const { return PyLong_FromLong(v); }
    PyObject* operator()(int32_t v) const { return PyLong_FromLong(v); }
    PyObject* operator()(uint8_t v) const { return PyLong_FromLong(v); }
    PyObject* operator()(float v) const { return PyFloat_FromDouble(shortestDouble(v)); }
    PyObject* operator()(double v) const { return PyFloat_FromDouble(v); }
    PyObject* operator()(const String& v) const { return newText(v); }
    PyObject* operator()(Error v) const { return PyLong_FromLong(v.scode); }
    PyObject* operator()(Date v) const {
      std::optional<DateTime> when = fromDate(v);
      // A date that fromDate cannot map into years 100 to 9999 raises ValueError naming the raw
      // day count.
      if (!when) {
        const std::string message = "the automation date " + std::to_string(v.value) + " lies outside the years 100 to 9999";
        PyErr_SetString(PyExc_ValueError, message.c_str());
        return nullptr;
      }
      // The datetime always gets 0 microseconds.
      return PyDateTime_FromDateAndTime(when->year, when->month, when->day, when->hour, when->minute, when->second, 0);
    }
  };
  return std::visit(Visitor{}, value);
}

namespace {

// A date Python's datetime can hold (years 1 to 9999); the calendar's word is std::chrono's.
bool realDate(int year, int month, int day) {
  // The ranges are checked first so the unsigned casts below keep their values; ok() then rejects
  // days that do not exist, such as 2023-02-29 or 2024-04-31.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return date.ok();
}

bool realTime(int hour, int minute, int second) {
  // Hour 24 and second 60 fail here, so they go to the text form or, for hours, to a duration.
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// The text of date and time fields that Python's types cannot hold, as databases write them:
// "2024-00-05", "24:00:00", "2024-00-05 24:00:00.5"; a fraction (billionths) without its
// trailing zeros.
PyObject* fieldsText(const int* date, const SqlTime* time) {
  char text[80];
  int length = 0;
  if (date != nullptr)
    length = std::snprintf(text, sizeof text, "%04d-%02d-%02d%s", date[0], date[1], date[2], time ? " " : "");
  if (time != nullptr) {
    // Each snprintf writes after the text already there, limited by the space left in the buffer.
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s%02u:%02u:%02u",
                            time->negative ? "-" : "", unsigned{time->hour}, unsigned{time->minute},
                            unsigned{time->second});
    if (time->fraction != 0) {
      uint32_t fraction = time->fraction;
      int digits = 9;
      while (fraction % 10 == 0) fraction /= 10, --digits;
      length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%0*u", digits, fraction);
    }
  }
  return PyUnicode_FromStringAndSize(text, length);
}

}  // namespace

PyObject* newObject(const Value& value) {
  struct Visitor {
    PyObject* operator()(Null) const { Py_RETURN_NONE; }
    PyObject* operator()(int64_t v) const { return PyLong_FromLongLong(v); }
    PyObject* operator()(uint64_t v) const { return PyLong_FromUnsignedLongLong(v); }
    PyObject* operator()(double v) const { return PyFloat_FromDouble(v); }
    PyObject* operator()(float v) const { return PyFloat_FromDouble(shortestDouble(v)); }
    PyObject* operator()(const String& v) const { return newText(v); }
    PyObject* operator()(const SqlTimestamp& v) const {
      // A fraction of one second or more also goes to text, reduced modulo one billion. For
      // example, 2024-00-05 07:08:09 with fraction 500000000 gives "2024-00-05 07:08:09.5".
      if (!realDate(v.year, v.month, v.day) || !realTime(v.hour, v.minute, v.second) || v.fraction >= 1000000000) {
        const int date[] = {v.year, v.month, v.day};
        const SqlTime time{v.hour, v.minute, v.second, v.fraction % 1000000000};
        return fieldsText(date, &time);
      }
      // Billionths divided by 1000 give microseconds, dropping the last three digits: 123456789
      // gives 123456.
      return PyDateTime_FromDateAndTime(v.year, v.month, v.day, v.hour, v.minute, v.second,
                                        static_cast<int>(v.fraction / 1000));
    }
    PyObject* operator()(const SqlDate& v) const {
      if (!realDate(v.year, v.month, v.day)) {
        const int date[] = {v.year, v.month, v.day};
        return fieldsText(date, nullptr);
      }
      return PyDate_FromDate(v.year, v.month, v.day);
    }
    PyObject* operator()(const SqlTime& v) const {
      // The fraction is taken modulo one billion first, so the microsecond stays below 1000000 on
      // every path below.
      const int microsecond = static_cast<int>(v.fraction % 1000000000 / 1000);
      if (!v.negative && realTime(v.hour, v.minute, v.second))
        return PyTime_FromTime(v.hour, v.minute, v.second, microsecond);
      // For example, -01:30:00 becomes 5400 seconds negated, and 838:59:59 becomes 3020399
      // seconds; timedelta moves whole days out of the seconds.
      if (v.minute < 60 && v.second < 60 && (v.negative || v.hour >= 24)) {
        // A duration: MariaDB's TIME spans -838:59:59 to 838:59:59.
        const int seconds = (v.hour * 60 + v.minute) * 60 + v.second;
        return v.negative ? PyDelta_FromDSU(0, -seconds, -microsecond) : PyDelta_FromDSU(0, seconds, microsecond);
      }
      // Everything left, such as minute 60 or second 60, comes as text.
      return fieldsText(nullptr, &v);
    }
    PyObject* operator()(const Bytes& v) const {
      // The bytes are copied into a new bytes object.
      return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()), static_cast<Py_ssize_t>(v.size()));
    }
  };
  return std::visit(Visitor{}, value);
}

py::object fromVariant(const Variant& value) {
  PyObject* object = newObject(value);
  // This raises the error that newObject set, instead of returning null.
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

void defineNull(py::module_& module) {
  // This fills PyDateTimeAPI, which every PyDateTime, PyDate and PyTime macro and call in this
  // file reads, so it must come first.
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  py::class_<Null>(module, "NullType", docs::kNullType)
      .def("__repr__", [](const Null&) { return "marlix.Null"; })
      .def("__bool__", [](const Null&) { return false; });
  // The single instance that toVariant recognises by its type.
  module.attr("Null") = Null{};
  // The omitted optional argument of a late-bound call (an Error VARIANT, DISP_E_PARAMNOTFOUND).
  py::class_<Error>(module, "_MissingType").def("__repr__", [](const Error&) { return "marlix.Missing"; });
  module.attr("Missing") = Error{static_cast<int32_t>(DISP_E_PARAMNOTFOUND)};
}

std::optional<Value> toValue(py::handle value) {
  // None becomes SQL NULL here, whereas toVariant makes it Empty.
  if (value.is_none()) return Value(Null{});
  if (PyLong_Check(value.ptr())) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // overflow > 0 means the int is above the long long range, so it is tried as unsigned. For
    // example, 2^63 becomes uint64 9223372036854775808, while 2^64 fails the unsigned read.
    if (overflow > 0) {
      // Above the signed range: an unsigned BIGINT's value, up to 2^64 - 1.
      const unsigned long long large = PyLong_AsUnsignedLongLong(value.ptr());
      if (large == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        // The OverflowError is cleared, so the caller sees only an empty result, as for an int
        // below the signed range.
        PyErr_Clear();
        return std::nullopt;
      }
      return Value(uint64_t{large});
    }
    if (overflow != 0) return std::nullopt;
    return Value(int64_t{n});
  }
  // The unchecked macro is used here because PyFloat_Check has already passed.
  if (PyFloat_Check(value.ptr())) return Value(PyFloat_AS_DOUBLE(value.ptr()));
  if (PyUnicode_Check(value.ptr())) return Value(toString(value));
  if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr())) {
    // Both bytes and bytearray are read through py::bytes, then copied into Bytes.
    const std::string bytes = py::bytes(py::reinterpret_borrow<py::object>(value));
    return Value(Bytes(bytes.begin(), bytes.end()));
  }
  // Through the datetime C interface: a datetime is also a date, so it is asked first.
  PyObject* object = value.ptr();
  // Only the date and time fields are read; any tzinfo is ignored.
  if (PyDateTime_Check(object))
    return Value(SqlTimestamp{static_cast<int16_t>(PyDateTime_GET_YEAR(object)),
                              static_cast<uint16_t>(PyDateTime_GET_MONTH(object)),
                              static_cast<uint16_t>(PyDateTime_GET_DAY(object)),
                              static_cast<uint16_t>(PyDateTime_DATE_GET_HOUR(object)),
                              static_cast<uint16_t>(PyDateTime_DATE_GET_MINUTE(object)),
                              static_cast<uint16_t>(PyDateTime_DATE_GET_SECOND(object)),
                              static_cast<uint32_t>(PyDateTime_DATE_GET_MICROSECOND(object)) * 1000u});
  if (PyDate_Check(object))
    return Value(SqlDate{static_cast<int16_t>(PyDateTime_GET_YEAR(object)),
                         static_cast<uint16_t>(PyDateTime_GET_MONTH(object)),
                         static_cast<uint16_t>(PyDateTime_GET_DAY(object))});
  if (PyTime_Check(object))
    return Value(SqlTime{static_cast<uint16_t>(PyDateTime_TIME_GET_HOUR(object)),
                         static_cast<uint16_t>(PyDateTime_TIME_GET_MINUTE(object)),
                         static_cast<uint16_t>(PyDateTime_TIME_GET_SECOND(object)),
                         static_cast<uint32_t>(PyDateTime_TIME_GET_MICROSECOND(object)) * 1000u});
  // timedelta and any other type give nothing.
  return std::nullopt;
}

}  // namespace marlix::python
