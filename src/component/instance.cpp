#include "component/instance.h"

#include "component/runtime_failure.h"

namespace marlix::detail {

void CursorSlot::reset() {
  Columns.assign(1, ColumnInfo{});
  InUse = 0;
  ValuesCached = 0;
  StatusCode = 0;
  ErrorSource.clear();
  SqlState.clear();
  ErrorMessage.clear();
}

CursorSlot& Instance::slot(int64_t index) {
  if (index < 0 || index >= kSlotCount)
    throw RuntimeFailure(kSubscriptOutOfRange, u"Subscript out of range");
  return Cursors[static_cast<size_t>(index)];
}

String sourceOf(const String& methodName) { return String(kComponentName) + u":" + methodName; }

}  // namespace marlix::detail
