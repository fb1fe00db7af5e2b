// The library's own automation runtime (automation_values_posix.cpp) under the names the component uses.
#include "automation/runtime.h"

namespace marlix::detail {

BSTR allocString(const char16_t* text, uint32_t length) noexcept { return MarlixSysAllocStringLen(text, length); }
void freeString(BSTR text) noexcept { MarlixSysFreeString(text); }
uint32_t stringLength(BSTR text) noexcept { return MarlixSysStringLen(text); }
void initVariant(VARIANT* value) noexcept { MarlixVariantInit(value); }
HRESULT clearVariant(VARIANT* value) noexcept { return MarlixVariantClear(value); }

}  // namespace marlix::detail
