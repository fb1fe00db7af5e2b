/*
 * Finds the DLL that holds this function by its address, without adding a reference, then reads
 * its path, doubling the buffer from MAX_PATH while the path fills it completely.
 */
#include "automation/own_module.h"

#include <windows.h>

namespace marlix::detail {

std::wstring ownModuleFile() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ownModuleFile), &module))
    return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut to the buffer: try a larger one
  }
}

}  // namespace marlix::detail
