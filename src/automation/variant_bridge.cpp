/*
 * Converts between the VARIANTs and automation strings of the binary interface and the component's
 * Variant and String values. fromVariant follows references and valueAt copies the raw value of
 * each kind onto a Variant alternative; toVariant builds a fresh VARIANT, and
 * storeThroughReference writes a result back into a caller's by-reference argument. Strings are
 * made and freed through the runtime.h functions.
 */
#include "automation/variant_bridge.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "automation/runtime.h"

namespace marlix::detail {
namespace {

// A value that fits in Long stays Long, otherwise it becomes Double: a VT_UI4 of 3000000000
// becomes 3.0e9.
template <typename T>
Variant wholeNumber(T value) {
  if (std::in_range<int32_t>(value)) return static_cast<int32_t>(value);
  return static_cast<double>(value);
}

// The 96-bit mantissa is Hi32 times 2^64 plus Lo64, divided by ten to the scale: Lo64 12345 with
// scale 2 gives 123.45; bit 0x80 of sign negates it.
double decimalValue(const DECIMAL& d) {
  const double magnitude = (std::ldexp(static_cast<double>(d.Hi32), 64) + static_cast<double>(d.Lo64)) /
                           std::pow(10.0, d.scale);
  return (d.sign & 0x80) != 0 ? -magnitude : magnitude;
}

// The value a VARIANT of kind `type` holds at `data` (the VARIANT's value field, or what a
// reference points at).
HRESULT valueAt(VARTYPE type, const void* data, Variant& out) {
  // memcpy reads the value even when a referenced target is not suitably aligned for the type.
  auto read = [data](auto sample) {
    decltype(sample) value;
    std::memcpy(&value, data, sizeof value);
    return value;
  };
  switch (type) {
    case VT_EMPTY: out = Empty{}; break;
    case VT_NULL: out = Null{}; break;
    case VT_I2: out = read(int16_t{}); break;
    case VT_I4: out = read(int32_t{}); break;
    case VT_R4: out = read(float{}); break;
    case VT_R8: out = read(double{}); break;
    // Currency is a 64-bit integer in units of 1/10000: 15000 becomes 1.5.
    case VT_CY: out = static_cast<double>(read(int64_t{})) / 10000.0; break;
    case VT_DATE: out = Date{read(double{})}; break;
    case VT_BSTR: out = fromBstr(read(BSTR{})); break;
    case VT_ERROR: out = Error{read(SCODE{})}; break;
    // Any non-zero Boolean becomes -1, so True always reads as -1.
    case VT_BOOL: out = static_cast<int16_t>(read(VARIANT_BOOL{}) != 0 ? -1 : 0); break;
    case VT_DECIMAL: out = decimalValue(read(DECIMAL{})); break;
    case VT_I1: out = static_cast<int16_t>(read(int8_t{})); break;
    case VT_UI1: out = read(uint8_t{}); break;
    case VT_UI2: out = static_cast<int32_t>(read(uint16_t{})); break;
    case VT_UI4:
    case VT_UINT: out = wholeNumber(read(uint32_t{})); break;
    case VT_INT: out = read(int32_t{}); break;
    case VT_I8: out = wholeNumber(read(int64_t{})); break;
    case VT_UI8: out = wholeNumber(read(uint64_t{})); break;
    case VT_DISPATCH:
    case VT_UNKNOWN: return DISP_E_TYPEMISMATCH;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

}  // namespace

String fromBstr(BSTR text) { return text == nullptr ? String() : String(utf16(text), stringLength(text)); }

BSTR newBstr(const String& text) {
  if (text.size() > UINT32_MAX / 4) throw std::bad_alloc();
  BSTR copy = allocString(text.data(), static_cast<uint32_t>(text.size()));
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

// The new string is allocated before the old is freed, so on bad_alloc target keeps its old
// string.
void replaceBstr(BSTR& target, const String& text) {
  BSTR copy = newBstr(text);
  freeString(target);
  target = copy;
}

HRESULT fromVariant(const VARIANT& in, Variant& out) {
  // Arrays are refused whether passed by value or by reference.
  if ((in.vt & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
  if ((in.vt & VT_BYREF) == 0) {
    // A Decimal overlays the whole VARIANT, the kind in its first two bytes; every other value
    // sits in the value field.
    if (in.vt == VT_DECIMAL) return valueAt(VT_DECIMAL, &in.decVal, out);
    return valueAt(in.vt, &in.llVal, out);
  }
  const VARTYPE type = in.vt & ~VT_BYREF;
  if (in.byref == nullptr) return E_POINTER;
  // A reference to a VARIANT is followed once; a VARIANT that itself refers to a VARIANT is
  // refused, so the chain stops there.
  if (type == VT_VARIANT) {
    const VARIANT& target = *in.pvarVal;
    if ((target.vt & VT_BYREF) != 0 && (target.vt & ~VT_BYREF) == VT_VARIANT) return DISP_E_BADVARTYPE;
    return fromVariant(target, out);
  }
  // Empty and Null have no storage to refer to.
  if (type == VT_EMPTY || type == VT_NULL) return DISP_E_BADVARTYPE;
  return valueAt(type, in.byref, out);
}

HRESULT toVariant(const Variant& value, VARIANT& out) {
  // Initialised first, so a failed string allocation leaves out as VT_EMPTY; the kind is set last,
  // once the value is in place.
  initVariant(&out);
  if (auto i = std::get_if<int16_t>(&value)) {
    out.iVal = *i;
  } else if (auto l = std::get_if<int32_t>(&value)) {
    out.lVal = *l;
  } else if (auto f = std::get_if<float>(&value)) {
    out.fltVal = *f;
  } else if (auto d = std::get_if<double>(&value)) {
    out.dblVal = *d;
  } else if (auto date = std::get_if<Date>(&value)) {
    out.date = date->value;
  } else if (auto text = std::get_if<String>(&value)) {
    if (text->size() > UINT32_MAX / 4) return E_OUTOFMEMORY;
    out.bstrVal = allocString(text->data(), static_cast<uint32_t>(text->size()));
    if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (auto b = std::get_if<uint8_t>(&value)) {
    out.bVal = *b;
  } else if (auto e = std::get_if<Error>(&value)) {
    out.scode = e->scode;
  }
  out.vt = vartype(value);
  return S_OK;
}

HRESULT storeThroughReference(const Variant& value, VARIANT& argument) {
  if ((argument.vt & VT_BYREF) == 0 || argument.byref == nullptr) return S_FALSE;
  const VARTYPE type = argument.vt & ~VT_BYREF;
  if (type == VT_VARIANT) {
    VARIANT& target = *argument.pvarVal;
    // A VARIANT that itself holds a reference passes the store on to that reference's target.
    if ((target.vt & VT_BYREF) != 0) return storeThroughReference(value, target);
    VARIANT replacement;
    HRESULT hr = toVariant(value, replacement);
    if (FAILED(hr)) return hr;
    // The old value is cleared only after the replacement is built, so a failed allocation leaves
    // the target untouched.
    clearVariant(&target);
    target = replacement;
    return S_OK;
  }
  // No conversion is done: a Long stored into a reference to Double yields S_FALSE.
  if (type != vartype(value)) return S_FALSE;
  if (auto text = std::get_if<String>(&value)) {
    try {
      replaceBstr(*argument.pbstrVal, *text);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  switch (type) {
    case VT_I2: *argument.piVal = std::get<int16_t>(value); break;
    case VT_I4: *argument.plVal = std::get<int32_t>(value); break;
    case VT_R4: *argument.pfltVal = std::get<float>(value); break;
    case VT_R8: *argument.pdblVal = std::get<double>(value); break;
    case VT_DATE: *argument.pdate = std::get<Date>(value).value; break;
    case VT_UI1: *argument.pbVal = std::get<uint8_t>(value); break;
    case VT_ERROR: *argument.pscode = std::get<Error>(value).scode; break;
    default: return S_FALSE;
  }
  return S_OK;
}

}  // namespace marlix::detail
