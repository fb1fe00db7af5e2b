// DelDSN: removes a user data source through the installer.
#include "component/instance.h"
#include "datasources/installer_request.h"

namespace marlix {

int32_t ODBC::DelDSN(const String& strDataSourceName, const String& strDriver) {
  detail::Instance& self = *instance_;
  if (self.Cursors[0].InUse != 0) return -1;

  // A step that fails at run time is skipped; the result then stays 0.
  int32_t result = 0;
  try {
    result = detail::configDataSource(self, ODBC_REMOVE_DSN, strDriver, u"DSN=" + strDataSourceName + u'\0');
  } catch (...) {
  }
  return result;
}

}  // namespace marlix
