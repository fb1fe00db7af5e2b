// What the data source tests share: the project's setup library named in the private
// configuration, fresh data source names, the data source file read back and put back, and the
// installer's error.
#pragma once

#include <odbcinst.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "marlix/odbc.h"

namespace marlix::testing {

// A driver of the private configuration that names no setup library.
inline constexpr char kDriverWithoutSetup[] = "SQLite3 without setup";

// Names the setup library as Setup= of the drivers "SQLite3", "PostgreSQL ANSI" and "MariaDB" of the
// private configuration and adds kDriverWithoutSetup. Once per process, before the installer is used.
void nameSetupLibrary();

// A data source name that this process has not used before (the driver manager keeps look-ups,
// misses included, for a while), valid for the installer: at most 32 characters.
std::string freshDataSourceName(const std::string& stem);

// The private user data source file (the harness's odbc.ini).
std::filesystem::path userDataSourceFile();

// Keeps the user data source file as it is when made and puts it back, bytes and mode, when it
// goes (removing it again when it was not there), whatever the test did to it meanwhile.
class SavedDataSourceFile {
 public:
  SavedDataSourceFile();
  ~SavedDataSourceFile();
  SavedDataSourceFile(const SavedDataSourceFile&) = delete;
  SavedDataSourceFile& operator=(const SavedDataSourceFile&) = delete;
  const std::string& bytes() const { return bytes_; }  // what the file held

 private:
  bool existed_;
  std::string bytes_;
  std::filesystem::perms mode_;
};

// An ini file as unixODBC reads it: sections, each with its keys and values.
using IniSections = std::map<std::string, std::map<std::string, std::string>>;
IniSections readIni(const std::filesystem::path& path);

// The first error the installer holds, if any.
struct InstallerError {
  DWORD code;
  std::string message;
};
std::optional<InstallerError> installerError();

}  // namespace marlix::testing
