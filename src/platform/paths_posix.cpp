/*
 * Splits the log path at its last slash and turns paths into the code page's bytes for the file
 * system.
 */
#include "platform/paths.h"

#include "odbcapi/ansi_text.h"

namespace marlix::detail::platform {

size_t fileNameSeparator(const String& path) {
  const size_t slash = path.rfind(u'/');
  // "/log.txt" gives 0, which counts as no folder part.
  return slash == 0 ? String::npos : slash;
}

std::filesystem::path folderPath(const String& folder) { return filesystemPath(folder); }

std::filesystem::path filesystemPath(const String& path) { return ansi().encode(path); }

}  // namespace marlix::detail::platform
