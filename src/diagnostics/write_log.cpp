// WriteLog: one debug log entry, opened, written and closed within the call.
#include <cstdio>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {

void Instance::WriteLog(const String& text) const noexcept {
  try {
    if (LogFilePath.empty()) return;
    std::FILE* file = std::fopen(ansi().encode(LogFilePath).c_str(), "ab");
    if (file == nullptr) return;
    std::string bytes = ansi().encode(text) + "\r\n";
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  } catch (...) {
    // A lost entry is all a failure here costs.
  }
}

}  // namespace marlix::detail
