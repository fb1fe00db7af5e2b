#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "odbcapi/ansi_text.h"
#include "platform/log_file.h"

namespace marlix::detail {

void OpenLogFile::close() noexcept {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

long long OpenLogFile::append(const String& path, std::string_view bytes) noexcept {
  try {
    const std::string name = ansi().encode(path);
    struct stat status {};
    if (handle_ >= 0 && (path != path_ || ::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                         status.st_dev != device_ || status.st_ino != file_))
      close();
    if (handle_ < 0) {
      // Not waiting in open() for a reader, should the path have become a FIFO since it was set;
      // and nothing but an ordinary file receives the entry.
      int file = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
      if (file < 0) return -1;
      if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return -1;
      }
      handle_ = file;
      path_ = path;
      device_ = status.st_dev;
      file_ = status.st_ino;
    }
    return ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
  } catch (...) {
    return -1;
  }
}

}  // namespace marlix::detail
