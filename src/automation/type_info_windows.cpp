#include "automation/own_module.h"
#include "automation/type_info.h"

namespace marlix::detail {

MarlixUInt typeInfoCount() noexcept { return 1; }

HRESULT typeInfo(MarlixUInt index, ITypeInfo** out) noexcept {
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  try {
    // The type library is resource 1 of the DLL itself; loading it does not register it.
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(ownModuleFile().c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    hr = library->lpVtbl->GetTypeInfoOfGuid(library, IID_MarlixODBC, out);
    library->lpVtbl->Release(library);
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace marlix::detail
