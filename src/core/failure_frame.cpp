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
    return {kOutOfMemory, kComponentName, u"Out of memory"};
  } catch (const std::out_of_range& e) {
    return {kSubscriptOutOfRange, kComponentName, u"Subscript out of range: " + widenAscii(e.what())};
  } catch (const std::exception& e) {
    return {kInvalidCall, kComponentName, u"Invalid procedure call or argument: " + widenAscii(e.what())};
  } catch (...) {
    return {kInvalidCall, kComponentName, u"Invalid procedure call or argument"};
  }
}

void recordCurrentFailure(CursorSlot& slot) noexcept {
  try {
    slot.report(SlotStatus::fromFailure(currentFailure()));
  } catch (...) {
    slot.StatusCode = kOutOfMemory;
  }
}

}  // namespace marlix::detail
