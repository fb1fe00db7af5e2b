#include "support/data_sources.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "odbcapi/odbc_api.h"
#include "support/odbc_environment.h"

namespace marlix::testing {
namespace {

// Inserts a line right after a section's header line.
void addKey(std::string& ini, const std::string& section, const std::string& line) {
  const std::string header = "[" + section + "]\n";
  const size_t at = ini.find(header);
  if (at == std::string::npos) throw std::runtime_error("no section " + section + " in odbcinst.ini");
  ini.insert(at + header.size(), line + "\n");
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  detail::realOdbcApi().SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

}  // namespace

void nameSetupLibrary() {
  static const bool named = [] {
    const std::filesystem::path file = privateOdbc().folder / "odbcinst.ini";
    std::string ini = readFile(file);
    addKey(ini, "SQLite3", "Setup=" MARLIX_SETUP_LIBRARY);
    addKey(ini, "PostgreSQL ANSI", "Setup=" MARLIX_SETUP_LIBRARY);
    ini += std::string("[") + kDriverWithoutSetup + "]\nDriver=" MARLIX_SQLITE_DRIVER "\n\n";
    writeFile(file, ini);
    return true;
  }();
  (void)named;
}

std::string freshDataSourceName(const std::string& stem) {
  static int counter = 0;
  return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::filesystem::path userDataSourceFile() { return privateOdbc().folder / "odbc.ini"; }

IniSections readIni(const std::filesystem::path& path) {
  IniSections sections;
  std::istringstream lines(readFile(path));
  std::map<std::string, std::string>* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      current = &sections[line.substr(1, line.find(']') - 1)];
    } else if (current != nullptr) {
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
  const RETCODE rc = SQLInstallerError(1, &code, message, sizeof message, &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return std::nullopt;
  return InstallerError{code, message};
}

std::string runOnDataSource(const std::string& dataSource, const std::string& user, const std::string& password,
                            const std::vector<std::string>& statements) {
  const detail::OdbcApi& api = detail::realOdbcApi();
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::string failure;
  std::string result;
  api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  api.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  api.SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!detail::succeeded(api.SQLConnect(dbc, (SQLCHAR*)dataSource.c_str(), SQL_NTS, (SQLCHAR*)user.c_str(), SQL_NTS,
                                        (SQLCHAR*)password.c_str(), SQL_NTS))) {
    failure = "connect: " + diagnostics(SQL_HANDLE_DBC, dbc);
  } else {
    for (const std::string& sql : statements) {
      api.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
      SQLRETURN rc = api.SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
      if (detail::succeeded(rc)) rc = api.SQLExecute(stmt);
      if (!detail::succeeded(rc) && rc != SQL_NO_DATA) {
        failure = sql + ": " + diagnostics(SQL_HANDLE_STMT, stmt);
        api.SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        break;
      }
      result.clear();
      SQLSMALLINT columns = 0;
      api.SQLNumResultCols(stmt, &columns);
      if (columns > 0 && detail::succeeded(api.SQLFetch(stmt))) {
        char value[256] = {};
        SQLLEN indicator = 0;
        api.SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator);
        if (indicator != SQL_NULL_DATA) result = value;
      }
      api.SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    api.SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
    api.SQLDisconnect(dbc);
  }
  api.SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  api.SQLFreeHandle(SQL_HANDLE_ENV, env);
  if (!failure.empty()) throw std::runtime_error(failure);
  return result;
}

}  // namespace marlix::testing
