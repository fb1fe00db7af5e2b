// The client side of late binding: calls by name on an IDispatch-shaped object, with the
// component's values converted to VARIANTs and back.
#include <new>
#include <vector>

#include "automation/runtime.h"
#include "automation/variant_bridge.h"
#include "marlix/automation.h"

namespace marlix {

// A copy refers to the same object and takes its own reference, so each instance releases once in
// its destructor.
AutomationObject::AutomationObject(const AutomationObject& other) : dispatch_(other.dispatch_) {
  if (dispatch_ != nullptr) dispatch_->lpVtbl->AddRef(dispatch_);
}

// The argument is taken by value, so the copy constructor has already added a reference; the swap
// hands the old pointer to the parameter, whose destructor releases it, which also covers
// self-assignment.
AutomationObject& AutomationObject::operator=(AutomationObject other) noexcept {
  std::swap(dispatch_, other.dispatch_);
  return *this;
}

AutomationObject::~AutomationObject() {
  if (dispatch_ != nullptr) dispatch_->lpVtbl->Release(dispatch_);
}

HRESULT AutomationObject::invoke(std::u16string_view member, uint16_t flags, std::span<Variant> arguments,
                                 Variant* result, ExceptionInfo* exception, uint32_t* argumentError) {
  if (dispatch_ == nullptr) return E_POINTER;
  try {
    String name(member);
    OLECHAR* names[] = {detail::oleText(name.data())};
    DISPID id = DISPID_UNKNOWN;
    // The name is resolved before any argument is converted; a failure such as an unknown name is
    // returned unchanged.
    HRESULT hr = dispatch_->lpVtbl->GetIDsOfNames(dispatch_, detail::passIid(IID_NULL), names, 1, 0, &id);
    if (FAILED(hr)) return hr;

    // The values (and after them the result), and references to them in reverse order as Invoke
    // takes its arguments.
    const size_t count = arguments.size();
    std::vector<VARIANT> values(count + 1), references(count);
    // Clears every value on each return path, including an early return or a thrown bad_alloc.
    struct Cleanup {
      std::vector<VARIANT>& values;
      ~Cleanup() {
        for (VARIANT& v : values) detail::clearVariant(&v);
      }
    } cleanup{values};
    // Everything is initialized before any conversion, so Cleanup never clears uninitialized
    // values.
    for (VARIANT& v : values) detail::initVariant(&v);
    for (size_t i = 0; i < count; ++i) {
      hr = detail::toVariant(arguments[i], values[i]);
      if (FAILED(hr)) return hr;
      // Invoke takes the last argument first: with three arguments, arguments[0] goes in
      // references[2]. Passing by reference lets the callee change the values.
      references[count - 1 - i].vt = VT_BYREF | VT_VARIANT;
      references[count - 1 - i].pvarVal = &values[i];
    }
    DISPID putId = DISPID_PROPERTYPUT;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A property put names its value argument with DISPID_PROPERTYPUT.
    DISPPARAMS params{references.data(), put ? &putId : nullptr, static_cast<uint32_t>(count), put ? 1u : 0u};

    VARIANT& returned = values[count];
    EXCEPINFO failure{};
    uint32_t position = 0;
    hr = dispatch_->lpVtbl->Invoke(dispatch_, id, detail::passIid(IID_NULL), 0, flags, &params, &returned, &failure, &position);

    if (hr == DISP_E_EXCEPTION && exception != nullptr) {
      exception->Scode = failure.scode;
      // An scode from 0x800A0000 to 0x800AFFFF carries an error number in its low 16 bits, so
      // 0x800A000B gives Number 11; any other scode is the number itself.
      exception->Number = (static_cast<uint32_t>(failure.scode) & 0xFFFF0000u) == 0x800A0000u
                              ? static_cast<int32_t>(failure.scode & 0xFFFF)
                              : failure.scode;
      exception->Source = detail::fromBstr(failure.bstrSource);
      exception->Description = detail::fromBstr(failure.bstrDescription);
    }
    detail::freeString(failure.bstrSource);
    detail::freeString(failure.bstrDescription);
    detail::freeString(failure.bstrHelpFile);
    if (FAILED(hr)) {
      // Invoke counts positions in its reversed order; with three arguments, position 0 is
      // argument 2.
      if (argumentError != nullptr && position < count) *argumentError = static_cast<uint32_t>(count - 1 - position);
      return hr;
    }

    // Each argument takes back the value the callee may have changed through its reference.
    for (size_t i = 0; i < count; ++i) detail::fromVariant(values[i], arguments[i]);
    Variant value;
    hr = detail::fromVariant(returned, value);
    if (FAILED(hr)) return hr;
    if (result != nullptr) *result = std::move(value);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace marlix
