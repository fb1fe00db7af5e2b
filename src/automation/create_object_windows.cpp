// Creation of an object as a script's CreateObject does, through the system: the class of a
// programmatic identifier ("Marlix.ODBC") or of a class identifier in braces, made by
// CoCreateInstance from its registration. The calling thread has initialised COM.
#include <string>

#include "marlix/automation.h"

namespace marlix {

HRESULT createObject(std::u16string_view progIdOrClsid, AutomationObject& object) {
  const std::wstring id(progIdOrClsid.begin(), progIdOrClsid.end());
  if (id.find(L'\0') != std::wstring::npos) return CO_E_CLASSSTRING;
  CLSID clsid{};
  HRESULT hr = !id.empty() && id.front() == L'{' ? CLSIDFromString(id.c_str(), &clsid) : CLSIDFromProgID(id.c_str(), &clsid);
  if (FAILED(hr)) return hr;
  IDispatch* dispatch = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (SUCCEEDED(hr)) object = AutomationObject(dispatch);
  return hr;
}

}  // namespace marlix
