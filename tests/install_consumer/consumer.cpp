// Early and late binding from an installed component: a new object's connection status, and the
// version record. Prints "0 0 1.00".
#include <marlix/automation.h>
#include <marlix/odbc.h>

#include <cstdio>
#include <variant>
#include <vector>

int main() {
  marlix::ODBC db;
  marlix::Dispatcher late(db);
  DISPID id = 0;
  marlix::Variant viaDispatch;
  std::vector<marlix::Variant> arguments{int32_t{0}};
  if (marlix::Dispatcher::GetIDsOfNames(u"seesql", id) != S_OK || late.Invoke(id, DISPATCH_METHOD, arguments, &viaDispatch) != S_OK)
    return 1;
  std::printf("%d %d %s\n", std::get<int16_t>(db.SeeSQL(0)), std::get<int16_t>(viaDispatch),
              MarlixGetVersionInfo()->FileVersionText);
  return 0;
}
