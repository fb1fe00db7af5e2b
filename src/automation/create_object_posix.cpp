// Creation of an object through the per-user registration, as a script's CreateObject does: the
// registered library is loaded (and stays loaded) and its class factory makes the object.
#include <dlfcn.h>

#include "automation/registration.h"
#include "marlix/automation.h"

extern "C" HRESULT MarlixCreateObject(const char* progIdOrClsid, const IID* riid, void** ppv) {
  using marlix::detail::Registration;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (progIdOrClsid == nullptr || riid == nullptr) return E_INVALIDARG;

  CLSID clsid{};
  std::string library;
  HRESULT hr = Registration::find(progIdOrClsid, clsid, library);
  if (FAILED(hr)) return hr;

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<decltype(&DllGetClassObject)>(dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  IClassFactory* factory = nullptr;
  hr = getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->lpVtbl->CreateInstance(factory, nullptr, riid, ppv);
  factory->lpVtbl->Release(factory);
  return hr;
}

namespace marlix {

HRESULT createObject(std::u16string_view progIdOrClsid, AutomationObject& object) {
  std::string id;
  for (char16_t c : progIdOrClsid) {
    if (c == 0 || c >= 0x80) return CO_E_CLASSSTRING;  // identifiers are ASCII
    id += static_cast<char>(c);
  }
  IDispatch* dispatch = nullptr;
  const HRESULT hr = MarlixCreateObject(id.c_str(), &IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (SUCCEEDED(hr)) object = AutomationObject(dispatch);
  return hr;
}

}  // namespace marlix
