// SeeSQL: what the operations left in a cursor slot (0 the connection), field chosen by mode.
#include "core/failure_frame.h"

namespace marlix {

Variant ODBC::SeeSQL(int32_t lngCursorNumber, int16_t intMode) {
  detail::CursorSlot* found = instance_->anySlot(lngCursorNumber);
  if (found == nullptr) return int16_t{-1};
  const detail::CursorSlot& slot = *found;
  return detail::guarded(*found, Variant(int16_t{-1}), [&]() -> Variant {
    switch (intMode) {
      case 1: return slot.ErrorSource;
      case 2: return slot.SqlState;
      case 3: return slot.ErrorMessage;
      case 4: return slot.CommitBehavior;
      case 5: return slot.RollbackBehavior;
      default: return slot.StatusCode;
    }
  });
}

}  // namespace marlix
