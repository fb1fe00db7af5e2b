// The printdebug property: the path of the debug log. Assigning an acceptable path switches the
// log on (there is no switching it off) and writes the banner into the file.
#include <cstdio>
#include <filesystem>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"

namespace marlix {

Variant ODBC::printdebug() const { return instance_->LogFilePath; }

void ODBC::printdebug(const Variant& value) {
  try {
    const String* path = std::get_if<String>(&value);
    if (path == nullptr) return;

    // Directory and file name split at the last "/"; without one there is no directory.
    size_t slash = path->rfind(u'/');
    if (slash == String::npos || slash == 0) return;
    const String directory = path->substr(0, slash);
    const String fileName = path->substr(slash + 1);
    if (fileName.empty() || fileName == u"." || fileName == u"..") return;

    const detail::AnsiCodec& codec = detail::ansi();
    std::error_code ec;
    if (!std::filesystem::exists(codec.encode(directory), ec)) return;

    const std::string file = codec.encode(*path);
    const bool existing = std::filesystem::is_regular_file(file, ec);
    if (std::FILE* out = std::fopen(file.c_str(), existing ? "ab" : "wb")) {
      static const char banner[] = "ZadorizadEDAZ print debug mode on.\r\n\r\n";
      std::fwrite(banner, 1, sizeof banner - 1, out);
      std::fclose(out);
    }
    instance_->LogFilePath = *path;
  } catch (...) {
    // The property never reports a failure; an assignment that failed leaves the setting as it was.
  }
}

}  // namespace marlix
