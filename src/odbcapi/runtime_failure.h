// The one exception type of the component's run-time failures: a number of the classic automation
// runtime, a source and a description. The lowest layer raises it already (a missing library or
// entry point); the members' catch-alls turn it into a slot status (core/failure_frame.h).
#pragma once

#include <cstdint>
#include <exception>

#include "marlix/odbc.h"

namespace marlix::detail {

inline constexpr char16_t kComponentName[] = u"ZadorizadEDAZ";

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

class RuntimeFailure : public std::exception {
 public:
  RuntimeFailure(int32_t number, String description, String source = kComponentName)
      : Number(number), Source(std::move(source)), Description(std::move(description)) {}
  const char* what() const noexcept override { return "marlix run-time failure"; }

  int32_t Number;
  String Source;
  String Description;
};

}  // namespace marlix::detail
