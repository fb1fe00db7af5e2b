// AddDSN: registers a user data source through the installer.
#include "datasources/installer_request.h"

namespace marlix {

int32_t ODBC::AddDSN(const String& strDataSourceName, const String& strDescription, const String& strServer,
                     const String& strDatabase, const String& strDriver, const String& strUserID,
                     const String& strPassword) {
  // Every caller text, the untrimmed server included, is checked for NUL before the installer is
  // called.
  const auto texts = {std::u16string_view(strDataSourceName), std::u16string_view(strDescription),
                      std::u16string_view(strServer),         std::u16string_view(strDatabase),
                      std::u16string_view(strDriver),         std::u16string_view(strUserID),
                      std::u16string_view(strPassword)};
  // The lambda runs only after the connection and NUL checks have passed, inside
  // requestInstaller's failure guard.
  return detail::requestInstaller(*instance_, ODBC_ADD_DSN, strDriver, texts, [&] {
    // The server without leading and trailing spaces; "(local)" when nothing is left.
    String server = detail::trimSpaces(strServer);
    // For example, " srv " trims to "srv", and "   " trims to nothing, which becomes "(local)".
    if (server.empty()) server = u"(local)";
    String attributes;
    detail::appendAttribute(attributes, u"DSN", strDataSourceName);
    detail::appendAttribute(attributes, u"Description", strDescription);
    detail::appendAttribute(attributes, u"Server", server);
    detail::appendAttribute(attributes, u"Database", strDatabase);
    // The database is sent under both keywords, Database and DBQ.
    detail::appendAttribute(attributes, u"DBQ", strDatabase);
    // An empty user ID or password is left out of the list rather than sent as an empty pair.
    if (!strUserID.empty()) detail::appendAttribute(attributes, u"UID", strUserID);
    if (!strPassword.empty()) detail::appendAttribute(attributes, u"PWD", strPassword);
    return attributes;
  });
}

}  // namespace marlix
