// ReleaseCursor: frees the statement of one open cursor slot and resets the slot.
#include "component/instance.h"
#include "component/runtime_failure.h"

namespace marlix::detail {

int16_t Instance::ReleaseCursor(CursorSlot& slot, const String& methodName) noexcept {
  try {
    if (slot.InUse != 1) return 0;
    if (succeeded(Api->SQLFreeHandle(SQL_HANDLE_STMT, slot.Handle))) {
      slot.reset();  // Handle keeps its old value; InUse 0 says it is gone
      return 0;
    }
    // The statement handle may be unusable now: its failure is read from the connection.
    ReportOdbcError(slot, kConnection, methodName);
    return -1;
  } catch (...) {
    recordFailure(slot, currentFailure(), StoreOrder::DescriptionSourceNumber);
    return -1;
  }
}

}  // namespace marlix::detail
