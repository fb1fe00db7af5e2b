// The data source setup library of Marlix. unixODBC's installer loads the library that a driver's
// odbcinst.ini section names as Setup= and calls its ConfigDSN to add, change or remove a data
// source of that driver. This one does it through unixODBC's own profile functions, in the data
// source file of the installer's current mode (the user's file for ODBC_ADD_DSN, ODBC_CONFIG_DSN
// and ODBC_REMOVE_DSN): "DSN" names the section, the driver becomes Driver=, and every other
// attribute of the list becomes one key of the section, in the keywords the driver reads when it
// is one of the drivers this library knows (kKnownDrivers), as given otherwise.
//
// Nothing is written unless the whole list can be held by the ini format as it is written: a list
// without a data source name, a name, key or value that would read back as something else (the
// reader drops blanks at either end), or a line longer than unixODBC's reader takes is refused
// with FALSE and an installer error.
//
// The user's data source file holds passwords: when this library creates it, only its owner may
// read it.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)
#include <odbcinst.h>
#include <odbcinstext.h>
#pragma GCC visibility pop

// unixODBC's own choice of the user's data source file (ODBCINI, else .odbc.ini in the home
// folder that the password database gives). libodbcinst exports it; odbcinstext.h declares it
// only for unixODBC's own sources.
extern "C" BOOL _odbcinst_UserINI(char* pszFileName, BOOL bVerify);

