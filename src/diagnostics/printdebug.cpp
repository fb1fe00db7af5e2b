// The printdebug property: the path of the debug log. Assigning an acceptable path switches the
// log on (there is no switching it off) and writes the banner into the file.
#include <filesystem>

#include "core/failure_frame.h"
#include "odbcapi/messages.h"
#include "odbcapi/ansi_text.h"
#include "platform/paths.h"

namespace marlix {

// Records nothing: a path that cannot be copied (memory exhausted) reads as Empty.
Variant ODBC::printdebug() const {
  return detail::quietly(Empty{}, [&] { return Variant(instance_->LogFilePath); });
}

void ODBC::printdebug(const Variant& value) {
  // The property never reports a failure; an assignment that failed leaves the setting as it was.
  detail::quietly([&] {
    const String* path = std::get_if<String>(&value);
    // A NUL would cut the path where the file system reads it: the log would go to another file
    // than the one the property names.
    if (path == nullptr || detail::holdsNul(*path)) return;

    // Directory and file name split at the platform's separator; without one there is no directory.
    const size_t separator = detail::platform::fileNameSeparator(*path);
    if (separator == String::npos) return;
    const String directory = path->substr(0, separator);
    const String fileName = path->substr(separator + 1);
    if (fileName.empty() || fileName == u"." || fileName == u"..") return;

    std::error_code ec;
    if (!std::filesystem::exists(detail::platform::folderPath(directory), ec)) return;

    // Only an ordinary file (or a path where one can be made) takes the log: a folder, a FIFO or a
    // device is refused like any other unacceptable path. A symbolic link is followed.
    const std::filesystem::file_status target = std::filesystem::status(detail::platform::filesystemPath(*path), ec);
    if (std::filesystem::exists(target) && !std::filesystem::is_regular_file(target)) return;

    // A cut entry in another file says nothing about this one.
    if (*path != instance_->LogFilePath) instance_->LogEntryCut = false;
    instance_->LogFilePath = *path;
    // The banner and the empty line after it; the path stays taken when the file cannot be written.
    instance_->WriteLog(detail::messages::kBanner);
  });
}

}  // namespace marlix
