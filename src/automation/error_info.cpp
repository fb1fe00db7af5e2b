#include "automation/error_info.h"

#include <optional>

#include "automation/variant_bridge.h"

namespace marlix::detail {
namespace {
thread_local std::optional<ExceptionInfo> lastFailure;
}

void setErrorInfo(ExceptionInfo info) noexcept { lastFailure = std::move(info); }

}  // namespace marlix::detail

extern "C" HRESULT MarlixGetErrorInfo(EXCEPINFO* info) {
  using namespace marlix::detail;
  if (info == nullptr) return E_POINTER;
  *info = EXCEPINFO{};
  if (!lastFailure) return S_FALSE;
  BSTR source = nullptr;
  try {
    source = newBstr(lastFailure->Source);
    info->bstrDescription = newBstr(lastFailure->Description);
  } catch (...) {
    MarlixSysFreeString(source);
    return E_OUTOFMEMORY;
  }
  info->bstrSource = source;
  info->scode = lastFailure->Scode;
  lastFailure.reset();
  return S_OK;
}
