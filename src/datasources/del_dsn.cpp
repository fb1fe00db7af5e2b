// DelDSN: removes a user data source through the installer.
#include "datasources/installer_request.h"

namespace marlix {

int32_t ODBC::DelDSN(const String& strDataSourceName, const String& strDriver) {
  return detail::requestInstaller(*instance_, ODBC_REMOVE_DSN, strDriver, {strDataSourceName, strDriver}, [&] {
    String attributes;
    detail::appendAttribute(attributes, u"DSN", strDataSourceName);
    return attributes;
  });
}

}  // namespace marlix
