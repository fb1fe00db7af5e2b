// Automation values and Python objects, both ways: Empty -> None, Integer/Long/Byte -> int,
// Single/Double -> float, Date -> datetime.datetime, String -> str; and back for every value that
// goes into a VARIANT (None -> Empty, marlix.Null -> Null, bool -> Integer -1/0, int -> Long,
// float -> Double, datetime/date -> Date, str -> String).
#pragma once

#include <optional>

#include <pybind11/pybind11.h>

#include "marlix/odbc.h"

namespace marlix::python {

namespace py = pybind11;

// Text both ways through UTF-16; lone surrogates pass unchanged, as an automation string keeps them.
String toString(py::handle text);
py::str fromString(const String& text);

// A Python int as a Long (32-bit) or an Integer (16-bit); OverflowError naming the parameter when
// it does not fit.
int32_t toLong(py::handle number, const char* parameter);
int16_t toInteger(py::handle number, const char* parameter);

Variant toVariant(py::handle value);

// A Python value as a statement parameter: None NULL, int a 64-bit integer, float a double, str
// text, datetime.datetime a timestamp (microseconds kept), datetime.date a date, datetime.time a
// time, bytes and bytearray binary data. Nothing for any other kind (or an int beyond 64 bits).
std::optional<Value> toValue(py::handle value);
py::object fromVariant(const Variant& value);

// The same conversions in the interpreter's own terms, for the calls made most often: a new
// reference, or null with the Python error set. newText makes a str straight from the UTF-16
// units; a Single becomes the float of the shortest decimal that reads back as the same single.
PyObject* newText(const String& text);
PyObject* newObject(const Variant& value);

// A value ReadRow read: None for SQL NULL (and only for it), int, float (a REAL as a Single above),
// str, datetime.datetime (microseconds kept), datetime.date, datetime.time (microseconds kept),
// datetime.timedelta for a TIME that is a duration (below zero or beyond 24 hours), bytes. A
// timestamp or date whose fields name none that Python holds (month 0, year 0 or past 9999) comes
// as its text, "2024-00-05 07:08:09.5", never as None.
PyObject* newObject(const Value& value);

// The double nearest to the shortest decimal text that reads back as `single`: 2504.805 for the
// single nearest to 2504.805, not its exact value 2504.804931640625.
double shortestDouble(float single);

// Registers the Null marker type and loads the datetime C interface; call once while the module
// is built.
void defineNull(py::module_& module);

}  // namespace marlix::python
