// What keeps the library loaded: objects and class factories that clients still hold, and the
// locks of IClassFactory::LockServer. DllCanUnloadNow reads them.
#pragma once

namespace marlix::detail {

void addServerReference() noexcept;
void releaseServerReference() noexcept;
bool serverInUse() noexcept;

}  // namespace marlix::detail
