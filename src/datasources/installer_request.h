// The one call that AddDSN and DelDSN make: an attribute list and a driver name handed to the
// installer's SQLConfigDataSource in the ANSI code page.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/failure_frame.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {

// Sends the attribute list that `attributes()` makes (pairs "keyword=value", each followed by one
// U+0000) with the request code for `driver`, without a parent window, and returns the installer's
// result unchanged: -1 without a call while the object is connected, 0 without a call when one of
// the caller's `texts` holds a NUL (the installer would take it for the end of a pair: what follows
// would become an attribute of its own), 0 when a step failed at run time (such a step is skipped
// and records nothing). The converted list keeps the terminating zero
// byte of its string behind the last pair's NUL, so the installer sees the two NULs that close a list.
template <typename Attributes>
int32_t requestInstaller(const Instance& self, WORD request, const String& driver,
                         std::initializer_list<std::u16string_view> texts, Attributes&& attributes) noexcept {
  if (self.connected()) return -1;
  for (std::u16string_view text : texts)
    if (holdsNul(text)) return 0;
  return quietly(int32_t{0}, [&]() -> int32_t {
    const AnsiCodec& codec = ansi();
    const std::string driverBytes = codec.encode(driver);
    const std::string attributeBytes = codec.encode(attributes());
    return self.Api->SQLConfigDataSource(nullptr, request, driverBytes.c_str(), attributeBytes.c_str());
  });
}

// One "keyword=value" pair of an attribute list, with its closing U+0000.
inline void appendAttribute(String& list, std::u16string_view keyword, std::u16string_view value) {
  list += keyword;
  list += u'=';
  list += value;
  list += u'\0';
}

}  // namespace marlix::detail
