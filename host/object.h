// A new ODBC object of the library this program is linked with, through its class factory, as an
// IDispatch-shaped interface: the dispatch layer without any registration.
#pragma once

#include "marlix/automation.h"

namespace marlix::host {

HRESULT newObject(AutomationObject& object);

}  // namespace marlix::host
