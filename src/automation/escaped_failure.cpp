/*
 * Turns the exception being handled into ExceptionInfo through currentFailure, falling back to the
 * out-of-memory number without texts; either way the HRESULT is derived from the number.
 */
#include "automation/escaped_failure.h"

#include "core/failure_frame.h"
#include "odbcapi/runtime_failure.h"

namespace marlix::detail {

ExceptionInfo escapedFailure() noexcept {
  ExceptionInfo info;
  try {
    CaughtFailure failure = currentFailure();
    info.Number = failure.Number;
    info.Source = std::move(failure.Source);
    info.Description = std::move(failure.Description);
  } catch (...) {
    info = ExceptionInfo{};
    info.Number = kOutOfMemory;
  }
  info.Scode = MARLIX_FAILURE_HRESULT(info.Number);
  return info;
}

}  // namespace marlix::detail
