// ReportOdbcError: the first diagnostic record of a handle into a cursor slot and the debug log.
#include <cstring>
#include <string>

#include "core/failure_frame.h"
#include "odbcapi/messages.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {
namespace {

// Any type other than environment or connection is labelled as a statement handle.
const char16_t* labelOf(int16_t handleType) {
  switch (handleType) {
    case kEnvironment: return messages::kEnvironmentHandle;
    case kConnection: return messages::kConnectionHandle;
    default: return messages::kStatementHandle;
  }
}

}  // namespace

DiagnosticRecord ReadDiagnostics(const OdbcApi& api, int16_t handleType, SQLHANDLE handle) {
  // Buffers prefilled with U+0001 so that what the driver manager left unwritten shows.
  SQLCHAR state[6];
  // Only five bytes are prefilled and the sixth is a NUL, so the state text stops at five
  // characters.
  std::memset(state, 0x01, 5);
  state[5] = '\0';
  SQLCHAR message[255];
  std::memset(message, 0x01, sizeof message);
  SQLINTEGER nativeError = 0;
  SQLSMALLINT textLength = 0;
  DiagnosticRecord record;
  // Record 1 is the first diagnostic, and the message buffer announces its full 255 bytes.
  record.Result = api.SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message, sizeof message, &textLength);
  // Only the low 16 bits of the driver's native error are kept.
  record.NativeError = low16(nativeError);
  const AnsiCodec& codec = ansi();
  // A textLength below 1 gives an empty message, and a length above 254 is clipped to 254 and
  // counted as cut.
  record.Message = codec.decodePrefix(reinterpret_cast<const char*>(message), sizeof message, textLength);
  record.SqlState = codec.decodePrefix(reinterpret_cast<const char*>(state), sizeof state, 5);
  return record;
}

int16_t Instance::ReportOdbcError(CursorSlot& slot, int16_t handleType, std::u16string_view methodName) noexcept {
  return guarded(slot, int16_t{-1}, [&]() -> int16_t {
    // The statement case takes the slot's own handle, and the other cases take the object's
    // handles.
    SQLHANDLE handle = handleType == kEnvironment  ? SQLHANDLE(EnvironmentHandle)
                       : handleType == kConnection ? SQLHANDLE(ConnectionHandle)
                                                   : SQLHANDLE(slot.Handle);
    return ReportDiagnostics(slot, handleType, ReadDiagnostics(*Api, handleType, handle), methodName);
  });
}

int16_t Instance::ReportDiagnostics(CursorSlot& slot, int16_t handleType, const DiagnosticRecord& record,
                                    std::u16string_view methodName) noexcept {
  return guarded(slot, int16_t{-1}, [&]() -> int16_t {
    const String entry = logPrefix(methodName, record.NativeError) + labelOf(handleType);
    int16_t result = 0;
    // A successful read logs the message, an invalid handle logs and returns -1, SQL_NO_DATA logs
    // that there are no diagnostics, and any other result logs nothing.
    if (succeeded(record.Result)) {
      WriteLog(entry + messages::kDiagnosticOpen + record.Message + messages::kDiagnosticClose);
    } else if (record.Result == SQL_INVALID_HANDLE) {
      WriteLog(entry + messages::kInvalidHandle);
      result = -1;
    } else if (record.Result == SQL_NO_DATA) {
      WriteLog(entry + messages::kNoDiagnostics);
    }
    // The slot is written in every branch, including a failed read, so it holds whatever the
    // buffers decoded.
    slot.report(SlotStatus::fromDiagnostics(record.NativeError, record.SqlState, record.Message, methodName));
    // The result is 0 unless the handle was invalid.
    return result;
  });
}

}  // namespace marlix::detail
