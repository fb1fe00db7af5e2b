#include "odbcapi/odbc_api.h"

#include <atomic>
#include <string>

#include "odbcapi/ansi_text.h"
#include "odbcapi/runtime_failure.h"
#include "platform/shared_library.h"

namespace marlix::detail {
namespace {

enum class Library { DriverManager, Installer };

const char* fileOf(Library library) {
  return library == Library::DriverManager ? platform::kDriverManagerFile : platform::kInstallerFile;
}

void* openLibrary(Library library) {
  void* handle = platform::loadLibrary(fileOf(library));
  if (handle == nullptr)
    throw RuntimeFailure(kFileNotFound, withDetail(messages::kFileNotFound, widenAscii(fileOf(library))));
  return handle;
}

// The handle of a library, loaded on first use. Function-local statics: their initialisation is
// serialised between threads, and one that threw (library missing) is tried again next time.
void* libraryHandle(Library library) {
  if (library == Library::DriverManager) {
    static void* const driverManager = openLibrary(Library::DriverManager);
    return driverManager;
  }
  static void* const installer = openLibrary(Library::Installer);
  return installer;
}

void* resolveSymbol(Library library, const char* name) {
  void* handle = libraryHandle(library);
  // Drivers load the installer library for each connection and unload it after; when nothing else
  // holds it, every unload drops its profile cache unfreed. The component holds it from its first
  // ODBC call on (a driver manager without it still works).
  if (library == Library::DriverManager) {
    try {
      libraryHandle(Library::Installer);
    } catch (const RuntimeFailure&) {
    }
  }
  void* symbol = platform::findFunction(handle, name);
  if (symbol == nullptr)
    throw RuntimeFailure(kEntryPointNotFound, withDetail(messages::kEntryPointNotFound, widenAscii(name)) +
                                                  messages::kEntryPointLibrary + widenAscii(fileOf(library)));
  return symbol;
}

// One trampoline per function: resolves the entry point on its first call and keeps it. A failed
// resolution throws and leaves the pointer unset, so the next call tries again. The resolved
// pointer is read without a lock on every call, so that the trampoline costs a load and a jump.
template <const char* Name, Library Lib, typename Fn>
struct Lazy;
// The entry points have the driver manager's calling convention (SQL_API: standard call on 32-bit
// Windows, the default elsewhere), and so has the trampoline.
template <const char* Name, Library Lib, typename R, typename... A>
struct Lazy<Name, Lib, R (SQL_API*)(A...)> {
  using Fn = R (SQL_API*)(A...);
  static R SQL_API call(A... args) {
    Fn fn = target.load(std::memory_order_acquire);
    if (fn == nullptr) [[unlikely]]
      fn = resolve();
    return fn(args...);
  }
  [[gnu::noinline, gnu::cold]] static Fn resolve() {
    // A function-local static: threads that meet an unresolved entry point at once resolve it once.
    static const Fn resolved = reinterpret_cast<Fn>(resolveSymbol(Lib, Name));
    target.store(resolved, std::memory_order_release);
    return resolved;
  }
  static inline std::atomic<Fn> target{nullptr};
};

namespace names {
#define MARLIX_API_NAME(name) inline constexpr char name[] = #name;
MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_API_NAME)
MARLIX_INSTALLER_FUNCTIONS(MARLIX_API_NAME)
#undef MARLIX_API_NAME
}  // namespace names

}  // namespace

const OdbcApi& realOdbcApi() {
#define MARLIX_DM_ENTRY(name) &Lazy<names::name, Library::DriverManager, decltype(&::name)>::call,
#define MARLIX_INST_ENTRY(name) &Lazy<names::name, Library::Installer, decltype(&::name)>::call,
  static const OdbcApi table{MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_DM_ENTRY)
                                 MARLIX_INSTALLER_FUNCTIONS(MARLIX_INST_ENTRY)};
#undef MARLIX_DM_ENTRY
#undef MARLIX_INST_ENTRY
  return table;
}

}  // namespace marlix::detail
