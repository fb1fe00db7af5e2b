// The automation runtime the component's own code uses for strings and VARIANTs, and the two ways
// an interface id is passed. On Linux it is the library's own (the MarlixSys* and MarlixVariant*
// exports of com.h), on Windows the system's (oleaut32). OLECHAR is char16_t on Linux and wchar_t
// on Windows: 16-bit UTF-16 units both.
#pragma once

#include <cstdint>
#include <type_traits>

#include "marlix/com.h"

namespace marlix::detail {

// A new automation string of `length` units (text may be null: zero units); null when none can be
// allocated.
BSTR allocString(const char16_t* text, uint32_t length) noexcept;
void freeString(BSTR text) noexcept;  // null is allowed
uint32_t stringLength(BSTR text) noexcept;  // in UTF-16 units; 0 for null
void initVariant(VARIANT* value) noexcept;
HRESULT clearVariant(VARIANT* value) noexcept;

inline const char16_t* utf16(const OLECHAR* text) { return reinterpret_cast<const char16_t*>(text); }
inline OLECHAR* oleText(char16_t* text) { return reinterpret_cast<OLECHAR*>(text); }

// An interface id as interface functions receive it (a pointer, or a reference in C++ on
// Windows), and back.
inline const IID* iidPointer(const IID* iid) { return iid; }
inline const IID* iidPointer(const IID& iid) { return &iid; }
template <typename Passed = MarlixRefIid>
Passed passIid(const IID& iid) {
  if constexpr (std::is_pointer_v<Passed>)
    return &iid;
  else
    return iid;
}

}  // namespace marlix::detail
