/*
 * Counts live objects, factories and server locks in one atomic counter; DllCanUnloadNow answers
 * S_FALSE while it is non-zero.
 */
#include "automation/server_references.h"

#include <atomic>

#include "marlix/com.h"

namespace marlix::detail {
namespace {
std::atomic<long> references{0};
}

void addServerReference() noexcept { references.fetch_add(1); }
void releaseServerReference() noexcept { references.fetch_sub(1); }
bool serverInUse() noexcept { return references.load() != 0; }

}  // namespace marlix::detail

extern "C" HRESULT MARLIX_CALL DllCanUnloadNow(void) { return marlix::detail::serverInUse() ? S_FALSE : S_OK; }
