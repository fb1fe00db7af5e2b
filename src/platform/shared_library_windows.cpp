#include "platform/shared_library.h"

#include <windows.h>

namespace marlix::detail::platform {

// Windows ships the driver manager and the installer as system libraries; the component calls
// their plain (ANSI) entry points.
const char* const kDriverManagerFile = "odbc32.dll";
const char* const kInstallerFile = "odbccp32.dll";

void* loadLibrary(const char* file) noexcept {
  // Only from the system folder: a file of that name beside the script host is not taken.
  return reinterpret_cast<void*>(LoadLibraryExA(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void* findFunction(void* library, const char* name) noexcept {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace marlix::detail::platform
