/*
 * Classifies the exception being handled into a failure number, source and description, and stores
 * that status in a cursor slot without letting an exception escape.
 */
#include "core/failure_frame.h"

#include <new>
#include <stdexcept>

#include "odbcapi/ansi_text.h"
#include "odbcapi/runtime_failure.h"

namespace marlix::detail {

CaughtFailure currentFailure() {
  try {
    throw;
  } catch (const RuntimeFailure& failure) {
    return {failure.Number, failure.Source, failure.Description};
  } catch (const std::bad_alloc&) {
    return {kOutOfMemory, messages::kComponentName, messages::kOutOfMemory};
  } catch (const std::out_of_range& e) {
    return {kSubscriptOutOfRange, messages::kComponentName, withDetail(messages::kSubscriptOutOfRange, widenAscii(e.what()))};
  } catch (const std::exception& e) {
    return {kInvalidCall, messages::kComponentName, withDetail(messages::kInvalidCall, widenAscii(e.what()))};
  } catch (...) {
    return {kInvalidCall, messages::kComponentName, messages::kInvalidCall};
  }
}

void recordCurrentFailure(CursorSlot& slot) noexcept {
  try {
    slot.report(SlotStatus::fromFailure(currentFailure()));
  } catch (...) {
    slot.report(SlotStatus::outOfMemoryNumber());
  }
}

}  // namespace marlix::detail
