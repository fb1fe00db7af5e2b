// The one exception type of the component's run-time failures: a number of the classic automation
// runtime, a source and a description. The lowest layer raises it already (a missing library or
// entry point); the members' catch-alls turn it into a slot status (core/failure_frame.h).
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "marlix/odbc.h"
#include "odbcapi/messages.h"

namespace marlix::detail {

// Failure numbers of the classic automation runtime.
enum FailureNumber : int32_t {
  kInvalidCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kTypeMismatch = 13,
  kFileNotFound = 53,
  kEntryPointNotFound = 453,
};

// A failure's description followed by its detail: "<what>: <detail>".
inline String withDetail(std::u16string_view what, std::u16string_view detail) {
  String text(what);
  text += messages::kDetailSeparator;
  text += detail;
  return text;
}

class RuntimeFailure : public std::exception {
 public:
  RuntimeFailure(int32_t number, String description, String source = messages::kComponentName)
      : Number(number), Source(std::move(source)), Description(std::move(description)) {}
  const char* what() const noexcept override { return "marlix run-time failure"; }

  int32_t Number;
  String Source;
  String Description;
};

}  // namespace marlix::detail
