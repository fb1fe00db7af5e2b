// The debug log file, kept open between entries while the log's path still names it: the
// platform's file functions (open with O_APPEND on Linux, CreateFileW with append access on
// Windows), one appending write per entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "marlix/odbc.h"

namespace marlix::detail {

class OpenLogFile {
 public:
  OpenLogFile() = default;
  OpenLogFile(const OpenLogFile&) = delete;
  OpenLogFile& operator=(const OpenLogFile&) = delete;
  ~OpenLogFile() { close(); }

  // Appends the bytes with one write to the ordinary file the path names now: the file kept open
  // from the last entry while the path still names that file, else the path opened anew (a deleted
  // file is made again; a path that names a folder, a device or a pipe takes nothing). The bytes
  // written, or -1 when nothing could be.
  long long append(const String& path, std::string_view bytes) noexcept;

  void close() noexcept;

 private:
  intptr_t handle_ = -1;  // a descriptor or a HANDLE; -1 for none
  String path_;           // the path it was opened by
  uint64_t device_ = 0, file_ = 0;  // which file that is: device and inode, volume and file index
};

}  // namespace marlix::detail
