#include <windows.h>

#include <string>

#include "platform/log_file.h"

namespace marlix::detail {
namespace {

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The volume and file index of an open file, when it is an ordinary file on disk.
bool identify(HANDLE file, uint64_t& volume, uint64_t& index) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  volume = information.dwVolumeSerialNumber;
  index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

// Opens the path for appending; other processes and objects may read, write, rename or delete
// the file while it is open, as they can on Linux.
HANDLE openForAppend(const std::wstring& name, DWORD creation) {
  return CreateFileW(name.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, creation,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void OpenLogFile::close() noexcept {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = -1;
}

// Each entry opens the path, appends and closes again. A file kept open would outlive its
// deletion (Windows removes it with its last handle), so that the entries after it went nowhere;
// opened per entry, a deleted log is made again by the next entry, as on Linux.
long long OpenLogFile::append(const String& path, std::string_view bytes) noexcept {
  try {
    close();
    if (bytes.size() > MAXDWORD) return -1;
    HANDLE file = openForAppend(std::wstring(path.begin(), path.end()), OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return -1;
    handle_ = reinterpret_cast<intptr_t>(file);
    uint64_t volume = 0, index = 0;
    long long result = -1;
    DWORD written = 0;
    if (identify(file, volume, index) &&
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      result = written;
    path_ = path;
    device_ = volume;
    file_ = index;
    close();
    return result;
  } catch (...) {
    return -1;
  }
}

}  // namespace marlix::detail
