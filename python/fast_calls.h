// The short way of the calls made most often (see fast_calls.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace marlix::python {

// Puts GetSQL, FetSQL, SetSQL and SeeSQL of the ODBC type (already defined through pybind11, with
// keywords) on the short way for positional calls. Call once, after the type's methods.
void installFastCalls(pybind11::handle type);

}  // namespace marlix::python
