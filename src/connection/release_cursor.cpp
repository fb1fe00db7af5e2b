// ReleaseCursor: frees the statement of one open cursor slot and closes the slot.
#include "core/failure_frame.h"

namespace marlix::detail {

int16_t Instance::ReleaseCursor(CursorSlot& slot, std::u16string_view methodName) noexcept {
  return guarded(slot, int16_t{-1}, [&]() -> int16_t {
    if (!slot.open()) return 0;
    if (succeeded(Api->SQLFreeHandle(SQL_HANDLE_STMT, slot.Handle))) {
      slot.close();
      return 0;
    }
    // The statement handle may be unusable now: its failure is read from the connection.
    ReportOdbcError(slot, kConnection, methodName);
    return -1;
  });
}

}  // namespace marlix::detail
