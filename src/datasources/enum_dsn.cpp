// EnumDSN: hands out the data sources the driver manager knows, one per call. The first call of a
// pass reads the whole list into the object and hands out its last entry; the following calls walk
// the kept list backwards without touching ODBC.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/failure_frame.h"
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

// Continuing a pass: the next kept entry, from the back. The texts are copied before anything
// changes, so a failure leaves the outputs and the pass as they were.
int32_t continuePass(detail::Instance& self, String& strDSNA, String& strDSNB) {
  const size_t index = static_cast<size_t>(self.EnumRemaining) - 1;
  String name = self.EnumNames.at(index);
  String description = self.EnumDescriptions.at(index);
  strDSNA = std::move(name);
  strDSNB = std::move(description);
  return --self.EnumRemaining;
}

// Reads the whole list into the object, from the answer `rc` of the first request on: whatever that
// answered is the first entry (also SQL_NO_DATA's empty texts), and each following request until
// SQL_NO_DATA adds what its buffers hold, a failing one too.
void keepList(detail::Instance& self, DataSourceBuffers& buffers, SQLRETURN rc) {
  self.EnumRemaining = 0;
  self.EnumNames.clear();
  self.EnumDescriptions.clear();
  self.EnumNames.push_back(buffers.nameText());
  self.EnumDescriptions.push_back(buffers.descriptionText());
  while (rc >= 0) {
    rc = buffers.request(*self.Api, self.EnvironmentHandle, SQL_FETCH_NEXT);
    if (rc == SQL_NO_DATA) break;
    self.EnumNames.push_back(buffers.nameText());
    self.EnumDescriptions.push_back(buffers.descriptionText());
  }
}

// Starting a pass in the environment this call opened: the list read and kept, its last entry
// handed out. -1 when the first request failed (not reported).
int32_t startPass(detail::Instance& self, String& strDSNA, String& strDSNB) {
  DataSourceBuffers buffers;
  const SQLRETURN rc = buffers.request(*self.Api, self.EnvironmentHandle, SQL_FETCH_FIRST);
  if (rc < 0) return -1;
  keepList(self, buffers, rc);
  const size_t count = self.EnumNames.size();
  String name = self.EnumNames[count - 1];
  String description = self.EnumDescriptions[count - 1];
  strDSNA = std::move(name);
  strDSNB = std::move(description);
  self.EnumRemaining = static_cast<int32_t>(count - 1);
  return self.EnumRemaining;
}

}  // namespace

// EnumDSN records nothing from a run-time failure: it ends the pass as a failure (-1), and the
// environment the call allocated is still freed.
int32_t ODBC::EnumDSN(String& strDSNA, String& strDSNB) {
  detail::Instance& self = *instance_;
  if (self.connected()) return -1;
  if (self.EnumRemaining > 0) return detail::quietly(int32_t{-1}, [&] { return continuePass(self, strDSNA, strDSNB); });

  bool environmentToFree = false;
  int32_t result = detail::quietly(int32_t{-1}, [&] {
    return self.openEnvironment(kMethod, environmentToFree) ? startPass(self, strDSNA, strDSNB) : -1;
  });
  // A failed free is the one failure reported (in slot 0, from the environment's diagnostics).
  if (environmentToFree)
    result = detail::quietly(result, [&] { return self.freeEnvironment(kMethod) ? result : -1; });
  return result;
}

}  // namespace marlix
