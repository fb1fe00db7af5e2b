// The late-bound side of the module: objects made by programmatic identifier through the per-user
// registration, called by name through their IDispatch-shaped interface. marlix/__init__.py builds
// the Python object (attribute access in any letter case, keyword arguments) on top of these.
#pragma once

#include <pybind11/pybind11.h>

namespace marlix::python {

void defineLateBinding(pybind11::module_& module);

}  // namespace marlix::python
