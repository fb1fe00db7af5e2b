// The state behind a marlix.ODBC instance: the component's object, the lock that keeps two Python
// threads out of it at a time, and which cursors' current rows GetSQL has read.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <mutex>

#include "marlix/odbc.h"

namespace marlix::python {

namespace py = pybind11;

struct Object {
  ODBC odbc;
  std::mutex lock;
  // rowRead[n]: GetSQL on cursor n has read its current row, so the next GetSQL on it answers from
  // the row cache without a driver call. Every member that can move or replace a cursor clears all.
  std::array<bool, 6> rowRead{};

  // A member that can wait on a driver or a server: runs without the interpreter lock, so other
  // Python threads go on meanwhile.
  template <typename F>
  auto call(F&& member) {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> held(lock);
    rowRead.fill(false);
    return member(odbc);
  }

  // A member that never reaches the driver: runs with the interpreter lock, unless another thread
  // is inside the object (then it waits for it without the interpreter lock).
  template <typename F>
  auto answer(F&& member) {
    if (lock.try_lock()) {
      std::lock_guard<std::mutex> held(lock, std::adopt_lock);
      return member(odbc);
    }
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> held(lock);
    return member(odbc);
  }

  // GetSQL: from the row cache with the interpreter lock when the row was read (or for a cursor
  // number outside 1 to 5, which reaches nothing); else as a call that can wait, after which the
  // row is read.
  Variant getSQL(int32_t cursor, int32_t position, int16_t option) {
    const bool slot = cursor >= 1 && cursor <= 5;
    if (lock.try_lock()) {
      std::lock_guard<std::mutex> held(lock, std::adopt_lock);
      if (!slot || rowRead[static_cast<size_t>(cursor)]) return odbc.GetSQL(cursor, position, option);
    }
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> held(lock);
    Variant value = odbc.GetSQL(cursor, position, option);
    if (slot) rowRead[static_cast<size_t>(cursor)] = true;
    return value;
  }
};

// The Object of a marlix.ODBC instance; null when `self` is none or not initialised (then the
// caller takes pybind11's way, which raises the right error).
Object* objectOf(PyObject* self);

}  // namespace marlix::python
