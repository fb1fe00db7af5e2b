// How the debug log's path splits into its folder and file name on this platform: at the last "/"
// on Linux (a backslash is an ordinary character there); at the last "\" on Windows, where "/"
// separates too and a drive ("C:") or a UNC share ("\\server\share") heads the folder.
#pragma once

#include <filesystem>

#include "marlix/odbc.h"

namespace marlix::detail::platform {

// The position of the separator before the file name; String::npos when the path has no folder
// part (no separator, or only one at its start).
size_t fileNameSeparator(const String& path);

// The folder part of a path (what stands before the separator) as the file system reads it: a
// bare drive "C:" is its root folder "C:\".
std::filesystem::path folderPath(const String& folder);

// A path as the file system reads it: the ANSI code page's bytes on Linux, UTF-16 on Windows.
std::filesystem::path filesystemPath(const String& path);

}  // namespace marlix::detail::platform
