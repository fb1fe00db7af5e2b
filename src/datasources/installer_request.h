// The one call that AddDSN and DelDSN make: an attribute list and a driver name handed to the
// installer's SQLConfigDataSource in the ANSI code page.
#pragma once

#include <cstdint>
#include <string>

#include "component/instance.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {

// Sends `attributes` (pairs "keyword=value", each followed by one U+0000) with the request code
// for `driver`, without a parent window, and returns the installer's result unchanged. The
// converted list keeps the terminating zero byte of its string behind the last pair's NUL, so the
// installer sees the two NULs that close a list. A run-time failure propagates to the caller.
inline int32_t configDataSource(const Instance& self, WORD request, const String& driver, const String& attributes) {
  const AnsiCodec& codec = ansi();
  const std::string driverBytes = codec.encode(driver);
  const std::string attributeBytes = codec.encode(attributes);
  return self.Api->SQLConfigDataSource(nullptr, request, driverBytes.c_str(), attributeBytes.c_str());
}

}  // namespace marlix::detail
