// A run-time failure that escaped a member call, as the automation surface reports it to its
// caller: the failure's number, source and description, and the HRESULT that stands for it.
#pragma once

#include "marlix/automation.h"

namespace marlix::detail {

// Call inside a catch block only: describes the exception being handled. Never throws; when even
// the description cannot be built, it is the out-of-memory failure without texts.
ExceptionInfo escapedFailure() noexcept;

}  // namespace marlix::detail
