// WriteLog: one debug log entry, appended with one write to the file the log's path names.
#include "core/failure_frame.h"
#include "core/instance.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {

void Instance::WriteLog(const String& text) const noexcept {
  // A lost entry is all a failure here costs.
  quietly([&] {
    if (LogFilePath.empty()) return;
    // The whole entry goes out in one appending write, so that entries of objects sharing the file
    // never mix. After an entry that was cut (a full disk), the next begins on a line of its own.
    std::string bytes = (LogEntryCut ? "\r\n" : "") + ansi().encode(text) + "\r\n";
    const long long written = LogFile.append(LogFilePath, bytes);
    // A write that failed outright left the file as it was; one cut short leaves an open line.
    if (written > 0) LogEntryCut = static_cast<size_t>(written) < bytes.size();
  });
}

}  // namespace marlix::detail
