// The one exception type of the component's run-time failures, and the way a method's catch-all
// turns whatever it caught into a number, a source and a description stored in a cursor slot.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "marlix/odbc.h"

namespace marlix::detail {

struct CursorSlot;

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

// A failure as a catch-all sees it. The default is the "no pending failure" of a handler entered
// on purpose: number 0 and empty texts.
struct CaughtFailure {
  int32_t Number = 0;
  String Source;
  String Description;
};

// Call inside a catch block only: describes the exception being handled.
CaughtFailure currentFailure();

// The order in which a catch-all stores the three parts into the slot. The methods differ; each
// keeps its own.
enum class StoreOrder {
  NumberSourceDescription,  // Connect, Disconnect, SetSQL
  NumberDescriptionSource,  // ReportOdbcError
  DescriptionSourceNumber,  // ReleaseCursor, SeeSQL, FetSQL
};

void recordFailure(CursorSlot& slot, const CaughtFailure& failure, StoreOrder order);

// The 16-bit status kept from a 32-bit number: its low 16 bits.
inline int16_t low16(int32_t number) { return static_cast<int16_t>(static_cast<uint16_t>(number & 0xFFFF)); }

// ASCII text as a String (names of libraries and functions in failure descriptions).
String widenAscii(std::string_view text);

}  // namespace marlix::detail
