// The registration of the in-process server in the registry, as DllRegisterServer writes it:
//   the type library Marlix 1.0 (RegisterTypeLib: TypeLib\{LIBID} and, for the dual interface
//   _ODBC, Interface\{IID} marshalled through the type library);
//   CLSID\{CLSID} "ODBC" with InprocServer32 (this DLL, ThreadingModel=Apartment), ProgID,
//   TypeLib and VERSION;
//   Marlix.ODBC "ODBC" with CLSID.
// All under HKEY_CLASSES_ROOT, that is for the machine (regsvr32 as administrator).
// DllUnregisterServer removes exactly these keys.
#include <olectl.h>

#include <string>

#include "automation/own_module.h"
#include "core/guid_text.h"
#include "marlix/com.h"

namespace marlix::detail {
namespace {

constexpr SYSKIND kSystem = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
// The locale of the type library (lcid in marlix.idl), under which RegisterTypeLib enters it.
constexpr LCID kLibraryLocale = 0x409;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring classKey() { return L"CLSID\\" + wide(guidText(CLSID_MarlixODBC)); }
std::wstring progIdKey() { return wide(MARLIX_PROGID); }

// Creates (or opens) a key under HKEY_CLASSES_ROOT and sets its default value and, when a name is
// given, one named value.
bool setKey(const std::wstring& key, const std::wstring& value, const wchar_t* name = nullptr,
            const std::wstring& named = {}) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS)
    return false;
  auto set = [handle](const wchar_t* valueName, const std::wstring& data) {
    return RegSetValueExW(handle, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  };
  bool done = set(nullptr, value);
  if (done && name != nullptr) done = set(name, named);
  RegCloseKey(handle);
  return done;
}

bool exists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Removes a key with everything under it; true also when there was none.
bool removeKey(const std::wstring& key) {
  // Given a subkey, RegDeleteTreeW removes the key itself too.
  const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

HRESULT registerTypeLibrary(const std::wstring& module) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(module.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  hr = RegisterTypeLib(library, const_cast<LPOLESTR>(module.c_str()), nullptr);
  library->lpVtbl->Release(library);
  return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
}

HRESULT registerClass(const std::wstring& module) {
  const std::wstring clsid = wide(guidText(CLSID_MarlixODBC));
  const std::wstring key = classKey();
  const bool done = setKey(key, L"ODBC") && setKey(key + L"\\InprocServer32", module, L"ThreadingModel", L"Apartment") &&
                    setKey(key + L"\\ProgID", progIdKey()) &&
                    setKey(key + L"\\TypeLib", wide(guidText(LIBID_Marlix))) && setKey(key + L"\\VERSION", L"1.0") &&
                    setKey(progIdKey(), L"ODBC") && setKey(progIdKey() + L"\\CLSID", clsid);
  return done ? S_OK : SELFREG_E_CLASS;
}

}  // namespace
}  // namespace marlix::detail

extern "C" HRESULT MARLIX_CALL DllRegisterServer(void) {
  using namespace marlix::detail;
  try {
    const std::wstring module = ownModuleFile();
    if (module.empty()) return SELFREG_E_CLASS;
    HRESULT hr = registerTypeLibrary(module);
    if (SUCCEEDED(hr)) hr = registerClass(module);
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

extern "C" HRESULT MARLIX_CALL DllUnregisterServer(void) {
  using namespace marlix::detail;
  try {
    // The type library's keys, with the interface's; none registered is no failure.
    const HRESULT typeLibrary = exists(L"TypeLib\\" + wide(guidText(LIBID_Marlix)) + L"\\1.0")
                                    ? UnRegisterTypeLib(LIBID_Marlix, 1, 0, kLibraryLocale, kSystem)
                                    : S_OK;
    const bool classes = removeKey(classKey()) && removeKey(progIdKey());
    if (!classes) return SELFREG_E_CLASS;
    return FAILED(typeLibrary) ? SELFREG_E_TYPELIB : S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
