// The system's automation runtime (oleaut32): strings and VARIANTs that clients free with
// SysFreeString and VariantClear.
#include "automation/runtime.h"

namespace marlix::detail {

BSTR allocString(const char16_t* text, uint32_t length) noexcept {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text), length);
}
void freeString(BSTR text) noexcept { SysFreeString(text); }
uint32_t stringLength(BSTR text) noexcept { return SysStringLen(text); }
void initVariant(VARIANT* value) noexcept { VariantInit(value); }
HRESULT clearVariant(VARIANT* value) noexcept { return VariantClear(value); }

}  // namespace marlix::detail
