// Construction of the ODBC object and the automation value kinds. (Its destructor closes a
// connection left open and lives with Disconnect.)
#include "core/instance.h"

namespace marlix {

ODBC::ODBC() : instance_(std::make_unique<detail::Instance>()) {}

uint16_t vartype(const Variant& value) {
  static constexpr uint16_t codes[] = {0, 1, 2, 3, 4, 5, 7, 8, 17, 10};
  return codes[value.index()];
}

}  // namespace marlix
