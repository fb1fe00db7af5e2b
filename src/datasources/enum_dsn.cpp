// EnumDSN: hands out the data sources the driver manager knows, one per call. The first call of a
// pass reads the whole list into the object and hands out its last entry; the following calls walk
// the kept list backwards without touching ODBC.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"

namespace marlix {
namespace {

constexpr char16_t kMethod[] = u"EnumDSN";

// One request's buffers for a data source name and its description, 255 bytes each.
struct DataSourceBuffers {
  std::array<SQLCHAR, 255> name;
  std::array<SQLCHAR, 255> description;
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;

  // Clears both buffers and asks the driver manager for one entry. Every request announces the
  // length the buffers really have.
  SQLRETURN request(const detail::OdbcApi& api, SQLHENV environment, SQLUSMALLINT direction) {
    name.fill(0);
    description.fill(0);
    return api.SQLDataSources(environment, direction, name.data(), static_cast<SQLSMALLINT>(name.size()),
                              &nameLength, description.data(), static_cast<SQLSMALLINT>(description.size()),
                              &descriptionLength);
  }

  // The texts of the buffers, each up to its first NUL.
  String nameText() const { return text(name); }
  String descriptionText() const { return text(description); }

 private:
  static String text(const std::array<SQLCHAR, 255>& buffer) {
    return detail::ansi().decodePrefix(reinterpret_cast<const char*>(buffer.data()), buffer.size(),
                                       static_cast<long long>(buffer.size()));
  }
};

}  // namespace

int32_t ODBC::EnumDSN(String& strDSNA, String& strDSNB) {
  detail::Instance& self = *instance_;
  if (self.connected()) return -1;

  // Continuing a pass: the next kept entry, from the back. The texts are copied before anything
  // changes, so a failure leaves the outputs and the pass as they were.
  if (self.EnumRemaining > 0) {
    try {
      const size_t index = static_cast<size_t>(self.EnumRemaining) - 1;
      String name = self.EnumNames.at(index);
      String description = self.EnumDescriptions.at(index);
      strDSNA = std::move(name);
      strDSNB = std::move(description);
      return --self.EnumRemaining;
    } catch (...) {
      return -1;
    }
  }

  // Starting a pass, in an environment of this call's own.
  const detail::OdbcApi& api = *self.Api;
  detail::CursorSlot& connection = self.connection();
  int32_t result = 0;
  bool environmentToFree = false;
  const auto freeEnvironment = [&] {
    environmentToFree = false;
    return detail::succeeded(api.SQLFreeHandle(SQL_HANDLE_ENV, self.EnvironmentHandle));
  };
  try {
    if (!self.openEnvironment(kMethod, environmentToFree)) return -1;

    // The first request: a failure of its own is not reported, only a failed free.
    DataSourceBuffers buffers;
    SQLRETURN rc = buffers.request(api, self.EnvironmentHandle, SQL_FETCH_FIRST);
    if (rc < 0) {
      if (!freeEnvironment()) self.ReportOdbcError(connection, detail::kEnvironment, kMethod);
      return -1;
    }

    // Whatever the first request answered is the first entry, also SQL_NO_DATA's empty texts.
    self.EnumRemaining = 0;
    self.EnumNames.clear();
    self.EnumDescriptions.clear();
    self.EnumNames.push_back(buffers.nameText());
    self.EnumDescriptions.push_back(buffers.descriptionText());

    // The following requests until SQL_NO_DATA; a failing one still adds what its buffers hold.
    while (rc >= 0) {
      rc = buffers.request(api, self.EnvironmentHandle, SQL_FETCH_NEXT);
      if (rc == SQL_NO_DATA) break;
      self.EnumNames.push_back(buffers.nameText());
      self.EnumDescriptions.push_back(buffers.descriptionText());
    }

    // Hand out the last entry and keep the others for the calls to come.
    const size_t count = self.EnumNames.size();
    String name = self.EnumNames[count - 1];
    String description = self.EnumDescriptions[count - 1];
    strDSNA = std::move(name);
    strDSNB = std::move(description);
    self.EnumRemaining = static_cast<int32_t>(count - 1);
    result = self.EnumRemaining;
  } catch (...) {
    // A run-time failure of the pass ends it as a failure; only the cleanup below runs.
    result = -1;
  }

  // Cleanup, with its own failures skipped: the environment this call allocated is freed.
  if (environmentToFree) {
    try {
      if (!freeEnvironment()) {
        self.ReportOdbcError(connection, detail::kEnvironment, kMethod);
        result = -1;
      }
    } catch (...) {
    }
  }
  return result;
}

}  // namespace marlix
