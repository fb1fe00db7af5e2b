#include "platform/paths.h"

#include <string>

namespace marlix::detail::platform {

size_t fileNameSeparator(const String& path) {
  const size_t separator = path.find_last_of(u"\\/");
  return separator == 0 ? String::npos : separator;
}

std::filesystem::path folderPath(const String& folder) {
  // "C:" alone names the drive's current folder; the folder of "C:\log.txt" is the drive's root.
  if (folder.size() == 2 && folder[1] == u':') return filesystemPath(folder + u"\\");
  return filesystemPath(folder);
}

std::filesystem::path filesystemPath(const String& path) { return std::wstring(path.begin(), path.end()); }

}  // namespace marlix::detail::platform
