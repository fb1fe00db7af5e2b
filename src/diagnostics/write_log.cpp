// WriteLog: one debug log entry, appended with one write to the file the log's path names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/failure_frame.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {

void OpenLogFile::close() noexcept {
  if (Descriptor >= 0) ::close(Descriptor);
  Descriptor = -1;
}

void Instance::WriteLog(const String& text) const noexcept {
  // A lost entry is all a failure here costs.
  quietly([&] {
    if (LogFilePath.empty()) return;
    // The whole entry goes out in one appending write, so that entries of objects sharing the file
    // never mix. After an entry that was cut (a full disk), the next begins on a line of its own.
    std::string bytes = (LogEntryCut ? "\r\n" : "") + ansi().encode(text) + "\r\n";
    const std::string path = ansi().encode(LogFilePath);
    // Each entry goes to what the path names now: the file kept open from the last entry while the
    // path still names that ordinary file, else the path opened anew (a deleted file is made again,
    // a path that names something else now takes nothing).
    struct stat status {};
    if (LogFile.Descriptor >= 0 &&
        (path != LogFile.Path || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
         status.st_dev != LogFile.Device || status.st_ino != LogFile.Inode))
      LogFile.close();
    if (LogFile.Descriptor < 0) {
      // Not waiting in open() for a reader, should the path have become a FIFO since it was set;
      // and nothing but an ordinary file receives the entry.
      int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
      if (file < 0) return;
      if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return;
      }
      LogFile.Descriptor = file;
      LogFile.Path = path;
      LogFile.Device = status.st_dev;
      LogFile.Inode = status.st_ino;
    }
    ssize_t written = ::write(LogFile.Descriptor, bytes.data(), bytes.size());
    // A write that failed outright left the file as it was; one cut short leaves an open line.
    if (written > 0) LogEntryCut = static_cast<size_t>(written) < bytes.size();
  });
}

}  // namespace marlix::detail
