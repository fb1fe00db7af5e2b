/*
 * Copies a failure into a client's EXCEPINFO: both strings are allocated first, and only when both
 * succeed is out cleared and filled.
 */
#include "automation/error_info.h"

#include "automation/runtime.h"
#include "automation/variant_bridge.h"

namespace marlix::detail {

HRESULT fillExcepInfo(const ExceptionInfo& failure, EXCEPINFO& out) noexcept {
  BSTR source = nullptr;
  BSTR description = nullptr;
  try {
    source = newBstr(failure.Source);
    description = newBstr(failure.Description);
  } catch (...) {
    freeString(source);
    return E_OUTOFMEMORY;
  }
  out = EXCEPINFO{};
  out.bstrSource = source;
  out.bstrDescription = description;
  out.scode = failure.Scode;
  return S_OK;
}

}  // namespace marlix::detail
