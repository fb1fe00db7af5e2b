/*
 * Resets a cursor slot, looks up a slot by index with a range check, and builds the source and
 * log-prefix texts from the component name and a method name.
 */
#include "component/instance.h"

#include <string>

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
  // Only indices 0 to 5 pass; -1 or 6 become failure 9 instead of reaching the array.
  if (index < 0 || index >= kSlotCount)
    throw RuntimeFailure(kSubscriptOutOfRange, u"Subscript out of range");
  return Cursors[static_cast<size_t>(index)];
}

String sourceOf(const String& methodName) { return String(kComponentName) + u":" + methodName; }

String logPrefix(const String& methodName) { return sourceOf(u"(" + methodName + u"):"); }

String logPrefix(const String& methodName, long long number) {
  return sourceOf(u"(" + methodName + u")[" + widenAscii(std::to_string(number)) + u"]:");
}

}  // namespace marlix::detail
