// The error information of the last member call through the vtable that failed on this thread
// (handed to the client once by MarlixGetErrorInfo on Linux, by the system on Windows), and a
// failure as a client's EXCEPINFO.
#pragma once

#include "marlix/automation.h"

namespace marlix::detail {

void setErrorInfo(ExceptionInfo info) noexcept;

// Fills out with the failure: its source and description as new automation strings (the client
// frees them), its HRESULT in scode, every other field zero. E_OUTOFMEMORY, out left as it was,
// when a string cannot be allocated.
HRESULT fillExcepInfo(const ExceptionInfo& failure, EXCEPINFO& out) noexcept;

}  // namespace marlix::detail
