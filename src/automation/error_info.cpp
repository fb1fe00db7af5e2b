#include "automation/error_info.h"

#include <optional>

#include "automation/variant_bridge.h"

namespace marlix::detail {
namespace {
thread_local std::optional<ExceptionInfo> lastFailure;
}

void setErrorInfo(ExceptionInfo info) noexcept { lastFailure = std::move(info); }

HRESULT fillExcepInfo(const ExceptionInfo& failure, EXCEPINFO& out) noexcept {
  BSTR source = nullptr;
  BSTR description = nullptr;
  try {
    source = newBstr(failure.Source);
    description = newBstr(failure.Description);
  } catch (...) {
    MarlixSysFreeString(source);
    return E_OUTOFMEMORY;
  }
  out = EXCEPINFO{};
  out.bstrSource = source;
  out.bstrDescription = description;
  out.scode = failure.Scode;
  return S_OK;
}

}  // namespace marlix::detail

extern "C" HRESULT MarlixGetErrorInfo(EXCEPINFO* info) {
  using namespace marlix::detail;
  if (info == nullptr) return E_POINTER;
  *info = EXCEPINFO{};
  if (!lastFailure) return S_FALSE;
  const HRESULT hr = fillExcepInfo(*lastFailure, *info);
  if (FAILED(hr)) return hr;
  lastFailure.reset();
  return S_OK;
}