namespace {

constexpr BOOL kDone = 1, kRefused = 0;  // ConfigDSN's TRUE and FALSE

constexpr char kDataSourceFile[] = "ODBC.INI";  // the data source file of the current mode

// The longest line ("key=value") that unixODBC's ini reader takes in one piece; a longer one is
// split and reads back as a cut value plus a stray key.
constexpr size_t kLongestLine = INI_MAX_LINE - 1;

// A refusal: the installer error code and its message.
struct Refusal {
  DWORD code;
  std::string message;
};

struct Attribute {
  std::string key;
  std::string value;
};

// What the request is about: the data source name and the other attributes, in list order.
struct Request {
  std::string dataSource;
  bool hasDataSource = false;
  std::vector<Attribute> attributes;
};

bool equalsIgnoringCase(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool hasOuterBlank(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// A text for a message, cut after 40 bytes.
std::string quoted(std::string_view text) {
  return "\"" + std::string(text.substr(0, 40)) + (text.size() > 40 ? "...\"" : "\"");
}

// A data source name must come back as the same section name: not empty, no control characters,
// no brackets or "=", no blanks at either end.
void checkDataSourceName(std::string_view name) {
  if (name.empty()) throw Refusal{ODBC_ERROR_INVALID_DSN, "The data source name is empty"};
  if (hasControlCharacter(name))
    throw Refusal{ODBC_ERROR_INVALID_DSN, "The data source name contains a control character"};
  if (name.find_first_of("[]=") != std::string_view::npos)
    throw Refusal{ODBC_ERROR_INVALID_DSN, "The data source name " + quoted(name) + " contains \"[\", \"]\" or \"=\""};
  if (hasOuterBlank(name))
    throw Refusal{ODBC_ERROR_INVALID_DSN, "The data source name " + quoted(name) + " begins or ends with a blank"};
}

// A key and its value must read back as the same key and value: the key not empty, without
// control characters, brackets or blanks at either end, and not starting like a comment; the
// value without control characters or blanks at either end (the reader drops those, so a password
// "p " would read back as "p"); the line within the reader's length.
void checkAttribute(std::string_view key, std::string_view value) {
  if (key.empty()) throw Refusal{ODBC_ERROR_INVALID_KEYWORD_VALUE, "An attribute has no keyword"};
  if (hasControlCharacter(key) || key.find_first_of("[]") != std::string_view::npos || hasOuterBlank(key) ||
      key.front() == '#' || key.front() == ';')
    throw Refusal{ODBC_ERROR_INVALID_KEYWORD_VALUE, "The keyword " + quoted(key) + " cannot be stored"};
  if (hasControlCharacter(value))
    throw Refusal{ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The value of " + quoted(key) + " contains a control character"};
  if (hasOuterBlank(value))
    throw Refusal{ODBC_ERROR_INVALID_KEYWORD_VALUE, "The value of " + quoted(key) + " begins or ends with a blank"};
  if (key.size() + 1 + value.size() > kLongestLine)
    throw Refusal{ODBC_ERROR_INVALID_KEYWORD_VALUE, "The value of " + quoted(key) + " is too long"};
}

// What a known driver reads of a data source, for the keywords that a request names it by
// (AddDSN's list: Server, Database, DBQ, UID, PWD). A keyword of the driver that is nullptr is one
// the driver does not read: that attribute is not written. A driver is known by the file name of
// its library, so that its odbcinst.ini section may have any name.
struct DriverKeywords {
  const char* library;   // the library's file name begins with this
  const char* host;      // for Server: a host, or "host:port" / "host,port" split into the two keys
  const char* port;
  const char* database;  // for Database and DBQ
  const char* user;      // for UID
  const char* password;  // for PWD
  const char* socket;    // for a Server that is a path (starts with "/"); nullptr: the host key takes it
};

constexpr DriverKeywords kKnownDrivers[] = {
    // psqlODBC (psqlodbca.so, psqlodbcw.so): reads neither Server nor UID nor PWD of a data source;
    // its Servername takes a socket folder as well as a host.
    {"psqlodbc", "Servername", "Port", "Database", "Username", "Password", nullptr},
    // The SQLite3 driver (libsqlite3odbc.so): a database file and nothing else of the list.
    {"libsqlite3odbc", nullptr, nullptr, "Database", nullptr, nullptr, nullptr},
    // The MariaDB driver (libmaodbc.so): its Server is a host name or address only, a unix socket
    // is its Socket.
    {"libmaodbc", "Server", "Port", "Database", "UID", "PWD", "Socket"},
};

// The file name (without its folder) of the driver's library, from Driver64= or else Driver= of
// its odbcinst.ini section as the driver manager reads them on 64-bit; empty without either.
std::string driverLibrary(const char* driver) {
  if (driver == nullptr || *driver == '\0') return {};
  char library[INI_MAX_LINE + 1];
  for (const char* key : {"Driver64", "Driver"}) {
    library[0] = '\0';
    SQLGetPrivateProfileString(driver, key, "", library, sizeof library, "ODBCINST.INI");
    const std::string_view path(library);
    if (!path.empty()) return std::string(path.substr(path.rfind('/') + 1));
  }
  return {};
}

const DriverKeywords* knownDriver(const char* driver) {
  const std::string library = driverLibrary(driver);
  for (const DriverKeywords& known : kKnownDrivers)
    if (library.rfind(known.library, 0) == 0) return &known;
  return nullptr;
}

// "(local)", or no server at all: the driver's default host.
bool isDefaultHost(std::string_view host) { return host.empty() || equalsIgnoringCase(host, "(local)"); }

struct HostAndPort {
  std::string host;
  std::string port;  // empty: none given
};

// A server "host:port" or "host,port" as its host and port. A server with more than one ":" is an
// IPv6 address without a port (its port goes after a ","). The port is a number from 1 to 65535.
HostAndPort splitServer(const std::string& server) {
  size_t separator = server.rfind(',');
  if (separator == std::string::npos && std::count(server.begin(), server.end(), ':') == 1) separator = server.find(':');
  if (separator == std::string::npos) return {server, ""};
  const std::string_view port = std::string_view(server).substr(separator + 1);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535)
    throw Refusal{ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The port of the server " + quoted(server) + " is not a number from 1 to 65535"};
  return {server.substr(0, separator), std::string(port)};
}

// The attributes as the driver reads them, in list order; what it does not read is left out.
std::vector<Attribute> inDriverKeywords(const std::vector<Attribute>& attributes, const DriverKeywords& driver) {
  std::vector<Attribute> written;
  const auto write = [&written](const char* key, const std::string& value) {
    if (key != nullptr) written.push_back({key, value});
  };
  for (const Attribute& attribute : attributes) {
    const std::string_view key = attribute.key;
    if (equalsIgnoringCase(key, "Server")) {
      if (driver.host == nullptr) continue;
      if (driver.socket != nullptr && attribute.value.starts_with('/')) {
        write(driver.socket, attribute.value);
        continue;
      }
      const HostAndPort server = splitServer(attribute.value);
      if (!isDefaultHost(server.host)) write(driver.host, server.host);
      if (!server.port.empty()) write(driver.port, server.port);
    } else if (equalsIgnoringCase(key, "Database") || equalsIgnoringCase(key, "DBQ")) {
      write(driver.database, attribute.value);
    } else if (equalsIgnoringCase(key, "UID")) {
      write(driver.user, attribute.value);
    } else if (equalsIgnoringCase(key, "PWD")) {
      write(driver.password, attribute.value);
    } else {
      written.push_back(attribute);
    }
  }
  // A renamed key makes a longer line, and a host cut from "host :port" may end in a blank.
  for (const Attribute& attribute : written) checkAttribute(attribute.key, attribute.value);
  return written;
}

// Reads the attribute list: pairs "keyword=value", each closed by a NUL, the list by a second NUL.
// A later pair of the same keyword overrides an earlier one, as the writes in list order do.
Request parseAttributes(const char* list) {
  Request request;
  for (const char* pair = list; pair != nullptr && *pair != '\0'; pair += std::strlen(pair) + 1) {
    const std::string_view text(pair);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
      throw Refusal{ODBC_ERROR_INVALID_KEYWORD_VALUE, "The attribute " + quoted(text) + " has no \"=\""};
    const std::string_view key = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (equalsIgnoringCase(key, "DSN")) {
      checkDataSourceName(value);
      request.dataSource = value;
      request.hasDataSource = true;
    } else {
      checkAttribute(key, value);
      request.attributes.push_back({std::string(key), std::string(value)});
    }
  }
  if (!request.hasDataSource) throw Refusal{ODBC_ERROR_INVALID_DSN, "The attributes name no data source (DSN=)"};
  return request;
}

// Whether the data source file of the current mode has a section of this name (the profile
// functions match section names without regard to case).
bool dataSourceExists(const std::string& name) {
  std::vector<char> sections;
  for (size_t size = 4096;; size *= 2) {
    sections.assign(size, '\0');
    if (SQLGetPrivateProfileString(nullptr, nullptr, "", sections.data(), static_cast<int>(size), kDataSourceFile) < 0)
      throw Refusal{ODBC_ERROR_REQUEST_FAILED, "The data source file cannot be read"};
    // The names, each closed by a NUL, end at an empty one. Unless the longest name would still
    // have fitted behind them, the list may have been cut: read again into a larger buffer.
    size_t used = 0;
    while (used < size && sections[used] != '\0') used += std::strlen(&sections[used]) + 1;
    if (used + INI_MAX_OBJECT_NAME + 2 < size || size >= (size_t{1} << 24)) break;
  }
  for (const char* section = sections.data(); *section != '\0'; section += std::strlen(section) + 1)
    if (strcasecmp(section, name.c_str()) == 0) return true;
  return false;
}

// Writes the attributes other than Driver= into the data source's section, in list order. The
// driver of the section is the one the request was made for.
void writeAttributes(const Request& request) {
  for (const Attribute& attribute : request.attributes) {
    if (equalsIgnoringCase(attribute.key, "Driver")) continue;
    if (!SQLWritePrivateProfileString(request.dataSource.c_str(), attribute.key.c_str(), attribute.value.c_str(),
                                      kDataSourceFile))
      throw Refusal{ODBC_ERROR_REQUEST_FAILED, "The attribute " + quoted(attribute.key) + " of the data source " +
                                                   quoted(request.dataSource) + " could not be written"};
  }
}

// Creates the user's data source file, readable and writable by its owner only, when it is not
// there yet and the request is for a user data source. The profile functions write into an
// existing file in place, so it keeps its mode, and an existing file is left as it is.
void createUserFileIfMissing() {
  UWORD mode = ODBC_BOTH_DSN;
  if (!SQLGetConfigMode(&mode) || mode != ODBC_USER_DSN) return;
  char path[FILENAME_MAX + 1] = {};
  if (!_odbcinst_UserINI(path, 0) || path[0] == '\0') return;
  const int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file >= 0) close(file);
}

void addDataSource(const Request& request, const char* driver) {
  if (driver == nullptr || *driver == '\0' || hasControlCharacter(driver))
    throw Refusal{ODBC_ERROR_INVALID_NAME, "The driver name cannot be stored"};
  if (!SQLValidDSN(request.dataSource.c_str()))
    throw Refusal{ODBC_ERROR_INVALID_DSN, "The data source name " + quoted(request.dataSource) + " is not valid"};
  createUserFileIfMissing();
  // Replaces a data source of the same name with a fresh section holding Driver=.
  if (!SQLWriteDSNToIni(request.dataSource.c_str(), driver))
    throw Refusal{ODBC_ERROR_REQUEST_FAILED, "The data source " + quoted(request.dataSource) + " could not be written"};
  try {
    writeAttributes(request);
  } catch (...) {
    SQLRemoveDSNFromIni(request.dataSource.c_str());  // no half-written data source stays behind
    throw;
  }
}

void configureDataSource(const Request& request) {
  if (!dataSourceExists(request.dataSource))
    throw Refusal{ODBC_ERROR_REQUEST_FAILED, "There is no data source " + quoted(request.dataSource)};
  writeAttributes(request);
}

void removeDataSource(const Request& request) {
  if (!dataSourceExists(request.dataSource))
    throw Refusal{ODBC_ERROR_REQUEST_FAILED, "There is no data source " + quoted(request.dataSource)};
  if (!SQLRemoveDSNFromIni(request.dataSource.c_str()))
    throw Refusal{ODBC_ERROR_REQUEST_FAILED, "The data source " + quoted(request.dataSource) + " could not be removed"};
}

}  // namespace

extern "C" BOOL INSTAPI ConfigDSN(HWND, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
  // The error is posted last: the profile functions clear the installer's errors when they start.
  try {
    if (fRequest != ODBC_ADD_DSN && fRequest != ODBC_CONFIG_DSN && fRequest != ODBC_REMOVE_DSN)
      throw Refusal{ODBC_ERROR_INVALID_REQUEST_TYPE, "The request " + std::to_string(fRequest) + " is not supported"};
    Request request = parseAttributes(lpszAttributes);
    if (fRequest != ODBC_REMOVE_DSN)
      if (const DriverKeywords* known = knownDriver(lpszDriver))
        request.attributes = inDriverKeywords(request.attributes, *known);
    switch (fRequest) {
      case ODBC_ADD_DSN: addDataSource(request, lpszDriver); break;
      case ODBC_CONFIG_DSN: configureDataSource(request); break;
      default: removeDataSource(request); break;
    }
    return kDone;
  } catch (const Refusal& refusal) {
    SQLPostInstallerError(refusal.code, refusal.message.c_str());
  } catch (const std::bad_alloc&) {
    SQLPostInstallerError(ODBC_ERROR_OUT_OF_MEM, "Out of memory");
  } catch (...) {
    SQLPostInstallerError(ODBC_ERROR_GENERAL_ERR, "The data source could not be set up");
  }
  return kRefused;
}
