// Loading the driver manager and the installer library and finding their functions by name: the
// platform's dynamic loader (dlopen on Linux, LoadLibrary on Windows).
#pragma once

namespace marlix::detail::platform {

// The file names of the driver manager and of the installer library (unixODBC's libodbc.so.2 and
// libodbcinst.so.2; odbc32.dll and odbccp32.dll on Windows).
extern const char* const kDriverManagerFile;
extern const char* const kInstallerFile;

// A library loaded by file name; it stays loaded. Null when it does not load.
void* loadLibrary(const char* file) noexcept;

// A function of a loaded library by name; null when it has none of that name.
void* findFunction(void* library, const char* name) noexcept;

}  // namespace marlix::detail::platform
