// The error information of the last member call through the vtable that failed on this thread,
// which MarlixGetErrorInfo hands to the client once.
#pragma once

#include "marlix/automation.h"

namespace marlix::detail {

void setErrorInfo(ExceptionInfo info) noexcept;

}  // namespace marlix::detail
