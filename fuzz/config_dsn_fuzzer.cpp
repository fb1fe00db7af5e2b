// The setup library's ConfigDSN with arbitrary attribute lists, called as unixODBC's installer
// calls it (user mode, a driver named as odbcinst.ini names it, in any letter case) against a user
// data source file in the sandbox that holds other data sources and comments.
//
// The input: one byte choosing the request (add, change, remove, or any other number), one
// choosing the driver and the letter case of its name, then the attribute bytes (pairs closed by
// NUL; the harness closes the list). Beyond crashes and leaks it checks what the file says after
// the call, read back through unixODBC's own reader:
// - refused (FALSE): the file is byte for byte what it was, and the installer holds an error;
// - done (TRUE): every other data source is as it was; a removed one is gone; an added or changed
//   one has the attributes of the list, each with the value it was given (the last one for a
//   keyword given twice), the keywords the driver reads instead of its own aside.
#include <odbcinst.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/sandbox.h"

extern "C" BOOL INSTAPI ConfigDSN(HWND, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes);

using namespace marlix;

namespace {

const std::string kOtherSources =
    "# data sources of someone else\n"
    "[first]\nDriver=SQLite3\nDatabase=/data/one.db\n\n"
    "; keep me\n"
    "[second]\nDriver=PostgreSQL ANSI\nServername=db.example\nPort=5433\nDescription=a;b#c = d\n\n"
    "[Third One]\nDriver=Other\nUID=someone\n\n";

// The drivers of the sandbox's odbcinst.ini: two the library knows by their library's file name,
// one it knows by Driver64=, one it does not know.
constexpr const char* kDrivers[] = {"SQLite3", "PostgreSQL ANSI", "pg wide", "Other"};
const std::string kMoreDrivers =
    "[PostgreSQL ANSI]\nDriver=/opt/pg/psqlodbca.so\n\n"
    "[pg wide]\nDriver=/opt/other/libotherodbc.so\nDriver64=psqlodbcw.so\n\n"
    "[Other]\nDriver=/opt/other/libotherodbc.so\n\n";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using testing::readFile;
using testing::writeFile;

// Names in a list closed by NUL each, ending at an empty one.
std::vector<std::string> namesIn(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (const char* name = list.data(); *name != '\0' && name < list.data() + list.size(); name += std::strlen(name) + 1)
    names.emplace_back(name);
  return names;
}

// Sections and keys in lower case (the profile functions match both without regard to case).
using Ini = std::map<std::string, std::map<std::string, std::string>>;

// The file as unixODBC's reader gives it back. Section and key lists are never taken from the
// installer's cache; a value is asked for with a default of its own each time, so no earlier
// answer is given again.
Ini readBack(const std::filesystem::path& path) {
  static unsigned long asked = 0;
  Ini ini;
  std::vector<char> list(1 << 13);
  SQLGetPrivateProfileString(nullptr, nullptr, "", list.data(), static_cast<int>(list.size()), path.c_str());
  for (const std::string& section : namesIn(list)) {
    std::vector<char> keys(1 << 13);
    SQLGetPrivateProfileString(section.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()), path.c_str());
    auto& values = ini[lower(section)];
    for (const std::string& key : namesIn(keys)) {
      const std::string unset = "\x01unset " + std::to_string(++asked);
      char value[4096] = {};
      SQLGetPrivateProfileString(section.c_str(), key.c_str(), unset.c_str(), value, sizeof value, path.c_str());
      values[lower(key)] = value;
    }
  }
  return ini;
}

struct Attribute {
  std::string key, value;
};

// The list as ConfigDSN reads it: pairs up to the first empty one, split at their first "=".
std::vector<Attribute> pairsOf(const std::string& list) {
  std::vector<Attribute> pairs;
  for (const char* pair = list.c_str(); *pair != '\0'; pair += std::strlen(pair) + 1) {
    const std::string text(pair);
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    pairs.push_back({text.substr(0, equals), text.substr(equals + 1)});
  }
  return pairs;
}

