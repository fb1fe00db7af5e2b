/*
 * Creates one object through the linked library's class factory as IDispatch; the factory is
 * released either way, and object is replaced only when creation succeeds.
 */
#include "object.h"

namespace marlix::host {

HRESULT newObject(AutomationObject& object) {
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  IDispatch* dispatch = nullptr;
  hr = factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  factory->lpVtbl->Release(factory);
  if (SUCCEEDED(hr)) object = AutomationObject(dispatch);
  return hr;
}

}  // namespace marlix::host
