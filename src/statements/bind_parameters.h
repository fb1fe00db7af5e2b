// Values bound to the "?" markers of a prepared statement, for SetSQL with parameters.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/instance.h"

namespace marlix::detail {

// The values a caller gives: the component's rich values, or automation values (script and
// late-bound callers), of which Empty and Null are SQL NULL and an Error cannot be bound.
using Parameters = std::variant<std::span<const Value>, std::span<const Variant>>;

// One bound value's bytes and length, kept until the statement has run.
struct BoundValue {
  std::string bytes;
  SQLLEN indicator = 0;
};

// Binds `values` to the markers of the statement prepared on `slot`, in order, into `bound`
// (which must outlive the execution). False after the failure was reported in the slot: the
// number of markers and values differ, a value of a kind that cannot be bound, or the driver's
// refusal (its diagnostics).
bool bindParameters(Instance& state, CursorSlot& slot, const Parameters& values, std::vector<BoundValue>& bound);

// The number of values given.
size_t parameterCount(const Parameters& values);

}  // namespace marlix::detail
