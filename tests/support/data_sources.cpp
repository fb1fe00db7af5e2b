/*
 * Edits and reads back the private unixODBC configuration for the data source tests.
 * nameSetupLibrary rewrites the odbcinst.ini that privateOdbc() wrote, so it needs that file's
 * driver sections to exist. SavedDataSourceFile records odbc.ini when it is constructed and puts
 * it back in its destructor. readIni parses a file into sections of trimmed keys and values, and
 * installerError reads the installer's first queued error.
 */
#include "support/data_sources.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "support/odbc_environment.h"

namespace marlix::testing {
namespace {

// Inserts a line right after a section's header line.
void addKey(std::string& ini, const std::string& section, const std::string& line) {
  // The header includes its newline, so "[SQLite3]\n" matches only that exact section and not
  // "[SQLite3 without setup]". The new line becomes the section's first key.
  const std::string header = "[" + section + "]\n";
  const size_t at = ini.find(header);
  if (at == std::string::npos) throw std::runtime_error("no section " + section + " in odbcinst.ini");
  ini.insert(at + header.size(), line + "\n");
}

// Strips spaces, tabs and carriage returns from both ends, so " a=b\r" gives "a=b". A line of only
// those characters gives an empty string.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

void nameSetupLibrary() {
  // The static initialiser runs the edit once, because a second run would insert duplicate Setup=
  // lines. If it throws, the next call tries again.
  static const bool named = [] {
    const std::filesystem::path file = privateOdbc().folder / "odbcinst.ini";
    std::string ini = readFile(file);
    addKey(ini, "SQLite3", "Setup=" MARLIX_SETUP_LIBRARY);
    addKey(ini, "PostgreSQL ANSI", "Setup=" MARLIX_SETUP_LIBRARY);
    addKey(ini, "MariaDB", "Setup=" MARLIX_SETUP_LIBRARY);
    ini += std::string("[") + kDriverWithoutSetup + "]\nDriver=" MARLIX_SQLITE_DRIVER "\n\n";
    writeFile(file, ini);
    return true;
  }();
  (void)named;
}

std::string freshDataSourceName(const std::string& stem) {
  static int counter = 0;
  // The process id plus a counter gives, for stem "dsn" in process 4242, "dsn_4242_1" and then
  // "dsn_4242_2".
  return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::filesystem::path userDataSourceFile() { return privateOdbc().folder / "odbc.ini"; }

// mode_ is read even when the file is missing, but it is used only when existed_ is true.
SavedDataSourceFile::SavedDataSourceFile()
    : existed_(std::filesystem::exists(userDataSourceFile())),
      bytes_(existed_ ? readFile(userDataSourceFile()) : std::string()),
      mode_(std::filesystem::status(userDataSourceFile()).permissions()) {}

// Written anew, so that no mode the test gave the file stands in the way.
SavedDataSourceFile::~SavedDataSourceFile() {
  std::error_code ec;
  // Removing the file first means it is recreated rather than opened under a mode that may forbid
  // writing. When the file did not exist, this removal alone restores it.
  std::filesystem::remove(userDataSourceFile(), ec);
  if (!existed_) return;
  writeFile(userDataSourceFile(), bytes_);
  std::filesystem::permissions(userDataSourceFile(), mode_, ec);
}

IniSections readIni(const std::filesystem::path& path) {
  IniSections sections;
  std::istringstream lines(readFile(path));
  std::map<std::string, std::string>* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // The section name is the text between '[' and the first ']', so "[a]" gives "a". Lines
      // before any section are skipped while current is null.
      current = &sections[line.substr(1, line.find(']') - 1)];
    } else if (current != nullptr) {
      // A line without '=' becomes a key with an empty value, and a repeated key keeps its last
      // value.
      const size_t equals = line.find('=');
      (*current)[trimmed(line.substr(0, equals))] = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
    }
  }
  return sections;
}

std::optional<InstallerError> installerError() {
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  // Asks for record 1, the first error. It returns nullopt whenever the installer answers neither
  // success code, for example when no error is queued.
  const RETCODE rc = SQLInstallerError(1, &code, message, sizeof message, &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return std::nullopt;
  return InstallerError{code, message};
}

}  // namespace marlix::testing
