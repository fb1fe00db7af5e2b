// What the binary interface needs to know of the members' table beyond Dispatcher.
#pragma once

#include "marlix/com.h"

namespace marlix::detail {

// The number of parameters of the member that a DISPID and invoke flags select; -1 for none.
int parameterCount(DISPID id, uint16_t flags);

}  // namespace marlix::detail
