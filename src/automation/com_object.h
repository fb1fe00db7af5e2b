// The object a client of the binary interface holds: an ODBC object behind an interface pointer
// whose table has the IUnknown and IDispatch slots, then the members of _ODBC in their order; and
// beside it ISupportErrorInfo, which says that failed calls of _ODBC leave error information.
#pragma once

#include <atomic>

#include "marlix/automation.h"

namespace marlix::detail {

struct ComObject : MarlixODBC, ISupportErrorInfo {
  ComObject();
  ~ComObject();
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // A new object handing out the interface riid (IUnknown, IDispatch or _ODBC) in *ppv.
  static HRESULT create(const IID* riid, void** ppv);

  std::atomic<uint32_t> References{1};
  ODBC Object;
  Dispatcher Late{Object};
};

}  // namespace marlix::detail
