// WriteLog: one debug log entry, opened, written and closed within the call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {

void Instance::WriteLog(const String& text) const noexcept {
  try {
    if (LogFilePath.empty()) return;
    // The whole entry goes out in one appending write, so that entries of objects sharing the file
    // never mix. After an entry that was cut (a full disk), the next begins on a line of its own.
    std::string bytes = (LogEntryCut ? "\r\n" : "") + ansi().encode(text) + "\r\n";
    // Not waiting in open() for a reader, should the path have become a FIFO since it was set; and
    // nothing but an ordinary file receives the entry.
    int file = ::open(ansi().encode(LogFilePath).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0666);
    if (file < 0) return;
    struct stat status {};
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
      ssize_t written = ::write(file, bytes.data(), bytes.size());
      // A write that failed outright left the file as it was; one cut short leaves an open line.
      if (written > 0) LogEntryCut = static_cast<size_t>(written) < bytes.size();
    }
    ::close(file);
  } catch (...) {
    // A lost entry is all a failure here costs.
  }
}

}  // namespace marlix::detail
