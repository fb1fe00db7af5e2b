// The error information of a failed member call as the system's error object of the thread
// (SetErrorInfo), where a client's GetErrorInfo, and a script's Err, find its source and
// description.
#include "automation/error_info.h"

#include <string>

namespace marlix::detail {

void setErrorInfo(ExceptionInfo info) noexcept {
  ICreateErrorInfo* creator = nullptr;
  if (FAILED(CreateErrorInfo(&creator))) return;
  const std::wstring source(info.Source.begin(), info.Source.end());
  const std::wstring description(info.Description.begin(), info.Description.end());
  creator->lpVtbl->SetGUID(creator, IID_MarlixODBC);
  creator->lpVtbl->SetSource(creator, const_cast<LPOLESTR>(source.c_str()));
  creator->lpVtbl->SetDescription(creator, const_cast<LPOLESTR>(description.c_str()));
  IErrorInfo* error = nullptr;
  if (SUCCEEDED(creator->lpVtbl->QueryInterface(creator, IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
    SetErrorInfo(0, error);
    error->lpVtbl->Release(error);
  }
  creator->lpVtbl->Release(creator);
}

}  // namespace marlix::detail
