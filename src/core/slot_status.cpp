/*
 * Builds each SlotStatus the component records, one named constructor per case, and the source
 * text for a method's own reports. Codes -1 mark failures, 100 marks an empty result or a cursor
 * that is not open, and 0 comes only from released. A field given as std::nullopt carries nothing,
 * while released passes empty strings so that it writes every text field. Driver diagnostics and
 * caught failures bring their own numbers, kept as 16 bits by low16.
 */
#include "core/slot_status.h"

#include <string>

#include "core/failure_frame.h"
#include "odbcapi/ansi_text.h"
#include "odbcapi/messages.h"
#include "odbcapi/runtime_failure.h"

namespace marlix::detail {

// Both ErrorSource and SqlState are std::nullopt here, so only the code and the message are
// carried.
SlotStatus SlotStatus::notConnected() { return {-1, std::nullopt, std::nullopt, messages::kNotConnected}; }

SlotStatus SlotStatus::noEnvironment(std::u16string_view method) {
  return {-1, sourceOf(method), std::nullopt, messages::kNoEnvironment};
}

SlotStatus SlotStatus::noRows() { return {100, String(messages::kComponentName), std::nullopt, messages::kNoRows}; }

SlotStatus SlotStatus::noFurtherRow() { return {100, String(messages::kComponentName), std::nullopt, messages::kNoFurtherRow}; }

SlotStatus SlotStatus::cursorNotOpen(std::u16string_view method) {
  return {100, sourceOf(method), std::nullopt, messages::kCursorNotOpen};
}

SlotStatus SlotStatus::connectionLost(std::u16string_view method) {
  // The one constructor of the component's own that carries a SqlState.
  return {-1, sourceOf(method), String(u"08S01"), messages::kConnectionLost};
}

SlotStatus SlotStatus::nulInText(std::u16string_view method) {
  return {-1, sourceOf(method), std::nullopt, messages::kNulInText};
}

SlotStatus SlotStatus::parameterCount(size_t markers, size_t values, std::u16string_view method) {
  // The numbers are turned into ASCII digits and wrapped in the message pieces, so 2 markers and 3
  // values give kParameterCountOpen + "2" + kParameterCountMiddle + "3" + kParameterCountClose.
  return {-1, sourceOf(method), std::nullopt,
          messages::kParameterCountOpen + widenAscii(std::to_string(markers)) + messages::kParameterCountMiddle +
              widenAscii(std::to_string(values)) + messages::kParameterCountClose};
}

SlotStatus SlotStatus::parameterKind(size_t position, std::u16string_view method) {
  return {-1, sourceOf(method), std::nullopt,
          messages::kParameterKindOpen + widenAscii(std::to_string(position)) + messages::kParameterKindClose};
}

SlotStatus SlotStatus::fromDiagnostics(int16_t nativeError, String sqlState, String message,
                                       std::u16string_view method) {
  // The driver's native error becomes the status code, and the SqlState is always carried.
  return {nativeError, sourceOf(method), std::move(sqlState), std::move(message)};
}

SlotStatus SlotStatus::released() { return {0, String(), String(), String()}; }

// Passing std::nullopt for every text means this constructor allocates nothing.
SlotStatus SlotStatus::outOfMemoryNumber() { return {low16(kOutOfMemory), std::nullopt, std::nullopt, std::nullopt}; }

SlotStatus SlotStatus::fromFailure(CaughtFailure failure) {
  // Only the low 16 bits of the number survive, so 0x800A0007 becomes 7.
  return {low16(failure.Number), std::move(failure.Source), std::nullopt, std::move(failure.Description)};
}

String sourceOf(std::u16string_view methodName) {
  // For example, the method "EnumDSN" gives the component name, a colon, then "EnumDSN".
  String source(messages::kComponentName);
  source += u':';
  source += methodName;
  return source;
}

}  // namespace marlix::detail
