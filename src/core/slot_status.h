// What one report leaves in a cursor slot's status fields (StatusCode, ErrorSource, SqlState,
// ErrorMessage), with a named constructor for each case the component records. A field a report
// does not carry keeps what the slot held: the component's own reports leave SqlState alone, and
// "not connected" leaves ErrorSource too, so that a client still reads what the last report of
// that field said. CursorSlot::report is the one writer of the fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "marlix/odbc.h"

namespace marlix::detail {

struct CaughtFailure;

struct SlotStatus {
  int16_t StatusCode = 0;
  std::optional<String> ErrorSource;
  std::optional<String> SqlState;
  std::optional<String> ErrorMessage;

  // -1 "接続していません。" (a statement on an object that is not connected).
  static SlotStatus notConnected();
  // -1 "ODBC環境ハンドルの取得に失敗しました。" from `method`.
  static SlotStatus noEnvironment(std::u16string_view method);
  // 100 "レコードがありません。": a query without rows.
  static SlotStatus noRows();
  // 100 "指定したカーソルにレコードがありません。": the end of the rows.
  static SlotStatus noFurtherRow();
  // 100 "指定したカーソルを使用していません。" from `method`: the cursor is not open.
  static SlotStatus cursorNotOpen(std::u16string_view method);
  // -1 SQLSTATE 08S01 "データソースへの接続が失われました。" from `method`: the driver answered
  // a transaction's end with success on a connection it then called dead.
  static SlotStatus connectionLost(std::u16string_view method);
  // -1 "文字列にNUL文字が含まれています。" from `method`: a text that ODBC would cut at its NUL.
  static SlotStatus nulInText(std::u16string_view method);
  // -1 from `method`: a statement with `markers` "?" markers was given `values` values.
  static SlotStatus parameterCount(size_t markers, size_t values, std::u16string_view method);
  // -1 from `method`: parameter `position` (from 1) holds a value of a kind that cannot be bound.
  static SlotStatus parameterKind(size_t position, std::u16string_view method);
  // The first diagnostic record of an ODBC handle, read by `method`.
  static SlotStatus fromDiagnostics(int16_t nativeError, String sqlState, String message, std::u16string_view method);
  // A run-time failure caught by a member's catch-all.
  static SlotStatus fromFailure(CaughtFailure failure);
  // 0 and empty texts: a slot released.
  static SlotStatus released();
  // The out-of-memory number alone, for a caught failure whose description could not be built; it
  // makes no text, so storing it cannot fail.
  static SlotStatus outOfMemoryNumber();
};

// "ZadorizadEDAZ:" followed by a method name: the source of a method's own reports.
String sourceOf(std::u16string_view methodName);

// The 16-bit status kept from a 32-bit number: its low 16 bits.
inline int16_t low16(int32_t number) { return static_cast<int16_t>(static_cast<uint16_t>(number & 0xFFFF)); }

}  // namespace marlix::detail
