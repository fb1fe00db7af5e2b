/*
 * No type information exists here: the count is 0 and every index is refused.
 */
#include "automation/type_info.h"

namespace marlix::detail {

MarlixUInt typeInfoCount() noexcept { return 0; }

HRESULT typeInfo(MarlixUInt, ITypeInfo** out) noexcept {
  *out = nullptr;
  return DISP_E_BADINDEX;
}

}  // namespace marlix::detail
