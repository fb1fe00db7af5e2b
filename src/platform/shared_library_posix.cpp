/*
 * Loads the unixODBC libraries by their versioned file names through dlopen and finds their
 * functions with dlsym.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace marlix::detail::platform {

const char* const kDriverManagerFile = "libodbc.so.2";
const char* const kInstallerFile = "libodbcinst.so.2";

// With RTLD_NOW, a symbol that cannot be resolved fails the load instead of a later call.
void* loadLibrary(const char* file) noexcept { return dlopen(file, RTLD_NOW | RTLD_GLOBAL); }

void* findFunction(void* library, const char* name) noexcept { return dlsym(library, name); }

}  // namespace marlix::detail::platform
