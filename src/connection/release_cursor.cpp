// ReleaseCursor: frees the statement of one open cursor slot and closes the slot.
#include "core/failure_frame.h"

namespace marlix::detail {

int16_t Instance::ReleaseCursor(CursorSlot& slot, std::u16string_view methodName) noexcept {
  return guarded(slot, int16_t{-1}, [&]() -> int16_t {
    if (!slot.open()) return 0;
    // The statement handle may be unusable after a failed free: its failure is read from the connection.
    if (failed(Api->SQLFreeHandle(SQL_HANDLE_STMT, slot.Handle), slot, kConnection, methodName)) return -1;
    slot.close();
    return 0;
  });
}

}  // namespace marlix::detail
