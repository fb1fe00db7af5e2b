// Between the VARIANTs and strings of the binary interface and the component's own values.
#pragma once

#include <string>

#include "marlix/com.h"
#include "marlix/odbc.h"

namespace marlix::detail {

// The text of an automation string (null is the empty string).
String fromBstr(BSTR text);

// A new automation string; throws std::bad_alloc when none can be allocated.
BSTR newBstr(const String& text);

// Replaces the string a by-reference argument holds, freeing the old one.
void replaceBstr(BSTR& target, const String& text);

// The value of a VARIANT, a reference followed: the integer kinds without a Variant of their own
// become Integer or Long (beyond the Long range Double), Boolean the Integer -1 or 0, Currency and
// Decimal Double. DISP_E_TYPEMISMATCH for objects and arrays, DISP_E_BADVARTYPE for an unknown
// kind, E_POINTER for a null reference.
HRESULT fromVariant(const VARIANT& in, Variant& out);

// A VARIANT holding the value, a String as a new automation string. out is overwritten without
// being cleared. E_OUTOFMEMORY when the string cannot be allocated (out is then VT_EMPTY).
HRESULT toVariant(const Variant& value, VARIANT& out);

// Stores a value through a by-reference argument: into the VARIANT it refers to (replacing what
// that held), or into a target of the value's own type. S_FALSE, storing nothing, for a reference
// to another type or an argument that is no reference.
HRESULT storeThroughReference(const Variant& value, VARIANT& argument);

}  // namespace marlix::detail
