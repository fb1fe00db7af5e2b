// Automation strings and VARIANTs for the clients of the binary interface. A string is one block:
// four unused bytes, the length in bytes (32 bits), the UTF-16 units and a terminating zero unit;
// the pointer handed out is that of the first unit.
#include <cstdlib>
#include <cstring>

#include "marlix/com.h"

namespace {

constexpr size_t kPrefix = 8;

unsigned char* blockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - kPrefix; }

}  // namespace

extern "C" {

BSTR MarlixSysAllocStringLen(const OLECHAR* text, uint32_t length) {
  if (length > (UINT32_MAX - kPrefix - 2) / 2) return nullptr;
  const uint32_t bytes = length * 2;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + 2));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, kPrefix);
  std::memcpy(block + kPrefix - 4, &bytes, 4);
  auto* units = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text != nullptr)
    std::memcpy(units, text, bytes);
  else
    std::memset(units, 0, bytes);
  units[length] = 0;
  return units;
}

BSTR MarlixSysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return MarlixSysAllocStringLen(text, length);
}

void MarlixSysFreeString(BSTR text) {
  if (text != nullptr) std::free(blockOf(text));
}

uint32_t MarlixSysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, blockOf(text) + kPrefix - 4, 4);
  return bytes / 2;
}

void MarlixVariantInit(VARIANT* value) {
  if (value == nullptr) return;
  std::memset(value, 0, sizeof *value);
  value->vt = VT_EMPTY;
}

HRESULT MarlixVariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  switch (value->vt) {
    case VT_BSTR: MarlixSysFreeString(value->bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (value->punkVal != nullptr) value->punkVal->lpVtbl->Release(value->punkVal);
      break;
    default:
      if ((value->vt & VT_ARRAY) != 0) return DISP_E_BADVARTYPE;  // arrays never cross this interface
      break;
  }
  MarlixVariantInit(value);
  return S_OK;
}

}  // extern "C"
