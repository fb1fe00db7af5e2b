// The error information of the last failed member call on this thread, kept by the library until
// a client reads it with MarlixGetErrorInfo (Linux has no system error object).
#include <optional>

#include "automation/error_info.h"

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
  const HRESULT hr = fillExcepInfo(*lastFailure, *info);
  if (FAILED(hr)) return hr;
  lastFailure.reset();
  return S_OK;
}
