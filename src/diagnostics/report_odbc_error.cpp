// ReportOdbcError: the first diagnostic record of a handle into a cursor slot and the debug log.
#include <cstring>
#include <string>

#include "component/instance.h"
#include "component/runtime_failure.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {
namespace {

const char16_t* labelOf(int16_t handleType) {
  switch (handleType) {
    case kEnvironment: return u"ODBC環境";
    case kConnection: return u"ODBC接続";
    default: return u"ODBCステートメント";
  }
}

}  // namespace

int16_t Instance::ReportOdbcError(CursorSlot& slot, int16_t handleType, const String& methodName) noexcept {
  int16_t result = 0;
  try {
    SQLHANDLE handle = handleType == kEnvironment  ? SQLHANDLE(EnvironmentHandle)
                       : handleType == kConnection ? SQLHANDLE(ConnectionHandle)
                                                   : SQLHANDLE(slot.Handle);
    // Buffers prefilled with U+0001 so that what the driver manager left unwritten shows.
    SQLCHAR state[6];
    std::memset(state, 0x01, 5);
    state[5] = '\0';
    SQLCHAR message[255];
    std::memset(message, 0x01, sizeof message);
    SQLINTEGER nativeError = 0;
    SQLSMALLINT textLength = 0;

    SQLRETURN rc = Api->SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message,
                                      sizeof message, &textLength);
    const int16_t native = low16(nativeError);
    const AnsiCodec& codec = ansi();
    const String text = codec.decodePrefix(reinterpret_cast<const char*>(message), sizeof message, textLength);

    const String prefix = logPrefix(methodName, native);
    const String label = labelOf(handleType);
    if (succeeded(rc)) {
      WriteLog(prefix + label + u"ハンドルのエラー詳細は「" + text + u"」です。");
    } else if (rc == SQL_INVALID_HANDLE) {
      WriteLog(prefix + label + u"ハンドルが無効です。");
      result = -1;
    } else if (rc == SQL_NO_DATA) {
      WriteLog(prefix + label + u"ハンドルにエラー情報がありませんでした。");
    }

    slot.StatusCode = native;
    slot.SqlState = codec.decodePrefix(reinterpret_cast<const char*>(state), sizeof state, 5);
    slot.ErrorMessage = text;
    slot.ErrorSource = sourceOf(methodName);
  } catch (...) {
    recordFailure(slot, currentFailure(), StoreOrder::NumberDescriptionSource);
    result = -1;
  }
  return result;
}

}  // namespace marlix::detail
