// The two catch-alls a member ends in. `guarded`: whatever escapes the member's body (a run-time
// failure of the component, an exhausted resource, any other exception) becomes a number, a source
// and a description stored in the member's status slot, and the member answers its failure value.
// `quietly`: the same catch for the members that record nothing (GetSQL, ColumnNames, EnumDSN,
// AddDSN, DelDSN, the printdebug property, the log itself and the destructor).
#pragma once

#include <type_traits>

#include "core/instance.h"

namespace marlix::detail {

// A failure as a catch-all sees it. The default is the "no pending failure" of a handler entered
// on purpose: number 0 and empty texts.
struct CaughtFailure {
  int32_t Number = 0;
  String Source;
  String Description;
};

// Call inside a catch block only: describes the exception being handled (std::bad_alloc is
// failure 7, std::out_of_range 9, anything else 5).
CaughtFailure currentFailure();

// Call inside a catch block only: stores the exception being handled in the slot. Never throws;
// when even the description cannot be built, the slot gets the out-of-memory number alone.
void recordCurrentFailure(CursorSlot& slot) noexcept;

// Runs a member's body under its catch-all. `failure` is the member's failure value, or a function
// giving it once the failure is stored (Disconnect answers the stored status).
template <typename Body, typename Failure>
auto guarded(CursorSlot& slot, Failure&& failure, Body&& body) noexcept -> std::invoke_result_t<Body> {
  try {
    return body();
  } catch (...) {
    recordCurrentFailure(slot);
    if constexpr (std::is_invocable_v<Failure>)
      return failure();
    else
      return failure;
  }
}

// Runs a body that records no failure: whatever escapes it is dropped and `failure` answered (a
// value, or a function giving it).
template <typename Body, typename Failure>
auto quietly(Failure&& failure, Body&& body) noexcept -> std::invoke_result_t<Body> {
  try {
    return body();
  } catch (...) {
    if constexpr (std::is_invocable_v<Failure>)
      return failure();
    else
      return failure;
  }
}

// The same for a body that answers nothing: a failure only cuts it short.
template <typename Body>
void quietly(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace marlix::detail
