// Conversion of a late-bound argument to the type its parameter declares, as the automation
// runtime converts a VARIANT: Empty is 0 or "", Null converts to nothing, a numeric text becomes a
// number, a fraction is rounded half to even, and a value outside the target's range overflows.
#pragma once

#include <cstdint>

#include "marlix/com.h"
#include "marlix/odbc.h"

namespace marlix::detail {

// Each gives S_OK and the converted value, or DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW and leaves
// the output alone.
HRESULT toLong(const Variant& value, int32_t& out);
HRESULT toInteger(const Variant& value, int16_t& out);
HRESULT toText(const Variant& value, String& out);

// The text of an automation date: "yyyy/MM/dd H:mm:ss", the date alone at midnight, the time alone
// on day 0 (30 December 1899), to the nearest second. False outside the years 100 to 9999.
bool formatDate(double date, String& out);

}  // namespace marlix::detail
