// Automation values and Python objects, both ways: Empty -> None, Integer/Long/Byte -> int,
// Single/Double -> float, Date -> datetime.datetime, String -> str; and back for every value that
// goes into a VARIANT (None -> Empty, marlix.Null -> Null, bool -> Integer -1/0, int -> Long,
// float -> Double, datetime/date -> Date, str -> String).
#pragma once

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
py::object fromVariant(const Variant& value);

// Registers the Null marker type; call once while the module is built.
void defineNull(py::module_& module);

}  // namespace marlix::python
