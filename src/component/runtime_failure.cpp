/*
 * Turns the exception being handled into a number, source and description, and stores them in a
 * slot in the order the calling method keeps.
 */
#include "component/runtime_failure.h"

#include <new>

#include "component/instance.h"

namespace marlix::detail {

CaughtFailure currentFailure() {
  try {
    // Rethrows the active exception so the handlers below can classify it; with no active
    // exception, this calls std::terminate.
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

void recordFailure(CursorSlot& slot, const CaughtFailure& failure, StoreOrder order) {
  switch (order) {
    case StoreOrder::NumberSourceDescription:
      // Only the low 16 bits are kept: 453 stays 453, while 65537 becomes 1.
      slot.StatusCode = low16(failure.Number);
      slot.ErrorSource = failure.Source;
      slot.ErrorMessage = failure.Description;
      break;
    case StoreOrder::NumberDescriptionSource:
      slot.StatusCode = low16(failure.Number);
      slot.ErrorMessage = failure.Description;
      slot.ErrorSource = failure.Source;
      break;
    case StoreOrder::DescriptionSourceNumber:
      slot.ErrorMessage = failure.Description;
      slot.ErrorSource = failure.Source;
      slot.StatusCode = low16(failure.Number);
      break;
  }
}

String widenAscii(std::string_view text) {
  String wide;
  wide.reserve(text.size());
  for (unsigned char c : text) wide.push_back(c < 0x80 ? char16_t(c) : u'?');
  return wide;
}

}  // namespace marlix::detail