bool knownDriver(const std::string& driver) { return lower(driver) != "other"; }

// Keywords whose value the library may write under another keyword (or not at all) for a driver
// it knows, and the keywords it writes them as.
bool renamedForKnownDriver(const std::string& key) {
  static const char* const kKeys[] = {"server",     "database", "dbq",      "uid",     "pwd",
                                      "servername", "port",     "username", "password"};
  return std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; }) != std::end(kKeys);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::initialize(argc, argv);
  const fuzzing::Sandbox& box = fuzzing::sandbox();
  writeFile(box.folder / "odbcinst.ini", readFile(box.folder / "odbcinst.ini") + kMoreDrivers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  const fuzzing::Sandbox& box = fuzzing::sandbox();
  constexpr WORD kRequests[] = {ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN};
  const WORD request = data[0] < 3 * 80 ? kRequests[data[0] % 3] : static_cast<WORD>(data[0] - 3 * 80);
  std::string driver = kDrivers[data[1] % std::size(kDrivers)];
  for (size_t i = 0; i < driver.size(); ++i)
    if ((data[1] >> (2 + i % 6)) & 1)
      driver[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(driver[i])));
  const std::string attributes = std::string(reinterpret_cast<const char*>(data + 2), size - 2) + std::string(2, '\0');

  writeFile(box.odbcIni, kOtherSources);
  static const Ini before = readBack(box.odbcIni);
  SQLSetConfigMode(ODBC_USER_DSN);
  const BOOL done = ConfigDSN(nullptr, request, driver.c_str(), attributes.data());
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  const RETCODE error = SQLInstallerError(1, &code, message, sizeof message, &length);
  SQLSetConfigMode(ODBC_BOTH_DSN);

  const std::string what = "ConfigDSN(" + std::to_string(request) + ", \"" + driver + "\")";
  MARLIX_FUZZ_CHECK(done == 1 || done == 0, what + " answered " + std::to_string(done));
  if (!done) {
    MARLIX_FUZZ_CHECK(readFile(box.odbcIni) == kOtherSources, what + " refused the list but changed the file");
    MARLIX_FUZZ_CHECK(error == SQL_SUCCESS || error == SQL_SUCCESS_WITH_INFO, what + " refused without an error");
    return 0;
  }
  MARLIX_FUZZ_CHECK(request == ODBC_ADD_DSN || request == ODBC_CONFIG_DSN || request == ODBC_REMOVE_DSN,
                    what + " did an unknown request");

  std::string name;
  std::vector<Attribute> pairs;
  for (const Attribute& pair : pairsOf(attributes)) {
    if (lower(pair.key) == "dsn")
      name = pair.value;
    else
      pairs.push_back(pair);
  }
  Ini after = readBack(box.odbcIni);
  const std::string section = lower(name);
  for (const auto& [other, keys] : before)
    if (other != section)
      MARLIX_FUZZ_CHECK(after.count(other) == 1 && after[other] == keys,
                        what + " changed the data source [" + other + "] beside [" + name + "]");
  if (request == ODBC_REMOVE_DSN) {
    MARLIX_FUZZ_CHECK(after.count(section) == 0, what + " left the removed data source [" + name + "]");
    return 0;
  }
  MARLIX_FUZZ_CHECK(after.count(section) == 1, what + " did not write the data source [" + name + "]");
  auto& written = after[section];
  if (request == ODBC_ADD_DSN)
    MARLIX_FUZZ_CHECK(written["driver"] == driver, what + " wrote [" + name + "] with Driver=" + written["driver"]);
  std::map<std::string, std::string> expected;
  for (const Attribute& pair : pairs) expected[lower(pair.key)] = pair.value;
  for (const auto& [key, value] : expected) {
    if (key == "driver" || (knownDriver(driver) && renamedForKnownDriver(key))) continue;
    MARLIX_FUZZ_CHECK(written.count(key) == 1 && written[key] == value,
                      what + " wrote [" + name + "] " + key + "=" + value + " as \"" + written[key] + "\"");
  }
  return 0;
}
