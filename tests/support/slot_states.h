// The status fields and open state of every cursor slot of an object, as one comparable value.
#pragma once

#include <ostream>
#include <vector>

#include "core/instance.h"
#include "support/odbc_environment.h"

namespace marlix::testing {

struct SlotState {
  int32_t inUse = 0;
  int16_t code = 0;
  String source, state, message;
  friend bool operator==(const SlotState&, const SlotState&) = default;
  friend std::ostream& operator<<(std::ostream& out, const SlotState& s) {
    return out << "{inUse " << s.inUse << ", code " << s.code << ", source \"" << u8(s.source) << "\", state \""
               << u8(s.state) << "\", message \"" << u8(s.message) << "\"}";
  }
};

inline std::vector<SlotState> slotStates(ODBC& object) {
  std::vector<SlotState> states;
  for (const detail::CursorSlot& slot : detail::instanceOf(object).Cursors)
    states.push_back({slot.InUse, slot.StatusCode, slot.ErrorSource, slot.SqlState, slot.ErrorMessage});
  return states;
}

}  // namespace marlix::testing
