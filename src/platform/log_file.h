// The debug log file: one appending write per entry through the platform's file functions. On
// Linux (open with O_APPEND) the file stays open between entries while the log's path still names
// it; on Windows (CreateFileW with append access) each entry opens and closes it, since a file held
// open outlives its deletion there.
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

  // Appends the bytes with one write to the ordinary file the path names now (a deleted file is
  // made again; a path that names a folder, a device or a pipe takes nothing). The bytes written,
  // or -1 when nothing could be.
  long long append(const String& path, std::string_view bytes) noexcept;

  void close() noexcept;

 private:
  intptr_t handle_ = -1;  // a descriptor or a HANDLE; -1 for none
  String path_;           // the path it was opened by
  uint64_t device_ = 0, file_ = 0;  // which file that is: device and inode, volume and file index
};

}  // namespace marlix::detail
