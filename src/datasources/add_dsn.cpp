// AddDSN: registers a user data source through the installer.
#include "component/instance.h"
#include "datasources/installer_request.h"

namespace marlix {
namespace {

// The server without leading and trailing spaces; "(local)" when nothing is left.
String serverOrLocal(const String& server) {
  const size_t first = server.find_first_not_of(u' ');
  if (first == String::npos) return u"(local)";
  const size_t last = server.find_last_not_of(u' ');
  return server.substr(first, last - first + 1);
}

}  // namespace

int32_t ODBC::AddDSN(const String& strDataSourceName, const String& strDescription, const String& strServer,
                     const String& strDatabase, const String& strDriver, const String& strUserID,
                     const String& strPassword) {
  detail::Instance& self = *instance_;
  if (self.Cursors[0].InUse != 0) return -1;

  // A step that fails at run time is skipped: without a complete list the installer is not called
  // and the result stays 0.
  int32_t result = 0;
  try {
    String attributes;
    const auto pair = [&attributes](const char16_t* keyword, const String& value) {
      attributes += keyword;
      attributes += value;
      attributes += u'\0';
    };
    pair(u"DSN=", strDataSourceName);
    pair(u"Description=", strDescription);
    pair(u"Server=", serverOrLocal(strServer));
    pair(u"Database=", strDatabase);
    pair(u"DBQ=", strDatabase);
    if (!strUserID.empty()) pair(u"UID=", strUserID);
    if (!strPassword.empty()) pair(u"PWD=", strPassword);
    result = detail::configDataSource(self, ODBC_ADD_DSN, strDriver, attributes);
  } catch (...) {
  }
  return result;
}

}  // namespace marlix
