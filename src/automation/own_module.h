// The file of the DLL this code is part of (Windows), for its registration and its type library.
#pragma once

#include <string>

namespace marlix::detail {

// The full path of the component's DLL; empty when Windows cannot tell.
std::wstring ownModuleFile();

}  // namespace marlix::detail
