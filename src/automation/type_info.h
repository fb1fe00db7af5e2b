// The type information of _ODBC that IDispatch::GetTypeInfoCount and GetTypeInfo hand out: on
// Windows the interface's description from the type library the DLL carries; on Linux there is no
// type information object (the count is 0).
#pragma once

#include "marlix/com.h"

namespace marlix::detail {

MarlixUInt typeInfoCount() noexcept;

// The type information of index 0 in *out (a new reference); DISP_E_BADINDEX for another index
// or where there is none.
HRESULT typeInfo(MarlixUInt index, ITypeInfo** out) noexcept;

}  // namespace marlix::detail
