// SeeSQL: what the operations left in a cursor slot (0 the connection), field chosen by mode.
#include "component/instance.h"
#include "component/runtime_failure.h"

namespace marlix {

Variant ODBC::SeeSQL(int32_t lngCursorNumber, int16_t intMode) {
  detail::Instance& state = *instance_;
  if (lngCursorNumber < 0 || lngCursorNumber > state.CursorLimit) return int16_t{-1};
  detail::CursorSlot& slot = state.Cursors[static_cast<size_t>(lngCursorNumber)];
  try {
    switch (intMode) {
      case 1: return slot.ErrorSource;
      case 2: return slot.SqlState;
      case 3: return slot.ErrorMessage;
      case 4: return slot.CommitBehavior;
      case 5: return slot.RollbackBehavior;
      default: return slot.StatusCode;
    }
  } catch (...) {
    detail::recordFailure(slot, detail::currentFailure(), detail::StoreOrder::DescriptionSourceNumber);
    return int16_t{-1};
  }
}

}  // namespace marlix
